#include "ShaderSource.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>

namespace lumenfold::sl {

int componentCount(const std::string& type) {
    if (type == "float" || type == "string")
        return 1;
    if (type == "matrix")
        return 16;
    return 3;
}

namespace {

enum class Tok { End, Ident, Number, String, Punct };

struct Token {
    Tok kind = Tok::End;
    std::string text;
    double number = 0;
    int line = 1;
};

class Lexer {
public:
    explicit Lexer(std::string_view src)
        : m_src(src) {
        // Editors on other systems may start a text file with a UTF-8 byte order mark.
        if (m_src.substr(0, 3) == "\xEF\xBB\xBF")
            m_pos = 3;
    }

    std::vector<Token> tokens(std::vector<std::pair<int, std::string>>& warnings) {
        std::vector<Token> out;
        bool lineStart = true;
        while (m_pos < m_src.size()) {
            char c = m_src[m_pos];
            if (c == '\n') {
                ++m_line;
                ++m_pos;
                lineStart = true;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++m_pos;
                continue;
            }
            if (c == '#' && lineStart) {
                // No preprocessor runs: the directive (and its continuation lines) is skipped.
                warnings.emplace_back(m_line, "preprocessor directive ignored (not expanded)");
                while (m_pos < m_src.size() && m_src[m_pos] != '\n') {
                    if (m_src[m_pos] == '\\' && m_pos + 1 < m_src.size() &&
                        m_src[m_pos + 1] == '\n') {
                        ++m_line;
                        ++m_pos;
                    }
                    ++m_pos;
                }
                continue;
            }
            lineStart = false;
            if (c == '/' && peek(1) == '*') {
                int startLine = m_line;
                m_pos += 2;
                while (true) {
                    if (m_pos + 1 >= m_src.size())
                        throw SourceError(startLine, "comment is never closed");
                    if (m_src[m_pos] == '*' && m_src[m_pos + 1] == '/') {
                        m_pos += 2;
                        break;
                    }
                    if (m_src[m_pos] == '\n')
                        ++m_line;
                    ++m_pos;
                }
                continue;
            }
            if (c == '/' && peek(1) == '/') {
                while (m_pos < m_src.size() && m_src[m_pos] != '\n')
                    ++m_pos;
                continue;
            }
            Token t;
            t.line = m_line;
            if (c == '"') {
                t.kind = Tok::String;
                t.text = readString();
            } else if (isDigit(c) || (c == '.' && isDigit(peek(1)))) {
                t.kind = Tok::Number;
                t.number = readNumber(t.text);
            } else if (isIdentStart(c)) {
                t.kind = Tok::Ident;
                size_t b = m_pos;
                while (m_pos < m_src.size() &&
                       (isIdentStart(m_src[m_pos]) || isDigit(m_src[m_pos])))
                    ++m_pos;
                t.text = std::string(m_src.substr(b, m_pos - b));
            } else if (static_cast<unsigned char>(c) < 0x20 ||
                       static_cast<unsigned char>(c) >= 0x7f) {
                throw SourceError(m_line, "unexpected character (code " +
                                              std::to_string(static_cast<unsigned char>(c)) + ")");
            } else {
                t.kind = Tok::Punct;
                t.text = std::string(1, c);
                ++m_pos;
            }
            out.push_back(std::move(t));
        }
        Token end;
        end.line = m_line;
        out.push_back(end);
        return out;
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isIdentStart(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    }
    char peek(size_t ahead) const {
        return m_pos + ahead < m_src.size() ? m_src[m_pos + ahead] : '\0';
    }

    std::string readString() {
        int startLine = m_line;
        ++m_pos;
        std::string s;
        while (true) {
            if (m_pos >= m_src.size() || m_src[m_pos] == '\n')
                throw SourceError(startLine, "string is never closed");
            char c = m_src[m_pos++];
            if (c == '"')
                return s;
            if (c == '\\') {
                if (m_pos >= m_src.size())
                    throw SourceError(startLine, "string is never closed");
                char e = m_src[m_pos++];
                switch (e) {
                case 'n':
                    s += '\n';
                    break;
                case 't':
                    s += '\t';
                    break;
                case '\n':
                    ++m_line;
                    break;
                default:
                    s += e;
                    break;
                }
                continue;
            }
            s += c;
        }
    }

    double readNumber(std::string& text) {
        size_t b = m_pos;
        while (isDigit(peek(0)))
            ++m_pos;
        if (peek(0) == '.') {
            ++m_pos;
            while (isDigit(peek(0)))
                ++m_pos;
        }
        if (peek(0) == 'e' || peek(0) == 'E') {
            size_t e = m_pos + 1;
            if (e < m_src.size() && (m_src[e] == '+' || m_src[e] == '-'))
                ++e;
            if (e < m_src.size() && isDigit(m_src[e])) {
                m_pos = e;
                while (isDigit(peek(0)))
                    ++m_pos;
            }
        }
        text = std::string(m_src.substr(b, m_pos - b));
        if (isIdentStart(peek(0)))
            throw SourceError(m_line, "malformed number '" + text + peek(0) + "'");
        return std::strtod(text.c_str(), nullptr);
    }

    std::string_view m_src;
    size_t m_pos = 0;
    int m_line = 1;
};

// A constant value while a default expression is evaluated.
struct Value {
    enum Kind { Float, Triple, Matrix, String } kind = Float;
    std::vector<double> v; // 1, 3 or 16 numbers
    std::string s;
    std::string space;
    bool typed = false; // the triple came from a cast such as color (...)
};

bool isShaderType(const std::string& w) {
    return w == "surface" || w == "displacement" || w == "light" || w == "volume" || w == "imager";
}

bool isTypeWord(const std::string& w) {
    return w == "float" || w == "color" || w == "point" || w == "vector" || w == "normal" ||
           w == "matrix" || w == "string";
}

class Parser {
public:
    explicit Parser(std::vector<Token> toks)
        : m_t(std::move(toks)) {}

