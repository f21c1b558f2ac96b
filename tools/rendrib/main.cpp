// rendrib: renders a RIB file with the stand-in ray caster.
#include "Cores.h"
#include "FileIo.h"
#include "RenderWindow.h"
#include "Rendrib.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <new>
#include <thread>

using namespace lumenfold;

namespace {

int run(int argc, char** argv);

} // namespace

// Memory that runs out anywhere ends the program with a message, never with an abort.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("rendrib: out of memory\n", stderr);
        return 1;
    }
}

namespace {

int run(int argc, char** argv) {
    // A file size limit must fail the write with an error, not kill the renderer.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    rib::RendribOptions options;
    std::string error;
    bool help = false;
    if (!rib::parseRendribArgs(args, options, error, help)) {
        std::fprintf(stderr, "rendrib: %s\n%s", error.c_str(), rib::rendribUsage().c_str());
        return 2;
    }
    if (help) {
        std::fputs(rib::rendribUsage().c_str(), stdout);
        return 0;
    }
    std::string text;
    bool ok = options.file.empty() ? toolio::readStdin(text, error)
                                   : toolio::readFile(options.file, text, error);
    if (!ok) {
        std::fprintf(stderr, "rendrib: cannot read %s: %s\n",
                     options.file.empty() ? "standard input" : options.file.c_str(), error.c_str());
        return 1;
    }
    // Frame and progress lines are read as they come: standard output is flushed each time.
    rib::ToolOutput io{[](const std::string& s) {
                           std::fwrite(s.data(), 1, s.size(), stdout);
                           std::fflush(stdout);
                       },
                       [](const std::string& s) {
                           std::fwrite(s.data(), 1, s.size(), stderr);
                           std::fflush(stderr);
                       }};
    // Every core unless -threads says otherwise.
    int threads = options.render.threads > 0
                      ? options.render.threads
                      : rib::usableCores();
    int status = rib::runRendrib(options, text, options.file.empty() ? "stdin" : options.file, io,
                                 tools::showInWindow, threads);
    // Output is flushed line by line, so a failed write shows in the stream's error state.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("rendrib: cannot write to standard output\n", stderr);
        return 1;
    }
    return status;
}

} // namespace
