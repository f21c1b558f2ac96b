// The shading-language compiler's checks and code generation: it walks the syntax trees the
// Parser builds, checks types (promotion, polymorphic built-ins, uniform and varying, casts) and
// emits the register code of Program.h. User functions are inlined at each call (the language
// has no recursion): a function's tree is walked again per call with its formals bound. The
// shader's body is parsed and compiled statement by statement, so a large source never has its
// whole tree in memory.
#include "Builtins.h"
#include "Parser.h"
#include "ShaderSource.h"
#include "Types.h"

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

using namespace lang;

struct Var {
    Ty t;
    int slot = -1;
    bool varying = true;
    bool writable = true;
    std::string name;
};

struct Func {
    std::string name;
    Ty ret;
    std::vector<Formal> formals;
    const Node* body = nullptr; // the block, in a tree the compiler keeps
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
    Compiler(const std::vector<Token>& tokens, const Preprocessor& pp)
        : TokenCursor(tokens, 0)
        , m_files(pp.files())
        , m_pp(pp) {}

    CompileResult run();

private:
    // --- tokens
    bool isW(const char* w) const { return cur().kind == Tok::Ident && cur().text == w; }
    SourceError err(const Token& t, const std::string& message) const {
        return SourceError(t.file < m_files.size() ? m_files[t.file] : std::string(), t.line,
                           message, m_pp.columnOf(t));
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

    // --- expressions (walking the syntax tree)
    const Token& tokenOf(const Node& n) {
        m_i = n.tok; // faults found below are reported here
        return m_t[n.tok];
    }
    Val gen(const Node& n, Ty hint = {});
    Val genAssign(const Node& n);
    Val genTernary(const Node& n, Ty hint);
    Val genChain(const Node& n, Ty hint);
    Val genUnary(const Node& n, Ty hint);
    Val genIndex(const Node& n);
    Val genTuple(const Node& n, Ty hint);
    Val genCast(const Node& n);
    Val genName(const Node& n);
    Val genCall(const Node& n, Ty hint);
    Val callBuiltin(const Token& name, std::vector<Val>& args, Ty hint);
    Val callSpecial(const Token& name, std::vector<Val>& args, Ty hint, bool& handled);
    Val emitBuiltin(const Builtin& b, const Token& at, const std::vector<Val>& args,
                    const std::vector<int32_t>& extra = {});
    Val inlineCall(const Func& f, const Token& at, std::vector<Val>& args);
    Val shadeOp(const Token& name, std::vector<Val>& args, Ty hint);
    std::string fileOf(const Token& t) const {
        return t.file < m_files.size() ? m_files[t.file] : std::string();
    }
    // --- statements
    void statement(const Node& n);
    void block(const Node& n);
    void declaration(const Node& n);
    void functionDefinition(const Node& n, Scope& into);
    void forStatement(const Node& n);
    void jumpStatement(const Node& n);
    void returnStatement(const Node& n);
    void lightStatement(const Node& n);
    void checkFunction(const Func& f);

    const std::vector<std::string>& m_files;
    const Preprocessor& m_pp;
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
    std::vector<Warning> m_warnings;
    std::vector<std::unique_ptr<Node>> m_trees; // what defines functions, kept for their calls
};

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

Val Compiler::gen(const Node& n, Ty hint) {
    switch (n.kind) {
    case NK::Number: {
        const Token& t = tokenOf(n);
        return constant(t.value());
    }
    case NK::String: {
        Val v;
        v.t = {BT::String};
        v.slot = stringConstSlot(tokenOf(n).text);
        return v;
    }
    case NK::Name:
        return genName(n);
    case NK::Tuple:
        return genTuple(n, hint);
    case NK::Cast:
        return genCast(n);
    case NK::Call:
        return genCall(n, hint);
    case NK::Index:
        return genIndex(n);
    case NK::Unary:
        return genUnary(n, hint);
    case NK::Chain:
        return genChain(n, hint);
    case NK::Assign:
        return genAssign(n);
    case NK::Ternary:
        return genTernary(n, hint);
    default:
        throw err(tokenOf(n), "internal: a statement where a value belongs");
    }
}

Val Compiler::genAssign(const Node& n) {
    Val lhs = gen(*n.kids[0], {});
    const Token& opTok = tokenOf(n);
    std::string op(opTok.text);
    if (!lhs.var)
        throw err(opTok, "the left side of " + op + " is not a variable");
    Ty et = lhs.indexSlot >= 0 ? Ty{lhs.t.b, -1} : lhs.t;
    Val rhs = gen(*n.kids[1], et);
    if (op[0] != '=')
        rhs = arith(op[0], lhs, rhs, opTok);
    store(lhs, rhs, opTok);
    return lhs;
}

Val Compiler::genTernary(const Node& n, Ty hint) {
    Val c = gen(*n.kids[0], hint);
    const Token& q = tokenOf(n);
    c = load(c);
    if (c.t.b != BT::Float || c.t.arr >= 0)
        throw err(q, "the condition of ?: must be a number or comparison, not " + typeName(c.t));
    emit(Op::If, 1, c.slot);
    Val a = load(gen(*n.kids[1], hint));
    if (a.t.arr >= 0 || a.t.b == BT::Void)
        throw err(q, "?: cannot choose between " + typeName(a.t) + " values");
    Val r = temp(a.t, true);
    emit(r.t.b == BT::String ? Op::SMov : Op::Mov, 1, r.slot, a.slot, slotsOf(r.t));
    emit(Op::Else, 1);
    Val b = load(gen(*n.kids[2], r.t));
    Val bc = convert(b, r.t, q, "as the second branch of ?:");
    emit(r.t.b == BT::String ? Op::SMov : Op::Mov, 1, r.slot, bc.slot, slotsOf(r.t));
    emit(Op::End, 1);
    r.varying = c.varying || a.varying || b.varying;
    return r;
}

// A run of operators of one level, left to right. The type a polymorphic call such as noise()
// takes inside arithmetic: the left operand of + - * or / has no type from the context
// (one * noise(P) is the float noise, as when it stands alone in an expression), and each right
// operand takes the type of what stands to its left (Cs * noise(P) is the colour noise). A value
// that is the whole expression, a parenthesis or a cast takes the context's type. This is the
// rule Aqsis's compiler follows.
Val Compiler::genChain(const Node& n, Ty hint) {
    const auto level = static_cast<Level>(n.level);
    const bool arithmetic = level == Level::Sum || level == Level::Product;
    Val a = gen(*n.kids[0], arithmetic ? Ty{} : hint);
    for (size_t k = 1; k < n.kids.size(); ++k) {
        const Token op = m_t[n.ops[k - 1]];
        const Node& right = *n.kids[k];
        switch (level) {
        case Level::Sum:
        case Level::Product: {
            Val b = gen(right, a.t);
            m_i = n.ops[k - 1];
            a = arith(op.text[0], a, b, op);
            break;
        }
        case Level::Or:
        case Level::And: {
            Val b = load(gen(right, {}));
            a = load(a);
            if (a.t.b != BT::Float || b.t.b != BT::Float || a.t.arr >= 0 || b.t.arr >= 0)
                throw err(op, level == Level::Or ? "|| needs comparisons or numbers"
                                                 : "&& needs comparisons or numbers");
            Val r = temp({BT::Float}, a.varying || b.varying);
            emit(level == Level::Or ? Op::Or : Op::And, 1, r.slot, a.slot, b.slot);
            a = r;
            break;
        }
        case Level::Equality: {
            bool eq = op.text == "==";
            Val b = load(gen(right, {}));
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
            break;
        }
        case Level::Relation: {
            Val b = load(gen(right, {}));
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
            break;
        }
        case Level::Cross: {
            Val b = load(gen(right, hint));
            a = load(a);
            if (!isPointLike(a.t.b) || !isPointLike(b.t.b) || a.t.arr >= 0 || b.t.arr >= 0)
                throw err(op, "the cross product ^ needs points, vectors or normals");
            Val r = temp({BT::Vector}, a.varying || b.varying);
            emit(Op::Cross, 3, r.slot, a.slot, b.slot);
            a = r;
            break;
        }
        case Level::Dot: {
            Val b = load(gen(right, {}));
            a = load(a);
            if (!isTriple(a.t.b) || !isTriple(b.t.b) || a.t.arr >= 0 || b.t.arr >= 0)
                throw err(op, "the dot product . needs two points, vectors, normals or colours");
            Val r = temp({BT::Float}, a.varying || b.varying);
            emit(Op::Dot, 3, r.slot, a.slot, b.slot);
            a = r;
            break;
        }
        }
    }
    return a;
}

Val Compiler::genUnary(const Node& n, Ty hint) {
    const Token& op = tokenOf(n);
    Val v = load(gen(*n.kids[0], hint));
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

Val Compiler::genIndex(const Node& n) {
    Val v = gen(*n.kids[0], {});
    const Token& br = tokenOf(n);
    const Node& index = *n.kids[1];
    if (v.t.b == BT::String && v.t.arr < 0) {
        // A texture name's channel: "name"[1]
        Val c = load(gen(index, {BT::Float}));
        if (c.t.b != BT::Float || c.t.arr >= 0)
            throw err(br, "a channel number must be a float");
        v.channel = c.slot;
        return v;
    }
    if (v.t.arr < 0 || !v.var || v.indexSlot >= 0)
        throw err(br, "only an array can be indexed");
    if (index.kind == NK::Number) {
        const Token& kt = m_t[index.tok];
        double k = kt.value();
        if (k < 0 || k >= v.t.arr || k != std::floor(k))
            throw err(kt, "index " + std::string(kt.text) + " is outside the array " + v.var->name +
                              " of " + std::to_string(v.t.arr));
        Val e = v;
        e.t = {v.t.b, -1};
        e.slot = v.slot + static_cast<int>(k) * width(v.t.b);
        return e;
    }
    Val idx = load(gen(index, {BT::Float}));
    if (idx.t.b != BT::Float || idx.t.arr >= 0)
        throw err(br, "an array index must be a float");
    Val e = v;
    e.indexSlot = idx.slot;
    e.varying = v.varying || idx.varying;
    // The element type is used from here on; the array stays in var, which load() and store()
    // read through.
    e.t = {v.t.b, -1};
    e.slot = -1;
    return e;
}

Val Compiler::genCast(const Node& n) {
    const Token& word = tokenOf(n);
    BT to = typeWord(word.text);
    std::optional<Token> space_;
    if (n.aux != kNone)
        space_ = m_t[n.aux];
    Val v = load(gen(*n.kids[0], {to}));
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

Val Compiler::genTuple(const Node& n, Ty hint) {
    const Token& t = tokenOf(n);
    // The items of a tuple are numbers, whatever the context asks of the whole.
    std::vector<Val> items;
    for (const auto& k : n.kids)
        items.push_back(load(gen(*k, {BT::Float})));
    if (items.size() != 3 && items.size() != 16)
        throw err(t, "a tuple of " + std::to_string(items.size()) + " values (3 or 16 expected)");
    BT bt = items.size() == 16 ? BT::Matrix : isTriple(hint.b) && hint.arr < 0 ? hint.b : BT::Point;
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

Val Compiler::genName(const Node& n) {
    const Token& t = tokenOf(n);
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

Val Compiler::genCall(const Node& n, Ty hint) {
    const Token name = tokenOf(n);
    std::vector<Val> args;
    for (const auto& k : n.kids)
        args.push_back(gen(*k, {}));
    m_i = n.tok;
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
                } else if (same(a, p) || (p.arr == kAnySize && a.b == p.b && a.arr > 0)) {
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
        Val r =
            emitBuiltin(need(isBake ? "bake3d:f:sspn*" : "texture3d:f:spn*"), name, fixed, extra);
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
    m_warnings.push_back({fileOf(name), name.line, m_pp.columnOf(name),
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
            if (p.t.arr == kAnySize)
                v.t = a.t;
        } else {
            Val c = p.t.arr >= 0
                        ? args[k]
                        : convert(args[k], p.t, at,
                                  "as argument " + std::to_string(k + 1) + " of " + f.name);
            if (p.t.arr == kAnySize && c.t.b == p.t.b && c.t.arr > 0)
                v.t = c.t; // float a[] takes the array's own size
            else if (!same(c.t, p.t))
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
    m_loops = 0;
    emit(Op::Func, 1);
    block(*f.body);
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

void Compiler::block(const Node& n) {
    m_scopes.emplace_back();
    int mark = m_fTop, smark = m_sTop;
    for (const auto& k : n.kids)
        statement(*k);
    m_scopes.pop_back();
    m_fTop = mark;
    m_sTop = smark;
}

void Compiler::statement(const Node& n) {
    int mark = m_fTop, smark = m_sTop;
    const Token& t = tokenOf(n);
    switch (n.kind) {
    case NK::Block:
        block(n);
        break;
    case NK::Empty:
        break;
    case NK::Expr:
        gen(*n.kids[0]);
        break;
    case NK::If: {
        Val c = load(gen(*n.kids[0], {BT::Float}));
        if (c.t.b != BT::Float || c.t.arr >= 0)
            throw err(t,
                      "the condition of if must be a comparison or number, not " + typeName(c.t));
        emit(Op::If, 1, c.slot);
        statement(*n.kids[1]);
        if (n.kids.size() > 2) {
            emit(Op::Else, 1);
            statement(*n.kids[2]);
        }
        emit(Op::End, 1);
        break;
    }
    case NK::While: {
        emit(Op::Loop, 1);
        Val c = load(gen(*n.kids[0], {BT::Float}));
        if (c.t.b != BT::Float || c.t.arr >= 0)
            throw err(t, "the condition of while must be a comparison or number");
        emit(Op::Test, 1, c.slot);
        ++m_loops;
        statement(*n.kids[1]);
        --m_loops;
        emit(Op::Cont, 1);
        emit(Op::End, 1);
        break;
    }
    case NK::For:
        forStatement(n);
        break;
    case NK::Jump:
        jumpStatement(n);
        break;
    case NK::Return:
        returnStatement(n);
        break;
    case NK::Light:
        lightStatement(n);
        break;
    case NK::Decl:
        declaration(n);
        mark = m_fTop;
        smark = m_sTop;
        break;
    case NK::Function:
        functionDefinition(n, m_scopes.back());
        break;
    default:
        gen(n);
        break;
    }
    m_fTop = mark;
    m_sTop = smark;
}

void Compiler::declaration(const Node& n) {
    const bool isExtern = (n.aux & decl::Extern) != 0;
    const bool uniform = (n.aux & decl::Uniform) != 0;
    const BT bt = static_cast<BT>(n.level);
    for (const auto& dp : n.kids) {
        const Node& d = *dp;
        const Token& nameTok = tokenOf(d);
        std::string name(nameTok.text);
        Ty t{bt};
        if (d.aux != kNone)
            t.arr = static_cast<int>(d.aux);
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
            continue;
        }
        if (m_scopes.back().vars.count(name))
            throw err(nameTok, "'" + name + "' is declared twice in the same scope");
        Var v;
        v.t = t;
        v.varying = !uniform;
        v.slot = bt == BT::String ? allocS(slotsOf(t)) : allocF(slotsOf(t));
        Var& var = declare(name, v, nameTok);
        if (d.ops.empty()) {
            clear(var);
            continue;
        }
        const Token eq = m_t[d.ops[0]];
        Val dst;
        dst.t = t;
        dst.slot = var.slot;
        dst.var = &var;
        if (t.arr >= 0) {
            if (d.kids.size() > static_cast<size_t>(t.arr))
                throw err(m_t[d.kids[static_cast<size_t>(t.arr)]->tok],
                          "more values than array " + name + " holds");
            for (size_t k = 0; k < d.kids.size(); ++k) {
                int mark = m_fTop, smark = m_sTop;
                Val e = dst;
                e.t = {bt};
                e.slot = var.slot + static_cast<int>(k) * width(bt);
                store(e, gen(*d.kids[k], {bt}), eq);
                m_fTop = mark;
                m_sTop = smark;
            }
        } else {
            int mark = m_fTop, smark = m_sTop;
            store(dst, gen(*d.kids[0], t), eq);
            m_fTop = mark;
            m_sTop = smark;
        }
    }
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
        if (v.t.arr == kAnySize)
            v.t.arr = 1;
        v.slot = p.t.b == BT::String ? allocS(slotsOf(v.t)) : allocF(slotsOf(v.t));
        v.name = p.name;
        Val a;
        a.t = v.t;
        a.slot = v.slot;
        a.varying = !p.uniform;
        a.var = &v;
        args.push_back(a);
    }
    Token at = m_t[f.body->tok];
    inlineCall(f, at, args);
    for (const auto& p : f.formals)
        m_scopes.back().vars.erase("\x01" + p.name);
    m_p.code.resize(code);
    m_p.operands.resize(operands);
    m_fTop = fTop;
    m_sTop = sTop;
}

void Compiler::functionDefinition(const Node& n, Scope& into) {
    const Token& start = tokenOf(n);
    Func f;
    f.name = n.function->name;
    f.ret = n.function->ret;
    f.formals = n.function->formals;
    f.body = n.kids[0].get();
    auto& overloads = into.funcs[f.name];
    for (const auto& g : overloads) {
        bool sameFormals = g.formals.size() == f.formals.size();
        for (size_t k = 0; sameFormals && k < f.formals.size(); ++k)
            sameFormals = same(g.formals[k].t, f.formals[k].t);
        if (sameFormals)
            throw err(start, "function " + f.name + " is defined twice with the same parameters");
    }
    overloads.push_back(f);
    checkFunction(overloads.back());
}

void Compiler::forStatement(const Node& n) {
    const Token& t = tokenOf(n);
    if (const Node* start = n.kid(0)) {
        int mark = m_fTop, smark = m_sTop;
        gen(*start);
        m_fTop = mark;
        m_sTop = smark;
    }
    emit(Op::Loop, 1);
    Val c = constant(1);
    if (const Node* cond = n.kid(1))
        c = load(gen(*cond, {BT::Float}));
    if (c.t.b != BT::Float || c.t.arr >= 0)
        throw err(t, "the condition of for must be a comparison or number");
    emit(Op::Test, 1, c.slot);
    ++m_loops;
    statement(*n.kids[3]);
    --m_loops;
    emit(Op::Cont, 1);
    if (const Node* step = n.kid(2)) {
        int mark = m_fTop, smark = m_sTop;
        gen(*step);
        m_fTop = mark;
        m_sTop = smark;
    }
    emit(Op::End, 1);
}

void Compiler::jumpStatement(const Node& n) {
    const Token& t = tokenOf(n);
    bool isBreak = t.text == "break";
    int levels = static_cast<int>(n.aux);
    if (m_loops == 0)
        throw err(t, std::string(t.text) + " outside a loop");
    if (levels > m_loops)
        throw err(t, std::string(t.text) + " " + std::to_string(levels) +
                         " leaves more loops than " + "there are (" + std::to_string(m_loops) +
                         ")");
    emit(isBreak ? Op::Break : Op::Continue, 1, levels);
}

void Compiler::returnStatement(const Node& n) {
    const Token& t = tokenOf(n);
    if (m_inlines.empty() || m_inlines.back().func == nullptr) {
        if (!n.kids.empty())
            throw err(t, "a shader returns no value");
        emit(Op::Return, 1);
        return;
    }
    // A copy: a call in the returned expression inlines another function, which grows the list.
    const Inline in = m_inlines.back();
    if (in.func->ret.b == BT::Void) {
        if (!n.kids.empty())
            throw err(t, "function " + in.func->name + " returns no value (it is void)");
    } else {
        if (n.kids.empty())
            throw err(t, "function " + in.func->name + " must return " + typeName(in.func->ret));
        Val v = convert(gen(*n.kids[0], in.func->ret), in.func->ret, t,
                        "as the value of function " + in.func->name);
        emit(v.t.b == BT::String ? Op::SMov : Op::Mov, 1, in.result.slot, v.slot, slotsOf(v.t));
    }
    emit(Op::Return, 1);
}

void Compiler::lightStatement(const Node& n) {
    const Token& t = tokenOf(n);
    std::string_view w = t.text;
    if (!m_shaderType.empty()) {
        if ((w == "illuminate" || w == "solar") && m_shaderType != "light")
            throw err(t, std::string(w) + " belongs in a light shader, not a " + m_shaderType +
                             " shader");
        if (w == "illuminance" && m_shaderType != "surface" && m_shaderType != "volume" &&
            m_shaderType != "light")
            throw err(t, "illuminance belongs in a surface or volume shader");
    }
    std::vector<Val> args;
    for (uint32_t k = 0; k < n.aux; ++k)
        args.push_back(load(gen(*n.kids[k])));
    m_i = n.tok;
    const Node& body = *n.kids[n.aux];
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
        statement(body);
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
    statement(body);
    emit(Op::End, 1);
}

// Brackets are checked over the whole text first, so an unbalanced file is reported by its
// innermost opener that is never closed rather than by what the parser trips over inside.
void checkBalance(const std::vector<Token>& tokens, const Preprocessor& pp) {
    std::vector<const Token*> stack;
    auto fail = [&](const Token& t, const std::string& m) {
        return SourceError(t.file < pp.files().size() ? pp.files()[t.file] : std::string(), t.line,
                           m, pp.columnOf(t));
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
    checkBalance(m_t, m_pp);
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
    Parser parser(m_t, m_pp);
    bool found = false;
    while (parser.current().kind != Tok::End) {
        const Token& here = parser.current();
        m_i = parser.position();
        if (here.kind == Tok::Ident && isShaderTypeWord(here.text) && at(1).kind == Tok::Ident &&
            at(2).kind == Tok::Punct && at(2).text == "(") {
            if (found)
                throw err(here, "a second shader '" + std::string(at(1).text) +
                                    "' in the same file (one shader per file)");
            found = true;
            size_t bodyAt = parser.position();
            m_info = readShaderHeader(m_t, m_files, bodyAt);
            parser.seek(bodyAt);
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
            // The body statement by statement: each tree is compiled and dropped, unless it
            // defines a function that later statements may call.
            parser.expectPunct("{", "to open a block");
            m_scopes.emplace_back();
            while (!parser.atPunct("}")) {
                if (parser.current().kind == Tok::End)
                    throw parser.err(parser.current(), "the block is never closed (missing '}')");
                int functions = parser.functionsRead();
                std::unique_ptr<Node> s = parser.statement();
                statement(*s);
                if (parser.functionsRead() != functions)
                    m_trees.push_back(std::move(s));
            }
            parser.skip();
            m_scopes.pop_back();
            emit(Op::End, 1);
            m_inlines.pop_back();
            m_scopes.pop_back();
            continue;
        }
        if (found)
            throw err(here, "nothing may follow the shader, found " + describe(here));
        m_trees.push_back(parser.functionDefinition());
        functionDefinition(*m_trees.back(), m_scopes[0]);
    }
    m_i = parser.position();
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
    Compiler compiler(tokens, pp);
    CompileResult r = compiler.run();
    for (auto& [line, text] : pp.takeWarnings())
        r.warnings.push_back({path, line, 0, text});
    return r;
}

CompileResult compileShaderSource(std::string_view source) {
    return compileShader("source", std::string(source), {});
}

} // namespace lumenfold::sl