    ShaderInfo parseFile() {
        std::optional<ShaderInfo> shader;
        while (cur().kind != Tok::End) {
            if (cur().kind == Tok::Ident && isShaderType(cur().text) && at(1).kind == Tok::Ident &&
                at(2).kind == Tok::Punct && at(2).text == "(") {
                if (shader)
                    throw SourceError(cur().line, "a second shader '" + at(1).text +
                                                      "' in the same file (one shader per file)");
                shader = parseShader();
            } else {
                skipDefinition();
            }
        }
        if (!shader)
            throw SourceError(cur().line, "no shader definition found (expected surface, "
                                          "displacement, light, volume or imager)");
        return *shader;
    }

private:
    const Token& cur() const { return m_t[m_i]; }
    const Token& at(size_t k) const { return m_t[std::min(m_i + k, m_t.size() - 1)]; }
    void next() {
        if (m_i + 1 < m_t.size())
            ++m_i;
    }
    bool isPunct(const char* p) const { return cur().kind == Tok::Punct && cur().text == p; }
    void expect(const char* p, const std::string& what) {
        if (!isPunct(p))
            throw SourceError(cur().line, "expected '" + std::string(p) + "' " + what + ", found " +
                                              describe(cur()));
        next();
    }
    static std::string describe(const Token& t) {
        switch (t.kind) {
        case Tok::End:
            return "the end of the file";
        case Tok::String:
            return "a string";
        default:
            return "'" + t.text + "'";
        }
    }

    // Skips tokens up to the end of a balanced group, checking that every opener is closed.
    void skipBalanced(const std::string& open) {
        static const std::string openers = "({[", closers = ")}]";
        std::vector<std::pair<char, int>> stack{{open[0], cur().line}};
        next();
        while (!stack.empty()) {
            const Token& t = cur();
            if (t.kind == Tok::End)
                throw SourceError(stack.back().second,
                                  std::string("'") + stack.back().first + "' is never closed");
            if (t.kind == Tok::Punct) {
                char c = t.text[0];
                if (openers.find(c) != std::string::npos) {
                    stack.emplace_back(c, t.line);
                } else if (auto k = closers.find(c); k != std::string::npos) {
                    if (stack.back().first != openers[k])
                        throw SourceError(t.line, std::string("'") + c + "' does not match '" +
                                                      stack.back().first + "' opened on line " +
                                                      std::to_string(stack.back().second));
                    stack.pop_back();
                }
            }
            next();
        }
    }

