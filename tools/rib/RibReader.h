#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumenfold::rib {

// A fault in a RIB stream, with the 1-based line it was found on.
class RibError : public std::runtime_error {
public:
    RibError(int line, const std::string& message)
        : std::runtime_error(message)
        , m_line(line) {}
    int line() const { return m_line; }

private:
    int m_line;
};

// A stream that asks for more than a frame may have (memory, replayed requests). Objects and
// archives pass it on unchanged, so the line is that of the request in the file being read.
class RibLimitError : public RibError {
public:
    using RibError::RibError;
};

// A request with a value it does not take (a wrap mode "nowrap"): as real renderers do, the
// request is reported with its line and skipped, and the stream goes on.
class RibValueError : public RibError {
public:
    using RibError::RibError;
};

// One argument of a request: a number, a string, or an array of either.
struct Arg {
    enum Kind { Number, String, NumberArray, StringArray } kind = Number;
    std::vector<double> numbers;      // one for Number
    std::vector<std::string> strings; // one for String
    int line = 0;
    bool isNumeric() const { return kind == Number || kind == NumberArray; }
    bool isText() const { return kind == String || kind == StringArray; }
};

struct Request {
    std::string name;
    int line = 0;
    std::vector<Arg> args;
};

// Splits RIB text into requests; comments ("#" to the end of the line) are skipped.
class RibReader {
public:
    explicit RibReader(std::string_view text)
        : m_text(text) {
        // Editors on other systems may start a text file with a UTF-8 byte order mark.
        if (m_text.substr(0, 3) == "\xEF\xBB\xBF")
            m_pos = 3;
    }

    // The next request, or false at the end of the stream. Throws RibError on bad syntax.
    bool next(Request& out);

private:
    enum class Kind { End, Name, Number, String, Open, Close };
    struct Token {
        Kind kind = Kind::End;
        std::string text;
        double number = 0;
        int line = 0;
    };
    Token lex();
    // One token; definition is set (and the token is End) when it was a binary definition.
    Token lexOne(bool& definition);
    Token peekToken();
    // The binary encoding: a token that starts with a byte of 0200 or more.
    Token binaryToken(int line);
    uint64_t unsignedBytes(size_t count, int line);

    std::string_view m_text;
    size_t m_pos = 0;
    int m_line = 1;
    bool m_havePeek = false;
    Token m_peek;
    // Binary RIB: an array of floats being read, requests and strings defined by the stream.
    size_t m_floatsLeft = 0;
    bool m_inFloatArray = false;
    bool m_inDefinition = false; // reading the string of a binary definition
    std::map<int, std::string> m_requests;
    std::map<uint64_t, std::string> m_strings;
};

// A number of the stream as a message names it ("2.5", "1e+30").
std::string numberText(double v);
// The whole number v as an int; false when v is not whole or lies outside the int range.
bool wholeInt(double v, int& out);

// Gzip-compressed RIB is expanded in place (at most limit bytes, counted as they are
// inflated); other text stays as it is. False with the reason when the compressed data is
// damaged or expands beyond the limit (then tooLarge is set, when given).
bool expandCompressedRib(std::string& bytes, size_t limit, std::string& error,
                         bool* tooLarge = nullptr);

} // namespace lumenfold::rib
