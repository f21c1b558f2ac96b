#include "Preprocessor.h"

#include <algorithm>
#include <cstdlib>

namespace lumenfold::sl {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isIdentStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isPunct(const Token& t, std::string_view p) {
    return t.kind == Tok::Punct && t.text == p;
}
std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

constexpr int kMaxIncludeDepth = 32;
constexpr int kMaxMacroDepth = 200;
// Macro expansion may give at most this many tokens plus kExpansionFactor times the tokens of
// the sources read: a few lines of macros that double at every level would otherwise take
// gigabytes and minutes before anything else stopped them.
constexpr size_t kExpansionBase = size_t(1) << 20;
constexpr size_t kExpansionFactor = 8;

} // namespace

Preprocessor::Preprocessor(PreprocessOptions options)
    : m_options(std::move(options)) {}

int Preprocessor::columnOf(const Token& t) const {
    if (t.file >= m_texts.size() || t.text.empty())
        return 0;
    std::string_view src = m_texts[t.file];
    const char* p = t.text.data();
    if (p < src.data() || p >= src.data() + src.size())
        return 0;
    size_t at = static_cast<size_t>(p - src.data());
    if (t.kind == Tok::String && at > 0 && src[at - 1] == '"')
        --at; // the opening quote
    size_t b = at;
    while (b > 0 && src[b - 1] != '\n')
        --b;
    int column = 1;
    for (size_t k = b; k < at; ++k)
        if ((static_cast<unsigned char>(src[k]) & 0xC0) != 0x80) // not inside a UTF-8 character
            ++column;
    return column;
}

std::string_view Preprocessor::keep(std::string text) {
    m_storage.push_back(std::move(text));
    return m_storage.back();
}

SourceError Preprocessor::error(const Token& t, const std::string& message) const {
    return SourceError(t.file < m_files.size() ? m_files[t.file] : std::string(), t.line, message,
                       columnOf(t));
}

std::vector<Token> Preprocessor::run(const std::string& path, std::string source) {
    for (const auto& [name, value] : m_options.defines) {
        Macro m;
        std::vector<Token> body;
        tokenize(0, keep(value.empty() ? "1" : value), body);
        m.body = std::move(body);
        m_macros[name] = std::move(m);
    }
    m_files.push_back(path);
    std::string_view src = keep(std::move(source));
    m_texts.push_back(src);
    // Editors on other systems may start a text file with a UTF-8 byte order mark.
    if (src.substr(0, 3) == "\xEF\xBB\xBF")
        src.remove_prefix(3);
    std::vector<Token> tokens, out;
    tokenize(0, src, tokens);
    bool directives = std::any_of(tokens.begin(), tokens.end(), [](const Token& t) {
        return t.lineStart && t.kind == Tok::Punct && t.text == "#";
    });
    if (!directives && m_macros.empty()) {
        out = std::move(tokens); // nothing to do: the common case, without a second copy
    } else {
        process(0, tokens, out, 0);
        std::vector<Token>().swap(tokens);
    }
    Token end;
    end.line = 1 + static_cast<int>(std::count(src.begin(), src.end(), '\n'));
    out.push_back(end);
    return out;
}

