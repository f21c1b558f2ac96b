#include "ShaderSource.h"
#include "Preprocessor.h"

#include <algorithm>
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

// A constant value while a default expression is evaluated.
struct Value {
    enum Kind { Float, Triple, Matrix, String } kind = Float;
    std::vector<double> v; // 1, 3 or 16 numbers
    std::string s;
    std::string space;
    bool typed = false; // the triple came from a cast such as color (...)
};

} // namespace

bool isUnquotedSpace(std::string_view type, std::string_view word) {
    static const std::string_view colours[] = {"rgb", "hsv", "hsl", "xyz", "xyY", "YIQ"};
    static const std::string_view spaces[] = {"current", "world",  "object", "camera",
                                              "shader",  "screen", "raster", "NDC"};
    if (type == "color")
        return std::find(std::begin(colours), std::end(colours), word) != std::end(colours);
    if (type == "point" || type == "vector" || type == "normal" || type == "matrix")
        return std::find(std::begin(spaces), std::end(spaces), word) != std::end(spaces);
    return false;
}

namespace {

bool isTypeWord(std::string_view w) {
    return w == "float" || w == "color" || w == "point" || w == "vector" || w == "normal" ||
           w == "matrix" || w == "string";
}

class Parser : TokenCursor {
public:
    Parser(const std::vector<Token>& toks, const std::vector<std::string>& files, size_t at)
        : TokenCursor(toks, at)
        , m_files(files) {}
    using TokenCursor::position;

public:
    // Reads the shader's type, name and formal parameters; stops at the '{' of the body.
    ShaderInfo parseShader() {
        ShaderInfo info;
        m_params = &info;
        info.type = cur().text;
        next();
        info.name = cur().text;
        next();
        expect("(", "after the shader name");
        while (!isPunct(")")) {
            // An empty declaration (what a macro that ends in ';' leaves) declares nothing.
            if (isPunct(";")) {
                next();
                continue;
            }
            parseFormalGroup(info);
            if (isPunct(";"))
                next();
            else if (!isPunct(")"))
                throw fail(cur().line,
                           "expected ';' or ')' after a parameter, found " + describe(cur()));
        }
        next();
        if (!isPunct("{"))
            throw fail(cur().line, "expected '{' to open the body of shader '" + info.name +
                                       "', found " + describe(cur()));
        m_params = &m_none;
        return info;
    }

private:
    void expect(const char* p, const std::string& what) {
        if (!isPunct(p))
            throw fail(cur().line,
                       "expected '" + std::string(p) + "' " + what + ", found " + describe(cur()));
        next();
    }
    SourceError fail(int line, const std::string& message) const {
        return SourceError(cur().file < m_files.size() ? m_files[cur().file] : std::string(), line,
                           message);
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
                    throw fail(cur().line, "more than one of uniform and varying");
                proto.storage = cur().text;
                sawStorage = true;
            }
            next();
        }
        if (cur().kind != Tok::Ident || !isTypeWord(cur().text))
            throw fail(cur().line, "expected a parameter type (float, color, point, vector, "
                                   "normal, matrix, string), found " +
                                       describe(cur()));
        proto.type = cur().text;
        next();
        while (true) {
            ShaderParam p = proto;
            if (cur().kind != Tok::Ident || isTypeWord(cur().text))
                throw fail(cur().line, "expected a parameter name, found " + describe(cur()));
            p.name = cur().text;
            int line = cur().line;
            next();
            bool unsizedArray = false;
            if (isPunct("[")) {
                next();
                if (cur().kind == Tok::Number) {
                    double n = cur().value();
                    if (n < 1 || n > 100000 || n != std::floor(n))
                        throw fail(cur().line,
                                   "array size of '" + p.name + "' must be a whole number from 1");
                    p.arraySize = static_cast<int>(n);
                    next();
                } else {
                    unsizedArray = true;
                }
                expect("]", "after the array size");
            }
            for (const auto& q : info.params)
                if (q.name == p.name)
                    throw fail(line, "parameter '" + p.name + "' is declared twice");
            if (!isPunct("="))
                throw fail(cur().line, "parameter '" + p.name + "' has no default value");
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
                    throw fail(line, "default of '" + p.name + "' has " +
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

    void store(ShaderParam& p, const Value& v, int line) {
        auto misfit = [&] {
            return fail(line, "default of '" + p.name + "' does not fit its type " + p.type);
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
                throw fail(line, "default of '" + p.name + "' is not a finite number");
    }

    SourceError notConstant(const Token& t) const {
        return fail(t.line, "default value is not a constant expression (at " + describe(t) + ")");
    }

    Value expression() {
        if (++m_depth > 200)
            throw fail(cur().line, "default expression is nested too deeply");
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
                throw fail(line, "default expression is nested too deeply");
            next();
            Value v = unary();
            --m_depth;
            if (v.kind == Value::String)
                throw fail(line, "a string cannot be negated");
            if (neg)
                for (auto& x : v.v)
                    x = -x;
            return v;
        }
        return primary();
    }

    Value arith(const Value& a, const Value& b, char op, int line) {
        if (a.kind == Value::String || b.kind == Value::String)
            throw fail(line, "arithmetic on a string");
        if (a.kind == Value::Matrix || b.kind == Value::Matrix)
            throw fail(line, "matrix arithmetic is not supported in a default");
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
                    throw fail(line, "division by zero in a default");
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
                throw fail(line, "a tuple holds numbers only");
        Value v;
        if (items.size() == 3)
            v.kind = Value::Triple;
        else if (items.size() == 16)
            v.kind = Value::Matrix;
        else
            throw fail(line, "a tuple of " + std::to_string(items.size()) +
                                 " numbers (3 or 16 expected)");
        for (const auto& it : items)
            v.v.push_back(it.v[0]);
        return v;
    }

    Value primary() {
        const Token t = cur();
        if (t.kind == Tok::Number) {
            next();
            return number(t.value());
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
            if (cur().kind == Tok::String ||
                (cur().kind == Tok::Ident && isUnquotedSpace(t.text, cur().text) &&
                 at(1).kind == Tok::Punct && at(1).text == "(")) {
                space = cur().text;
                next();
            }
            if (++m_depth > 200)
                throw fail(t.line, "default expression is nested too deeply");
            Value v = primary();
            --m_depth;
            if (v.kind == Value::String)
                throw fail(t.line, "a string cannot be cast to " + std::string(t.text));
            if (t.text == "float") {
                if (v.kind != Value::Float)
                    throw fail(t.line, "only a number can be cast to float");
                return v;
            }
            if (t.text == "matrix") {
                if (v.kind == Value::Triple)
                    throw fail(t.line, "a triple cannot be cast to matrix");
                if (v.kind == Value::Float) {
                    double d = v.v[0];
                    v.v.assign(16, 0.0);
                    v.v[0] = v.v[5] = v.v[10] = v.v[15] = d;
                }
                v.kind = Value::Matrix;
            } else {
                if (v.kind == Value::Matrix)
                    throw fail(t.line, "a matrix cannot be cast to " + std::string(t.text));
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
        expect(")", "to close the call of " + std::string(t.text));
        return call(t, args);
    }

    Value call(const Token& t, const std::vector<Value>& args) const {
        const std::string f(t.text);
        if ((f == "normalize" || f == "length") && args.size() == 1 &&
            args[0].kind == Value::Triple) {
            const auto& v = args[0].v;
            double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            if (f == "length")
                return number(len);
            Value r = args[0];
            for (auto& x : r.v)
                x = len > 0 ? x / len : 0;
            return r;
        }
        for (const auto& a : args)
            if (a.kind != Value::Float)
                throw fail(t.line, "function " + f + " takes numbers in a default");
        auto need = [&](size_t n) {
            if (args.size() != n)
                throw fail(t.line,
                           "function " + f + " takes " + std::to_string(n) + " argument(s)");
        };
        auto a = [&](size_t k) { return args[k].v[0]; };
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
        throw fail(t.line, "function " + f + " cannot be used in a default");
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

    std::vector<double> colourToRgb(const std::string& space, std::vector<double> c, int line) {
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
        throw fail(line, "colour space \"" + space +
                             "\" is not supported in a default (use rgb, hsv or hsl)");
    }

    const std::vector<std::string>& m_files;
    int m_depth = 0;
    ShaderInfo m_none;
    const ShaderInfo* m_params = &m_none;
};

} // namespace

ShaderInfo readShaderHeader(const std::vector<Token>& tokens, const std::vector<std::string>& files,
                            size_t& at) {
    Parser parser(tokens, files, at);
    ShaderInfo info = parser.parseShader();
    at = parser.position();
    return info;
}

} // namespace lumenfold::sl
