#include "LineColumns.h"

#include <cstdint>
#include <cstring>

namespace lumenfold {
namespace {

bool isTrail(unsigned char c) {
    return (c & 0xc0) == 0x80;
}

// The bytes of the character at p, with `left` bytes from p to the end: the length of a
// well-formed sequence, else 1. Noncharacters (U+FDD0..U+FDEF and those ending in FFFE or
// FFFF) count byte by byte, as the editor's caret treats them.
qsizetype characterBytes(const unsigned char* p, qsizetype left) {
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return 1;
    const qsizetype bytes = lead >= 0xc2 && lead <= 0xdf   ? 2
                            : lead >= 0xe0 && lead <= 0xef ? 3
                            : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                           : 1;
    if (bytes == 1 || bytes > left)
        return 1;
    for (qsizetype i = 1; i < bytes; ++i)
        if (!isTrail(p[i]))
            return 1;
    if (bytes == 3) {
        const bool overlong = lead == 0xe0 && p[1] < 0xa0;
        const bool surrogate = lead == 0xed && p[1] >= 0xa0;
        const bool nonCharacter = lead == 0xef && ((p[1] == 0xbf && p[2] >= 0xbe) ||
                                                   (p[1] == 0xb7 && p[2] >= 0x90 && p[2] <= 0xaf));
        return overlong || surrogate || nonCharacter ? 1 : 3;
    }
    if (bytes == 4) {
        const bool overlong = lead == 0xf0 && p[1] < 0x90;
        const bool beyond = lead == 0xf4 && p[1] > 0x8f;
        const bool nonCharacter = (p[1] & 0x0f) == 0x0f && p[2] == 0xbf && p[3] >= 0xbe;
        return overlong || beyond || nonCharacter ? 1 : 4;
    }
    return 2;
}

bool asciiWord(const unsigned char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

} // namespace

qsizetype CharactersIn(const char* text, qsizetype length) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    qsizetype characters = 0;
    qsizetype i = 0;
    while (i < length) {
        if (length - i >= 8 && asciiWord(p + i)) {
            i += 8;
            characters += 8;
            continue;
        }
        i += characterBytes(p + i, length - i);
        ++characters;
    }
    return characters;
}

qsizetype OffsetOfCharacter(const char* text, qsizetype length, qsizetype column) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    qsizetype i = 0;
    while (column > 0 && i < length) {
        if (column >= 8 && length - i >= 8 && asciiWord(p + i)) {
            i += 8;
            column -= 8;
            continue;
        }
        i += characterBytes(p + i, length - i);
        --column;
    }
    return i;
}

} // namespace lumenfold
