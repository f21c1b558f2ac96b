#include "RibReader.h"

#include <cmath>
#include <cstdlib>

namespace lumenfold::rib {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || isDigit(c);
}

} // namespace

RibReader::Token RibReader::peekToken() {
    if (!m_havePeek) {
        m_peek = lex();
        m_havePeek = true;
    }
    return m_peek;
}

RibReader::Token RibReader::lex() {
    while (m_pos < m_text.size()) {
        char c = m_text[m_pos];
        if (c == '\n') {
            ++m_line;
            ++m_pos;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++m_pos;
        } else if (c == '#') {
            while (m_pos < m_text.size() && m_text[m_pos] != '\n')
                ++m_pos;
        } else {
            break;
        }
    }
    Token t;
    t.line = m_line;
    if (m_pos >= m_text.size())
        return t;
    char c = m_text[m_pos];
    if (c == '[') {
        ++m_pos;
        t.kind = Kind::Open;
        return t;
    }
    if (c == ']') {
        ++m_pos;
        t.kind = Kind::Close;
        return t;
    }
    if (c == '"') {
        ++m_pos;
        t.kind = Kind::String;
        while (true) {
            if (m_pos >= m_text.size())
                throw RibError(t.line, "string is never closed");
            char s = m_text[m_pos++];
            if (s == '"')
                break;
            if (s == '\n')
                ++m_line;
            if (s == '\\' && m_pos < m_text.size()) {
                char e = m_text[m_pos++];
                switch (e) {
                case 'n':
                    t.text += '\n';
                    break;
                case 't':
                    t.text += '\t';
                    break;
                case 'r':
                    t.text += '\r';
                    break;
                case 'b':
                    t.text += '\b';
                    break;
                case 'f':
                    t.text += '\f';
                    break;
                case '\n':
                    ++m_line;
                    break;
                default:
                    if (e >= '0' && e <= '7') {
                        int v = e - '0';
                        for (int k = 0; k < 2 && m_pos < m_text.size() && m_text[m_pos] >= '0' &&
                                        m_text[m_pos] <= '7';
                             ++k)
                            v = v * 8 + (m_text[m_pos++] - '0');
                        t.text += static_cast<char>(v & 0xff);
                    } else {
                        t.text += e;
                    }
                }
                continue;
            }
            t.text += s;
        }
        return t;
    }
    if (isDigit(c) || c == '-' || c == '+' || c == '.') {
        size_t b = m_pos;
        size_t i = m_pos;
        if (m_text[i] == '-' || m_text[i] == '+')
            ++i;
        size_t digits = 0;
        while (i < m_text.size() && isDigit(m_text[i]))
            ++i, ++digits;
        if (i < m_text.size() && m_text[i] == '.') {
            ++i;
            while (i < m_text.size() && isDigit(m_text[i]))
                ++i, ++digits;
        }
        if (digits == 0)
            throw RibError(t.line,
                           "malformed number '" + std::string(m_text.substr(b, i - b + 1)) + "'");
        if (i < m_text.size() && (m_text[i] == 'e' || m_text[i] == 'E')) {
            size_t e = i + 1;
            if (e < m_text.size() && (m_text[e] == '-' || m_text[e] == '+'))
                ++e;
            if (e < m_text.size() && isDigit(m_text[e])) {
                i = e;
                while (i < m_text.size() && isDigit(m_text[i]))
                    ++i;
            }
        }
        if (i < m_text.size() && isNameChar(m_text[i]))
            throw RibError(t.line,
                           "malformed number '" + std::string(m_text.substr(b, i - b + 1)) + "'");
        std::string text(m_text.substr(b, i - b));
        m_pos = i;
        t.kind = Kind::Number;
        t.number = std::strtod(text.c_str(), nullptr);
        if (!std::isfinite(t.number))
            throw RibError(t.line, "number '" + text + "' is out of range");
        return t;
    }
    if (isNameChar(c)) {
        size_t b = m_pos;
        while (m_pos < m_text.size() && isNameChar(m_text[m_pos]))
            ++m_pos;
        t.kind = Kind::Name;
        t.text = std::string(m_text.substr(b, m_pos - b));
        return t;
    }
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80)
        throw RibError(t.line, "binary RIB is not supported (byte " + std::to_string(u) +
                                   "); write the scene as text");
    throw RibError(
        t.line, std::string("unexpected character '") +
                    (u >= 0x20 && u < 0x7f ? std::string(1, c) : "\\" + std::to_string(u)) + "'");
}

bool RibReader::next(Request& out) {
    Token t = m_havePeek ? m_peek : lex();
    m_havePeek = false;
    if (t.kind == Kind::End)
        return false;
    if (t.kind != Kind::Name)
        throw RibError(t.line, "a value where a request name was expected");
    out.name = t.text;
    out.line = t.line;
    out.args.clear();
    while (true) {
        Token a = peekToken();
        if (a.kind == Kind::End || a.kind == Kind::Name)
            return true;
        m_havePeek = false;
        Arg arg;
        arg.line = a.line;
        if (a.kind == Kind::Number) {
            arg.kind = Arg::Number;
            arg.numbers.push_back(a.number);
        } else if (a.kind == Kind::String) {
            arg.kind = Arg::String;
            arg.strings.push_back(a.text);
        } else if (a.kind == Kind::Close) {
            throw RibError(a.line, "']' without a matching '['");
        } else {
            bool numbers = false, strings = false;
            while (true) {
                Token e = lex();
                if (e.kind == Kind::Close)
                    break;
                if (e.kind == Kind::Number) {
                    numbers = true;
                    arg.numbers.push_back(e.number);
                } else if (e.kind == Kind::String) {
                    strings = true;
                    arg.strings.push_back(e.text);
                } else if (e.kind == Kind::End) {
                    throw RibError(a.line, "'[' is never closed");
                } else if (e.kind == Kind::Open) {
                    throw RibError(e.line, "arrays cannot be nested");
                } else {
                    throw RibError(e.line, "'" + e.text + "' inside an array ('[' opened on line " +
                                               std::to_string(a.line) + " is not closed)");
                }
                if (numbers && strings)
                    throw RibError(e.line, "an array mixes numbers and strings");
            }
            arg.kind = strings ? Arg::StringArray : Arg::NumberArray;
        }
        out.args.push_back(std::move(arg));
    }
}

} // namespace lumenfold::rib