    // A function or other definition outside the shader: skipped up to its closing brace.
    void skipDefinition() {
        while (cur().kind != Tok::End) {
            if (cur().kind == Tok::Punct) {
                const std::string& p = cur().text;
                if (p == "{") {
                    skipBalanced(p);
                    return;
                }
                if (p == "(" || p == "[") {
                    skipBalanced(p);
                    continue;
                }
                if (p == ")" || p == "}" || p == "]")
                    throw SourceError(cur().line, "'" + p + "' without a matching opener");
                if (p == ";") {
                    next();
                    return;
                }
            }
            next();
        }
    }

    ShaderInfo parseShader() {
        ShaderInfo info;
        m_params = &info;
        info.type = cur().text;
        next();
        info.name = cur().text;
        next();
        expect("(", "after the shader name");
        while (!isPunct(")")) {
            parseFormalGroup(info);
            if (isPunct(";"))
                next();
            else if (!isPunct(")"))
                throw SourceError(cur().line, "expected ';' or ')' after a parameter, found " +
                                                  describe(cur()));
        }
        next();
        if (!isPunct("{"))
            throw SourceError(cur().line, "expected '{' to open the body of shader '" + info.name +
                                              "', found " + describe(cur()));
        skipBalanced("{");
        m_params = &m_none;
        return info;
    }

    void parseFormalGroup(ShaderInfo& info) {
        ShaderParam proto;
        bool sawStorage = false;
        while (cur().kind == Tok::Ident &&
               (cur().text == "output" || cur().text == "uniform" || cur().text == "varying")) {
            if (cur().text == "output") {
                proto.output = true;
            } else {
                if (sawStorage)
                    throw SourceError(cur().line, "more than one of uniform and varying");
                proto.storage = cur().text;
                sawStorage = true;
            }
            next();
        }
        if (cur().kind != Tok::Ident || !isTypeWord(cur().text))
            throw SourceError(cur().line, "expected a parameter type (float, color, point, vector, "
                                          "normal, matrix, string), found " +
                                              describe(cur()));
        proto.type = cur().text;
        next();
        while (true) {
            ShaderParam p = proto;
            if (cur().kind != Tok::Ident || isTypeWord(cur().text))
                throw SourceError(cur().line,
                                  "expected a parameter name, found " + describe(cur()));
            p.name = cur().text;
            int line = cur().line;
            next();
            bool unsizedArray = false;
            if (isPunct("[")) {
                next();
                if (cur().kind == Tok::Number) {
                    double n = cur().number;
                    if (n < 1 || n > 100000 || n != std::floor(n))
                        throw SourceError(cur().line, "array size of '" + p.name +
                                                          "' must be a whole number from 1");
                    p.arraySize = static_cast<int>(n);
                    next();
                } else {
                    unsizedArray = true;
                }
                expect("]", "after the array size");
            }
            for (const auto& q : info.params)
                if (q.name == p.name)
                    throw SourceError(line, "parameter '" + p.name + "' is declared twice");
            if (!isPunct("="))
                throw SourceError(cur().line, "parameter '" + p.name + "' has no default value");
            next();
            if (p.arraySize >= 0 || unsizedArray) {
                expect("{", "to open the default of array '" + p.name + "'");
                std::vector<Value> elems;
                if (!isPunct("}")) {
                    while (true) {
                        elems.push_back(expression());
                        if (!isPunct(","))
                            break;
                        next();
                    }
                }
                expect("}", "to close the default of array '" + p.name + "'");
                if (unsizedArray)
                    p.arraySize = static_cast<int>(elems.size());
                if (static_cast<int>(elems.size()) != p.arraySize)
                    throw SourceError(line, "default of '" + p.name + "' has " +
                                                std::to_string(elems.size()) + " elements, not " +
                                                std::to_string(p.arraySize));
                for (const auto& e : elems)
                    store(p, e, line);
            } else {
                store(p, expression(), line);
            }
            info.params.push_back(std::move(p));
            if (!isPunct(","))
                break;
            next();
        }
    }