void Preprocessor::tokenize(uint16_t file, std::string_view src, std::vector<Token>& out) {
    const size_t before = out.size();
    size_t pos = 0;
    int line = 1;
    bool lineStart = true;
    auto fail = [&](int at, const std::string& message) {
        return SourceError(file < m_files.size() ? m_files[file] : std::string(), at, message);
    };
    auto peek = [&](size_t k) { return pos + k < src.size() ? src[pos + k] : '\0'; };
    while (pos < src.size()) {
        char c = src[pos];
        if (c == '\n') {
            ++line;
            ++pos;
            lineStart = true;
            continue;
        }
        if (c == '\\' && peek(1) == '\n') { // a continued line
            pos += 2;
            ++line;
            continue;
        }
        if (c == '\\' && peek(1) == '\r' && peek(2) == '\n') {
            pos += 3;
            ++line;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++pos;
            continue;
        }
        if (c == '/' && peek(1) == '*') {
            int startLine = line;
            pos += 2;
            while (true) {
                if (pos + 1 >= src.size())
                    throw fail(startLine, "comment is never closed");
                if (src[pos] == '*' && src[pos + 1] == '/') {
                    pos += 2;
                    break;
                }
                if (src[pos] == '\n')
                    ++line;
                ++pos;
            }
            continue;
        }
        if (c == '/' && peek(1) == '/') {
            while (pos < src.size() && src[pos] != '\n')
                ++pos;
            continue;
        }
        Token t;
        t.file = file;
        t.line = line;
        t.lineStart = lineStart;
        lineStart = false;
        if (c == '"') {
            int startLine = line;
            ++pos;
            size_t b = pos;
            bool plain = true;
            std::string s;
            while (true) {
                if (pos >= src.size() || src[pos] == '\n')
                    throw fail(startLine, "string is never closed");
                char ch = src[pos++];
                if (ch == '"')
                    break;
                if (ch == '\\') {
                    if (plain) {
                        s.assign(src.substr(b, pos - 1 - b));
                        plain = false;
                    }
                    if (pos >= src.size())
                        throw fail(startLine, "string is never closed");
                    char e = src[pos++];
                    if (e == 'n')
                        s += '\n';
                    else if (e == 't')
                        s += '\t';
                    else if (e == '\n')
                        ++line;
                    else
                        s += e;
                    continue;
                }
                if (!plain)
                    s += ch;
            }
            t.kind = Tok::String;
            t.text = plain ? src.substr(b, pos - 1 - b) : keep(std::move(s));
        } else if (isDigit(c) || (c == '.' && isDigit(peek(1)))) {
            size_t b = pos;
            while (isDigit(peek(0)))
                ++pos;
            if (peek(0) == '.') {
                ++pos;
                while (isDigit(peek(0)))
                    ++pos;
            }
            if (peek(0) == 'e' || peek(0) == 'E') {
                size_t e = pos + 1;
                if (e < src.size() && (src[e] == '+' || src[e] == '-'))
                    ++e;
                if (e < src.size() && isDigit(src[e])) {
                    pos = e;
                    while (isDigit(peek(0)))
                        ++pos;
                }
            }
            t.kind = Tok::Number;
            t.text = src.substr(b, pos - b);
            // A C-style float suffix (0.5f), as shaders written for C-like compilers carry.
            if ((peek(0) == 'f' || peek(0) == 'F') && !isIdentStart(peek(1)) && !isDigit(peek(1)))
                ++pos;
            if (isIdentStart(peek(0)))
                throw fail(line, "malformed number '" + std::string(t.text) + peek(0) + "'");
        } else if (isIdentStart(c)) {
            size_t b = pos;
            while (pos < src.size() && (isIdentStart(src[pos]) || isDigit(src[pos])))
                ++pos;
            t.kind = Tok::Ident;
            t.text = src.substr(b, pos - b);
        } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
            throw fail(line, "unexpected character (code " +
                                 std::to_string(static_cast<unsigned char>(c)) + ")");
        } else {
            static const char* pairs[] = {
                "==", "!=", "<=", ">=", "&&", "||", "+=", "-=", "*=", "/=", "++", "--", "##"};
            size_t len = 1;
            for (const char* p : pairs)
                if (c == p[0] && peek(1) == p[1])
                    len = 2;
            t.kind = Tok::Punct;
            t.text = src.substr(pos, len);
            pos += len;
        }
        out.push_back(t);
    }
    m_sourceTokens += out.size() - before;
}

void Preprocessor::process(uint16_t file, const std::vector<Token>& in, std::vector<Token>& out,
                           int depth) {
    // Per open #if: whether its current branch is taken, whether any branch was taken.
    std::vector<std::pair<bool, bool>> conds;
    auto active = [&] {
        return std::all_of(conds.begin(), conds.end(), [](auto& c) { return c.first; });
    };
    size_t i = 0, chunk = 0; // tokens from chunk to i wait to be expanded
    while (i < in.size()) {
        if (in[i].lineStart && isPunct(in[i], "#")) {
            size_t e = i + 1;
            while (e < in.size() && !in[e].lineStart)
                ++e;
            std::vector<Token> line(in.begin() + static_cast<long>(i),
                                    in.begin() + static_cast<long>(e));
            if (active())
                expand(in.data() + chunk, in.data() + i, out, 0);
            directive(file, line, out, depth, conds);
            i = chunk = e;
            continue;
        }
        ++i;
    }
    if (active())
        expand(in.data() + chunk, in.data() + i, out, 0);
    if (!conds.empty()) {
        Token t;
        t.file = file;
        t.line = in.empty() ? 1 : in.back().line;
        throw error(t, "#if without #endif");
    }
}

