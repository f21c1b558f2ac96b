#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// The types of the shading language as the parser and the compiler see them.
namespace lumenfold::sl::lang {

enum class BT : uint8_t { Void, Float, Color, Point, Vector, Normal, Matrix, String };

struct Ty {
    BT b = BT::Void;
    int arr = -1; // element count, -1 for a single value
};

// The size of a function's array parameter declared without one (float a[]).
constexpr int kAnySize = 0;

inline bool same(Ty a, Ty b) {
    return a.b == b.b && a.arr == b.arr;
}
inline int width(BT b) {
    switch (b) {
    case BT::Void:
        return 0;
    case BT::Float:
    case BT::String:
        return 1;
    case BT::Matrix:
        return 16;
    default:
        return 3;
    }
}
inline int slotsOf(Ty t) {
    return width(t.b) * (t.arr < 0 ? 1 : t.arr);
}
inline bool isTriple(BT b) {
    return b == BT::Color || b == BT::Point || b == BT::Vector || b == BT::Normal;
}
inline bool isPointLike(BT b) {
    return b == BT::Point || b == BT::Vector || b == BT::Normal;
}
inline char letterOf(BT b) {
    static const char letters[] = "0fcpvnms";
    return letters[static_cast<int>(b)];
}
inline BT fromLetter(char c) {
    const char* p = std::strchr("0fcpvnms", c);
    return p ? static_cast<BT>(p - "0fcpvnms") : BT::Void;
}
inline std::string typeName(Ty t) {
    static const char* names[] = {"void",   "float",  "color",  "point",
                                  "vector", "normal", "matrix", "string"};
    std::string s = names[static_cast<int>(t.b)];
    if (t.arr >= 0)
        s += "[" + (t.arr == kAnySize ? std::string() : std::to_string(t.arr)) + "]";
    return s;
}
inline BT typeWord(std::string_view w) {
    if (w == "float")
        return BT::Float;
    if (w == "color")
        return BT::Color;
    if (w == "point")
        return BT::Point;
    if (w == "vector")
        return BT::Vector;
    if (w == "normal")
        return BT::Normal;
    if (w == "matrix")
        return BT::Matrix;
    if (w == "string")
        return BT::String;
    return BT::Void;
}
inline bool isKeyword(std::string_view w) {
    static const std::string_view words[] = {
        "if",     "else",       "while",        "for",   "return",  "break",   "continue",
        "solar",  "illuminate", "illuminance",  "void",  "uniform", "varying", "output",
        "extern", "surface",    "displacement", "light", "volume",  "imager",  "PI"};
    return std::find(std::begin(words), std::end(words), w) != std::end(words);
}
inline bool isShaderTypeWord(std::string_view w) {
    return w == "surface" || w == "displacement" || w == "light" || w == "volume" || w == "imager";
}

} // namespace lumenfold::sl::lang
