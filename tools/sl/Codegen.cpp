// The walk over the syntax trees that emits the code: expressions (with the context's type
// passed down where the language lets it choose a form) and statements.
#include "CompilerState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <set>

namespace lumenfold::sl::compile {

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

// Statements.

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

} // namespace lumenfold::sl::compile