void Preprocessor::directive(uint16_t file, const std::vector<Token>& line, std::vector<Token>& out,
                             int depth, std::vector<std::pair<bool, bool>>& conds) {
    const Token& hash = line[0];
    if (line.size() < 2)
        return; // a lone # is allowed
    const Token& word = line[1];
    std::string_view w = word.text;
    bool active = std::all_of(conds.begin(), conds.end(), [](auto& c) { return c.first; });
    bool parentActive = conds.empty() || std::all_of(conds.begin(), conds.end() - 1,
                                                     [](auto& c) { return c.first; });
    if (w == "ifdef" || w == "ifndef") {
        if (line.size() < 3 || line[2].kind != Tok::Ident)
            throw error(word, "#" + std::string(w) + " needs a macro name");
        bool defined = m_macros.find(line[2].text) != m_macros.end();
        bool take = active && (w == "ifdef" ? defined : !defined);
        conds.emplace_back(take, take);
        return;
    }
    if (w == "if") {
        bool take = active && evaluate(line, 2) != 0;
        conds.emplace_back(take, take);
        return;
    }
    if (w == "elif" || w == "else" || w == "endif") {
        if (conds.empty())
            throw error(word, "#" + std::string(w) + " without #if");
        auto& c = conds.back();
        if (w == "endif") {
            conds.pop_back();
        } else if (w == "else") {
            c.first = parentActive && !c.second;
            c.second = true;
        } else {
            bool take = parentActive && !c.second && evaluate(line, 2) != 0;
            c.first = take;
            c.second = c.second || take;
        }
        return;
    }
    if (!active)
        return;
    if (w == "define") {
        if (line.size() < 3 || line[2].kind != Tok::Ident)
            throw error(word, "#define needs a macro name");
        Macro m;
        size_t k = 3;
        // A function-like macro has its '(' right after the name, with no blank between.
        if (k < line.size() && isPunct(line[k], "(") &&
            line[k].text.data() == line[2].text.data() + line[2].text.size()) {
            m.function = true;
            ++k;
            while (k < line.size() && !isPunct(line[k], ")")) {
                if (line[k].kind == Tok::Ident)
                    m.params.emplace_back(line[k].text);
                else if (!isPunct(line[k], ","))
                    throw error(line[k],
                                "malformed parameter list of macro " + std::string(line[2].text));
                ++k;
            }
            if (k >= line.size())
                throw error(line[2], "parameter list of macro " + std::string(line[2].text) +
                                         " is never closed");
            ++k;
        }
        m.body.assign(line.begin() + static_cast<long>(k), line.end());
        for (auto& t : m.body)
            t.lineStart = false;
        m_macros[std::string(line[2].text)] = std::move(m);
        return;
    }
    if (w == "undef") {
        if (line.size() >= 3)
            m_macros.erase(std::string(line[2].text));
        return;
    }
    if (w == "include") {
        if (line.size() < 3)
            throw error(word, "#include needs a file name");
        std::string name;
        if (line[2].kind == Tok::String) {
            name = line[2].text;
        } else if (isPunct(line[2], "<")) {
            // <name>: the characters between the brackets as written
            const char* b = line[2].text.data() + 1;
            size_t k = 3;
            while (k < line.size() && !isPunct(line[k], ">"))
                ++k;
            if (k >= line.size())
                throw error(word, "#include <...> is never closed");
            name.assign(b, line[k].text.data());
        } else {
            throw error(word, "#include needs a file name in quotes");
        }
        if (depth >= kMaxIncludeDepth)
            throw error(word, "includes nested too deeply (does a file include itself?)");
        std::vector<std::string> candidates;
        if (!name.empty() && name[0] == '/') {
            candidates.push_back(name);
        } else {
            candidates.push_back(folderOf(m_files[file]) + name);
            for (const auto& dir : m_options.includeDirs)
                candidates.push_back(dir.empty() || dir.back() == '/' ? dir + name
                                                                      : dir + "/" + name);
        }
        std::string content;
        for (const auto& path : candidates) {
            if (m_options.readFile && m_options.readFile(path, content)) {
                if (m_files.size() >= 65535)
                    throw error(word, "too many included files");
                m_files.push_back(path);
                auto index = static_cast<uint16_t>(m_files.size() - 1);
                std::vector<Token> tokens;
                m_texts.resize(m_files.size());
                m_texts[index] = keep(std::move(content));
                tokenize(index, m_texts[index], tokens);
                process(index, tokens, out, depth + 1);
                return;
            }
        }
        throw error(word, "cannot find include file \"" + name + "\"");
    }
    if (w == "error") {
        std::string text;
        for (size_t k = 2; k < line.size(); ++k)
            text += (k > 2 ? " " : "") + std::string(line[k].text);
        throw error(word, "#error " + text);
    }
    if (w == "pragma" || w == "line" || word.kind == Tok::Number)
        return;
    (void)hash;
    throw error(word, "unknown preprocessor directive #" + std::string(w));
}

