#pragma once

#include "ShaderInfo.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lumenfold::sl {

enum class Tok : uint8_t { End, Ident, Number, String, Punct };

// One token of a shading-language source. The text points into storage the Preprocessor keeps.
struct Token {
    Tok kind = Tok::End;
    bool lineStart = false; // first token on its line (directives start there)
    uint16_t file = 0;      // index into Preprocessor::files()
    int line = 1;
    std::string_view text;
    // The value of a Tok::Number.
    double value() const { return std::strtod(std::string(text).c_str(), nullptr); }
};

// Walks a token list that ends in a Tok::End token, never past that token: what the shader
// compiler and the parameter reader share.
class TokenCursor {
public:
    TokenCursor(const std::vector<Token>& tokens, size_t at)
        : m_t(tokens)
        , m_i(at) {}
    size_t position() const { return m_i; }

protected:
    const Token& cur() const { return m_t[m_i]; }
    const Token& at(size_t k) const { return m_t[std::min(m_i + k, m_t.size() - 1)]; }
    void next() {
        if (m_i + 1 < m_t.size())
            ++m_i;
    }
    bool isPunct(const char* p) const { return cur().kind == Tok::Punct && cur().text == p; }
    // The token as an error message names it.
    static std::string describe(const Token& t) {
        if (t.kind == Tok::End)
            return "the end of the file";
        if (t.kind == Tok::String)
            return "a string";
        return "'" + std::string(t.text) + "'";
    }

    const std::vector<Token>& m_t;
    size_t m_i;
};

// Where the preprocessor looks for files and what it defines before the first line.
struct PreprocessOptions {
    std::vector<std::string> includeDirs;
    std::vector<std::pair<std::string, std::string>> defines; // -DNAME[=VALUE]
    // Reads a file; false when it cannot be read. Empty: nothing can be included.
    std::function<bool(const std::string& path, std::string& content)> readFile;
};

// Tokenizes a source and carries out #include, #define (with arguments), #undef, #if, #ifdef,
// #ifndef, #elif, #else, #endif and #error. Faults throw SourceError with the file and line.
class Preprocessor {
public:
    explicit Preprocessor(PreprocessOptions options);

    // The tokens of the whole translation unit, ended by a Tok::End token.
    std::vector<Token> run(const std::string& path, std::string source);
    const std::vector<std::string>& files() const { return m_files; }
    // The column of a token read from a file (characters from the line's start, from 1, a tab
    // counting as one); 0 for one that macro expansion made. Worked out only when asked, so
    // tokens stay small.
    int columnOf(const Token& t) const;
    // A fault at a token, with its file, line and column.
    SourceError error(const Token& t, const std::string& message) const;
    std::vector<std::pair<int, std::string>> takeWarnings() { return std::move(m_warnings); }

private:
    struct Macro {
        bool function = false;
        std::vector<std::string> params;
        std::vector<Token> body;
    };
    void tokenize(uint16_t file, std::string_view src, std::vector<Token>& out);
    void process(uint16_t file, const std::vector<Token>& in, std::vector<Token>& out, int depth);
    void directive(uint16_t file, const std::vector<Token>& line, std::vector<Token>& out,
                   int depth, std::vector<std::pair<bool, bool>>& conds);
    void expand(const std::vector<Token>& in, std::vector<Token>& out, int depth);
    void expand(const Token* first, const Token* last, std::vector<Token>& out, int depth);
    long long evaluate(const std::vector<Token>& line, size_t from);
    std::string_view keep(std::string text);

    PreprocessOptions m_options;
    std::vector<std::string> m_files;
    std::vector<std::string_view> m_texts; // per file, its text
    std::deque<std::string> m_storage;
    std::map<std::string, Macro, std::less<>> m_macros;
    std::vector<std::pair<int, std::string>> m_warnings;
    size_t m_sourceTokens = 0;   // tokens of every source and definition read
    size_t m_expandedTokens = 0; // tokens macro expansion has given
};

} // namespace lumenfold::sl
