#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace lumenfold::sl {

// One formal parameter of a shader with its evaluated default.
struct ShaderParam {
    std::string name;
    std::string storage = "uniform"; // "uniform" or "varying"
    bool output = false;
    std::string type;   // float color point vector normal matrix string
    int arraySize = -1; // -1: not an array
    std::string space;  // the space named in a default like point "world" (0,0,0), else empty
    std::vector<double> numbers;      // components, element after element
    std::vector<std::string> strings; // string defaults, one per element
};

// What the compiler learns from a shader source and what the compiled shader holds.
struct ShaderInfo {
    std::string type; // surface displacement light volume imager
    std::string name;
    std::vector<ShaderParam> params;
};

// A fault in a source or compiled file, with the 1-based line it was found on and, for a source
// that includes others, the file (empty: the file being read).
class SourceError : public std::runtime_error {
public:
    SourceError(int line, const std::string& message)
        : std::runtime_error(message)
        , m_line(line) {}
    SourceError(std::string file, int line, const std::string& message, int column = 0)
        : std::runtime_error(message)
        , m_file(std::move(file))
        , m_line(line)
        , m_column(column) {}
    const std::string& file() const { return m_file; }
    int line() const { return m_line; }
    // The character on the line (from 1, a tab counting as one); 0 when not known.
    int column() const { return m_column; }

private:
    std::string m_file;
    int m_line;
    int m_column = 0;
};

// Number of values one element of the type holds.
int componentCount(const std::string& type);

} // namespace lumenfold::sl