void Preprocessor::expand(const std::vector<Token>& in, std::vector<Token>& out, int depth) {
    expand(in.data(), in.data() + in.size(), out, depth);
}

void Preprocessor::expand(const Token* first, const Token* last, std::vector<Token>& out,
                          int depth) {
    static thread_local std::vector<std::string_view> activeMacros;
    struct Range {
        const Token* b;
        size_t n;
        size_t size() const { return n; }
        const Token& operator[](size_t k) const { return b[k]; }
    } in{first, static_cast<size_t>(last - first)};
    if (depth > kMaxMacroDepth)
        throw error(in.size() == 0 ? Token{} : in[0], "macro expansion nested too deeply");
    for (size_t i = 0; i < in.size(); ++i) {
        const Token& t = in[i];
        auto it = t.kind == Tok::Ident ? m_macros.find(t.text) : m_macros.end();
        if (it == m_macros.end() ||
            std::find(activeMacros.begin(), activeMacros.end(), t.text) != activeMacros.end()) {
            out.push_back(t);
            if (++m_expandedTokens > kExpansionBase + kExpansionFactor * m_sourceTokens)
                throw error(t, "macro expansion too large");
            continue;
        }
        const Macro& m = it->second;
        std::vector<std::vector<Token>> args;
        if (m.function) {
            if (i + 1 >= in.size() || !isPunct(in[i + 1], "(")) {
                out.push_back(t);
                continue;
            }
            size_t k = i + 2;
            int nest = 0;
            args.emplace_back();
            for (; k < in.size(); ++k) {
                const Token& a = in[k];
                if (isPunct(a, "(") || isPunct(a, "[") || isPunct(a, "{"))
                    ++nest;
                if (isPunct(a, ")") || isPunct(a, "]") || isPunct(a, "}")) {
                    if (nest == 0 && isPunct(a, ")"))
                        break;
                    --nest;
                }
                if (nest == 0 && isPunct(a, ","))
                    args.emplace_back();
                else
                    args.back().push_back(a);
            }
            if (k >= in.size())
                throw error(t, "call of macro " + std::string(t.text) + " is never closed");
            if (args.size() == 1 && args[0].empty() && m.params.empty())
                args.clear();
            if (args.size() != m.params.size())
                throw error(t, "macro " + std::string(t.text) + " takes " +
                                   std::to_string(m.params.size()) + " argument(s), not " +
                                   std::to_string(args.size()));
            i = k;
        }
        auto paramIndex = [&](const Token& b) -> int {
            if (b.kind != Tok::Ident)
                return -1;
            for (size_t p = 0; p < m.params.size(); ++p)
                if (m.params[p] == b.text)
                    return static_cast<int>(p);
            return -1;
        };
        std::vector<Token> body;
        for (size_t k = 0; k < m.body.size(); ++k) {
            const Token& b = m.body[k];
            if (isPunct(b, "#") && k + 1 < m.body.size() && paramIndex(m.body[k + 1]) >= 0) {
                std::string s;
                for (const auto& a : args[static_cast<size_t>(paramIndex(m.body[k + 1]))])
                    s += (s.empty() ? "" : " ") + std::string(a.text);
                Token str;
                str.kind = Tok::String;
                str.text = keep(std::move(s));
                body.push_back(str);
                ++k;
                continue;
            }
            if (isPunct(b, "##") && !body.empty() && k + 1 < m.body.size()) {
                const Token& nextTok = m.body[k + 1];
                int p = paramIndex(nextTok);
                std::vector<Token> right =
                    p >= 0 ? args[static_cast<size_t>(p)] : std::vector<Token>{nextTok};
                if (!right.empty()) {
                    std::string joined = std::string(body.back().text) + std::string(right[0].text);
                    std::vector<Token> lexed;
                    tokenize(t.file, keep(joined), lexed);
                    body.pop_back();
                    body.insert(body.end(), lexed.begin(), lexed.end());
                    body.insert(body.end(), right.begin() + 1, right.end());
                }
                ++k;
                continue;
            }
            int p = paramIndex(b);
            if (p >= 0) {
                std::vector<Token> expanded;
                expand(args[static_cast<size_t>(p)], expanded, depth + 1);
                body.insert(body.end(), expanded.begin(), expanded.end());
            } else {
                body.push_back(b);
            }
        }
        for (auto& b : body) {
            b.file = t.file;
            b.line = t.line;
            b.lineStart = false;
        }
        activeMacros.push_back(it->first);
        try {
            expand(body, out, depth + 1);
        } catch (...) {
            activeMacros.pop_back();
            throw;
        }
        activeMacros.pop_back();
    }
}

