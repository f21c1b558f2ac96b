#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace lumenfold {

// Lower-casing as the editor's search does it: only "A" to "Z" become "a" to "z"; every other
// byte, including bytes above 0x7F, is kept.
constexpr char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}
QByteArray AsciiLower(QByteArrayView text);
// Whether a and b are equal after AsciiLower.
bool EqualsIgnoringCase(QByteArrayView a, QByteArrayView b);

// Finds a search text in byte buffers: any length, the true first occurrence at or after a start.
// Without caseSensitive, "A" to "Z" match "a" to "z" on both sides. It scans the bytes in place,
// at memory speed, without copying or lower-casing the text.
class TextFinder {
public:
    TextFinder(QByteArrayView needle, bool caseSensitive);

    // Position of the first occurrence in text that starts at or after start, or -1. An empty
    // needle is never found; a negative start counts as 0.
    qsizetype find(QByteArrayView text, qsizetype start) const;
    qsizetype length() const { return m_needle.size(); }

private:
    QByteArray m_needle; // lower-cased when case does not matter
    bool m_caseSensitive;
};

// TextFinder(needle, caseSensitive).find(text, start).
qsizetype FindText(QByteArrayView text, QByteArrayView needle, qsizetype start, bool caseSensitive);

// The document a replace all works on: its length, a view of its text from a position to its end
// as changed by the edits made so far (valid until the next edit), and the edit that replaces
// [start, end) of that text with bytes.
struct ReplaceAllDocument {
    qsizetype length = 0;
    std::function<QByteArrayView(qsizetype)> textFrom;
    std::function<void(qsizetype, qsizetype, QByteArrayView)> replace;
};

// Where a replace all leaves the selection, in the changed text, and how many occurrences it
// replaced.
struct ReplaceAllResult {
    qsizetype replaced = 0;
    qsizetype selStart = 0;
    qsizetype selLength = 0;
};

// The chunk size the editor gives ReplaceAll. An edit records the text it removes for undo (the
// text it inserts stays in the document until an undo takes it), so one undo step over edits
// spread through a whole document holds about the document whatever the chunks; a chunk adds
// its own size on top while it is built, and much smaller ones only make more edits.
constexpr qsizetype kReplaceAllChunkSize = qsizetype(256) << 10;

// An edit of a replace all goes on over unchanged text to the next occurrence only while that
// text holds at most this many line-end bytes (CR or LF). The editor removes and re-adds each
// line end an edit covers, which costs about an eighth of a separate edit: occurrences many
// lines apart are better replaced one by one, so that a replace all of a rare word touches only
// the occurrences and not every line between them.
constexpr qsizetype kReplaceAllMergedLineEnds = 16;

// Replaces all occurrences from the selection onwards in one pass over the text, with the result
// of repeating "replace the selection when it holds the search text (ignoring case) and the
// replacement is not empty, then select the next occurrence at or after the caret" until a search
// fails: only occurrences at or after the selection's start are replaced (the selection itself
// first when it holds the search text), text that went in is never searched again, and with an
// empty replacement nothing changes but the selection walks past the last occurrence. The edits
// go to the document in ascending order, each covering consecutive occurrences within about
// chunkSize bytes (0: one edit per occurrence) with at most kReplaceAllMergedLineEnds line-end
// bytes between two of them, so the work and the memory besides the edits stay linear in the
// document and bounded by chunkSize.
ReplaceAllResult ReplaceAll(const ReplaceAllDocument& document, qsizetype selStart,
                            qsizetype selLength, QByteArrayView searchText,
                            QByteArrayView replacement, bool caseSensitive, qsizetype chunkSize);

} // namespace lumenfold
