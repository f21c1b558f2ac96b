#include "PatternPos.h"

#include <cstdlib>

namespace lumenfold {

namespace {

bool bytesMatch(unsigned char textByte, unsigned char patternByte, bool ignoreCase) {
    if (patternByte == '?' || textByte == patternByte)
        return true;
    return ignoreCase && textByte >= 'A' && textByte <= 'z' && patternByte <= 'z' &&
           (textByte ^ 0x20) == patternByte;
}

} // namespace

int PatternPos(const QByteArray& text, const QByteArray& pattern, int start) {
    if (text.isEmpty() || pattern.isEmpty() || start == 0)
        return 0;
    const bool ignoreCase = start < 0;
    const qsizetype first = std::abs(qint64(start)) - 1;
    const qsizetype length = pattern.size();
    if (first >= text.size() || text.size() - first < length)
        return 0;
    const auto* t = reinterpret_cast<const unsigned char*>(text.constData());
    const auto* p = reinterpret_cast<const unsigned char*>(pattern.constData());
    for (qsizetype candidate = first; candidate + length <= text.size(); ++candidate) {
        qsizetype i = 0;
        while (i < length && bytesMatch(t[candidate + i], p[i], ignoreCase))
            ++i;
        if (i == length)
            return int(candidate + 1);
    }
    return 0;
}

} // namespace lumenfold
