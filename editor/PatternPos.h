#pragma once

#include <QByteArray>

namespace lumenfold {

// The 1-based position of the first occurrence of pattern in text that begins at or after the
// 1-based position |start|, or 0 when there is none (or text or pattern is empty, or start is 0).
// "?" in the pattern matches any byte. A negative start also matches letters regardless of case:
// a text byte from 'A' to 'z' matches a pattern byte up to 'z' when the two differ only in bit
// 0x20 (so '`' in the text also matches '@' in the pattern).
int PatternPos(const QByteArray& text, const QByteArray& pattern, int start);

} // namespace lumenfold
