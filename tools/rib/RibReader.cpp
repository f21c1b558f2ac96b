#include "RibReader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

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
    // Definitions of binary requests and strings yield no token: they are read in a loop, so
    // any number of them in a row takes no stack.
    while (true) {
        bool definition = false;
        Token t = lexOne(definition);
        if (!definition)
            return t;
    }
}

RibReader::Token RibReader::lexOne(bool& definition) {
    if (m_inFloatArray) {
        Token t;
        t.line = m_line;
        if (m_floatsLeft == 0) {
            m_inFloatArray = false;
            t.kind = Kind::Close;
            return t;
        }
        --m_floatsLeft;
        uint32_t bits = static_cast<uint32_t>(unsignedBytes(4, m_line));
        float f;
        std::memcpy(&f, &bits, 4);
        t.kind = Kind::Number;
        t.number = f;
        if (!std::isfinite(t.number))
            throw RibError(t.line, "a binary float is not a finite number");
        return t;
    }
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
    if (u >= 0x80) {
        Token b = binaryToken(t.line);
        definition = b.kind == Kind::End;
        return b;
    }
    throw RibError(
        t.line, std::string("unexpected character '") +
                    (u >= 0x20 && u < 0x7f ? std::string(1, c) : "\\" + std::to_string(u)) + "'");
}

uint64_t RibReader::unsignedBytes(size_t count, int line) {
    if (m_pos + count > m_text.size())
        throw RibError(line, "binary RIB is cut short");
    uint64_t v = 0;
    for (size_t k = 0; k < count; ++k)
        v = (v << 8) | static_cast<unsigned char>(m_text[m_pos++]);
    return v;
}

// The binary encoding of the RIB binding: numbers, strings, float arrays, and requests and
// strings the stream defines before it uses them. Returns an End token after a definition.
RibReader::Token RibReader::binaryToken(int line) {
    Token t;
    t.line = line;
    int code = static_cast<unsigned char>(m_text[m_pos++]);
    auto signedValue = [&](size_t bytes) {
        uint64_t v = unsignedBytes(bytes, line);
        uint64_t sign = uint64_t(1) << (8 * bytes - 1);
        return static_cast<double>(static_cast<int64_t>(v ^ sign) - static_cast<int64_t>(sign));
    };
    auto stringOf = [&](size_t length) {
        if (m_pos + length > m_text.size())
            throw RibError(line, "binary RIB is cut short");
        std::string s(m_text.substr(m_pos, length));
        m_pos += length;
        return s;
    };
    if (code <= 0217) {
        // 0200 + 4d + w: w + 1 bytes, the last d of them after the binary point.
        size_t bytes = static_cast<size_t>((code - 0200) & 3) + 1;
        int fraction = ((code - 0200) >> 2) & 3;
        t.kind = Kind::Number;
        t.number = std::ldexp(signedValue(bytes), -8 * fraction);
        return t;
    }
    if (code <= 0237) {
        t.kind = Kind::String;
        t.text = stringOf(static_cast<size_t>(code - 0220));
        return t;
    }
    if (code <= 0243) {
        size_t length =
            static_cast<size_t>(unsignedBytes(static_cast<size_t>(code - 0240) + 1, line));
        t.kind = Kind::String;
        t.text = stringOf(length);
        return t;
    }
    if (code == 0244 || code == 0245) {
        t.kind = Kind::Number;
        if (code == 0244) {
            uint32_t bits = static_cast<uint32_t>(unsignedBytes(4, line));
            float f;
            std::memcpy(&f, &bits, 4);
            t.number = f;
        } else {
            uint64_t bits = unsignedBytes(8, line);
            std::memcpy(&t.number, &bits, 8);
        }
        if (!std::isfinite(t.number))
            throw RibError(line, "a binary number is not finite");
        return t;
    }
    if (code == 0246) {
        int request = static_cast<int>(unsignedBytes(1, line));
        auto it = m_requests.find(request);
        if (it == m_requests.end())
            throw RibError(line, "binary RIB uses request " + std::to_string(request) +
                                     " before it is defined");
        t.kind = Kind::Name;
        t.text = it->second;
        return t;
    }
    if (code >= 0310 && code <= 0313) {
        m_floatsLeft =
            static_cast<size_t>(unsignedBytes(static_cast<size_t>(code - 0310) + 1, line));
        if (m_floatsLeft > (m_text.size() - m_pos) / 4)
            throw RibError(line, "binary RIB is cut short");
        m_inFloatArray = true;
        t.kind = Kind::Open;
        return t;
    }
    if (code == 0314 || code == 0315 || code == 0316) {
        uint64_t index = code == 0314 ? unsignedBytes(1, line)
                                      : unsignedBytes(static_cast<size_t>(code - 0315) + 1, line);
        // The name is the next token; a definition there would nest, which none needs.
        if (m_inDefinition)
            throw RibError(line, "a binary RIB definition lacks its string");
        m_inDefinition = true;
        Token name;
        try {
            name = lex();
        } catch (...) {
            m_inDefinition = false;
            throw;
        }
        m_inDefinition = false;
        if (name.kind != Kind::String)
            throw RibError(line, "a binary RIB definition lacks its string");
        if (code == 0314)
            m_requests[static_cast<int>(index)] = name.text;
        else
            m_strings[index] = name.text;
        t.kind = Kind::End;
        return t;
    }
    if (code == 0317 || code == 0320) {
        uint64_t index = unsignedBytes(static_cast<size_t>(code - 0317) + 1, line);
        auto it = m_strings.find(index);
        if (it == m_strings.end())
            throw RibError(line, "binary RIB uses string " + std::to_string(index) +
                                     " before it is defined");
        t.kind = Kind::String;
        t.text = it->second;
        return t;
    }
    throw RibError(line, "binary RIB: byte " + std::to_string(code) + " is reserved");
}

std::string numberText(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

bool wholeInt(double v, int& out) {
    // The range is checked first: converting a double outside it is undefined.
    if (!(v >= -2147483648.0 && v <= 2147483647.0) || v != std::floor(v))
        return false;
    out = static_cast<int>(v);
    return true;
}

bool expandCompressedRib(std::string& bytes, size_t limit, std::string& error, bool* tooLarge) {
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x1f ||
        static_cast<unsigned char>(bytes[1]) != 0x8b)
        return true;
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) {
        error = "zlib could not start";
        return false;
    }
    std::string out;
    char buffer[1 << 16];
    z.next_in = reinterpret_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            error = status == Z_BUF_ERROR ? "the compressed RIB is cut short"
                                          : "the compressed RIB is damaged";
            inflateEnd(&z);
            return false;
        }
        out.append(buffer, sizeof buffer - z.avail_out);
        if (out.size() > limit) {
            error = "the compressed RIB expands beyond " + std::to_string(limit >> 20) + " MiB";
            if (tooLarge)
                *tooLarge = true;
            inflateEnd(&z);
            return false;
        }
        // Concatenated gzip members are read one after the other.
        if (status == Z_STREAM_END && z.avail_in > 0) {
            inflateReset(&z);
            status = Z_OK;
        }
    }
    inflateEnd(&z);
    bytes = std::move(out);
    return true;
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
