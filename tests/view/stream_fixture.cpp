// A stand-in renderer that speaks the render view's contract: frame and progress lines on
// stdout and the picture stream to the socket given with -stream. Used until every renderer
// the tests run has them.
//   stream_fixture [-progress] [-stream SOCKET] [-frames N] [-size W H] [-bad WHAT] [-hold FILE]
// Each frame is filled with (x / W, y / H, frame / 10, 1), sent in 8-row blocks. -bad sends a
// faulty stream: "tile" (outside the picture), "header" (a wrong version). -hold waits until FILE
// exists before ending, so a test can look while it runs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

static bool sendAll(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

int main(int argc, char** argv) {
    bool progress = false;
    std::string socketPath, bad, hold;
    int frames = 1, width = 32, height = 24;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-progress")
            progress = true;
        else if (a == "-stream" && i + 1 < argc)
            socketPath = argv[++i];
        else if (a == "-frames" && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else if (a == "-size" && i + 2 < argc) {
            width = std::atoi(argv[++i]);
            height = std::atoi(argv[++i]);
        } else if (a == "-bad" && i + 1 < argc)
            bad = argv[++i];
        else if (a == "-hold" && i + 1 < argc)
            hold = argv[++i];
    }
    int fd = -1;
    if (!socketPath.empty()) {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::fprintf(stderr, "stream_fixture: cannot connect to %s\n", socketPath.c_str());
            ::close(fd);
            fd = -1;
        }
    }
    for (int f = 1; f <= frames; ++f) {
        std::printf("rendrib: frame %d begin\n", f);
        std::fflush(stdout);
        if (fd >= 0) {
            const std::string header = "LFSTREAM " + std::string(bad == "header" ? "2" : "1") +
                                       " " + std::to_string(width) + " " + std::to_string(height) +
                                       " 4 " + std::to_string(f) + "\n";
            sendAll(fd, header.data(), header.size());
        }
        for (int y0 = 0; y0 < height; y0 += 8) {
            const int rows = std::min(8, height - y0);
            if (fd >= 0) {
                const int y = bad == "tile" ? height : y0;
                const std::string tile = "TILE 0 " + std::to_string(y) + " " +
                                         std::to_string(width) + " " + std::to_string(rows) + "\n";
                sendAll(fd, tile.data(), tile.size());
                std::vector<float> values;
                for (int r = 0; r < rows; ++r)
                    for (int x = 0; x < width; ++x) {
                        values.push_back(float(x) / width);
                        values.push_back(float(y0 + r) / height);
                        values.push_back(f / 10.0f);
                        values.push_back(1.0f);
                    }
                sendAll(fd, values.data(), values.size() * sizeof(float));
            }
            if (progress) {
                std::printf("rendrib: progress %.1f%%\n", 100.0 * (y0 + rows) / height);
                std::fflush(stdout);
            }
        }
        if (fd >= 0)
            sendAll(fd, "END\n", 4);
        std::printf("rendrib: frame %d end\n", f);
        std::fflush(stdout);
    }
    struct stat st;
    while (!hold.empty() && ::stat(hold.c_str(), &st) != 0)
        ::usleep(20000);
    if (fd >= 0)
        ::close(fd);
    return 0;
}
