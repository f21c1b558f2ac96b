#pragma once

#include <QtGlobal>

namespace lumenfold {

// Columns of a line of UTF-8 text, counted in characters as the editor's caret steps over them:
// a well-formed UTF-8 sequence is one character, each byte of a malformed one is a character of
// its own, and a tab is one character. Linear in the bytes looked at, ASCII eight bytes a step.

// The number of characters in [text, text + length).
qsizetype CharactersIn(const char* text, qsizetype length);

// Where character `column` of [text, text + length) starts: 0 for a column below 1, length for
// one at or past the end. Never inside a character.
qsizetype OffsetOfCharacter(const char* text, qsizetype length, qsizetype column);

} // namespace lumenfold
