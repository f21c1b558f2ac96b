#include "Report.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace lumenfold::sl {

namespace {

std::string shortNumber(double x) {
    if (x == 0)
        return "0";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%g", x);
    return buf;
}

std::string numberList(const std::vector<double>& v, size_t from, size_t count) {
    std::string out = "[";
    for (size_t k = 0; k < count; ++k)
        out += (k ? " " : "") + shortNumber(v[from + k]);
    return out + "]";
}

std::string elementText(const ShaderParam& p, size_t e) {
    if (p.type == "string")
        return "\"" + p.strings[e] + "\"";
    size_t n = static_cast<size_t>(componentCount(p.type));
    if (p.type == "float")
        return shortNumber(p.numbers[e]);
    if (p.type == "color")
        return "\"rgb\" " + numberList(p.numbers, e * n, n);
    return numberList(p.numbers, e * n, n);
}

bool isFile(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

} // namespace

std::string typeText(const ShaderParam& p) {
    std::string t = (p.output ? "output " : "") + p.storage + " " + p.type;
    if (p.arraySize >= 0)
        t += "[" + std::to_string(p.arraySize) + "]";
    return t;
}

std::string defaultText(const ShaderParam& p) {
    if (p.arraySize < 0)
        return elementText(p, 0);
    std::string out = "{";
    for (size_t e = 0; e < static_cast<size_t>(p.arraySize); ++e)
        out += (e ? " " : "") + elementText(p, e);
    return out + "}";
}

std::string formatReport(const ShaderInfo& shader, std::string_view asNamed) {
    std::string out = shader.type + " \"" + std::string(asNamed) + "\"\n";
    for (const auto& p : shader.params) {
        out += "    \"" + p.name + "\" \"" + typeText(p) + "\"\n";
        out += "\t\tDefault value: " + defaultText(p) + "\n";
    }
    out += "\n";
    return out;
}

std::vector<std::string> splitSearchPath(std::string_view path) {
    std::vector<std::string> out;
    std::string piece;
    for (char c : path) {
        if (c == ';' || c == ':') {
            if (!piece.empty())
                out.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty())
        out.push_back(piece);
    return out;
}

std::string compiledShaderFileName(std::string_view arg) {
    std::string file(arg);
    if (!file.ends_with(".slc"))
        file += ".slc";
    return file;
}

std::optional<std::string> findCompiledShader(std::string_view arg, std::string_view searchPath) {
    if (arg.empty())
        return std::nullopt;
    std::string file = compiledShaderFileName(arg);
    if (file.find('/') != std::string::npos)
        return isFile(file) ? std::optional(file) : std::nullopt;
    for (const auto& dir : splitSearchPath(searchPath)) {
        auto candidate = std::filesystem::path(dir) / file;
        if (isFile(candidate))
            return candidate.string();
    }
    return isFile(file) ? std::optional(file) : std::nullopt;
}

} // namespace lumenfold::sl