long long Preprocessor::evaluate(const std::vector<Token>& line, size_t from) {
    std::vector<Token> raw;
    for (size_t k = from; k < line.size(); ++k) {
        if (line[k].kind == Tok::Ident && line[k].text == "defined") {
            size_t n = k + 1;
            bool paren = n < line.size() && isPunct(line[n], "(");
            if (paren)
                ++n;
            if (n >= line.size() || line[n].kind != Tok::Ident)
                throw error(line[k], "defined needs a macro name");
            Token v = line[k];
            v.kind = Tok::Number;
            v.text = m_macros.count(std::string(line[n].text)) ? "1" : "0";
            raw.push_back(v);
            k = n + (paren ? 1 : 0);
            continue;
        }
        raw.push_back(line[k]);
    }
    std::vector<Token> t;
    expand(raw, t, 0);
    size_t i = 0;
    const Token& where = line.size() > 1 ? line[1] : line[0];
    std::function<long long(int)> expr;
    auto primary = [&]() -> long long {
        if (i >= t.size())
            throw error(where, "#if expression ends too early");
        const Token& x = t[i++];
        if (x.kind == Tok::Number)
            return static_cast<long long>(std::clamp(x.value(), -9e18, 9e18));
        if (x.kind == Tok::Ident)
            return 0;
        if (isPunct(x, "(")) {
            long long v = expr(0);
            if (i >= t.size() || !isPunct(t[i], ")"))
                throw error(where, "#if expression: ')' expected");
            ++i;
            return v;
        }
        if (isPunct(x, "!"))
            return !expr(10);
        if (isPunct(x, "-"))
            return -expr(10);
        if (isPunct(x, "+"))
            return expr(10);
        throw error(where, "#if expression: unexpected '" + std::string(x.text) + "'");
    };
    static const std::pair<std::string_view, int> ops[] = {
        {"||", 1}, {"&&", 2}, {"==", 3}, {"!=", 3}, {"<", 4}, {">", 4}, {"<=", 4},
        {">=", 4}, {"+", 5},  {"-", 5},  {"*", 6},  {"/", 6}, {"%", 6}};
    int nesting = 0;
    expr = [&](int minPrec) -> long long {
        if (++nesting > 200)
            throw error(where, "#if expression nested too deeply");
        long long a = primary();
        while (i < t.size() && t[i].kind == Tok::Punct) {
            int prec = 0;
            for (const auto& [op, p] : ops)
                if (t[i].text == op)
                    prec = p;
            if (prec == 0 || prec < minPrec)
                break;
            std::string_view op = t[i++].text;
            long long b = expr(prec + 1);
            if (op == "||")
                a = a || b;
            else if (op == "&&")
                a = a && b;
            else if (op == "==")
                a = a == b;
            else if (op == "!=")
                a = a != b;
            else if (op == "<")
                a = a < b;
            else if (op == ">")
                a = a > b;
            else if (op == "<=")
                a = a <= b;
            else if (op == ">=")
                a = a >= b;
            else if (op == "+")
                a = static_cast<long long>(static_cast<unsigned long long>(a) +
                                           static_cast<unsigned long long>(b));
            else if (op == "-")
                a = static_cast<long long>(static_cast<unsigned long long>(a) -
                                           static_cast<unsigned long long>(b));
            else if (op == "*")
                a = static_cast<long long>(static_cast<unsigned long long>(a) *
                                           static_cast<unsigned long long>(b));
            else if (b == 0 || (b == -1 && a == INT64_MIN))
                throw error(where, "#if expression divides by zero");
            else
                a = op == "/" ? a / b : a % b;
        }
        --nesting;
        return a;
    };
    if (t.empty())
        throw error(where, "#if needs an expression");
    long long v = expr(0);
    if (i != t.size())
        throw error(where, "#if expression: unexpected '" + std::string(t[i].text) + "'");
    return v;
}

} // namespace lumenfold::sl
