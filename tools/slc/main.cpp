// slc: compiles a shading-language source into NAME.slc in the current folder.
#include "FileIo.h"
#include "ShaderSource.h"
#include "SlcFile.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

using namespace lumenfold;

namespace {

void usage() {
    std::fputs("usage: slc FILE.sl [FILE.sl ...]\n"
               "Compiles each shader source into NAME.slc in the current folder,\n"
               "NAME being the name the shader declares.\n",
               stderr);
}

int compileOne(const std::string& file) {
    std::string source, error;
    if (!toolio::readFile(file, source, error)) {
        std::fprintf(stderr, "slc: cannot read %s: %s\n", file.c_str(), error.c_str());
        return 1;
    }
    sl::CompileResult result;
    try {
        result = sl::compileShaderSource(source);
    } catch (const sl::SourceError& e) {
        std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), e.line(), e.what());
        return 1;
    }
    for (const auto& [line, text] : result.warnings)
        std::fprintf(stderr, "%s:%d: warning: %s\n", file.c_str(), line, text.c_str());
    std::string out = result.shader.name + ".slc";
    if (!toolio::writeFileAtomically(out, sl::writeSlc(result.shader), error)) {
        std::fprintf(stderr, "slc: cannot write %s: %s\n", out.c_str(), error.c_str());
        return 1;
    }
    std::printf("slc: %s: %s shader \"%s\" compiled into %s\n", file.c_str(),
                result.shader.type.c_str(), result.shader.name.c_str(), out.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // A file size limit must fail the write with an error, not kill the compiler.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc < 2) {
        usage();
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            usage();
            return 0;
        }
        if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "slc: unknown option %s\n", argv[i]);
            usage();
            return 2;
        }
    }
    int status = 0;
    for (int i = 1; i < argc; ++i)
        if (compileOne(argv[i]) != 0)
            status = 1;
    return status;
}
