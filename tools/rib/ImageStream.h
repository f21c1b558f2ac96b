#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace lumenfold::rib {

struct Image;

// Sends the picture of each frame, block by block as it is rendered, to a program listening
// on a Unix-domain stream socket (tools/README.md describes the protocol). A stream that
// cannot be written any more is closed with one warning; the render goes on without it.
// sendRows may be called from several threads at once.
class ImageStream {
public:
    explicit ImageStream(std::function<void(const std::string&)> warn);
    ~ImageStream();
    ImageStream(const ImageStream&) = delete;
    ImageStream& operator=(const ImageStream&) = delete;

    // Connects to the socket at path; false with the reason when it cannot.
    bool connect(const std::string& path, std::string& error);
    bool connected() const { return m_fd >= 0; }

    void beginFrame(int width, int height, int frame);
    // The rows y0 to y1 (not included) of the picture, every column.
    void sendRows(const Image& image, int y0, int y1);
    void endFrame();

private:
    // Writes all of the bytes; on a failure the stream is closed with a warning.
    void write(const void* data, size_t size);

    std::function<void(const std::string&)> m_warn;
    std::string m_path;
    int m_fd = -1;
    int m_width = 0, m_height = 0;
    std::mutex m_mutex;
};

} // namespace lumenfold::rib
