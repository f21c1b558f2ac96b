// The shading-language compiler: a one-pass recursive-descent parser that type-checks as it reads
// and emits the register code of Program.h. User functions are inlined at each call (the language
// has no recursion), so a function's tokens are read again per call with its formals bound.
#include "Builtins.h"
#include "ShaderSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <numbers>
#include <optional>
#include <set>

namespace lumenfold::sl {

namespace {

enum class BT : uint8_t { Void, Float, Color, Point, Vector, Normal, Matrix, String };

struct Ty {
    BT b = BT::Void;
    int arr = -1; // element count, -1 for a single value
};

bool same(Ty a, Ty b) {
    return a.b == b.b && a.arr == b.arr;
}
int width(BT b) {
    switch (b) {
    case BT::Void:
        return 0;
    case BT::Float:
    case BT::String:
        return 1;
    case BT::Matrix:
        return 16;
    default:
        return 3;
    }
}
int slotsOf(Ty t) {
    return width(t.b) * (t.arr < 0 ? 1 : t.arr);
}
bool isTriple(BT b) {
    return b == BT::Color || b == BT::Point || b == BT::Vector || b == BT::Normal;
}
bool isPointLike(BT b) {
    return b == BT::Point || b == BT::Vector || b == BT::Normal;
}
char letterOf(BT b) {
    static const char letters[] = "0fcpvnms";
    return letters[static_cast<int>(b)];
}
BT fromLetter(char c) {
    const char* p = std::strchr("0fcpvnms", c);
    return p ? static_cast<BT>(p - "0fcpvnms") : BT::Void;
}
std::string typeName(Ty t) {
    static const char* names[] = {"void",   "float",  "color",  "point",
                                  "vector", "normal", "matrix", "string"};
    std::string s = names[static_cast<int>(t.b)];
    if (t.arr >= 0)
        s += "[" + std::to_string(t.arr) + "]";
    return s;
}
BT typeWord(std::string_view w) {
    if (w == "float")
        return BT::Float;
    if (w == "color")
        return BT::Color;
    if (w == "point")
        return BT::Point;
    if (w == "vector")
        return BT::Vector;
    if (w == "normal")
        return BT::Normal;
    if (w == "matrix")
        return BT::Matrix;
    if (w == "string")
        return BT::String;
    return BT::Void;
}
bool isKeyword(std::string_view w) {
    static const std::string_view words[] = {
        "if",    "else",       "while",   "for",     "return",   "break",  "continue",
        "solar", "illuminate", "illuminance", "void", "uniform", "varying", "output",
        "extern", "surface", "displacement", "light", "volume", "imager", "PI"};
    return std::find(std::begin(words), std::end(words), w) != std::end(words);
}
bool isShaderTypeWord(std::string_view w) {
    return w == "surface" || w == "displacement" || w == "light" || w == "volume" || w == "imager";
}

struct Var {
    Ty t;
    int slot = -1;
    bool varying = true;
    bool writable = true;
    std::string name;
};

struct Formal {
    std::string name;
    Ty t;
    bool output = false;
    bool uniform = false; // declared uniform: takes uniform values only
};

struct Func {
    std::string name;
    Ty ret;
    std::vector<Formal> formals;
    size_t body = 0; // token index of the '{'
};

struct Scope {
    std::map<std::string, Var, std::less<>> vars;
    std::map<std::string, std::vector<Func>, std::less<>> funcs;
    bool barrier = false; // a function's own scope: names outside need extern
};

// A value during compilation: where it lives and what it is.
struct Val {
    Ty t;
    int slot = -1;
    bool varying = false;
    const Var* var = nullptr; // set when the value is a variable (or an element of one)
    int indexSlot = -1;       // element of var's array chosen at run time
    int channel = -1;         // a texture name's channel: string[channel]
};

struct GlobalVar {
    const char* name;
    BT type;
    int slot;
    bool writable;
};

const GlobalVar kGlobals[] = {
    {"P", BT::Point, global::P, true},
    {"N", BT::Normal, global::N, true},
    {"Ng", BT::Normal, global::Ng, false},
    {"I", BT::Vector, global::I, false},
    {"E", BT::Point, global::E, false},
    {"dPdu", BT::Vector, global::dPdu, false},
    {"dPdv", BT::Vector, global::dPdv, false},
    {"Cs", BT::Color, global::Cs, false},
    {"Os", BT::Color, global::Os, false},
    {"Ci", BT::Color, global::Ci, true},
    {"Oi", BT::Color, global::Oi, true},
    {"L", BT::Vector, global::L, true},
    {"Cl", BT::Color, global::Cl, true},
    {"Ol", BT::Color, global::Ol, true},
    {"Ps", BT::Point, global::Ps, false},
    {"dPdtime", BT::Vector, global::dPdtime, false},
    {"u", BT::Float, global::u, false},
    {"v", BT::Float, global::v, false},
    {"du", BT::Float, global::du, false},
    {"dv", BT::Float, global::dv, false},
    {"s", BT::Float, global::s, false},
    {"t", BT::Float, global::t, false},
    {"time", BT::Float, global::time, false},
    {"dtime", BT::Float, global::dtime, false},
    {"ncomps", BT::Float, global::ncomps, false},
    {"alpha", BT::Float, global::alpha, true},
};

constexpr int kMaxInlineDepth = 64;
constexpr int kMaxCode = 1 << 26; // instructions

class Compiler : TokenCursor {
public:
    Compiler(const std::vector<Token>& tokens, const std::vector<std::string>& files)
        : TokenCursor(tokens, 0)
        , m_files(files) {}

    CompileResult run();

private:
    // --- tokens
    bool isW(const char* w) const { return cur().kind == Tok::Ident && cur().text == w; }
    SourceError err(const Token& t, const std::string& message) const {
        return SourceError(t.file < m_files.size() ? m_files[t.file] : std::string(), t.line,
                           message);
    }
    void expect(const char* p, const char* what) {
        if (!isPunct(p))
            throw err(cur(),
                      std::string("expected '") + p + "' " + what + ", found " + describe(cur()));
        next();
    }
    std::string identifier(const char* what) {
        if (cur().kind != Tok::Ident)
            throw err(cur(), std::string("expected ") + what + ", found " + describe(cur()));
        std::string s(cur().text);
        next();
        return s;
    }
    void skipBalanced();
    bool isTuple() const;

    // --- slots and code
    int allocF(int n) {
        int s = m_fTop;
        m_fTop += n;
        if (m_fTop > kMaxSlots)
            throw err(cur(), "the shader needs too many variables");
        m_fMax = std::max(m_fMax, m_fTop);
        return s;
    }
    int allocS(int n) {
        int s = m_sTop;
        m_sTop += n;
        if (m_sTop > kMaxSlots)
            throw err(cur(), "the shader needs too many string variables");
        m_sMax = std::max(m_sMax, m_sTop);
        return s;
    }
    Val temp(Ty t, bool varying) {
        Val v;
        v.t = t;
        v.varying = varying;
        v.slot = t.b == BT::String ? allocS(slotsOf(t)) : allocF(std::max(slotsOf(t), 1));
        return v;
    }
    void emit(Op op, int w, int a = -1, int b = -1, int c = -1, int d = -1) {
        if (m_p.code.size() >= static_cast<size_t>(kMaxCode))
            throw err(cur(), "the shader is too long");
        m_p.code.push_back({op, static_cast<uint16_t>(w), a, b, c, d});
    }
    int constSlot(double x) {
        auto it = m_constants.find(static_cast<float>(x));
        if (it == m_constants.end())
            throw err(cur(), "internal: constant not reserved");
        return it->second;
    }
    int stringConstSlot(std::string_view s) {
        auto it = m_stringConstants.find(s);
        if (it == m_stringConstants.end())
            throw err(cur(), "internal: string constant not reserved");
        return it->second;
    }
    const Builtin& need(const std::string& key) const {
        const Builtin* b = findBuiltin(key);
        if (!b)
            throw err(cur(), "internal: no built-in " + key);
        return *b;
    }
    Val constant(double x) {
        Val v;
        v.t = {BT::Float};
        v.slot = constSlot(x);
        return v;
    }

    // --- values
    Val load(const Val& v);
    Val convert(const Val& v, Ty to, const Token& at, const std::string& what);
    void store(const Val& dst, const Val& src, const Token& at);
    void clear(const Var& v);
    Val arith(char op, Val a, Val b, const Token& at);

    // --- names
    const Var* lookup(std::string_view name, bool throughBarriers) const;
    const std::vector<Func>* lookupFunc(std::string_view name) const;
    Var& declare(const std::string& name, const Var& v, const Token& at);

    // --- expressions
    Val expression(Ty hint = {});
    Val assignment(Ty hint);
    Val ternary(Ty hint);
    Val logicalOr(Ty hint);
    Val logicalAnd(Ty hint);
    Val equality(Ty hint);
    Val relational(Ty hint);
    Val additive(Ty hint);
    Val crossProduct(Ty hint);
    template <class Parse> Val leftOperand(Ty hint, Parse parse, const char* op1, const char* op2);
    Val multiplicative(Ty hint);
    Val dotProduct(Ty hint);
    Val unary(Ty hint);
    Val postfix(Ty hint);
    Val primary(Ty hint);
    Val cast(BT to, Ty hint);
    Val call(const Token& name, Ty hint);
    Val callBuiltin(const Token& name, std::vector<Val>& args, Ty hint);
    Val callSpecial(const Token& name, std::vector<Val>& args, Ty hint, bool& handled);
    Val emitBuiltin(const Builtin& b, const Token& at, const std::vector<Val>& args,
                    const std::vector<int32_t>& extra = {});
    Val inlineCall(const Func& f, const Token& at, std::vector<Val>& args);
    Val shadeOp(const Token& name, std::vector<Val>& args, Ty hint);
    std::string fileOf(const Token& t) const {
        return t.file < m_files.size() ? m_files[t.file] : std::string();
    }
    // Every recursive path of the parser passes here, so no input can exhaust the stack.
    void guard(const Token& t) {
        if (++m_depth > 400)
            throw err(t, "expression nested too deeply");
    }
    struct Nest {
        Nest(Compiler& c, const Token& t) : m_c(c) { m_c.guard(t); }
        ~Nest() { --m_c.m_depth; }
        Compiler& m_c;
    };

