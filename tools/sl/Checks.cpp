// The type checker (TypeCheck.h): conversions and promotion, arithmetic between types, uniform
// and varying, names in scope, the choice of a built-in's form or a function's overload for the
// arguments (polymorphic calls take the context's type, passed down as the hint), the special
// forms of the texture, query and ray built-ins, and the inlining of a function with its formals
// bound. Every fault it finds is thrown as a SourceError at the token at fault.
#include "TypeCheck.h"

#include <algorithm>
#include <cmath>

namespace lumenfold::sl::compile {

const Var* lookupVar(const std::deque<Scope>& scopes, std::string_view name, bool throughBarriers) {
    for (size_t k = scopes.size(); k-- > 0;) {
        auto it = scopes[k].vars.find(name);
        if (it != scopes[k].vars.end())
            return &it->second;
        if (scopes[k].barrier && !throughBarriers) {
            auto g = scopes[0].vars.find(name);
            return g != scopes[0].vars.end() ? &g->second : nullptr;
        }
    }
    return nullptr;
}

bool isSpecialForm(std::string_view n) {
    static const std::string_view names[] = {
        "printf",      "format",    "concat",      "lightsource", "surface",   "displacement",
        "atmosphere",  "incident",  "opposite",    "attribute",   "option",    "rendererinfo",
        "textureinfo", "texture",   "environment", "shadow",      "occlusion", "indirectdiffuse",
        "bake3d",      "texture3d", "bake",        "spline"};
    return std::find(std::begin(names), std::end(names), n) != std::end(names);
}

const Builtin& TypeChecker::need(const std::string& key) const {
    const Builtin* b = findBuiltin(key);
    if (!b)
        throw err(cur(), "internal: no built-in " + key);
    return *b;
}

// Values.

TypeChecker::TVal TypeChecker::load(const TVal& v) const {
    if (!v.indexed)
        return v;
    TVal r;
    r.t = {v.t.b, -1};
    r.varying = v.varying;
    return r;
}

TypeChecker::TVal TypeChecker::convert(const TVal& in, Ty to, const Token& at,
                                       const std::string& what) const {
    TVal v = load(in);
    if (same(v.t, to))
        return v;
    auto misfit = [&] {
        return err(at, "cannot use " + typeName(v.t) + " as " + typeName(to) + " " + what);
    };
    if (v.t.arr >= 0 || to.arr >= 0 || to.b == BT::Void || v.t.b == BT::Void)
        throw misfit();
    if (v.t.b == BT::String || to.b == BT::String)
        throw misfit();
    if ((v.t.b == BT::Float && (isTriple(to.b) || to.b == BT::Matrix)) ||
        (isPointLike(v.t.b) && isPointLike(to.b))) {
        TVal r;
        r.t = to;
        r.varying = v.varying;
        return r;
    }
    throw misfit();
}

void TypeChecker::store(const TVal& dst, const TVal& src, const Token& at) const {
    if (!dst.var || !dst.var->writable)
        throw err(at, dst.var ? "cannot assign to " + dst.var->name
                              : std::string("the left side of an assignment is not a variable"));
    if (!dst.var->varying && src.varying)
        throw err(at, "cannot assign a varying value to the uniform variable " + dst.var->name);
    Ty et = dst.indexed ? Ty{dst.t.b, -1} : dst.t;
    convert(src, et, at, "in the assignment to " + dst.var->name);
}

TypeChecker::TVal TypeChecker::arith(char op, TVal a, TVal b, const Token& at) const {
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
    TVal r;
    r.varying = a.varying || b.varying;
    if (a.t.b == BT::Matrix || b.t.b == BT::Matrix) {
        if (a.t.b == BT::Matrix && b.t.b == BT::Matrix && (op == '*' || op == '/')) {
            r.t = {BT::Matrix};
            return r;
        }
        if (isTriple(a.t.b) || isTriple(b.t.b))
            throw misfit();
        // A number with a matrix works element by element.
        r.t = {BT::Matrix};
        return r;
    }
    BT rt = a.t.b;
    if (isTriple(a.t.b) || isTriple(b.t.b)) {
        BT x = a.t.b == BT::Float ? b.t.b : a.t.b;
        BT y = b.t.b == BT::Float ? a.t.b : b.t.b;
        if ((x == BT::Color) != (y == BT::Color))
            throw misfit();
        if (x == y)
            rt = op == '-' && x == BT::Point ? BT::Vector : x;
        else if (x == BT::Point || y == BT::Point)
            rt = op == '-' && x == BT::Point && y == BT::Point ? BT::Vector : BT::Point;
        else
            rt = BT::Vector;
    }
    r.t = {rt};
    return r;
}

// Names.

const std::vector<const Func*>* TypeChecker::lookupFunc(std::string_view name) const {
    for (size_t k = m_scopes.size(); k-- > 0;) {
        auto it = m_scopes[k].funcs.find(name);
        if (it != m_scopes[k].funcs.end())
            return &it->second;
    }
    return nullptr;
}

Var& TypeChecker::declare(const std::string& name, const Var& v, const Token& at) {
    auto& vars = m_scopes.back().vars;
    if (vars.count(name))
        throw err(at, "'" + name + "' is declared twice in the same scope");
    Var& out = vars[name];
    out = v;
    out.name = name;
    return out;
}

// Expressions.

TypeChecker::TVal TypeChecker::gen(const Node& n, Ty hint) {
    switch (n.kind) {
    case NK::Number: {
        tokenOf(n);
        TVal v;
        v.t = {BT::Float};
        return v;
    }
    case NK::String: {
        TVal v;
        v.t = {BT::String};
        v.literal = true;
        v.text = tokenOf(n).text;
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

TypeChecker::TVal TypeChecker::genAssign(const Node& n) {
    TVal lhs = gen(*n.kids[0], {});
    const Token& opTok = tokenOf(n);
    std::string op(opTok.text);
    if (!lhs.var)
        throw err(opTok, "the left side of " + op + " is not a variable");
    Ty et = lhs.indexed ? Ty{lhs.t.b, -1} : lhs.t;
    TVal rhs = gen(*n.kids[1], et);
    if (op[0] != '=') {
        rhs = arith(op[0], lhs, rhs, opTok);
        note(n).t = rhs.t;
    }
    store(lhs, rhs, opTok);
    return lhs;
}

TypeChecker::TVal TypeChecker::genTernary(const Node& n, Ty hint) {
    TVal c = gen(*n.kids[0], hint);
    const Token& q = tokenOf(n);
    c = load(c);
    if (c.t.b != BT::Float || c.t.arr >= 0)
        throw err(q, "the condition of ?: must be a number or comparison, not " + typeName(c.t));
    TVal a = load(gen(*n.kids[1], hint));
    if (a.t.arr >= 0 || a.t.b == BT::Void)
        throw err(q, "?: cannot choose between " + typeName(a.t) + " values");
    TVal r;
    r.t = a.t;
    TVal b = load(gen(*n.kids[2], r.t));
    convert(b, r.t, q, "as the second branch of ?:");
    r.varying = c.varying || a.varying || b.varying;
    return r;
}

// A run of operators of one level, left to right. The type a polymorphic call such as noise()
// takes inside arithmetic: the left operand of + - * or / has no type from the context
// (one * noise(P) is the float noise, as when it stands alone in an expression), and each right
// operand takes the type of what stands to its left (Cs * noise(P) is the colour noise). A value
// that is the whole expression, a parenthesis or a cast takes the context's type. This is the
// rule Aqsis's compiler follows.
TypeChecker::TVal TypeChecker::genChain(const Node& n, Ty hint) {
    const auto level = static_cast<Level>(n.level);
    const bool arithmetic = level == Level::Sum || level == Level::Product;
    TVal a = gen(*n.kids[0], arithmetic ? Ty{} : hint);
    std::vector<Ty> steps;
    for (size_t k = 1; k < n.kids.size(); ++k) {
        const Token op = m_t[n.ops[k - 1]];
        const Node& right = *n.kids[k];
        TVal r;
        switch (level) {
        case Level::Sum:
        case Level::Product: {
            TVal b = gen(right, a.t);
            m_i = n.ops[k - 1];
            a = arith(op.text[0], a, b, op);
            steps.push_back(a.t);
            continue;
        }
        case Level::Or:
        case Level::And: {
            TVal b = load(gen(right, {}));
            a = load(a);
            if (a.t.b != BT::Float || b.t.b != BT::Float || a.t.arr >= 0 || b.t.arr >= 0)
                throw err(op, level == Level::Or ? "|| needs comparisons or numbers"
                                                 : "&& needs comparisons or numbers");
            r.t = {BT::Float};
            r.varying = a.varying || b.varying;
            break;
        }
        case Level::Equality: {
            TVal b = load(gen(right, {}));
            a = load(a);
            if (a.t.arr >= 0 || b.t.arr >= 0)
                throw err(op, "arrays cannot be compared");
            r.t = {BT::Float};
            r.varying = a.varying || b.varying;
            if (a.t.b == BT::String || b.t.b == BT::String) {
                if (a.t.b != b.t.b)
                    throw err(op, "a string can only be compared with a string");
            } else {
                if (a.t.b == BT::Float && b.t.b != BT::Float)
                    a = convert(a, b.t, op, "in the comparison");
                else if (b.t.b == BT::Float && a.t.b != BT::Float)
                    b = convert(b, a.t, op, "in the comparison");
                if ((a.t.b == BT::Matrix) != (b.t.b == BT::Matrix) ||
                    (a.t.b == BT::Color) != (b.t.b == BT::Color))
                    throw err(op, "cannot compare " + typeName(a.t) + " with " + typeName(b.t));
            }
            break;
        }
        case Level::Relation: {
            TVal b = load(gen(right, {}));
            a = load(a);
            if (a.t.b != BT::Float || b.t.b != BT::Float || a.t.arr >= 0 || b.t.arr >= 0)
                throw err(op, "operator " + std::string(op.text) + " compares numbers, not " +
                                  typeName(a.t.b != BT::Float ? a.t : b.t));
            r.t = {BT::Float};
            r.varying = a.varying || b.varying;
            break;
        }
        case Level::Cross: {
            TVal b = load(gen(right, hint));
            a = load(a);
            if (!isPointLike(a.t.b) || !isPointLike(b.t.b) || a.t.arr >= 0 || b.t.arr >= 0)
                throw err(op, "the cross product ^ needs points, vectors or normals");
            r.t = {BT::Vector};
            r.varying = a.varying || b.varying;
            break;
        }
        case Level::Dot: {
            TVal b = load(gen(right, {}));
            a = load(a);
            if (!isTriple(a.t.b) || !isTriple(b.t.b) || a.t.arr >= 0 || b.t.arr >= 0)
                throw err(op, "the dot product . needs two points, vectors, normals or colours");
            r.t = {BT::Float};
            r.varying = a.varying || b.varying;
            break;
        }
        }
        a = r;
    }
    if (!steps.empty())
        note(n).steps = std::move(steps);
    return a;
}

TypeChecker::TVal TypeChecker::genUnary(const Node& n, Ty hint) {
    const Token& op = tokenOf(n);
    TVal v = load(gen(*n.kids[0], hint));
    if (op.text == "+")
        return v;
    TVal r;
    r.varying = v.varying;
    if (op.text == "!") {
        if (v.t.b != BT::Float || v.t.arr >= 0)
            throw err(op, "! needs a comparison or number");
        r.t = {BT::Float};
        return r;
    }
    if (v.t.b == BT::String || v.t.arr >= 0 || v.t.b == BT::Void)
        throw err(op, "cannot negate " + typeName(v.t));
    r.t = v.t;
    return r;
}

TypeChecker::TVal TypeChecker::genIndex(const Node& n) {
    TVal v = gen(*n.kids[0], {});
    const Token& br = tokenOf(n);
    const Node& index = *n.kids[1];
    if (v.t.b == BT::String && v.t.arr < 0) {
        // A texture name's channel: "name"[1]
        TVal c = load(gen(index, {BT::Float}));
        if (c.t.b != BT::Float || c.t.arr >= 0)
            throw err(br, "a channel number must be a float");
        return v;
    }
    if (v.t.arr < 0 || !v.var || v.indexed)
        throw err(br, "only an array can be indexed");
    if (index.kind == NK::Number) {
        const Token& kt = m_t[index.tok];
        double k = kt.value();
        if (k < 0 || k >= v.t.arr || k != std::floor(k))
            throw err(kt, "index " + std::string(kt.text) + " is outside the array " + v.var->name +
                              " of " + std::to_string(v.t.arr));
        TVal e = v;
        e.t = {v.t.b, -1};
        return e;
    }
    TVal idx = load(gen(index, {BT::Float}));
    if (idx.t.b != BT::Float || idx.t.arr >= 0)
        throw err(br, "an array index must be a float");
    TVal e = v;
    e.indexed = true;
    e.varying = v.varying || idx.varying;
    e.t = {v.t.b, -1};
    return e;
}

TypeChecker::TVal TypeChecker::genCast(const Node& n) {
    const Token& word = tokenOf(n);
    BT to = typeWord(word.text);
    TVal v = load(gen(*n.kids[0], {to}));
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
    TVal r;
    if (isTriple(to) && isTriple(v.t.b)) {
        // Between colours and points, vectors or normals the three numbers carry over.
        r = v;
        r.t = {to};
        r.var = nullptr;
    } else {
        r = convert(v, {to}, word, "in the cast");
    }
    if (n.aux == kNone)
        return r;
    // The value is given in the named space, brought into the current space by a built-in of
    // uniform names: the result is as varying as the value.
    char l = letterOf(to);
    std::string fn = to == BT::Point ? "transform" : to == BT::Vector ? "vtransform" : "ntransform";
    use(need(to == BT::Color    ? std::string("ctransform:c:ssc")
             : to == BT::Matrix ? std::string("spacematrix:m:sm")
                                : fn + ":" + l + ":ss" + l));
    TVal out;
    out.t = {to};
    out.varying = r.varying;
    return out;
}

TypeChecker::TVal TypeChecker::genTuple(const Node& n, Ty hint) {
    const Token& t = tokenOf(n);
    // The items of a tuple are numbers, whatever the context asks of the whole.
    std::vector<TVal> items;
    for (const auto& k : n.kids)
        items.push_back(load(gen(*k, {BT::Float})));
    if (items.size() != 3 && items.size() != 16)
        throw err(t, "a tuple of " + std::to_string(items.size()) + " values (3 or 16 expected)");
    BT bt = items.size() == 16 ? BT::Matrix : isTriple(hint.b) && hint.arr < 0 ? hint.b : BT::Point;
    TVal r;
    r.t = {bt};
    for (const auto& it : items) {
        if (it.t.b != BT::Float || it.t.arr >= 0)
            throw err(t, "a tuple holds floats only");
        r.varying = r.varying || it.varying;
    }
    note(n).t = r.t;
    return r;
}

TypeChecker::TVal TypeChecker::genName(const Node& n) {
    const Token& t = tokenOf(n);
    TVal v;
    if (t.text == "PI") {
        v.t = {BT::Float};
        return v;
    }
    const Var* var = lookupVar(m_scopes, t.text, false);
    if (!var && t.text == "Ns" && m_shaderType == "light") {
        const Builtin& ns = need("Ns:n:");
        use(ns);
        note(n).builtin = &ns;
        v.t = {BT::Normal};
        v.varying = true;
        return v;
    }
    if (!var) {
        if (lookupVar(m_scopes, t.text, true))
            throw err(t, "'" + std::string(t.text) +
                             "' belongs to an enclosing scope; declare it extern here");
        throw err(t, "undeclared variable '" + std::string(t.text) + "'");
    }
    v.t = var->t;
    v.varying = var->varying;
    v.var = var;
    v.literal = var->literal;
    v.text = var->text;
    return v;
}

TypeChecker::TVal TypeChecker::genCall(const Node& n, Ty hint) {
    const Token name = tokenOf(n);
    std::vector<TVal> args;
    for (const auto& k : n.kids)
        args.push_back(gen(*k, {}));
    m_i = n.tok;
    if (const auto* funcs = lookupFunc(name.text)) {
        const Func* best = nullptr;
        int bestScore = 1 << 30;
        for (const Func* f : *funcs) {
            if (f->formals.size() != args.size())
                continue;
            int score = 0;
            for (size_t k = 0; k < args.size() && score < (1 << 30); ++k) {
                Ty a = args[k].t, p = f->formals[k].t;
                if (a.b == BT::Void && a.arr < 0) {
                    score = 1 << 30;
                } else if (same(a, p) || (p.arr == kAnySize && a.b == p.b && a.arr > 0)) {
                } else if (a.arr < 0 && p.arr < 0 && !f->formals[k].output &&
                           ((a.b == BT::Float && (isTriple(p.b) || p.b == BT::Matrix)) ||
                            (isPointLike(a.b) && isPointLike(p.b)))) {
                    score += 1;
                } else {
                    score = 1 << 30;
                }
            }
            if (score < bestScore || (score == bestScore && best && f->ret.b == hint.b)) {
                best = f;
                bestScore = score;
            }
        }
        if (best && bestScore < (1 << 30)) {
            int instance = m_notes.newInstance();
            TVal r = inlineCall(*best, name, args, instance);
            Note& here = note(n);
            here.func = best;
            here.instance = instance;
            return r;
        }
        bool builtin = std::any_of(builtins().begin(), builtins().end(),
                                   [&](const Builtin& b) { return name.text == b.name; });
        if (!builtin) {
            std::string types;
            for (const auto& a : args)
                types += (types.empty() ? "" : ", ") + typeName(a.t);
            throw err(name, "no form of " + std::string(name.text) + " takes (" + types + ")");
        }
    }
    m_called = nullptr;
    TVal r = callBuiltin(name, args, hint);
    note(n).builtin = m_called;
    return r;
}

TypeChecker::TVal TypeChecker::callBuiltinForm(const Builtin& b, const std::vector<TVal>& args) {
    m_called = &b;
    use(b);
    TVal r;
    r.t = {fromLetter(b.signature[0])};
    r.varying = (b.flags & (builtin_flag::Lights | builtin_flag::Derivatives)) != 0;
    for (const auto& a : args)
        r.varying = r.varying || a.varying;
    return r;
}

// Built-ins whose arguments do not follow one fixed signature.
TypeChecker::TVal TypeChecker::callSpecial(const Token& name, std::vector<TVal>& args, Ty hint) {
    std::string_view n = name.text;
    auto fail = [&](const std::string& m) { return err(name, std::string(n) + ": " + m); };
    auto asType = [&](size_t k, BT b) {
        return convert(args[k], {b}, name,
                       "as argument " + std::to_string(k + 1) + " of " + std::string(n));
    };
    // Any number of values of any type, passed as (type letter, slot) pairs.
    auto pairs = [&](size_t from, bool outputs) {
        for (size_t k = from; k < args.size(); ++k) {
            TVal v = outputs ? args[k] : load(args[k]);
            if (outputs && (!v.var || !v.var->writable || v.indexed))
                throw fail("argument " + std::to_string(k + 1) + " must be a variable");
            // A query may fill a whole array: option("Format", fmt) with float fmt[3].
            if ((v.t.arr >= 0 && !outputs) || v.t.b == BT::Void)
                throw fail("argument " + std::to_string(k + 1) + " cannot be " + typeName(v.t));
        }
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
        TVal f = needString(0);
        std::string key = n == "printf"   ? "printf:0:s*"
                          : n == "format" ? "format:s:s*"
                                          : "concat:s:s*";
        pairs(1, false);
        return callBuiltinForm(need(key), {f});
    }
    if (n == "lightsource" || n == "surface" || n == "displacement" || n == "atmosphere" ||
        n == "incident" || n == "opposite" || n == "attribute" || n == "option" ||
        n == "rendererinfo" || n == "textureinfo") {
        size_t names = n == "textureinfo" ? 2 : 1;
        if (args.size() != names + 1)
            throw fail("takes " + std::to_string(names + 1) + " arguments");
        std::vector<TVal> fixed;
        for (size_t k = 0; k < names; ++k)
            fixed.push_back(needString(k));
        std::string key = std::string(n) + (names == 2 ? ":f:ss*" : ":f:s*");
        pairs(names, true);
        return callBuiltinForm(need(key), fixed);
    }
    if (n == "texture" || n == "environment" || n == "shadow") {
        if (args.empty())
            throw fail("needs a texture name");
        std::vector<TVal> all{needString(0), TVal{}};
        size_t k = 1;
        if (n == "texture") {
            // texture(name), texture(name, s, t) or texture(name, s1, t1, ..., s4, t4)
            size_t floats = 0;
            while (k + floats < args.size() && args[k + floats].t.b == BT::Float &&
                   args[k + floats].t.arr < 0)
                ++floats;
            if (floats == 0) {
                TVal st;
                st.varying = true; // s and t
                all.push_back(st);
            } else if (floats >= 8) {
                // The centre of the four corners.
                for (size_t j = 0; j < 8; ++j)
                    all.push_back(load(args[k + j]));
                k += 8;
            } else if (floats >= 2) {
                all.push_back(load(args[1]));
                all.push_back(load(args[2]));
                k += 2;
            } else {
                throw fail("needs both s and t");
            }
        } else {
            if (args.size() < 2)
                throw fail("needs a direction or point");
            all.push_back(asType(1, n == "shadow" ? BT::Point : BT::Vector));
            k = 2;
        }
        // The last number is the filter width of a texture or environment, the bias of a shadow.
        bool isShadow = n == "shadow";
        TVal blur, width;
        for (; k < args.size(); k += 2) {
            TVal key = needString(k);
            if (k + 1 >= args.size())
                throw fail("option without a value");
            // Options are named by constant strings; blur, width and bias are used, the others
            // (filter, fill, samples, ...) take any value and leave the look-up as it is.
            std::string_view opt = key.literal ? key.text : std::string_view();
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
        all.push_back(blur);
        all.push_back(width);
        return callBuiltinForm(need(key), all);
    }
    if (n == "occlusion" || n == "indirectdiffuse") {
        // ([map,] P, N, samples, "option", value, ...): traced over the hemisphere
        size_t k = !args.empty() && args[0].t.b == BT::String && n == "occlusion" ? 1 : 0;
        if (args.size() < k + 3 || (args.size() - k - 3) % 2 != 0)
            throw fail("takes P, N, the number of samples and option pairs");
        if (k)
            needString(0);
        asType(k, BT::Point);
        asType(k + 1, BT::Normal);
        asType(k + 2, BT::Float);
        for (size_t j = k + 3; j < args.size(); j += 2)
            needString(j);
        std::string key = n == "indirectdiffuse" ? "indirectdiffuse:c:pnf*"
                          : k                    ? "occlusion:f:spnf*"
                                                 : "occlusion:f:pnf*";
        pairs(k + 3, false);
        TVal r = callBuiltinForm(need(key), {});
        r.varying = true;
        return r;
    }
    if (n == "bake3d" || n == "texture3d") {
        // bake3d(file, channels, P, N, "name", value, ...), texture3d(file, P, N, "name", out, ...)
        bool isBake = n == "bake3d";
        size_t k = isBake ? 2 : 1;
        if (args.size() < k + 2 || (args.size() - k - 2) % 2 != 0)
            throw fail("takes a file name, P, N and pairs of channel names and values");
        needString(0);
        if (isBake)
            needString(1);
        asType(k, BT::Point);
        asType(k + 1, BT::Normal);
        for (size_t j = k + 2; j < args.size(); j += 2) {
            needString(j);
            TVal v = isBake ? load(args[j + 1]) : args[j + 1];
            if (!isBake && (!v.var || !v.var->writable || v.indexed))
                throw fail("argument " + std::to_string(j + 2) + " must be a variable");
            if (v.t.arr >= 0 || (v.t.b != BT::Float && !isTriple(v.t.b)))
                throw fail("argument " + std::to_string(j + 2) + " cannot be " + typeName(v.t));
        }
        TVal r = callBuiltinForm(need(isBake ? "bake3d:f:sspn*" : "texture3d:f:spn*"), {});
        r.varying = true;
        return r;
    }
    if (n == "bake") {
        // bake(file, s, t, value)
        if (args.size() != 4)
            throw fail("takes a file name, s, t and a value");
        TVal v = load(args[3]);
        if (v.t.arr >= 0 || (v.t.b != BT::Float && !isTriple(v.t.b)))
            throw fail("cannot bake " + typeName(v.t));
        return callBuiltinForm(need("bake:0:sff*"),
                               {needString(0), asType(1, BT::Float), asType(2, BT::Float)});
    }
    // spline([basis,] x, v1, v2, ..., vn) or spline([basis,] x, values[])
    size_t k = 0;
    TVal basis;
    basis.t = {BT::String};
    if (!args.empty() && args[0].t.b == BT::String)
        basis = load(args[k++]);
    if (args.size() < k + 2)
        throw fail("needs a parameter and values");
    TVal x = asType(k++, BT::Float);
    BT et = BT::Void;
    size_t values = 0;
    if (args.size() == k + 1 && args[k].t.arr >= 0) {
        const TVal& arr = args[k];
        et = arr.t.b;
        if (et == BT::String || et == BT::Matrix)
            throw fail("cannot interpolate " + typeName(arr.t));
        values = static_cast<size_t>(arr.t.arr);
    } else {
        et = hint.b == BT::Color || isPointLike(hint.b) ? hint.b : BT::Float;
        for (size_t j = k; j < args.size(); ++j)
            if (isTriple(args[j].t.b))
                et = args[j].t.b;
        for (size_t j = k; j < args.size(); ++j)
            convert(args[j], {et}, name, "as a value of spline");
        values = args.size() - k;
    }
    if (values < 4)
        throw fail("needs at least four values");
    std::string key = std::string("spline:") + letterOf(et) + ":sf*";
    return callBuiltinForm(need(key), {basis, x});
}

TypeChecker::TVal TypeChecker::callBuiltin(const Token& name, std::vector<TVal>& args, Ty hint) {
    if (isSpecialForm(name.text))
        return callSpecial(name, args, hint);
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
                if (!args[k].var || !args[k].var->writable || args[k].indexed ||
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
    std::vector<TVal> conv;
    size_t k = 0;
    for (size_t j = 2; j < sig.size(); ++j, ++k) {
        bool out = sig[j] == '&';
        if (out) {
            ++j;
            const TVal& v = args[k];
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
    return callBuiltinForm(*best, conv);
}

// A function neither built in nor defined: a shade-op the renderer may provide from a library
// (a DSO), called by name; the result takes the context's type (a float without one).
TypeChecker::TVal TypeChecker::shadeOp(const Token& name, std::vector<TVal>& args, Ty hint) {
    for (size_t k = 0; k < args.size(); ++k) {
        TVal v = load(args[k]);
        if (v.t.arr >= 0 || v.t.b == BT::Void)
            throw err(name, std::string(name.text) + ": argument " + std::to_string(k + 1) +
                                " cannot be " + typeName(v.t));
    }
    BT rt = hint.arr < 0 && hint.b != BT::Void ? hint.b : BT::Float;
    m_warnings.push_back({m_files.size() > name.file ? m_files[name.file] : std::string(),
                          name.line, m_pp.columnOf(name),
                          "unknown function '" + std::string(name.text) +
                              "': left to the renderer as a shade-op (rendering stops with a "
                              "message if it has none)"});
    TVal r = callBuiltinForm(need(std::string("shadeop:") + letterOf(rt) + ":s*"), {});
    r.varying = true;
    return r;
}

TypeChecker::TVal TypeChecker::inlineCall(const Func& f, const Token& at, std::vector<TVal>& args,
                                          int instance) {
    for (const auto& in : m_inlines)
        if (in.func == &f)
            throw err(at, "function " + f.name + " calls itself; recursion is not allowed");
    if (m_inlines.size() >= kMaxInlineDepth)
        throw err(at, "function calls nested too deeply");
    TVal result;
    result.t = f.ret;
    result.varying = true;
    Scope scope;
    scope.barrier = true;
    for (size_t k = 0; k < f.formals.size(); ++k) {
        const Formal& p = f.formals[k];
        Var v;
        v.t = p.t;
        v.name = p.name;
        if (p.output) {
            const TVal& a = args[k];
            if (!a.var || !a.var->writable || a.indexed)
                throw err(at, "argument " + std::to_string(k + 1) + " of " + f.name +
                                  " is an output and must be a variable");
            v.varying = a.var->varying;
            v.writable = true;
            if (p.t.arr == kAnySize)
                v.t = a.t;
        } else {
            TVal c = p.t.arr >= 0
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
            v.varying = !p.uniform;
            v.writable = false;
            v.literal = c.literal;
            v.text = c.text;
        }
        scope.vars[p.name] = v;
    }
    size_t resume = m_i;
    int loops = m_loops;
    int outer = m_instance;
    m_scopes.push_back(std::move(scope));
    m_inlines.push_back({&f});
    m_loops = 0;
    m_instance = instance;
    block(*f.body);
    m_instance = outer;
    m_inlines.pop_back();
    m_scopes.pop_back();
    m_loops = loops;
    m_i = resume;
    return result;
}

// Statements.

void TypeChecker::block(const Node& n) {
    m_scopes.emplace_back();
    for (const auto& k : n.kids)
        statement(*k);
    m_scopes.pop_back();
}

void TypeChecker::statement(const Node& n) {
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
        TVal c = load(gen(*n.kids[0], {BT::Float}));
        if (c.t.b != BT::Float || c.t.arr >= 0)
            throw err(t,
                      "the condition of if must be a comparison or number, not " + typeName(c.t));
        statement(*n.kids[1]);
        if (n.kids.size() > 2)
            statement(*n.kids[2]);
        break;
    }
    case NK::While: {
        TVal c = load(gen(*n.kids[0], {BT::Float}));
        if (c.t.b != BT::Float || c.t.arr >= 0)
            throw err(t, "the condition of while must be a comparison or number");
        ++m_loops;
        statement(*n.kids[1]);
        --m_loops;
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
        break;
    case NK::Function:
        defineFunction(n, m_scopes.back());
        break;
    default:
        gen(n);
        break;
    }
}

void TypeChecker::declaration(const Node& n) {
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
            const Var* outer = lookupVar(m_scopes, name, true);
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
        Var v;
        v.t = t;
        v.varying = !uniform;
        Var& var = declare(name, v, nameTok);
        if (d.ops.empty())
            continue;
        const Token eq = m_t[d.ops[0]];
        TVal dst;
        dst.t = t;
        dst.var = &var;
        if (t.arr >= 0) {
            if (d.kids.size() > static_cast<size_t>(t.arr))
                throw err(m_t[d.kids[static_cast<size_t>(t.arr)]->tok],
                          "more values than array " + name + " holds");
            for (const auto& value : d.kids) {
                TVal e = dst;
                e.t = {bt};
                store(e, gen(*value, {bt}), eq);
            }
        } else {
            store(dst, gen(*d.kids[0], t), eq);
        }
    }
}

// A function is checked once where it is defined, with stand-ins for its formals, so its faults
// are found even when nothing calls it; each call checks its body again with the call's values.
void TypeChecker::checkFunction(const Func& f, const Node& definition) {
    std::vector<const Builtin*> forms;
    std::vector<const Builtin*>* outer = m_forms;
    m_forms = &forms;
    std::vector<TVal> args;
    for (const auto& p : f.formals) {
        Var& v = m_scopes.back().vars["\x01" + p.name]; // a private stand-in variable
        v.t = p.t;
        if (v.t.arr == kAnySize)
            v.t.arr = 1;
        v.name = p.name;
        TVal a;
        a.t = v.t;
        a.varying = !p.uniform;
        a.var = &v;
        args.push_back(a);
    }
    inlineCall(f, m_t[f.body->tok], args, m_notes.newInstance());
    for (const auto& p : f.formals)
        m_scopes.back().vars.erase("\x01" + p.name);
    m_forms = outer;
    if (m_forms)
        m_forms->insert(m_forms->end(), forms.begin(), forms.end());
    note(definition).forms = std::move(forms);
}

void TypeChecker::functionDefinition(const Node& n) {
    defineFunction(n, m_scopes.back());
}

void TypeChecker::defineFunction(const Node& n, Scope& into) {
    const Token& start = tokenOf(n);
    Func f;
    f.name = n.function->name;
    f.ret = n.function->ret;
    f.formals = n.function->formals;
    f.body = n.kids[0].get();
    auto& overloads = into.funcs[f.name];
    for (const Func* g : overloads) {
        bool sameFormals = g->formals.size() == f.formals.size();
        for (size_t k = 0; sameFormals && k < f.formals.size(); ++k)
            sameFormals = same(g->formals[k].t, f.formals[k].t);
        if (sameFormals)
            throw err(start, "function " + f.name + " is defined twice with the same parameters");
    }
    m_funcs.push_back(std::move(f));
    overloads.push_back(&m_funcs.back());
    checkFunction(m_funcs.back(), n);
}

void TypeChecker::forStatement(const Node& n) {
    const Token& t = tokenOf(n);
    if (const Node* start = n.kid(0))
        gen(*start);
    TVal c;
    c.t = {BT::Float};
    if (const Node* cond = n.kid(1))
        c = load(gen(*cond, {BT::Float}));
    if (c.t.b != BT::Float || c.t.arr >= 0)
        throw err(t, "the condition of for must be a comparison or number");
    ++m_loops;
    statement(*n.kids[3]);
    --m_loops;
    if (const Node* step = n.kid(2))
        gen(*step);
}

void TypeChecker::jumpStatement(const Node& n) {
    const Token& t = tokenOf(n);
    int levels = static_cast<int>(n.aux);
    if (m_loops == 0)
        throw err(t, std::string(t.text) + " outside a loop");
    if (levels > m_loops)
        throw err(t, std::string(t.text) + " " + std::to_string(levels) +
                         " leaves more loops than " + "there are (" + std::to_string(m_loops) +
                         ")");
}

void TypeChecker::returnStatement(const Node& n) {
    const Token& t = tokenOf(n);
    if (m_inlines.empty() || m_inlines.back().func == nullptr) {
        if (!n.kids.empty())
            throw err(t, "a shader returns no value");
        return;
    }
    const Func* f = m_inlines.back().func;
    if (f->ret.b == BT::Void) {
        if (!n.kids.empty())
            throw err(t, "function " + f->name + " returns no value (it is void)");
    } else {
        if (n.kids.empty())
            throw err(t, "function " + f->name + " must return " + typeName(f->ret));
        convert(gen(*n.kids[0], f->ret), f->ret, t, "as the value of function " + f->name);
    }
}

void TypeChecker::lightStatement(const Node& n) {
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
    std::vector<TVal> args;
    for (uint32_t k = 0; k < n.aux; ++k)
        args.push_back(load(gen(*n.kids[k])));
    m_i = n.tok;
    const Node& body = *n.kids[n.aux];
    auto as = [&](size_t k, BT b) {
        convert(args[k], {b}, t, "as argument " + std::to_string(k + 1) + " of " + std::string(w));
    };
    if (w == "illuminance") {
        size_t k = 0;
        if (!args.empty() && args[0].t.b == BT::String)
            ++k;
        size_t rest = args.size() - k;
        if (rest != 1 && rest != 3)
            throw err(t, "illuminance takes a position, and optionally an axis and an angle");
        as(k, BT::Point);
        if (rest == 3) {
            as(k + 1, BT::Vector);
            as(k + 2, BT::Float);
        }
        ++m_loops;
        statement(body);
        --m_loops;
        return;
    }
    size_t k = 0;
    if (w == "illuminate") {
        if (args.size() != 1 && args.size() != 3)
            throw err(t, "illuminate takes a position, and optionally an axis and an angle");
        as(0, BT::Point);
        k = 1;
    } else if (args.size() != 0 && args.size() != 2) {
        throw err(t, "solar takes no arguments, or an axis and an angle");
    }
    if (args.size() == k + 2) {
        as(k, BT::Vector);
        as(k + 1, BT::Float);
    }
    statement(body);
}

} // namespace lumenfold::sl::compile
