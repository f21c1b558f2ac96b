#include "ImageStream.h"

#include "Renderer.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace lumenfold::rib {

namespace {
constexpr int kSendTimeoutSeconds = 10;
}

ImageStream::ImageStream(std::function<void(const std::string&)> warn)
    : m_warn(std::move(warn)) {}

ImageStream::~ImageStream() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ImageStream::connect(const std::string& path, std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = path.empty() ? "no socket path given" : "the socket path is too long";
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    int status;
    do
        status = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (status != 0 && errno == EINTR);
    if (status != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    // A receiver that stops reading must not hold the render up for ever.
    timeval timeout{kSendTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    m_fd = fd;
    m_path = path;
    return true;
}

void ImageStream::write(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0 && m_fd >= 0) {
        // MSG_NOSIGNAL: a receiver that went away gives EPIPE, not a SIGPIPE that kills us.
        ssize_t n = ::send(m_fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::string why =
                n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)
                    ? "the receiver read nothing for " + std::to_string(kSendTimeoutSeconds) + " s"
                    : std::string(std::strerror(errno));
            if (m_warn)
                m_warn("rendrib: warning: the stream to " + m_path + " stopped: " + why +
                       "; rendering on without it\n");
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

void ImageStream::beginFrame(int width, int height, int frame) {
    std::lock_guard lock(m_mutex);
    m_width = width;
    m_height = height;
    std::string header = "LFSTREAM 1 " + std::to_string(width) + " " + std::to_string(height) +
                         " 4 " + std::to_string(frame) + "\n";
    write(header.data(), header.size());
}

void ImageStream::sendRows(const Image& image, int y0, int y1) {
    y0 = std::max(y0, 0);
    y1 = std::min({y1, image.height, m_height});
    int width = std::min(image.width, m_width);
    if (y0 >= y1 || width <= 0)
        return;
    // Little-endian float32, RGBA, rows top to bottom.
    std::vector<float> values(static_cast<size_t>(width) * static_cast<size_t>(y1 - y0) * 4);
    for (int y = y0; y < y1; ++y)
        std::copy_n(image.pixel(0, y), static_cast<size_t>(width) * 4,
                    values.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y - y0) *
                                                                 static_cast<size_t>(width) * 4));
    if constexpr (std::endian::native == std::endian::big)
        for (float& v : values)
            v = std::bit_cast<float>(__builtin_bswap32(std::bit_cast<uint32_t>(v)));
    std::string header = "TILE 0 " + std::to_string(y0) + " " + std::to_string(width) + " " +
                         std::to_string(y1 - y0) + "\n";
    std::lock_guard lock(m_mutex);
    write(header.data(), header.size());
    write(values.data(), values.size() * sizeof(float));
}

void ImageStream::endFrame() {
    std::lock_guard lock(m_mutex);
    write("END\n", 4);
}

} // namespace lumenfold::rib
