/*
 * Finds the frames in RIB text and cuts single frames out of it. RibScanner splits the bytes into
 * tokens, and IndexRibFrames walks them once, tracking whether it is inside a frame and which
 * picture applies. The index holds byte offsets, so FrameRib must be given the same bytes that
 * were indexed.
 */
#include "RibFrames.h"

#include "Error.h"

#include <QCoreApplication>
#include <QSet>

namespace lumenfold::farm {

namespace {

// The RIB tokens the frame index needs: request names, numbers and strings.
class RibScanner {
public:
    explicit RibScanner(const QByteArray& text)
        : m_text(text) {}

    enum Kind { End, Name, Number, String, Other };
    struct Token {
        Kind kind = End;
        qsizetype start = 0;
        QByteArray text;
    };

    // Each call that does not return End moves m_pos forward, so a loop until End finishes on any
    // input.
    Token next() {
        skipSpaceAndComments();
        Token t;
        t.start = m_pos;
        if (m_pos >= m_text.size())
            return t;
        const char c = m_text.at(m_pos);
        if (c == '"') {
            t.kind = String;
            ++m_pos;
            while (m_pos < m_text.size() && m_text.at(m_pos) != '"') {
                // The backslash is dropped and the next byte taken as it is, so an escaped quote
                // does not end the string: "a\"b" reads as a"b.
                if (m_text.at(m_pos) == '\\' && m_pos + 1 < m_text.size())
                    ++m_pos;
                t.text += m_text.at(m_pos++);
            }
            // Steps over the closing quote. In an unclosed string this puts m_pos one past the
            // size, which is why the end is tested with >= and not ==.
            ++m_pos;
            return t;
        }
        if (c == '[' || c == ']') {
            t.kind = Other;
            ++m_pos;
            return t;
        }
        const qsizetype from = m_pos;
        while (m_pos < m_text.size() && !isDelimiter(m_text.at(m_pos)))
            ++m_pos;
        if (m_pos == from) { // a byte no token starts with (binary RIB): step over it
            ++m_pos;
            t.kind = Other;
            return t;
        }
        t.text = m_text.mid(from, m_pos - from);
        const char first = t.text.at(0);
        // Whatever does not begin with a letter counts as Number, so the kind alone proves
        // nothing: "1.5" is a Number too, and IndexRibFrames still has to check it with toInt.
        t.kind = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') ? Name : Number;
        return t;
    }

private:
    // Quotes, brackets and # end a token even without a space, so Display"a.tif" gives a name and
    // a string.
    static bool isDelimiter(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '"' ||
               c == '[' || c == ']' || c == '#';
    }
    void skipSpaceAndComments() {
        while (m_pos < m_text.size()) {
            const char c = m_text.at(m_pos);
            if (c == '#') {
                while (m_pos < m_text.size() && m_text.at(m_pos) != '\n')
                    ++m_pos;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                ++m_pos;
            } else {
                return;
            }
        }
    }

    // Only a reference, so the text must outlive the scanner.
    const QByteArray& m_text;
    qsizetype m_pos = 0;
};

QString tr(const char* text) {
    return QCoreApplication::translate("lumenfold::farm", text);
}

} // namespace

QList<int> RibFrameIndex::numbers() const {
    QList<int> out;
    out.reserve(frames.size());
    for (const RibFrame& f : frames)
        out.append(f.number);
    return out;
}

const RibFrame* RibFrameIndex::find(int number) const {
    for (const RibFrame& f : frames) {
        if (f.number == number)
            return &f;
    }
    return nullptr;
}

RibFrameIndex IndexRibFrames(const QByteArray& rib) {
    RibFrameIndex index;
    RibScanner scanner(rib);
    QString prologuePicture;
    bool inFrame = false;
    bool frameHasDisplay = false;
    QSet<int> seen;
    for (RibScanner::Token t = scanner.next(); t.kind != RibScanner::End; t = scanner.next()) {
        if (t.kind != RibScanner::Name)
            continue;
        if (t.text == "FrameBegin") {
            if (inFrame)
                throw Error(tr("The scene opens a frame inside another (a FrameBegin at byte %1 "
                               "before the FrameEnd of frame %2).")
                                .arg(t.start)
                                .arg(index.frames.last().number));
            const RibScanner::Token n = scanner.next();
            bool ok = n.kind == RibScanner::Number;
            const int number = ok ? n.text.toInt(&ok) : 0;
            if (!ok)
                throw Error(tr("A FrameBegin at byte %1 has no whole frame number.").arg(t.start));
            if (seen.contains(number))
                throw Error(tr("Frame %1 appears twice in the scene; each frame needs a number "
                               "of its own to be rendered on a farm.")
                                .arg(number));
            seen.insert(number);
            // Set at the first frame only; what stands between later frames belongs to no frame
            // and is not part of the prologue.
            if (index.frames.isEmpty())
                index.prologueEnd = t.start;
            index.framed = true;
            // The end of the file and the prologue's picture are starting values, replaced when a
            // FrameEnd or a Display of the frame's own turns up.
            index.frames.append({number, t.start, rib.size(), prologuePicture});
            inFrame = true;
            frameHasDisplay = false;
        } else if (t.text == "FrameEnd" && inFrame) {
            // The offset of the token plus its 8 letters: a FrameEnd at byte 100 gives 108. A
            // FrameEnd outside a frame is ignored.
            index.frames.last().end = t.start + qsizetype(sizeof("FrameEnd") - 1);
            inFrame = false;
        } else if (t.text == "Display") {
            const RibScanner::Token name = scanner.next();
            const RibScanner::Token type = scanner.next();
            // A name with a leading + adds an output to an earlier Display, so it does not replace
            // the main picture.
            if (name.kind != RibScanner::String || name.text.startsWith('+'))
                continue;
            const bool window = type.kind == RibScanner::String &&
                                (type.text == "framebuffer" || type.text == "zframebuffer");
            // A window leaves no file, so the picture is empty. Inside a frame this still counts
            // as its Display and overrides a file named in the prologue.
            const QString picture = window ? QString() : QString::fromUtf8(name.text);
            // Before the first frame the last Display wins, inside a frame the first one does, and
            // between frames none counts.
            if (!inFrame) {
                if (index.frames.isEmpty())
                    prologuePicture = picture;
            } else if (!frameHasDisplay) {
                index.frames.last().picture = picture;
                frameHasDisplay = true;
            }
        }
    }
    // With prologueEnd at 0, FrameRib copies such a file once, not its opening part twice. framed
    // stays false, which tells PrepareJob not to split it.
    if (index.frames.isEmpty()) {
        index.prologueEnd = 0;
        index.frames.append({1, 0, rib.size(), prologuePicture});
    }
    return index;
}

// With prologueEnd 40 and a frame from 300 to 500, the result is 40 + 200 bytes and a newline.
// Other frames and the text between them are left out.
QByteArray FrameRib(const QByteArray& rib, const RibFrameIndex& index, const RibFrame& frame) {
    QByteArray out = rib.left(index.prologueEnd);
    out += rib.mid(frame.begin, frame.end - frame.begin);
    out += '\n';
    return out;
}

} // namespace lumenfold::farm
