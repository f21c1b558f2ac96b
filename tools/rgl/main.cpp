// rgl: shows a RIB scene quickly in a window.
#include "FileIo.h"
#include "RenderWindow.h"
#include "Rendrib.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace lumenfold;

namespace {

const char* kUsage = "usage: rgl [-res W H] [FILE]\n"
                     "Shows the RIB scene (standard input when no FILE is given) in a window;\n"
                     "Escape or closing the window ends it.\n";

bool size(const char* s, int& out) {
    std::string t(s);
    if (t.empty() || t.size() > 5 || t.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::atoi(s);
    return out >= 1 && out <= 16384;
}

} // namespace

int main(int argc, char** argv) {
    int resX = 0, resY = 0;
    std::string file;
    bool haveFile = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "-res") {
            if (i + 2 >= argc || !size(argv[i + 1], resX) || !size(argv[i + 2], resY)) {
                std::fprintf(stderr, "rgl: -res needs a width and a height from 1 to 16384\n%s",
                             kUsage);
                return 2;
            }
            i += 2;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "rgl: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        } else if (haveFile) {
            std::fprintf(stderr, "rgl: only one RIB file can be shown at a time\n%s", kUsage);
            return 2;
        } else {
            haveFile = true;
            file = a == "-" ? "" : a;
        }
    }
    std::string text, error;
    bool ok = file.empty() ? toolio::readStdin(text, error) : toolio::readFile(file, text, error);
    if (!ok) {
        std::fprintf(stderr, "rgl: cannot read %s: %s\n",
                     file.empty() ? "standard input" : file.c_str(), error.c_str());
        return 1;
    }
    rib::ToolOutput io{[](const std::string& s) { std::fwrite(s.data(), 1, s.size(), stdout); },
                       [](const std::string& s) {
                           std::fwrite(s.data(), 1, s.size(), stderr);
                           std::fflush(stderr);
                       }};
    return rib::runPreviewer(resX, resY, text, file.empty() ? "stdin" : file, io,
                             tools::showInWindow);
}