    static void store(ShaderParam& p, const Value& v, int line) {
        auto misfit = [&] {
            return SourceError(line, "default of '" + p.name + "' does not fit its type " + p.type);
        };
        if (p.type == "string") {
            if (v.kind != Value::String)
                throw misfit();
            p.strings.push_back(v.s);
            return;
        }
        if (v.kind == Value::String)
            throw misfit();
        if (p.type == "float") {
            if (v.kind != Value::Float)
                throw misfit();
            p.numbers.push_back(v.v[0]);
        } else if (p.type == "matrix") {
            if (v.kind == Value::Triple)
                throw misfit();
            if (v.kind == Value::Float) {
                for (int k = 0; k < 16; ++k)
                    p.numbers.push_back(k % 5 == 0 ? v.v[0] : 0.0);
            } else {
                p.numbers.insert(p.numbers.end(), v.v.begin(), v.v.end());
            }
            if (!v.space.empty())
                p.space = v.space;
        } else {
            if (v.kind == Value::Matrix)
                throw misfit();
            for (int k = 0; k < 3; ++k)
                p.numbers.push_back(v.kind == Value::Float ? v.v[0] : v.v[k]);
            if (!v.space.empty())
                p.space = v.space;
        }
        for (double x : p.numbers)
            if (!std::isfinite(x))
                throw SourceError(line, "default of '" + p.name + "' is not a finite number");
    }

    SourceError notConstant(const Token& t) const {
        return SourceError(t.line,
                           "default value is not a constant expression (at " + describe(t) + ")");
    }

    Value expression() {
        if (++m_depth > 200)
            throw SourceError(cur().line, "default expression is nested too deeply");
        Value v = additive();
        --m_depth;
        return v;
    }

    Value additive() {
        Value a = multiplicative();
        while (isPunct("+") || isPunct("-")) {
            bool plus = isPunct("+");
            int line = cur().line;
            next();
            a = arith(a, multiplicative(), plus ? '+' : '-', line);
        }
        return a;
    }

    Value multiplicative() {
        Value a = unary();
        while (isPunct("*") || isPunct("/")) {
            bool mul = isPunct("*");
            int line = cur().line;
            next();
            a = arith(a, unary(), mul ? '*' : '/', line);
        }
        return a;
    }

    Value unary() {
        if (isPunct("-") || isPunct("+")) {
            bool neg = isPunct("-");
            int line = cur().line;
            if (++m_depth > 200)
                throw SourceError(line, "default expression is nested too deeply");
            next();
            Value v = unary();
            --m_depth;
            if (v.kind == Value::String)
                throw SourceError(line, "a string cannot be negated");
            if (neg)
                for (auto& x : v.v)
                    x = -x;
            return v;
        }
        return primary();
    }

    static Value arith(const Value& a, const Value& b, char op, int line) {
        if (a.kind == Value::String || b.kind == Value::String)
            throw SourceError(line, "arithmetic on a string");
        if (a.kind == Value::Matrix || b.kind == Value::Matrix)
            throw SourceError(line, "matrix arithmetic is not supported in a default");
        Value r;
        r.kind =
            (a.kind == Value::Triple || b.kind == Value::Triple) ? Value::Triple : Value::Float;
        r.typed = a.typed || b.typed;
        r.space = !a.space.empty() ? a.space : b.space;
        size_t n = r.kind == Value::Triple ? 3 : 1;
        for (size_t k = 0; k < n; ++k) {
            double x = a.v[a.v.size() == 1 ? 0 : k];
            double y = b.v[b.v.size() == 1 ? 0 : k];
            switch (op) {
            case '+':
                r.v.push_back(x + y);
                break;
            case '-':
                r.v.push_back(x - y);
                break;
            case '*':
                r.v.push_back(x * y);
                break;
            default:
                if (y == 0)
                    throw SourceError(line, "division by zero in a default");
                r.v.push_back(x / y);
                break;
            }
        }
        return r;
    }

    static Value number(double x) {
        Value v;
        v.v = {x};
        return v;
    }

