#pragma once

#include <QByteArray>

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

// The number of lone LF and lone CR bytes in a chunk of a text that is read in chunks: how much
// longer converting makes it. A CR at the end of the chunk is not counted but held in
// *pendingCr for the next chunk; after the last chunk, a held CR counts one more.
std::size_t countLoneLineEnds(const char* data, std::size_t size, bool* pendingCr);

// True when every CR in the text is followed by LF and every LF preceded by CR.
bool hasOnlyCrLf(const char* data, std::size_t size);

// The text with every line end made CR LF; the text itself when its line ends already are.
QByteArray withCrLf(const QByteArray& text);

} // namespace lumenfold
