// slc: compiles a shading-language source into NAME.slc in the current folder.
#include "FileIo.h"
#include "ShaderSource.h"
#include "SlcFile.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>

using namespace lumenfold;

namespace {

void usage() {
    std::fputs("usage: slc [-I DIR] [-D NAME[=VALUE]] FILE.sl [FILE.sl ...]\n"
               "Compiles each shader source into NAME.slc in the current folder,\n"
               "NAME being the name the shader declares. -I adds a folder for #include\n"
               "(after the source's own folder), -D defines a macro.\n",
               stderr);
}

// Reads an included file; only regular files (a FIFO or device would never end).
bool readRegular(const std::string& path, std::string& content) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::string error;
    return toolio::readFile(path, content, error);
}

// Where the compiled shader goes: the file itself, or what a symbolic link points at. A FIFO,
// device or other special file is refused rather than replaced.
bool outputPath(const std::string& name, std::string& path, std::string& error) {
    struct stat st {};
    path = name;
    if (::lstat(name.c_str(), &st) != 0)
        return true;
    if (S_ISLNK(st.st_mode)) {
        char real[PATH_MAX];
        struct stat target {};
        if (!::realpath(name.c_str(), real) || ::stat(real, &target) != 0) {
            error = "it is a symbolic link to nothing";
            return false;
        }
        if (!S_ISREG(target.st_mode)) {
            error = "it links to something that is not a regular file";
            return false;
        }
        path = real;
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "it is a folder";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "it is not a regular file";
        return false;
    }
    return true;
}

// FILE:LINE:COLUMN, or FILE:LINE where the column is not known (what editors jump to).
std::string position(const std::string& file, int line, int column) {
    std::string s = file + ":" + std::to_string(line);
    if (column > 0)
        s += ":" + std::to_string(column);
    return s;
}

int compileOne(const std::string& file, const sl::PreprocessOptions& options) {
    std::string source, error;
    if (!toolio::readFile(file, source, error)) {
        std::fprintf(stderr, "slc: cannot read %s: %s\n", file.c_str(), error.c_str());
        return 1;
    }
    sl::CompileResult result;
    try {
        result = sl::compileShader(file, std::move(source), options);
    } catch (const sl::SourceError& e) {
        std::fprintf(stderr, "%s: %s\n",
                     position(e.file().empty() ? file : e.file(), e.line(), e.column()).c_str(),
                     e.what());
        return 1;
    }
    for (const auto& w : result.warnings)
        std::fprintf(stderr, "%s: warning: %s\n", position(w.file, w.line, w.column).c_str(),
                     w.text.c_str());
    if (result.shader.type.empty()) {
        // Not a fault: a build of many files goes on past a library meant to be included.
        std::fprintf(stderr,
                     "%s: note: only functions, no shader; checked, nothing written (include it "
                     "from a shader)\n",
                     file.c_str());
        return 0;
    }
    std::string out = result.shader.name + ".slc", path;
    if (!outputPath(out, path, error) ||
        !toolio::writeFileAtomically(path, sl::writeSlc(result.shader, result.program), error)) {
        std::fprintf(stderr, "slc: cannot write %s: %s\n", out.c_str(), error.c_str());
        return 1;
    }
    std::printf("slc: %s: %s shader \"%s\" compiled into %s\n", file.c_str(),
                result.shader.type.c_str(), result.shader.name.c_str(), out.c_str());
    return 0;
}

int run(int argc, char** argv) {
    if (argc < 2) {
        usage();
        return 2;
    }
    sl::PreprocessOptions options;
    options.readFile = readRegular;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            usage();
            return 0;
        }
        if (a.rfind("-I", 0) == 0 || a.rfind("-D", 0) == 0) {
            std::string value = a.substr(2);
            if (value.empty()) {
                if (i + 1 >= argc) {
                    std::fprintf(stderr, "slc: %s needs a value\n", a.c_str());
                    usage();
                    return 2;
                }
                value = argv[++i];
            }
            if (a[1] == 'I') {
                options.includeDirs.push_back(value);
            } else {
                auto eq = value.find('=');
                options.defines.emplace_back(value.substr(0, eq),
                                             eq == std::string::npos ? "" : value.substr(eq + 1));
            }
            continue;
        }
        if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "slc: unknown option %s\n", a.c_str());
            usage();
            return 2;
        }
        files.push_back(a);
    }
    if (files.empty()) {
        usage();
        return 2;
    }
    int status = 0;
    for (const auto& f : files)
        if (compileOne(f, options) != 0)
            status = 1;
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // A file size limit must fail the write with an error, not kill the compiler.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("slc: out of memory\n", stderr);
        return 1;
    } catch (const std::length_error&) {
        std::fputs("slc: out of memory\n", stderr);
        return 1;
    }
}
