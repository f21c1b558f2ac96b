#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>

namespace lumenfold {

// Turns line ends into CR LF while bytes stream through in chunks: CR LF stays, a lone LF and a
// lone CR become CR LF, every other byte (NUL and bytes that are not UTF-8 included) is copied
// unchanged. A CR at the end of a chunk is held back until the next chunk shows whether an LF
// follows it; finish() releases it.
class CrLfConverter {
public:
    // Appends the converted form of [data, data + size) to out. Linear in size.
    void convert(const char* data, std::size_t size, QByteArray& out);
    // Appends what is still held back (a final CR) and resets the converter.
    void finish(QByteArray& out);
    // True while a CR from the end of the last chunk is held back.
    bool pending() const { return m_pendingCr; }

private:
    bool m_pendingCr = false;
};

// The line-end bytes of a text: its CR bytes, its LF bytes and the CR LF pairs among them.
struct LineEndCounts {
    std::size_t cr = 0;
    std::size_t lf = 0;
    std::size_t crLf = 0;
};
LineEndCounts countLineEnds(const char* data, std::size_t size);
// The line ends among them: a CR LF pair is one, a lone CR or LF one each.
inline std::size_t lineEndsIn(const LineEndCounts& counts) {
    return counts.cr + counts.lf - counts.crLf;
}

// Adds a chunk's counts to those of the text before it. crBefore: that text ended with CR;
// lfFirst: the chunk starts with LF. A CR LF pair split between them counts as one pair.
void addLineEnds(LineEndCounts& total, const LineEndCounts& chunk, bool crBefore, bool lfFirst);

// The line end that most line breaks of a text use: CR LF, LF or CR. CR LF for a text without
// line breaks and wherever it ties.
QByteArray dominantLineEnd(const LineEndCounts& counts);

// The text with every line end (CR LF, a lone LF, a lone CR) made lineEnd; the text itself when
// it holds no line end.
QByteArray withLineEnds(const QByteArray& text, QByteArrayView lineEnd);

} // namespace lumenfold