    // --- statements
    void statement();
    void block();
    void declaration(bool isExtern);
    Func functionHeader();
    void functionDefinition(Scope& into);
    void ifStatement();
    void whileStatement();
    void forStatement();
    void jumpStatement();
    void returnStatement();
    void lightStatement();
    void checkFunction(const Func& f);

    const std::vector<std::string>& m_files;
    Program m_p;
    ShaderInfo m_info;
    std::string m_shaderType; // empty while functions before the shader are checked
    std::map<float, int> m_constants;
    std::map<std::string, int, std::less<>> m_stringConstants;
    int m_fTop = 0, m_fMax = 0, m_sTop = 0, m_sMax = 0;
    std::deque<Scope> m_scopes;
    struct Inline {
        const Func* func;
        Val result;
        int loopsOutside;
    };
    std::vector<Inline> m_inlines;
    int m_loops = 0; // loops open in the current function body
    int m_depth = 0;
    std::vector<Warning> m_warnings;
};

// Whether the parenthesis at the cursor holds a list (a comma at its own level).
bool Compiler::isTuple() const {
    int depth = 0;
    for (size_t k = m_i; k < m_t.size() && m_t[k].kind != Tok::End; ++k) {
        const Token& t = m_t[k];
        if (t.kind != Tok::Punct)
            continue;
        if (t.text == "(" || t.text == "[" || t.text == "{")
            ++depth;
        else if (t.text == ")" || t.text == "]" || t.text == "}") {
            if (--depth == 0)
                return false;
        } else if (depth == 1 && t.text == ",")
            return true;
    }
    return false;
}

void Compiler::skipBalanced() {
    std::vector<const Token*> stack{&cur()};
    next();
    while (!stack.empty()) {
        const Token& t = cur();
        if (t.kind == Tok::End)
            throw err(*stack.back(), "'" + std::string(stack.back()->text) + "' is never closed");
        if (t.kind == Tok::Punct) {
            if (t.text == "(" || t.text == "{" || t.text == "[") {
                stack.push_back(&t);
            } else if (t.text == ")" || t.text == "}" || t.text == "]") {
                static const std::string_view pairs[] = {"()", "{}", "[]"};
                bool ok = false;
                for (auto p : pairs)
                    ok = ok || (stack.back()->text[0] == p[0] && t.text[0] == p[1]);
                if (!ok)
                    throw err(t, "'" + std::string(t.text) + "' does not match '" +
                                     std::string(stack.back()->text) + "' opened on line " +
                                     std::to_string(stack.back()->line));
                stack.pop_back();
            }
        }
        next();
    }
}

// ---------------------------------------------------------------- values

Val Compiler::load(const Val& v) {
    if (v.indexSlot < 0)
        return v;
    Ty et{v.t.b, -1};
    Val r = temp(et, true);
    const Var* base = v.var;
    emit(et.b == BT::String ? Op::SIndex : Op::Index, width(et.b), r.slot, base->slot, v.indexSlot,
         base->t.arr);
    r.varying = v.varying;
    return r;
}

Val Compiler::convert(const Val& in, Ty to, const Token& at, const std::string& what) {
    Val v = load(in);
    if (same(v.t, to))
        return v;
    auto misfit = [&] {
        return err(at, "cannot use " + typeName(v.t) + " as " + typeName(to) + " " + what);
    };
    if (v.t.arr >= 0 || to.arr >= 0 || to.b == BT::Void || v.t.b == BT::Void)
        throw misfit();
    if (v.t.b == BT::String || to.b == BT::String)
        throw misfit();
    if (v.t.b == BT::Float && isTriple(to.b)) {
        Val r = temp(to, v.varying);
        emit(Op::Fill, 3, r.slot, v.slot);
        return r;
    }
    if (v.t.b == BT::Float && to.b == BT::Matrix) {
        Val r = temp(to, v.varying);
        emit(Op::Diag, 16, r.slot, v.slot);
        return r;
    }
    if (isPointLike(v.t.b) && isPointLike(to.b)) {
        Val r = v;
        r.t = to;
        r.var = nullptr;
        return r;
    }
    throw misfit();
}

void Compiler::store(const Val& dst, const Val& src, const Token& at) {
    if (!dst.var || !dst.var->writable)
        throw err(at, dst.var ? "cannot assign to " + dst.var->name
                              : std::string("the left side of an assignment is not a variable"));
    if (!dst.var->varying && src.varying)
        throw err(at, "cannot assign a varying value to the uniform variable " + dst.var->name);
    Ty et = dst.indexSlot >= 0 ? Ty{dst.t.b, -1} : dst.t;
    Val v = convert(src, et, at, "in the assignment to " + dst.var->name);
    if (dst.indexSlot >= 0) {
        emit(et.b == BT::String ? Op::SSetIndex : Op::SetIndex, width(et.b), dst.var->slot, v.slot,
             dst.indexSlot, dst.var->t.arr);
    } else if (v.slot != dst.slot) {
        emit(et.b == BT::String ? Op::SMov : Op::Mov, 1, dst.slot, v.slot, slotsOf(et));
    }
}

Val Compiler::arith(char op, Val a, Val b, const Token& at) {
    a = load(a);
    b = load(b);
    std::string opText(1, op);
    auto misfit = [&] {
        return err(at, "operator " + opText + " cannot combine " + typeName(a.t) + " and " +
                           typeName(b.t));
    };
    if (a.t.arr >= 0 || b.t.arr >= 0 || a.t.b == BT::String || b.t.b == BT::String ||
        a.t.b == BT::Void || b.t.b == BT::Void)
        throw misfit();
    bool varying = a.varying || b.varying;
    if (a.t.b == BT::Matrix || b.t.b == BT::Matrix) {
        if (a.t.b == BT::Matrix && b.t.b == BT::Matrix && (op == '*' || op == '/')) {
            Val r = temp({BT::Matrix}, varying);
            emit(op == '*' ? Op::MatMul : Op::MatDiv, 16, r.slot, a.slot, b.slot);
            return r;
        }
        if (isTriple(a.t.b) || isTriple(b.t.b))
            throw misfit();
        // A number with a matrix works element by element.
        if (a.t.b == BT::Float) {
            Val f = temp({BT::Matrix}, a.varying);
            emit(Op::Fill, 16, f.slot, a.slot);
            a = f;
        }
        if (b.t.b == BT::Float) {
            Val f = temp({BT::Matrix}, b.varying);
            emit(Op::Fill, 16, f.slot, b.slot);
            b = f;
        }
    }
    BT rt = a.t.b;
    if (isTriple(a.t.b) || isTriple(b.t.b)) {
        if (a.t.b == BT::Float)
            a = convert(a, {b.t.b}, at, "here");
        if (b.t.b == BT::Float)
            b = convert(b, {a.t.b}, at, "here");
        if ((a.t.b == BT::Color) != (b.t.b == BT::Color))
            throw misfit();
        if (a.t.b == b.t.b)
            rt = op == '-' && a.t.b == BT::Point ? BT::Vector : a.t.b;
        else if (a.t.b == BT::Point || b.t.b == BT::Point)
            rt = op == '-' && a.t.b == BT::Point && b.t.b == BT::Point ? BT::Vector : BT::Point;
        else
            rt = BT::Vector;
    }
    Val r = temp({rt}, varying);
    Op o = op == '+' ? Op::Add : op == '-' ? Op::Sub : op == '*' ? Op::Mul : Op::Div;
    emit(o, width(a.t.b), r.slot, a.slot, b.slot);
    return r;
}

// A variable declared without a value starts as its type's zero at every point, never with
// what the previous point left in its slots.
void Compiler::clear(const Var& v) {
    int n = v.t.arr < 0 ? 1 : v.t.arr;
    int w = width(v.t.b);
    for (int k = 0; k < n; ++k) {
        int slot = v.slot + k * w;
        if (v.t.b == BT::String)
            emit(Op::SMov, 1, slot, stringConstSlot(""), 1);
        else if (w == 1)
            emit(Op::Mov, 1, slot, constSlot(0), 1);
        else
            emit(Op::Fill, w, slot, constSlot(0));
    }
}

// ---------------------------------------------------------------- names

const Var* Compiler::lookup(std::string_view name, bool throughBarriers) const {
    for (size_t k = m_scopes.size(); k-- > 0;) {
        auto it = m_scopes[k].vars.find(name);
        if (it != m_scopes[k].vars.end())
            return &it->second;
        if (m_scopes[k].barrier && !throughBarriers) {
            auto g = m_scopes[0].vars.find(name);
            return g != m_scopes[0].vars.end() ? &g->second : nullptr;
        }
    }
    return nullptr;
}

const std::vector<Func>* Compiler::lookupFunc(std::string_view name) const {
    for (size_t k = m_scopes.size(); k-- > 0;) {
        auto it = m_scopes[k].funcs.find(name);
        if (it != m_scopes[k].funcs.end())
            return &it->second;
    }
    return nullptr;
}

Var& Compiler::declare(const std::string& name, const Var& v, const Token& at) {
    auto& vars = m_scopes.back().vars;
    if (vars.count(name))
        throw err(at, "'" + name + "' is declared twice in the same scope");
    Var& out = vars[name];
    out = v;
    out.name = name;
    return out;
}

// ---------------------------------------------------------------- expressions

Val Compiler::expression(Ty hint) {
    guard(cur());
    Val v = assignment(hint);
    --m_depth;
    return v;
}

Val Compiler::assignment(Ty hint) {
    Val lhs = ternary(hint);
    static const char* ops[] = {"=", "+=", "-=", "*=", "/="};
    for (const char* op : ops) {
        if (!isPunct(op))
            continue;
        const Token opTok = cur();
        next();
        if (!lhs.var)
            throw err(opTok, "the left side of " + std::string(op) + " is not a variable");
        Ty et = lhs.indexSlot >= 0 ? Ty{lhs.t.b, -1} : lhs.t;
        Nest nest(*this, opTok);
        Val rhs = assignment(et);
        if (op[0] != '=')
            rhs = arith(op[0], lhs, rhs, opTok);
        store(lhs, rhs, opTok);
        Val result = lhs;
        return result;
    }
    return lhs;
}

Val Compiler::ternary(Ty hint) {
    Val c = logicalOr(hint);
    if (!isPunct("?"))
        return c;
    const Token q = cur();
    next();
    c = load(c);
    if (c.t.b != BT::Float || c.t.arr >= 0)
        throw err(q, "the condition of ?: must be a number or comparison, not " + typeName(c.t));
    emit(Op::If, 1, c.slot);
    Val a = load(expression(hint));
    if (a.t.arr >= 0 || a.t.b == BT::Void)
        throw err(q, "?: cannot choose between " + typeName(a.t) + " values");
    Val r = temp(a.t, true);
    emit(r.t.b == BT::String ? Op::SMov : Op::Mov, 1, r.slot, a.slot, slotsOf(r.t));
    expect(":", "in ?:");
    emit(Op::Else, 1);
    Nest nest(*this, q);
    Val b = load(ternary(r.t));
    Val bc = convert(b, r.t, q, "as the second branch of ?:");
    emit(r.t.b == BT::String ? Op::SMov : Op::Mov, 1, r.slot, bc.slot, slotsOf(r.t));
    emit(Op::End, 1);
    r.varying = c.varying || a.varying || b.varying;
    return r;
}

Val Compiler::logicalOr(Ty hint) {
    Val a = logicalAnd(hint);
    while (isPunct("||")) {
        const Token op = cur();
        next();
        Val b = load(logicalAnd({}));
        a = load(a);
        if (a.t.b != BT::Float || b.t.b != BT::Float || a.t.arr >= 0 || b.t.arr >= 0)
            throw err(op, "|| needs comparisons or numbers");
        Val r = temp({BT::Float}, a.varying || b.varying);
        emit(Op::Or, 1, r.slot, a.slot, b.slot);
        a = r;
    }
    return a;
}

Val Compiler::logicalAnd(Ty hint) {
    Val a = equality(hint);
    while (isPunct("&&")) {
        const Token op = cur();
        next();
        Val b = load(equality({}));
        a = load(a);
        if (a.t.b != BT::Float || b.t.b != BT::Float || a.t.arr >= 0 || b.t.arr >= 0)
            throw err(op, "&& needs comparisons or numbers");
        Val r = temp({BT::Float}, a.varying || b.varying);
        emit(Op::And, 1, r.slot, a.slot, b.slot);
        a = r;
    }
    return a;
}

Val Compiler::equality(Ty hint) {
    Val a = relational(hint);
    while (isPunct("==") || isPunct("!=")) {
        const Token op = cur();
        bool eq = op.text == "==";
        next();
        Val b = load(relational({}));
        a = load(a);
        if (a.t.arr >= 0 || b.t.arr >= 0)
            throw err(op, "arrays cannot be compared");
        Val r = temp({BT::Float}, a.varying || b.varying);
        if (a.t.b == BT::String || b.t.b == BT::String) {
            if (a.t.b != b.t.b)
                throw err(op, "a string can only be compared with a string");
            emit(eq ? Op::SEq : Op::SNe, 1, r.slot, a.slot, b.slot);
        } else {
            if (a.t.b == BT::Float && b.t.b != BT::Float)
                a = convert(a, b.t, op, "in the comparison");
            else if (b.t.b == BT::Float && a.t.b != BT::Float)
                b = convert(b, a.t, op, "in the comparison");
            if ((a.t.b == BT::Matrix) != (b.t.b == BT::Matrix) ||
                (a.t.b == BT::Color) != (b.t.b == BT::Color))
                throw err(op, "cannot compare " + typeName(a.t) + " with " + typeName(b.t));
            emit(eq ? Op::Eq : Op::Ne, width(a.t.b), r.slot, a.slot, b.slot);
        }
        a = r;
    }
    return a;
}

Val Compiler::relational(Ty hint) {
    Val a = additive(hint);
    while (isPunct("<") || isPunct(">") || isPunct("<=") || isPunct(">=")) {
        const Token op = cur();
        next();
        Val b = load(additive({}));
        a = load(a);
        if (a.t.b != BT::Float || b.t.b != BT::Float || a.t.arr >= 0 || b.t.arr >= 0)
            throw err(op, "operator " + std::string(op.text) + " compares numbers, not " +
                              typeName(a.t.b != BT::Float ? a.t : b.t));
        Val r = temp({BT::Float}, a.varying || b.varying);
        Op o = op.text == "<"    ? Op::Lt
               : op.text == ">"  ? Op::Gt
               : op.text == "<=" ? Op::Le
                                 : Op::Ge;
        emit(o, 1, r.slot, a.slot, b.slot);
        a = r;
    }
    return a;
}

// The type a polymorphic call such as noise() takes inside arithmetic: the left operand of + - *
// or / has no type from the context (one * noise(P) is the float noise, as when it stands alone
// in an expression), and each right operand takes the type of what stands to its left
// (Cs * noise(P) is the colour noise). A value that is the whole expression, a parenthesis or a
// cast takes the context's type. This is the rule Aqsis's compiler follows.
template <class Parse>
Val Compiler::leftOperand(Ty hint, Parse parse, const char* op1, const char* op2) {
    if (hint.b == BT::Void || hint.b == BT::Float)
        return (this->*parse)(hint);
    struct {
        size_t i, code, operands, warnings;
        int fTop, sTop;
        bool derivatives;
    } start{m_i, m_p.code.size(), m_p.operands.size(), m_warnings.size(), m_fTop, m_sTop,
            m_p.usesDerivatives};
    Val a = (this->*parse)(hint);
    if (!isPunct(op1) && !isPunct(op2))
        return a;
    // Read it again without the context's type.
    m_i = start.i;
    m_p.code.resize(start.code);
    m_p.operands.resize(start.operands);
    m_warnings.resize(start.warnings);
    m_fTop = start.fTop;
    m_sTop = start.sTop;
    m_p.usesDerivatives = start.derivatives;
    return (this->*parse)({});
}

Val Compiler::additive(Ty hint) {
    Val a = leftOperand(hint, &Compiler::crossProduct, "+", "-");
    while (isPunct("+") || isPunct("-")) {
        const Token op = cur();
        next();
        Val b = crossProduct(a.t);
        a = arith(op.text[0], a, b, op);
    }
    return a;
}

Val Compiler::crossProduct(Ty hint) {
    Val a = multiplicative(hint);
    while (isPunct("^")) {
        const Token op = cur();
        next();
        Val b = load(multiplicative(hint));
        a = load(a);
        if (!isPointLike(a.t.b) || !isPointLike(b.t.b) || a.t.arr >= 0 || b.t.arr >= 0)
            throw err(op, "the cross product ^ needs points, vectors or normals");
        Val r = temp({BT::Vector}, a.varying || b.varying);
        emit(Op::Cross, 3, r.slot, a.slot, b.slot);
        a = r;
    }
    return a;
}

Val Compiler::multiplicative(Ty hint) {
    Val a = leftOperand(hint, &Compiler::dotProduct, "*", "/");
    while (isPunct("*") || isPunct("/")) {
        const Token op = cur();
        next();
        Val b = dotProduct(a.t);
        a = arith(op.text[0], a, b, op);
    }
    return a;
}

Val Compiler::dotProduct(Ty hint) {
    Val a = unary(hint);
    while (isPunct(".")) {
        const Token op = cur();
        next();
        Val b = load(unary({}));
        a = load(a);
        if (!isTriple(a.t.b) || !isTriple(b.t.b) || a.t.arr >= 0 || b.t.arr >= 0)
            throw err(op, "the dot product . needs two points, vectors, normals or colours");
        Val r = temp({BT::Float}, a.varying || b.varying);
        emit(Op::Dot, 3, r.slot, a.slot, b.slot);
        a = r;
    }
    return a;
}

Val Compiler::unary(Ty hint) {
    if (isPunct("-") || isPunct("!") || isPunct("+")) {
        const Token op = cur();
        next();
        guard(op);
        Val v = load(unary(hint));
        --m_depth;
        if (op.text == "+")
            return v;
        if (op.text == "!") {
            if (v.t.b != BT::Float || v.t.arr >= 0)
                throw err(op, "! needs a comparison or number");
            Val r = temp({BT::Float}, v.varying);
            emit(Op::Not, 1, r.slot, v.slot);
            return r;
        }
        if (v.t.b == BT::String || v.t.arr >= 0 || v.t.b == BT::Void)
            throw err(op, "cannot negate " + typeName(v.t));
        Val r = temp(v.t, v.varying);
        emit(Op::Neg, width(v.t.b), r.slot, v.slot);
        return r;
    }
    if (isPunct("++") || isPunct("--"))
        throw err(cur(), "the language has no " + std::string(cur().text) +
                             " operator; write += 1 or -= 1");
    return postfix(hint);
}

Val Compiler::postfix(Ty hint) {
    Val v = primary(hint);
    while (isPunct("[")) {
        const Token br = cur();
        next();
        if (v.t.b == BT::String && v.t.arr < 0) {
            // A texture name's channel: "name"[1]
            Val c = load(expression({BT::Float}));
            if (c.t.b != BT::Float || c.t.arr >= 0)
                throw err(br, "a channel number must be a float");
            expect("]", "after the channel");
            v.channel = c.slot;
            continue;
        }
        if (v.t.arr < 0 || !v.var)
            throw err(br, "only an array can be indexed");
        if (cur().kind == Tok::Number && at(1).kind == Tok::Punct && at(1).text == "]") {
            double k = cur().value();
            if (k < 0 || k >= v.t.arr || k != std::floor(k))
                throw err(cur(), "index " + std::string(cur().text) + " is outside the array " +
                                     v.var->name + " of " + std::to_string(v.t.arr));
            next();
            next();
            Val e = v;
            e.t = {v.t.b, -1};
            e.slot = v.slot + static_cast<int>(k) * width(v.t.b);
            v = e;
            break;
        }
        Val idx = load(expression({BT::Float}));
        if (idx.t.b != BT::Float || idx.t.arr >= 0)
            throw err(br, "an array index must be a float");
        expect("]", "after the array index");
        Val e = v;
        e.indexSlot = idx.slot;
        e.varying = v.varying || idx.varying;
        v = e;
        // The element type is used from here on; the array stays in var.
        v.t = {v.t.b, -1};
        v.slot = -1;
        // load() and store() read the array through var.
        break;
    }
    return v;
}

Val Compiler::cast(BT to, Ty) {
    const Token word = cur();
    next();
    std::optional<Token> space_;
    if (to != BT::Float && to != BT::String &&
        (cur().kind == Tok::String ||
         (cur().kind == Tok::Ident && isUnquotedSpace(word.text, cur().text) && at(1).kind == Tok::Punct &&
          at(1).text == "("))) {
        space_ = cur();
        next();
    }
    guard(word);
    // The cast takes a unary expression: vector -normalize(I) is the vector of -normalize(I).
    Val v = load(unary({to}));
    --m_depth;
    if (to == BT::String) {
        if (v.t.b != BT::String)
            throw err(word, "cannot cast " + typeName(v.t) + " to string");
        return v;
    }
    if (v.t.b == BT::String || v.t.arr >= 0)
        throw err(word, "cannot cast " + typeName(v.t) + " to " + typeName({to}));
    if (to == BT::Float) {
        if (v.t.b != BT::Float)
            throw err(word, "cannot cast " + typeName(v.t) + " to float");
        return v;
    }
    Val r;
    if (isTriple(to) && isTriple(v.t.b)) {
        // Between colours and points, vectors or normals the three numbers carry over.
        r = v;
        r.t = {to};
        r.var = nullptr;
    } else {
        r = convert(v, {to}, word, "in the cast");
    }
    if (!space_)
        return r;
    // The value is given in the named space: bring it into the current space.
    Val space;
    space.t = {BT::String};
    space.slot = stringConstSlot(space_->text);
    Val target = space;
    target.slot = stringConstSlot(to == BT::Color ? "rgb" : "current");
    char l = letterOf(to);
    if (to == BT::Color)
        return emitBuiltin(need("ctransform:c:ssc"), word, {space, target, r});
    if (to == BT::Matrix)
        return emitBuiltin(need("spacematrix:m:sm"), word, {space, r});
    std::string fn = to == BT::Point ? "transform" : to == BT::Vector ? "vtransform" : "ntransform";
    return emitBuiltin(need(fn + ":" + l + ":ss" + l), word, {space, target, r});
}

Val Compiler::primary(Ty hint) {
    const Token t = cur();
    if (t.kind == Tok::Number) {
        next();
        return constant(t.value());
    }
    if (t.kind == Tok::String) {
        next();
        Val v;
        v.t = {BT::String};
        v.slot = stringConstSlot(t.text);
        return v;
    }
    if (t.kind == Tok::Punct && t.text == "(") {
        // The items of a tuple are numbers, whatever the context asks of the whole.
        Ty itemHint = isTuple() ? Ty{BT::Float} : hint;
        next();
        std::vector<Val> items;
        while (true) {
            items.push_back(load(expression(itemHint)));
            if (!isPunct(","))
                break;
            next();
        }
        expect(")", "to close the parenthesis");
        if (items.size() == 1)
            return items[0];
        if (items.size() != 3 && items.size() != 16)
            throw err(t,
                      "a tuple of " + std::to_string(items.size()) + " values (3 or 16 expected)");
        BT bt = items.size() == 16                 ? BT::Matrix
                : isTriple(hint.b) && hint.arr < 0 ? hint.b
                                                   : BT::Point;
        bool varying = false;
        for (const auto& it : items) {
            if (it.t.b != BT::Float || it.t.arr >= 0)
                throw err(t, "a tuple holds floats only");
            varying = varying || it.varying;
        }
        Val r = temp({bt}, varying);
        for (size_t k = 0; k < items.size(); ++k)
            emit(Op::Mov, 1, r.slot + static_cast<int>(k), items[k].slot, 1);
        return r;
    }
    if (t.kind != Tok::Ident)
        throw err(t, "expected a value, found " + describe(t));
    BT tw = typeWord(t.text);
    if (tw != BT::Void)
        return cast(tw, hint);
    next();
    if (isPunct("("))
        return call(t, hint);
    if (t.text == "PI")
        return constant(std::numbers::pi);
    const Var* var = lookup(t.text, false);
    if (!var && t.text == "Ns" && m_shaderType == "light") {
        Val ns = emitBuiltin(need("Ns:n:"), t, {});
        ns.varying = true;
        return ns;
    }
    if (!var) {
        if (lookup(t.text, true))
            throw err(t, "'" + std::string(t.text) +
                             "' belongs to an enclosing scope; declare it extern here");
        throw err(t, "undeclared variable '" + std::string(t.text) + "'");
    }
    Val v;
    v.t = var->t;
    v.slot = var->slot;
    v.varying = var->varying;
    v.var = var;
    return v;
}

Val Compiler::call(const Token& name, Ty hint) {
    expect("(", "to open the argument list");
    std::vector<Val> args;
    if (!isPunct(")")) {
        while (true) {
            args.push_back(expression({}));
            if (!isPunct(","))
                break;
            next();
        }
    }
    expect(")", ("to close the call of " + std::string(name.text)).c_str());
    if (const auto* funcs = lookupFunc(name.text)) {
        const Func* best = nullptr;
        int bestScore = 1 << 30;
        for (const auto& f : *funcs) {
            if (f.formals.size() != args.size())
                continue;
            int score = 0;
            for (size_t k = 0; k < args.size() && score < (1 << 30); ++k) {
                Ty a = args[k].t, p = f.formals[k].t;
                if (a.b == BT::Void && a.arr < 0) {
                    score = 1 << 30;
                } else if (same(a, p)) {
                } else if (a.arr < 0 && p.arr < 0 && !f.formals[k].output &&
                           ((a.b == BT::Float && (isTriple(p.b) || p.b == BT::Matrix)) ||
                            (isPointLike(a.b) && isPointLike(p.b)))) {
                    score += 1;
                } else {
                    score = 1 << 30;
                }
            }
            if (score < bestScore || (score == bestScore && best && f.ret.b == hint.b)) {
                best = &f;
                bestScore = score;
            }
        }
        if (best && bestScore < (1 << 30))
            return inlineCall(*best, name, args);
        bool builtin = std::any_of(builtins().begin(), builtins().end(),
                                   [&](const Builtin& b) { return name.text == b.name; });
        if (!builtin) {
            std::string types;
            for (const auto& a : args)
                types += (types.empty() ? "" : ", ") + typeName(a.t);
            throw err(name, "no form of " + std::string(name.text) + " takes (" + types + ")");
        }
    }
    return callBuiltin(name, args, hint);
}

Val Compiler::emitBuiltin(const Builtin& b, const Token& at, const std::vector<Val>& args,
                          const std::vector<int32_t>& extra) {
    std::string_view sig = b.signature;
    BT rt = fromLetter(sig[0]);
    bool varying = (b.flags & (builtin_flag::Lights | builtin_flag::Derivatives)) != 0;
    for (const auto& a : args)
        varying = varying || a.varying;
    if (b.flags & builtin_flag::Derivatives)
        m_p.usesDerivatives = true;
    Val r;
    r.t = {rt};
    r.varying = varying;
    if (rt != BT::Void)
        r = temp({rt}, varying);
    std::vector<int32_t> ops{r.slot};
    for (const auto& a : args)
        ops.push_back(a.slot);
    ops.insert(ops.end(), extra.begin(), extra.end());
    std::string key = builtinKey(b);
    int index = -1;
    for (size_t k = 0; k < m_p.builtins.size(); ++k)
        if (m_p.builtins[k] == key)
            index = static_cast<int>(k);
    if (index < 0) {
        index = static_cast<int>(m_p.builtins.size());
        m_p.builtins.push_back(key);
    }
    emit(Op::Call, 1, index, static_cast<int>(m_p.operands.size()), static_cast<int>(ops.size()));
    m_p.operands.insert(m_p.operands.end(), ops.begin(), ops.end());
    (void)at;
    return r;
}

// Built-ins whose arguments do not follow one fixed signature.
Val Compiler::callSpecial(const Token& name, std::vector<Val>& args, Ty hint, bool& handled) {
    handled = true;
    std::string_view n = name.text;
    auto fail = [&](const std::string& m) { return err(name, std::string(n) + ": " + m); };
    auto asType = [&](size_t k, BT b) {
        return convert(args[k], {b}, name,
                       "as argument " + std::to_string(k + 1) + " of " + std::string(n));
    };
    // Any number of values of any type, passed as (type letter, slot) pairs.
    auto pairs = [&](size_t from, bool outputs) {
        std::vector<int32_t> extra;
        for (size_t k = from; k < args.size(); ++k) {
            Val v = outputs ? args[k] : load(args[k]);
            if (outputs && (!v.var || !v.var->writable || v.indexSlot >= 0))
                throw fail("argument " + std::to_string(k + 1) + " must be a variable");
            // A query may fill a whole array: option("Format", fmt) with float fmt[3].
            if ((v.t.arr >= 0 && !outputs) || v.t.b == BT::Void)
                throw fail("argument " + std::to_string(k + 1) + " cannot be " + typeName(v.t));
            extra.push_back(pairCode(letterOf(v.t.b), v.t.arr));
            extra.push_back(v.slot);
        }
        return extra;
    };
    auto needString = [&](size_t k) {
        if (k >= args.size() || args[k].t.b != BT::String || args[k].t.arr >= 0)
            throw fail("argument " + std::to_string(k + 1) + " must be a string");
        return load(args[k]);
    };
    if (n == "printf" || n == "format" || n == "concat") {
        if (args.empty())
            throw fail("needs a string");
        if (n == "concat")
            for (size_t k = 0; k < args.size(); ++k)
                needString(k);
        Val f = needString(0);
        std::string key = n == "printf"   ? "printf:0:s*"
                          : n == "format" ? "format:s:s*"
                                          : "concat:s:s*";
        return emitBuiltin(need(key), name, {f}, pairs(1, false));
    }
    if (n == "lightsource" || n == "surface" || n == "displacement" || n == "atmosphere" ||
        n == "incident" || n == "opposite" || n == "attribute" || n == "option" ||
        n == "rendererinfo" || n == "textureinfo") {
        size_t names = n == "textureinfo" ? 2 : 1;
        if (args.size() != names + 1)
            throw fail("takes " + std::to_string(names + 1) + " arguments");
        std::vector<Val> fixed;
        for (size_t k = 0; k < names; ++k)
            fixed.push_back(needString(k));
        std::string key = std::string(n) + (names == 2 ? ":f:ss*" : ":f:s*");
        return emitBuiltin(need(key), name, fixed, pairs(names, true));
    }
    if (n == "texture" || n == "environment" || n == "shadow") {
        if (args.empty())
            throw fail("needs a texture name");
        Val file = needString(0);
        int channel = args[0].channel >= 0 ? args[0].channel : constSlot(0);
        size_t k = 1;
        std::vector<Val> coords;
        if (n == "texture") {
            // texture(name), texture(name, s, t) or texture(name, s1, t1, ..., s4, t4)
            size_t floats = 0;
            while (k + floats < args.size() && args[k + floats].t.b == BT::Float &&
                   args[k + floats].t.arr < 0)
                ++floats;
            if (floats == 0) {
                Val s, t;
                s.t = t.t = {BT::Float};
                s.slot = global::s;
                t.slot = global::t;
                s.varying = t.varying = true;
                coords = {s, t};
            } else if (floats >= 8) {
                // The centre of the four corners.
                for (size_t j = 0; j < 8; j += 2)
                    coords.push_back(load(args[k + j]));
                std::vector<Val> ts;
                for (size_t j = 1; j < 8; j += 2)
                    ts.push_back(load(args[k + j]));
                k += 8;
                Val ss = arith('+', arith('+', coords[0], coords[1], name),
                               arith('+', coords[2], coords[3], name), name);
                Val tt = arith('+', arith('+', ts[0], ts[1], name), arith('+', ts[2], ts[3], name),
                               name);
                Val quarter = constant(0.25);
                coords = {arith('*', ss, quarter, name), arith('*', tt, quarter, name)};
            } else if (floats >= 2) {
                coords = {load(args[1]), load(args[2])};
                k += 2;
            } else {
                throw fail("needs both s and t");
            }
        } else {
            if (args.size() < 2)
                throw fail("needs a direction or point");
            coords = {asType(1, n == "shadow" ? BT::Point : BT::Vector)};
            k = 2;
        }
        // The last number is the filter width of a texture or environment, the bias of a shadow
        // (-1: chosen from the depth).
        bool isShadow = n == "shadow";
        Val blur = constant(0), width = constant(isShadow ? -1 : 1);
        for (; k < args.size(); k += 2) {
            Val key = needString(k);
            if (k + 1 >= args.size())
                throw fail("option without a value");
            // Options are named by constant strings; blur, width and bias are used, the others
            // (filter, fill, samples, ...) take any value and leave the look-up as it is.
            std::string opt;
            for (const auto& [text, slot] : m_stringConstants)
                if (slot == key.slot)
                    opt = text;
            if (opt == "blur")
                blur = asType(k + 1, BT::Float);
            else if (!isShadow && (opt == "width" || opt == "swidth"))
                width = asType(k + 1, BT::Float);
            else if (isShadow && opt == "bias")
                width = asType(k + 1, BT::Float);
        }
        bool colour = hint.b == BT::Color && n != "shadow";
        std::string key = std::string(n) + ":" + (colour ? "c" : "f") + ":sf" +
                          (n == "texture"  ? "ff"
                           : n == "shadow" ? "p"
                                           : "v") +
                          "ff";
        Val chan;
        chan.t = {BT::Float};
        chan.slot = channel;
        std::vector<Val> all{file, chan};
        all.insert(all.end(), coords.begin(), coords.end());
        all.push_back(blur);
        all.push_back(width);
        return emitBuiltin(need(key), name, all);
    }
    if (n == "occlusion" || n == "indirectdiffuse") {
        // ([map,] P, N, samples, "option", value, ...): traced over the hemisphere
        size_t k = !args.empty() && args[0].t.b == BT::String && n == "occlusion" ? 1 : 0;
        if (args.size() < k + 3 || (args.size() - k - 3) % 2 != 0)
            throw fail("takes P, N, the number of samples and option pairs");
        std::vector<Val> fixed;
        if (k)
            fixed.push_back(needString(0));
        fixed.push_back(asType(k, BT::Point));
        fixed.push_back(asType(k + 1, BT::Normal));
        fixed.push_back(asType(k + 2, BT::Float));
        for (size_t j = k + 3; j < args.size(); j += 2)
            needString(j);
        std::string key = n == "indirectdiffuse" ? "indirectdiffuse:c:pnf*"
                          : k                    ? "occlusion:f:spnf*"
                                                 : "occlusion:f:pnf*";
        Val r = emitBuiltin(need(key), name, fixed, pairs(k + 3, false));
        r.varying = true;
        return r;
    }
    if (n == "bake3d" || n == "texture3d") {
        // bake3d(file, channels, P, N, "name", value, ...), texture3d(file, P, N, "name", out, ...)
        bool isBake = n == "bake3d";
        size_t k = isBake ? 2 : 1;
        if (args.size() < k + 2 || (args.size() - k - 2) % 2 != 0)
            throw fail("takes a file name, P, N and pairs of channel names and values");
        std::vector<Val> fixed{needString(0)};
        if (isBake)
            fixed.push_back(needString(1));
        fixed.push_back(asType(k, BT::Point));
        fixed.push_back(asType(k + 1, BT::Normal));
        std::vector<int32_t> extra;
        for (size_t j = k + 2; j < args.size(); j += 2) {
            Val nameVal = needString(j);
            Val v = isBake ? load(args[j + 1]) : args[j + 1];
            if (!isBake && (!v.var || !v.var->writable || v.indexSlot >= 0))
                throw fail("argument " + std::to_string(j + 2) + " must be a variable");
            if (v.t.arr >= 0 || (v.t.b != BT::Float && !isTriple(v.t.b)))
                throw fail("argument " + std::to_string(j + 2) + " cannot be " + typeName(v.t));
            extra.insert(extra.end(), {'s', nameVal.slot, letterOf(v.t.b), v.slot});
        }
        Val r = emitBuiltin(need(isBake ? "bake3d:f:sspn*" : "texture3d:f:spn*"), name, fixed,
                            extra);
        r.varying = true;
        return r;
    }
    if (n == "bake") {
        // bake(file, s, t, value)
        if (args.size() != 4)
            throw fail("takes a file name, s, t and a value");
        Val v = load(args[3]);
        if (v.t.arr >= 0 || (v.t.b != BT::Float && !isTriple(v.t.b)))
            throw fail("cannot bake " + typeName(v.t));
        return emitBuiltin(need("bake:0:sff*"), name,
                           {needString(0), asType(1, BT::Float), asType(2, BT::Float)},
                           {letterOf(v.t.b), v.slot});
    }
    if (n == "spline") {
        // spline([basis,] x, v1, v2, ..., vn) or spline([basis,] x, values[])
        size_t k = 0;
        Val basis;
        basis.t = {BT::String};
        basis.slot = stringConstSlot("catmull-rom");
        if (!args.empty() && args[0].t.b == BT::String)
            basis = load(args[k++]);
        if (args.size() < k + 2)
            throw fail("needs a parameter and values");
        Val x = asType(k++, BT::Float);
        BT et = BT::Void;
        std::vector<int32_t> extra;
        if (args.size() == k + 1 && args[k].t.arr >= 0) {
            const Val& arr = args[k];
            et = arr.t.b;
            if (et == BT::String || et == BT::Matrix)
                throw fail("cannot interpolate " + typeName(arr.t));
            for (int e = 0; e < arr.t.arr; ++e) {
                extra.push_back(letterOf(et));
                extra.push_back(arr.slot + e * width(et));
            }
        } else {
            et = hint.b == BT::Color || isPointLike(hint.b) ? hint.b : BT::Float;
            for (size_t j = k; j < args.size(); ++j)
                if (isTriple(args[j].t.b))
                    et = args[j].t.b;
            for (size_t j = k; j < args.size(); ++j) {
                Val v = convert(args[j], {et}, name, "as a value of spline");
                extra.push_back(letterOf(et));
                extra.push_back(v.slot);
            }
        }
        if (extra.size() / 2 < 4)
            throw fail("needs at least four values");
        std::string key = std::string("spline:") + letterOf(et) + ":sf*";
        return emitBuiltin(need(key), name, {basis, x}, extra);
    }
    handled = false;
    return {};
}

Val Compiler::callBuiltin(const Token& name, std::vector<Val>& args, Ty hint) {
    bool handled = false;
    Val special = callSpecial(name, args, hint, handled);
    if (handled)
        return special;
    const Builtin* best = nullptr;
    int bestScore = 1 << 30;
    bool known = false;
    for (const auto& b : builtins()) {
        if (name.text != b.name)
            continue;
        known = true;
        std::string_view sig = b.signature;
        std::vector<std::pair<char, bool>> params; // letter, output
        for (size_t k = 2; k < sig.size(); ++k) {
            bool out = sig[k] == '&';
            if (out)
                ++k;
            params.emplace_back(sig[k], out);
        }
        if (params.size() != args.size())
            continue;
        int score = 0;
        for (size_t k = 0; k < args.size() && score < (1 << 30); ++k) {
            BT want = fromLetter(params[k].first);
            Ty a = args[k].t;
            if (a.arr >= 0) {
                score = 1 << 30;
            } else if (params[k].second) {
                if (!args[k].var || !args[k].var->writable || args[k].indexSlot >= 0 ||
                    !(a.b == want || (isPointLike(a.b) && isPointLike(want))))
                    score = 1 << 30;
            } else if (a.b == want) {
            } else if (isPointLike(a.b) && isPointLike(want)) {
                score += 1;
            } else if (a.b == BT::Float && (isTriple(want) || want == BT::Matrix)) {
                score += 3;
            } else {
                score = 1 << 30;
            }
        }
        if (score >= (1 << 30))
            continue;
        // Among equal fits the one returning what the context wants wins.
        int tie = fromLetter(sig[0]) == hint.b ? 0 : 1;
        score = score * 2 + tie;
        if (score < bestScore) {
            best = &b;
            bestScore = score;
        }
    }
    if (!best) {
        if (!known)
            return shadeOp(name, args, hint);
        std::string types;
        for (const auto& a : args)
            types += (types.empty() ? "" : ", ") + typeName(a.t);
        throw err(name, "no form of " + std::string(name.text) + " takes (" + types + ")");
    }
    std::string_view sig = best->signature;
    std::vector<Val> conv;
    size_t k = 0;
    for (size_t j = 2; j < sig.size(); ++j, ++k) {
        bool out = sig[j] == '&';
        if (out) {
            ++j;
            Val v = args[k];
            if (!v.var->varying && (best->flags & builtin_flag::Lights))
                throw err(name,
                          "cannot assign a varying value to the uniform variable " + v.var->name);
            conv.push_back(v);
            continue;
        }
        conv.push_back(
            convert(args[k], {fromLetter(sig[j])}, name,
                    "as argument " + std::to_string(k + 1) + " of " + std::string(name.text)));
    }
    return emitBuiltin(*best, name, conv);
}

// A function neither built in nor defined: a shade-op the renderer may provide from a library
// (a DSO). The call goes into the code by name; a renderer without it stops there and says so.
Val Compiler::shadeOp(const Token& name, std::vector<Val>& args, Ty hint) {
    std::vector<int32_t> extra;
    for (size_t k = 0; k < args.size(); ++k) {
        Val v = load(args[k]);
        if (v.t.arr >= 0 || v.t.b == BT::Void)
            throw err(name, std::string(name.text) + ": argument " + std::to_string(k + 1) +
                                " cannot be " + typeName(v.t));
        extra.push_back(letterOf(v.t.b));
        extra.push_back(v.slot);
    }
    BT rt = hint.arr < 0 && hint.b != BT::Void ? hint.b : BT::Float;
    m_warnings.push_back({fileOf(name), name.line,
                          "unknown function '" + std::string(name.text) +
                              "': left to the renderer as a shade-op (rendering stops with a "
                              "message if it has none)"});
    Val fn;
    fn.t = {BT::String};
    fn.slot = stringConstSlot(name.text);
    Val r = emitBuiltin(need(std::string("shadeop:") + letterOf(rt) + ":s*"), name, {fn}, extra);
    r.varying = true;
    return r;
}

Val Compiler::inlineCall(const Func& f, const Token& at, std::vector<Val>& args) {
    for (const auto& in : m_inlines)
        if (in.func == &f)
            throw err(at, "function " + f.name + " calls itself; recursion is not allowed");
    if (m_inlines.size() >= kMaxInlineDepth)
        throw err(at, "function calls nested too deeply");
    Val result;
    result.t = f.ret;
    if (f.ret.b != BT::Void)
        result = temp(f.ret, true);
    Scope scope;
    scope.barrier = true;
    for (size_t k = 0; k < f.formals.size(); ++k) {
        const Formal& p = f.formals[k];
        Var v;
        v.t = p.t;
        v.name = p.name;
        if (p.output) {
            const Val& a = args[k];
            if (!a.var || !a.var->writable || a.indexSlot >= 0)
                throw err(at, "argument " + std::to_string(k + 1) + " of " + f.name +
                                  " is an output and must be a variable");
            v.slot = a.slot;
            v.varying = a.var->varying;
            v.writable = true;
        } else {
            Val c = p.t.arr >= 0
                        ? args[k]
                        : convert(args[k], p.t, at,
                                  "as argument " + std::to_string(k + 1) + " of " + f.name);
            if (!same(c.t, p.t))
                throw err(at, "argument " + std::to_string(k + 1) + " of " + f.name + " must be " +
                                  typeName(p.t));
            if (p.uniform && c.varying)
                throw err(at, "argument " + std::to_string(k + 1) + " of " + f.name +
                                  " is uniform and cannot take a varying value");
            v.slot = c.slot;
            v.varying = !p.uniform;
            v.writable = false;
        }
        scope.vars[p.name] = v;
    }
    size_t resume = m_i;
    int loops = m_loops;
    m_scopes.push_back(std::move(scope));
    m_inlines.push_back({&f, result, loops});
    m_i = f.body;
    m_loops = 0;
    emit(Op::Func, 1);
    block();
    emit(Op::End, 1);
    m_inlines.pop_back();
    m_scopes.pop_back();
    m_loops = loops;
    m_i = resume;
    result.varying = true;
    result.var = nullptr;
    return result;
}

// ---------------------------------------------------------------- statements

void Compiler::block() {
    expect("{", "to open a block");
    m_scopes.emplace_back();
    int mark = m_fTop, smark = m_sTop;
    while (!isPunct("}")) {
        if (cur().kind == Tok::End)
            throw err(cur(), "the block is never closed (missing '}')");
        statement();
    }
    next();
    m_scopes.pop_back();
    m_fTop = mark;
    m_sTop = smark;
}

void Compiler::statement() {
    guard(cur());
    const Token t = cur();
    int mark = m_fTop, smark = m_sTop;
    if (isPunct("{")) {
        block();
    } else if (isPunct(";")) {
        next();
    } else if (isW("if")) {
        ifStatement();
    } else if (isW("while")) {
        whileStatement();
    } else if (isW("for")) {
        forStatement();
    } else if (isW("break") || isW("continue")) {
        jumpStatement();
    } else if (isW("return")) {
        returnStatement();
    } else if (isW("illuminance") || isW("illuminate") || isW("solar")) {
        lightStatement();
    } else if (isW("extern")) {
        next();
        declaration(true);
        mark = m_fTop;
        smark = m_sTop;
    } else if (t.kind == Tok::Ident &&
               (t.text == "uniform" || t.text == "varying" || t.text == "output" ||
                t.text == "void" || (typeWord(t.text) != BT::Void && at(1).kind == Tok::Ident))) {
        // A declaration or a nested function definition.
        size_t k = 0;
        while (at(k).kind == Tok::Ident &&
               (at(k).text == "uniform" || at(k).text == "varying" || at(k).text == "output"))
            ++k;
        if ((at(k).text == "void" || typeWord(at(k).text) != BT::Void) &&
            at(k + 1).kind == Tok::Ident && at(k + 2).kind == Tok::Punct && at(k + 2).text == "(") {
            functionDefinition(m_scopes.back());
        } else {
            declaration(false);
            mark = m_fTop;
            smark = m_sTop;
        }
    } else {
        expression();
        expect(";", "after the statement");
    }
    m_fTop = mark;
    m_sTop = smark;
    --m_depth;
}

void Compiler::declaration(bool isExtern) {
    bool uniform = false, varying = false, output = false;
    while (isW("uniform") || isW("varying") || isW("output")) {
        if (isW("uniform"))
            uniform = true;
        else if (isW("varying"))
            varying = true;
        else
            output = true;
        next();
    }
    (void)output;
    if (uniform && varying)
        throw err(cur(), "a variable cannot be both uniform and varying");
    BT bt = cur().kind == Tok::Ident ? typeWord(cur().text) : BT::Void;
    if (bt == BT::Void)
        throw err(cur(), "expected a type (float, color, point, vector, normal, matrix, string), "
                         "found " +
                             describe(cur()));
    next();
    while (true) {
        const Token nameTok = cur();
        std::string name = identifier("a variable name");
        Ty t{bt};
        if (isPunct("[")) {
            next();
            if (cur().kind != Tok::Number || cur().value() < 1 || cur().value() > 100000 ||
                cur().value() != std::floor(cur().value()))
                throw err(cur(), "the size of array " + name + " must be a whole number from 1");
            t.arr = static_cast<int>(cur().value());
            next();
            expect("]", "after the array size");
        }
        if (isExtern) {
            const Var* outer = lookup(name, true);
            if (!outer)
                throw err(nameTok, "extern '" + name + "' names no variable of an enclosing scope");
            if (!same(outer->t, t) &&
                !(isPointLike(outer->t.b) && isPointLike(t.b) && outer->t.arr == t.arr))
                throw err(nameTok, "extern '" + name + "' is " + typeName(outer->t) +
                                       " outside, not " + typeName(t));
            Var alias = *outer;
            declare(name, alias, nameTok);
        } else {
            if (m_scopes.back().vars.count(name))
                throw err(nameTok, "'" + name + "' is declared twice in the same scope");
            Var v;
            v.t = t;
            v.varying = !uniform;
            v.slot = bt == BT::String ? allocS(slotsOf(t)) : allocF(slotsOf(t));
            Var& var = declare(name, v, nameTok);
            if (isPunct("=")) {
                const Token eq = cur();
                next();
                Val dst;
                dst.t = t;
                dst.slot = var.slot;
                dst.var = &var;
                if (t.arr >= 0) {
                    expect("{", "to open the values of the array");
                    int k = 0;
                    while (!isPunct("}")) {
                        if (k >= t.arr)
                            throw err(cur(), "more values than array " + name + " holds");
                        int mark = m_fTop, smark = m_sTop;
                        Val e = dst;
                        e.t = {bt};
                        e.slot = var.slot + k * width(bt);
                        store(e, expression({bt}), eq);
                        m_fTop = mark;
                        m_sTop = smark;
                        ++k;
                        if (!isPunct(","))
                            break;
                        next();
                    }
                    expect("}", "to close the values of the array");
                } else {
                    int mark = m_fTop, smark = m_sTop;
                    store(dst, expression(t), eq);
                    m_fTop = mark;
                    m_sTop = smark;
                }
            } else {
                clear(var);
            }
        }
        if (!isPunct(","))
            break;
        next();
    }
    expect(";", "after the declaration");
}

Func Compiler::functionHeader() {
    while (isW("uniform") || isW("varying") || isW("output"))
        next();
    Func f;
    if (isW("void"))
        f.ret = {BT::Void};
    else if (cur().kind == Tok::Ident && typeWord(cur().text) != BT::Void)
        f.ret = {typeWord(cur().text)};
    else
        throw err(cur(), "expected a function's type, found " + describe(cur()));
    next();
    f.name = identifier("a function name");
    expect("(", "to open the function's parameters");
    while (!isPunct(")")) {
        if (isPunct(";")) { // an empty declaration
            next();
            continue;
        }
        bool output = false, uniform = false;
        while (isW("output") || isW("uniform") || isW("varying")) {
            output = output || isW("output");
            uniform = uniform || isW("uniform");
            next();
        }
        BT bt = cur().kind == Tok::Ident ? typeWord(cur().text) : BT::Void;
        if (bt == BT::Void)
            throw err(cur(), "expected a parameter type, found " + describe(cur()));
        next();
        while (true) {
            Formal p;
            p.output = output;
            p.uniform = uniform;
            p.t = {bt};
            p.name = identifier("a parameter name");
            if (isPunct("[")) {
                next();
                if (cur().kind == Tok::Number && cur().value() >= 1 && cur().value() <= 100000) {
                    p.t.arr = static_cast<int>(cur().value());
                    next();
                } else {
                    throw err(cur(), "array parameters need their size");
                }
                expect("]", "after the array size");
            }
            for (const auto& q : f.formals)
                if (q.name == p.name)
                    throw err(cur(), "parameter '" + p.name + "' is declared twice");
            f.formals.push_back(p);
            if (!isPunct(","))
                break;
            next();
            if (cur().kind == Tok::Ident && typeWord(cur().text) != BT::Void)
                break; // "float a, float b": a new group
        }
        if (isPunct(";") || isPunct(","))
            next();
        else if (!isPunct(")"))
            throw err(cur(), "expected ';' or ')' after a parameter, found " + describe(cur()));
    }
    next();
    if (!isPunct("{"))
        throw err(cur(), "expected '{' to open the body of function " + f.name + ", found " +
                             describe(cur()));
    f.body = m_i;
    return f;
}

// Compiles a function once where it is defined, so its faults are found even when nothing calls
// it; the code is then dropped (each call compiles it again in place).
void Compiler::checkFunction(const Func& f) {
    size_t code = m_p.code.size(), operands = m_p.operands.size();
    int fTop = m_fTop, sTop = m_sTop;
    std::vector<Val> args;
    for (const auto& p : f.formals) {
        Var& v = m_scopes.back().vars["\x01" + p.name]; // a private stand-in variable
        v.t = p.t;
        v.slot = p.t.b == BT::String ? allocS(slotsOf(p.t)) : allocF(slotsOf(p.t));
        v.name = p.name;
        Val a;
        a.t = p.t;
        a.slot = v.slot;
        a.varying = !p.uniform;
        a.var = &v;
        args.push_back(a);
    }
    Token at = m_t[f.body];
    inlineCall(f, at, args);
    for (const auto& p : f.formals)
        m_scopes.back().vars.erase("\x01" + p.name);
    m_p.code.resize(code);
    m_p.operands.resize(operands);
    m_fTop = fTop;
    m_sTop = sTop;
}

void Compiler::functionDefinition(Scope& into) {
    const Token start = cur();
    Func f = functionHeader();
    skipBalanced();
    auto& overloads = into.funcs[f.name];
    for (const auto& g : overloads) {
        bool sameFormals = g.formals.size() == f.formals.size();
        for (size_t k = 0; sameFormals && k < f.formals.size(); ++k)
            sameFormals = same(g.formals[k].t, f.formals[k].t);
        if (sameFormals)
            throw err(start, "function " + f.name + " is defined twice with the same parameters");
    }
    overloads.push_back(f);
    size_t resume = m_i;
    checkFunction(overloads.back());
    m_i = resume;
}

void Compiler::ifStatement() {
    const Token t = cur();
    next();
    expect("(", "after if");
    Val c = load(expression({BT::Float}));
    if (c.t.b != BT::Float || c.t.arr >= 0)
        throw err(t, "the condition of if must be a comparison or number, not " + typeName(c.t));
    expect(")", "after the condition");
    emit(Op::If, 1, c.slot);
    statement();
    if (isW("else")) {
        next();
        emit(Op::Else, 1);
        statement();
    }
    emit(Op::End, 1);
}

void Compiler::whileStatement() {
    const Token t = cur();
    next();
    expect("(", "after while");
    emit(Op::Loop, 1);
    Val c = load(expression({BT::Float}));
    if (c.t.b != BT::Float || c.t.arr >= 0)
        throw err(t, "the condition of while must be a comparison or number");
    expect(")", "after the condition");
    emit(Op::Test, 1, c.slot);
    ++m_loops;
    statement();
    --m_loops;
    emit(Op::Cont, 1);
    emit(Op::End, 1);
}

void Compiler::forStatement() {
    const Token t = cur();
    next();
    expect("(", "after for");
    if (!isPunct(";")) {
        int mark = m_fTop, smark = m_sTop;
        expression();
        m_fTop = mark;
        m_sTop = smark;
    }
    expect(";", "after the start of the for loop");
    emit(Op::Loop, 1);
    Val c = constant(1);
    if (!isPunct(";"))
        c = load(expression({BT::Float}));
    if (c.t.b != BT::Float || c.t.arr >= 0)
        throw err(t, "the condition of for must be a comparison or number");
    expect(";", "after the condition of the for loop");
    emit(Op::Test, 1, c.slot);
    // The step comes after the body in the code: skip it now, read it later.
    size_t step = m_i;
    int nest = 0;
    while (!(nest == 0 && isPunct(")"))) {
        if (cur().kind == Tok::End)
            throw err(t, "the for loop's '(' is never closed");
        if (isPunct("("))
            ++nest;
        if (isPunct(")"))
            --nest;
        next();
    }
    size_t stepEnd = m_i;
    next();
    ++m_loops;
    statement();
    --m_loops;
    emit(Op::Cont, 1);
    size_t resume = m_i;
    m_i = step;
    if (m_i != stepEnd) {
        int mark = m_fTop, smark = m_sTop;
        expression();
        m_fTop = mark;
        m_sTop = smark;
        if (m_i != stepEnd)
            throw err(cur(),
                      "expected ')' after the step of the for loop, found " + describe(cur()));
    }
    m_i = resume;
    emit(Op::End, 1);
}

void Compiler::jumpStatement() {
    const Token t = cur();
    bool isBreak = t.text == "break";
    next();
    int levels = 1;
    if (cur().kind == Tok::Number) {
        if (cur().value() < 1 || cur().value() != std::floor(cur().value()) || cur().value() > 1000)
            throw err(cur(), std::string(t.text) + " needs a whole number of loops from 1");
        levels = static_cast<int>(cur().value());
        next();
    }
    if (m_loops == 0)
        throw err(t, std::string(t.text) + " outside a loop");
    if (levels > m_loops)
        throw err(t, std::string(t.text) + " " + std::to_string(levels) +
                         " leaves more loops than " + "there are (" + std::to_string(m_loops) +
                         ")");
    expect(";", ("after " + std::string(t.text)).c_str());
    emit(isBreak ? Op::Break : Op::Continue, 1, levels);
}

void Compiler::returnStatement() {
    const Token t = cur();
    next();
    if (m_inlines.empty() || m_inlines.back().func == nullptr) {
        if (!isPunct(";"))
            throw err(t, "a shader returns no value");
        next();
        emit(Op::Return, 1);
        return;
    }
    // A copy: a call in the returned expression inlines another function, which grows the list.
    const Inline in = m_inlines.back();
    if (in.func->ret.b == BT::Void) {
        if (!isPunct(";"))
            throw err(t, "function " + in.func->name + " returns no value (it is void)");
    } else {
        if (isPunct(";"))
            throw err(t, "function " + in.func->name + " must return " + typeName(in.func->ret));
        Val v = convert(expression(in.func->ret), in.func->ret, t,
                        "as the value of function " + in.func->name);
        emit(v.t.b == BT::String ? Op::SMov : Op::Mov, 1, in.result.slot, v.slot, slotsOf(v.t));
    }
    expect(";", "after return");
    emit(Op::Return, 1);
}

void Compiler::lightStatement() {
    const Token t = cur();
    std::string_view w = t.text;
    next();
    if (!m_shaderType.empty()) {
        if ((w == "illuminate" || w == "solar") && m_shaderType != "light")
            throw err(t, std::string(w) + " belongs in a light shader, not a " + m_shaderType +
                             " shader");
        if (w == "illuminance" && m_shaderType != "surface" && m_shaderType != "volume" &&
            m_shaderType != "light")
            throw err(t, "illuminance belongs in a surface or volume shader");
    }
    expect("(", ("after " + std::string(w)).c_str());
    std::vector<Val> args;
    if (!isPunct(")")) {
        while (true) {
            args.push_back(load(expression()));
            if (!isPunct(","))
                break;
            next();
        }
    }
    expect(")", ("to close " + std::string(w)).c_str());
    auto as = [&](size_t k, BT b) {
        return convert(args[k], {b}, t,
                       "as argument " + std::to_string(k + 1) + " of " + std::string(w));
    };
    int pos = -1, axis = -1, angle = -1, category = -1;
    if (w == "illuminance") {
        size_t k = 0;
        if (!args.empty() && args[0].t.b == BT::String)
            category = args[k++].slot;
        size_t rest = args.size() - k;
        if (rest != 1 && rest != 3)
            throw err(t, "illuminance takes a position, and optionally an axis and an angle");
        pos = as(k, BT::Point).slot;
        if (rest == 3) {
            axis = as(k + 1, BT::Vector).slot;
            angle = as(k + 2, BT::Float).slot;
        }
        emit(Op::Illuminance, 1, pos, axis, angle, category);
        ++m_loops;
        statement();
        --m_loops;
        emit(Op::End, 1);
        return;
    }
    size_t k = 0;
    if (w == "illuminate") {
        if (args.size() != 1 && args.size() != 3)
            throw err(t, "illuminate takes a position, and optionally an axis and an angle");
        pos = as(0, BT::Point).slot;
        k = 1;
    } else if (args.size() != 0 && args.size() != 2) {
        throw err(t, "solar takes no arguments, or an axis and an angle");
    }
    if (args.size() == k + 2) {
        axis = as(k, BT::Vector).slot;
        angle = as(k + 1, BT::Float).slot;
    }
    emit(w == "illuminate" ? Op::Illuminate : Op::Solar, 1, pos, axis, angle);
    statement();
    emit(Op::End, 1);
}

// Brackets are checked over the whole text first, so an unbalanced file is reported by its
// innermost opener that is never closed rather than by what the parser trips over inside.
void checkBalance(const std::vector<Token>& tokens, const std::vector<std::string>& files) {
    std::vector<const Token*> stack;
    auto fail = [&](const Token& t, const std::string& m) {
        return SourceError(t.file < files.size() ? files[t.file] : std::string(), t.line, m);
    };
    for (const auto& t : tokens) {
        if (t.kind != Tok::Punct)
            continue;
        if (t.text == "(" || t.text == "{" || t.text == "[") {
            stack.push_back(&t);
        } else if (t.text == ")" || t.text == "}" || t.text == "]") {
            if (stack.empty())
                throw fail(t, "'" + std::string(t.text) + "' without a matching opener");
            char open = stack.back()->text[0];
            char want = open == '(' ? ')' : open == '{' ? '}' : ']';
            if (t.text[0] != want)
                throw fail(t, "'" + std::string(t.text) + "' does not match '" + open +
                                  "' opened on line " + std::to_string(stack.back()->line));
            stack.pop_back();
        }
    }
    if (!stack.empty())
        throw fail(*stack.back(), "'" + std::string(stack.back()->text) + "' is never closed");
}

CompileResult Compiler::run() {
    checkBalance(m_t, m_files);
    // Constants first: every number and string of the source gets a slot of its own.
    std::set<float> numbers{-1.0f, 0.0f, 1.0f, 0.25f, static_cast<float>(std::numbers::pi)};
    std::set<std::string, std::less<>> strings{"", "catmull-rom", "current", "rgb"};
    for (const auto& t : m_t) {
        if (t.kind == Tok::Number) {
            float x = static_cast<float>(t.value());
            if (!std::isfinite(x))
                throw err(t, "number " + std::string(t.text) + " is too large for a float");
            numbers.insert(x);
        } else if (t.kind == Tok::String)
            strings.emplace(t.text);
    }
    // The names of calls that may be shade-ops: neither built in nor defined in the source.
    std::set<std::string_view> defined, builtinNames;
    for (const auto& b : builtins())
        builtinNames.insert(b.name);
    // A definition starts a statement: "float f(" after ';', a brace or a storage word (a cast
    // before a call, "x * float f(", does not).
    for (size_t k = 0; k + 2 < m_t.size(); ++k) {
        const Token* before = k > 0 ? &m_t[k - 1] : nullptr;
        bool starts = !before ||
                      (before->kind == Tok::Punct &&
                       (before->text == ";" || before->text == "{" || before->text == "}")) ||
                      (before->kind == Tok::Ident && isKeyword(before->text));
        if (starts && m_t[k].kind == Tok::Ident && m_t[k + 1].kind == Tok::Ident &&
            m_t[k + 2].kind == Tok::Punct && m_t[k + 2].text == "(")
            defined.insert(m_t[k + 1].text);
    }
    for (size_t k = 0; k + 1 < m_t.size(); ++k) {
        const Token& t = m_t[k];
        if (t.kind == Tok::Ident && m_t[k + 1].kind == Tok::Punct && m_t[k + 1].text == "(" &&
            !builtinNames.count(t.text) && !defined.count(t.text) && typeWord(t.text) == BT::Void &&
            !isKeyword(t.text))
            strings.emplace(t.text);
    }
    if (numbers.size() + global::Count > static_cast<size_t>(kMaxSlots))
        throw err(cur(), "the shader holds too many numbers");
    m_p.constBase = global::Count;
    for (float x : numbers) {
        m_constants[x] = m_p.constBase + static_cast<int>(m_p.constants.size());
        m_p.constants.push_back(x);
    }
    for (const auto& s : strings) {
        m_stringConstants[s] = static_cast<int>(m_p.stringConstants.size());
        m_p.stringConstants.push_back(s);
    }
    m_fTop = m_fMax = m_p.constBase + static_cast<int>(m_p.constants.size());
    m_sTop = m_sMax = static_cast<int>(m_p.stringConstants.size());

    m_scopes.emplace_back();
    for (const auto& g : kGlobals) {
        Var v;
        v.t = {g.type};
        v.slot = g.slot;
        v.varying = true;
        v.writable = g.writable;
        v.name = g.name;
        m_scopes[0].vars[g.name] = v;
    }
    bool found = false;
    while (cur().kind != Tok::End) {
        if (cur().kind == Tok::Ident && isShaderTypeWord(cur().text) && at(1).kind == Tok::Ident &&
            at(2).kind == Tok::Punct && at(2).text == "(") {
            if (found)
                throw err(cur(), "a second shader '" + std::string(at(1).text) +
                                     "' in the same file (one shader per file)");
            found = true;
            m_info = readShaderHeader(m_t, m_files, m_i);
            m_shaderType = m_info.type;
            // The formal parameters are variables of the shader's scope.
            Scope params;
            for (const auto& p : m_info.params) {
                Var v;
                v.t = {typeWord(p.type), p.arraySize};
                v.varying = p.storage == "varying";
                v.writable = true;
                v.name = p.name;
                v.slot = v.t.b == BT::String ? allocS(slotsOf(v.t)) : allocF(slotsOf(v.t));
                m_p.paramSlots.push_back(v.slot);
                params.vars[p.name] = v;
            }
            m_scopes.push_back(std::move(params));
            Inline shaderBody{nullptr, {}, 0};
            m_inlines.push_back(shaderBody);
            emit(Op::Func, 1);
            block();
            emit(Op::End, 1);
            m_inlines.pop_back();
            m_scopes.pop_back();
            continue;
        }
        if (found)
            throw err(cur(), "nothing may follow the shader, found " + describe(cur()));
        functionDefinition(m_scopes[0]);
    }
    // A library of functions (a file meant to be included) is checked and gives no shader.
    if (!found && m_scopes[0].funcs.empty())
        throw err(cur(), "no shader definition found (expected surface, displacement, light, "
                         "volume or imager)");
    m_p.floatSlots = m_fMax;
    m_p.stringSlots = m_sMax;
    CompileResult r;
    r.shader = std::move(m_info);
    r.program = std::move(m_p);
    r.warnings = std::move(m_warnings);
    return r;
}

} // namespace

CompileResult compileShader(const std::string& path, std::string source,
                            const PreprocessOptions& options) {
    Preprocessor pp(options);
    std::vector<Token> tokens = pp.run(path, std::move(source));
    Compiler compiler(tokens, pp.files());
    CompileResult r = compiler.run();
    for (auto& [line, text] : pp.takeWarnings())
        r.warnings.push_back({path, line, text});
    return r;
}

CompileResult compileShaderSource(std::string_view source) {
    return compileShader("source", std::string(source), {});
}

} // namespace lumenfold::sl
