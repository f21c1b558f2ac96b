#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumenfold::sl {

class Exec;

// A built-in function's code: o[0] is the result's slot, o[1...] the arguments' (see signature).
using BuiltinFn = void (*)(Exec& x, const int32_t* o, int count);

// One signature of a built-in function. The signature is "R:ARGS": one letter per value,
// f float, c color, p point, v vector, n normal, m matrix, s string, 0 nothing (R only); a '&'
// before a letter makes that argument an output; '*' ends the list with any number of
// (type letter code, slot) pairs. The key "name:signature" names it in compiled files.
struct Builtin {
    const char* name;
    const char* signature;
    BuiltinFn fn;
    int flags = 0;
};

namespace builtin_flag {
constexpr int Derivatives = 1; // needs the neighbouring points of a run
constexpr int Lights = 2;      // reads the lights at the point
} // namespace builtin_flag

const std::vector<Builtin>& builtins();
const Builtin* findBuiltin(std::string_view key);
std::string builtinKey(const Builtin& b);

// The inverse of a 4 x 4 matrix; false when it is singular.
bool invertMatrix(const float* m, float* out);

// The number of float slots one value of a signature letter takes (strings: string slots).
int letterWidth(char letter);

// The type code of a value in a '*' list: its letter, and for an array (the output of a query
// such as option("Format", fmt) with float fmt[3]) the element count above the low byte.
constexpr int kMaxPairCount = 100000;
inline int32_t pairCode(char letter, int count) {
    return count < 0 ? letter : static_cast<int32_t>(letter) | (count << 8);
}
inline char pairLetter(int32_t code) {
    return static_cast<char>(code & 0xff);
}
// Elements of the value: 1 for a single value.
inline int pairCount(int32_t code) {
    return code >> 8 > 0 ? code >> 8 : 1;
}

} // namespace lumenfold::sl