    // A parenthesised list: one value, or 3 or 16 numbers forming a tuple.
    Value tuple() {
        int line = cur().line;
        next();
        std::vector<Value> items;
        while (true) {
            items.push_back(expression());
            if (!isPunct(","))
                break;
            next();
        }
        expect(")", "to close the parenthesis");
        if (items.size() == 1)
            return items[0];
        for (const auto& it : items)
            if (it.kind != Value::Float)
                throw SourceError(line, "a tuple holds numbers only");
        Value v;
        if (items.size() == 3)
            v.kind = Value::Triple;
        else if (items.size() == 16)
            v.kind = Value::Matrix;
        else
            throw SourceError(line, "a tuple of " + std::to_string(items.size()) +
                                        " numbers (3 or 16 expected)");
        for (const auto& it : items)
            v.v.push_back(it.v[0]);
        return v;
    }

    Value primary() {
        const Token t = cur();
        if (t.kind == Tok::Number) {
            next();
            return number(t.number);
        }
        if (t.kind == Tok::String) {
            next();
            Value v;
            v.kind = Value::String;
            v.s = t.text;
            while (cur().kind == Tok::String) {
                v.s += cur().text;
                next();
            }
            return v;
        }
        if (t.kind == Tok::Punct && t.text == "(")
            return tuple();
        if (t.kind != Tok::Ident)
            throw notConstant(t);
        if (isTypeWord(t.text) && t.text != "string") {
            next();
            std::string space;
            if (cur().kind == Tok::String) {
                space = cur().text;
                next();
            }
            if (++m_depth > 200)
                throw SourceError(t.line, "default expression is nested too deeply");
            Value v = primary();
            --m_depth;
            if (v.kind == Value::String)
                throw SourceError(t.line, "a string cannot be cast to " + t.text);
            if (t.text == "float") {
                if (v.kind != Value::Float)
                    throw SourceError(t.line, "only a number can be cast to float");
                return v;
            }
            if (t.text == "matrix") {
                if (v.kind == Value::Triple)
                    throw SourceError(t.line, "a triple cannot be cast to matrix");
                if (v.kind == Value::Float) {
                    double d = v.v[0];
                    v.v.assign(16, 0.0);
                    v.v[0] = v.v[5] = v.v[10] = v.v[15] = d;
                }
                v.kind = Value::Matrix;
            } else {
                if (v.kind == Value::Matrix)
                    throw SourceError(t.line, "a matrix cannot be cast to " + t.text);
                if (v.kind == Value::Float)
                    v.v.assign(3, v.v[0]);
                v.kind = Value::Triple;
                if (t.text == "color" && !space.empty()) {
                    // Colours are stored as rgb, whatever space the default names.
                    v.v = colourToRgb(space, v.v, t.line);
                    space.clear();
                }
            }
            v.typed = true;
            v.space = space;
            return v;
        }
        next();
        if (t.text == "PI")
            return number(std::numbers::pi);
        if (!isPunct("(")) {
            // A default may use the parameters declared before it.
            for (const auto& p : m_params->params)
                if (p.name == t.text && p.arraySize < 0)
                    return valueOf(p);
            throw notConstant(t);
        }
        next();
        std::vector<Value> args;
        if (!isPunct(")")) {
            while (true) {
                args.push_back(expression());
                if (!isPunct(","))
                    break;
                next();
            }
        }
        expect(")", "to close the call of " + t.text);
        return call(t, args);
    }

