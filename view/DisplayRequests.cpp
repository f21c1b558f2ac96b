/*
 * Scans ASCII RIB text for the outputs each rendered frame will write. Tokens cuts the text into
 * tokens on demand, and ReadSceneOutputs reacts to five requests and skips everything else.
 * Display changes the list of outputs in force, FrameBegin and FrameEnd save and restore it, and
 * WorldBegin copies it into the result under the current frame number. Reading stops at the first
 * binary byte outside strings and comments; what was found before it is still returned, along with
 * a problem text.
 */
#include "DisplayRequests.h"

#include <QCoreApplication>

#include <optional>

namespace lumenfold {

namespace {

struct Token {
    enum Kind { Word, String, Number, Open, Close, End } kind = End;
    QByteArray text;
};

// The ASCII RIB tokens: requests, quoted strings, numbers, brackets; "#" comments skipped.
class Tokens {
public:
    // Keeps a reference to the text, not a copy, so the array must outlive this object.
    explicit Tokens(const QByteArray& text)
        : m_text(text) {}

    Token next() {
        if (m_pending) {
            Token t = std::move(*m_pending);
            m_pending.reset();
            return t;
        }
        const qsizetype n = m_text.size();
        while (m_pos < n) {
            const char c = m_text[m_pos];
            if (c == '#') {
                while (m_pos < n && m_text[m_pos] != '\n')
                    ++m_pos;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
                ++m_pos;
            } else {
                break;
            }
        }
        if (m_pos >= n)
            return {};
        const char c = m_text[m_pos];
        // A high byte counts as binary only here, between tokens; inside a quoted string it is
        // kept, so UTF-8 names work. Moving m_pos to the end makes later calls return End as well.
        if (uchar(c) >= 0x80) {
            m_binary = true;
            m_pos = n;
            return {};
        }
        if (c == '[' || c == ']') {
            ++m_pos;
            return {c == '[' ? Token::Open : Token::Close, {}};
        }
        if (c == '"')
            return quoted();
        // The first character is none of the stop characters, as they were all handled above, so
        // word has at least one character and word[0] is valid.
        const qsizetype start = m_pos;
        while (m_pos < n && !QByteArrayView(" \t\r\n\f[]\"#").contains(m_text[m_pos]))
            ++m_pos;
        const QByteArray word = m_text.mid(start, m_pos - start);
        // Whatever does not start with a letter is called a Number, such as -1.5 or .5, without
        // checking that it parses.
        const bool letter =
            (word[0] >= 'A' && word[0] <= 'Z') || (word[0] >= 'a' && word[0] <= 'z');
        return {letter ? Token::Word : Token::Number, word};
    }
    // Hands t back: the next call returns it again.
    void putBack(Token t) { m_pending = std::move(t); }
    bool binary() const { return m_binary; }
    bool cutShort() const { return m_cutShort; }

private:
    // Must be called with m_pos on the opening quote; returns the text with its escapes resolved.
    Token quoted() {
        QByteArray out;
        const qsizetype n = m_text.size();
        ++m_pos;
        while (m_pos < n && m_text[m_pos] != '"') {
            char c = m_text[m_pos++];
            if (c == '\\' && m_pos < n) {
                const char e = m_text[m_pos++];
                switch (e) {
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 't':
                    c = '\t';
                    break;
                case 'b':
                    c = '\b';
                    break;
                case 'f':
                    c = '\f';
                    break;
                // A backslash before a line end joins the lines: continue goes on with the outer
                // while loop, so neither character is added.
                case '\n':
                    continue;
                default:
                    // Up to three octal digits make one byte: \101 runs 1, 8, 65 and gives "A".
                    if (e >= '0' && e <= '7') {
                        int v = e - '0';
                        for (int k = 0;
                             k < 2 && m_pos < n && m_text[m_pos] >= '0' && m_text[m_pos] <= '7';
                             ++k)
                            v = v * 8 + (m_text[m_pos++] - '0');
                        c = char(v);
                    } else {
                        c = e;
                    }
                }
            }
            out += c;
        }
        // Without a closing quote the text so far is still returned. m_pos then ends up one past
        // the size, which next() treats as the end.
        if (m_pos >= n)
            m_cutShort = true;
        ++m_pos;
        return {Token::String, out};
    }

    const QByteArray& m_text;
    qsizetype m_pos = 0;
    bool m_binary = false;
    bool m_cutShort = false;
    // There is room for one token only: a second putBack before next() would overwrite the first.
    std::optional<Token> m_pending;
};

} // namespace

// An unknown type counts as a file, and the case of the letters does not matter.
bool DisplayRequest::isFile() const {
    static const QStringList windows{"framebuffer", "x11", "it", "window", "screen"};
    return !windows.contains(type.toLower());
}

SceneOutputs ReadSceneOutputs(const QByteArray& rib) {
    SceneOutputs out;
    Tokens tokens(rib);
    // The outputs in force, saved by FrameBegin and given back by FrameEnd.
    QList<QList<DisplayRequest>> saved;
    QList<DisplayRequest> current;
    int frame = 1;
    bool inFrame = false;
    for (Token t = tokens.next(); t.kind != Token::End; t = tokens.next()) {
        // Skipping other kinds passes over the arguments of unhandled requests; a quoted "Display"
        // is a String and is not mistaken for the request.
        if (t.kind != Token::Word)
            continue;
        if (t.text == "FrameBegin") {
            // The list is copied, not cleared, so a frame starts with the outputs set before it.
            saved.append(current);
            inFrame = true;
            Token n = tokens.next();
            if (n.kind == Token::Number)
                frame = n.text.toInt();
            else
                tokens.putBack(std::move(n));
        } else if (t.text == "FrameEnd") {
            if (!saved.isEmpty())
                current = saved.takeLast();
            inFrame = false;
        } else if (t.text == "WorldBegin") {
            // The default output stands in for an empty list here only; current stays empty, so a
            // later "+" Display does not join it.
            const QList<DisplayRequest> list =
                current.isEmpty() ? QList<DisplayRequest>{{"ri.tif", "file", "rgba", false, 1}}
                                  : current;
            const int number = inFrame ? frame : 1;
            for (DisplayRequest d : list) {
                d.frame = number;
                out.displays.append(d);
            }
            // A frame with two WorldBegin lists its outputs twice but its number once.
            if (!out.frames.contains(number))
                out.frames.append(number);
        } else if (t.text == "Display") {
            QString fields[3];
            int got = 0;
            for (; got < 3; ++got) {
                Token f = tokens.next();
                if (f.kind != Token::String) {
                    tokens.putBack(std::move(f));
                    break;
                }
                fields[got] = QString::fromUtf8(f.text);
            }
            // An incomplete Display is ignored. The token that cut it short was put back, so a
            // request right after it is still read.
            if (got < 3)
                continue;
            DisplayRequest d;
            d.additive = fields[0].startsWith(u'+');
            d.name = d.additive ? fields[0].mid(1) : fields[0];
            d.type = fields[1];
            d.mode = (d.type == QLatin1String("zfile") || d.type == QLatin1String("shadow"))
                         ? QStringLiteral("z")
                         : fields[2];
            // After "a", "+b" and then "c", only c is left in force.
            if (!d.additive)
                current.clear();
            current.append(d);
        }
    }
    if (tokens.binary())
        out.problem = QCoreApplication::translate("DisplayRequests",
                                                  "The scene is binary RIB from some point on; "
                                                  "Display requests after it are not read.");
    else if (tokens.cutShort())
        out.problem = QCoreApplication::translate("DisplayRequests",
                                                  "The scene ends inside a quoted string.");
    return out;
}

} // namespace lumenfold