    Value call(const Token& t, const std::vector<Value>& args) const {
        for (const auto& a : args)
            if (a.kind != Value::Float)
                throw SourceError(t.line, "function " + t.text + " takes numbers in a default");
        auto need = [&](size_t n) {
            if (args.size() != n)
                throw SourceError(t.line, "function " + t.text + " takes " + std::to_string(n) +
                                              " argument(s)");
        };
        auto a = [&](size_t k) { return args[k].v[0]; };
        const std::string& f = t.text;
        constexpr double pi = std::numbers::pi;
        if (f == "radians") {
            need(1);
            return number(a(0) * pi / 180);
        }
        if (f == "degrees") {
            need(1);
            return number(a(0) * 180 / pi);
        }
        if (f == "sin") {
            need(1);
            return number(std::sin(a(0)));
        }
        if (f == "cos") {
            need(1);
            return number(std::cos(a(0)));
        }
        if (f == "tan") {
            need(1);
            return number(std::tan(a(0)));
        }
        if (f == "asin") {
            need(1);
            return number(std::asin(a(0)));
        }
        if (f == "acos") {
            need(1);
            return number(std::acos(a(0)));
        }
        if (f == "atan") {
            if (args.size() == 2)
                return number(std::atan2(a(0), a(1)));
            need(1);
            return number(std::atan(a(0)));
        }
        if (f == "sqrt") {
            need(1);
            return number(std::sqrt(a(0)));
        }
        if (f == "exp") {
            need(1);
            return number(std::exp(a(0)));
        }
        if (f == "log") {
            need(1);
            return number(std::log(a(0)));
        }
        if (f == "abs") {
            need(1);
            return number(std::fabs(a(0)));
        }
        if (f == "floor") {
            need(1);
            return number(std::floor(a(0)));
        }
        if (f == "ceil") {
            need(1);
            return number(std::ceil(a(0)));
        }
        if (f == "round") {
            need(1);
            return number(std::round(a(0)));
        }
        if (f == "sign") {
            need(1);
            return number(a(0) > 0 ? 1 : a(0) < 0 ? -1 : 0);
        }
        if (f == "pow") {
            need(2);
            return number(std::pow(a(0), a(1)));
        }
        if (f == "mod") {
            need(2);
            return number(a(1) == 0 ? 0 : a(0) - a(1) * std::floor(a(0) / a(1)));
        }
        if (f == "min") {
            need(2);
            return number(std::min(a(0), a(1)));
        }
        if (f == "max") {
            need(2);
            return number(std::max(a(0), a(1)));
        }
        if (f == "clamp") {
            need(3);
            return number(std::min(std::max(a(0), a(1)), a(2)));
        }
        throw SourceError(t.line, "function " + f + " cannot be used in a default");
    }

    static Value valueOf(const ShaderParam& p) {
        Value v;
        if (p.type == "string") {
            v.kind = Value::String;
            v.s = p.strings[0];
        } else {
            v.kind = p.type == "float"    ? Value::Float
                     : p.type == "matrix" ? Value::Matrix
                                          : Value::Triple;
            v.v = p.numbers;
            v.typed = v.kind == Value::Triple;
        }
        return v;
    }

    static std::vector<double> colourToRgb(const std::string& space, std::vector<double> c,
                                           int line) {
        if (space == "rgb")
            return c;
        if (space == "hsv" || space == "hsl") {
            double h = (c[0] - std::floor(c[0])) * 6, s = c[1], l = c[2];
            double chroma, base;
            if (space == "hsv") {
                chroma = l * s;
                base = l - chroma;
            } else {
                chroma = (1 - std::fabs(2 * l - 1)) * s;
                base = l - chroma / 2;
            }
            double x = chroma * (1 - std::fabs(std::fmod(h, 2.0) - 1));
            int sector = std::min(static_cast<int>(h), 5);
            static const int order[6][3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1},
                                            {2, 1, 0}, {1, 2, 0}, {0, 2, 1}};
            double parts[3] = {chroma, x, 0};
            std::vector<double> rgb(3);
            for (int k = 0; k < 3; ++k)
                rgb[static_cast<size_t>(k)] = parts[order[sector][k]] + base;
            return rgb;
        }
        throw SourceError(line, "colour space \"" + space +
                                    "\" is not supported in a default (use rgb, hsv or hsl)");
    }

    std::vector<Token> m_t;
    size_t m_i = 0;
    int m_depth = 0;
    ShaderInfo m_none;
    const ShaderInfo* m_params = &m_none;
};

} // namespace

CompileResult compileShaderSource(std::string_view source) {
    CompileResult r;
    Lexer lexer(source);
    Parser parser(lexer.tokens(r.warnings));
    r.shader = parser.parseFile();
    return r;
}

} // namespace lumenfold::sl
