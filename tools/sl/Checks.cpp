// The type checker (TypeCheck.h): conversions and promotion, arithmetic between types, uniform
// and varying, names in scope, expressions (the context's type passed down as the hint) and
// statements; the calls are in ChecksCalls.cpp. Every fault it finds is thrown as a SourceError
// at the token at fault.
#include "TypeCheck.h"

#include <algorithm>
#include <cmath>

namespace lumenfold::sl::compile {

// Searches from the innermost scope outwards. A barrier scope is itself searched, but then
// everything between it and scope 0 is skipped. With scopes 0, 1, 2 (a barrier) and 3, a name used
// in 3 is sought in 3, 2 and 0, and one declared only in 1 gives null. Passing throughBarriers
// finds that one too, which is how extern and the error texts of genName() use it.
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

// The key is the built-in's name, a colon and its signature, as in "Ns:n:". The callers here build
// their keys themselves, so a failed look-up is reported as internal and not as a fault of the
// shader.
const Builtin& TypeChecker::need(const std::string& key) const {
    const Builtin* b = findBuiltin(key);
    if (!b)
        throw err(cur(), "internal: no built-in " + key);
    return *b;
}

// Values.

TypeChecker::TVal TypeChecker::load(const TVal& v) const {
    // An array element picked by a computed index becomes a plain value of the element type. The
    // result has no variable behind it, so whoever needs to assign must keep the value from before
    // load(). Other values come back unchanged, variable included.
    if (!v.indexed)
        return v;
    TVal r;
    r.t = {v.t.b, -1};
    r.varying = v.varying;
    return r;
}

// Gives the type a value has once used as `to`, or throws. A float widens to a triple or a matrix,
// and points, vectors and normals pass for one another; a float will do for a colour, but not a
// colour for a float, nor a colour for a point. The result is as varying as the input.
TypeChecker::TVal TypeChecker::convert(const TVal& in, Ty to, const Token& at,
                                       const std::string& what) const {
    TVal v = load(in);
    // This test has to come first: strings and whole arrays are accepted only when the types are
    // already equal, and the tests below refuse them in every other case.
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

// Checks an assignment without producing a value; the result of convert() is dropped because only
// its throw matters. The destination must still carry its variable, so callers pass it without
// load().
void TypeChecker::store(const TVal& dst, const TVal& src, const Token& at) const {
    if (!dst.var || !dst.var->writable)
        throw err(at, dst.var ? "cannot assign to " + dst.var->name
                              : std::string("the left side of an assignment is not a variable"));
    // The variable's own class decides here, not dst.varying, which a varying index can set even
    // for an element of a uniform array.
    if (!dst.var->varying && src.varying)
        throw err(at, "cannot assign a varying value to the uniform variable " + dst.var->name);
    Ty et = dst.indexed ? Ty{dst.t.b, -1} : dst.t;
    convert(src, et, at, "in the assignment to " + dst.var->name);
}

// Finds the result type of one + - * or / step; an array, string or void operand is refused. The
// result is varying if either operand is, and it has no variable, so it cannot be assigned to.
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
    // Matrices are settled before triples: a matrix with a colour or a point-like value is refused
    // whatever the operator.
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
        // A float operand takes on the other side's type, so from here x and y are both triples.
        // For Cs * 2 both are Color and the result is a colour.
        BT x = a.t.b == BT::Float ? b.t.b : a.t.b;
        BT y = b.t.b == BT::Float ? a.t.b : b.t.b;
        if ((x == BT::Color) != (y == BT::Color))
            throw misfit();
        // Point minus point is a vector, while point plus vector stays a point and normal plus
        // vector becomes a vector. As a float counts as the other type, P - 1 is also treated as
        // point minus point and gives a vector.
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
    // Barriers do not matter for functions, unlike variables. The innermost scope that knows the
    // name supplies the whole overload list, so overloads of the same name further out are hidden
    // and not merged.
    for (size_t k = m_scopes.size(); k-- > 0;) {
        auto it = m_scopes[k].funcs.find(name);
        if (it != m_scopes[k].funcs.end())
            return &it->second;
    }
    return nullptr;
}

// Only the innermost scope is checked for a duplicate, so an inner scope may hide an outer name.
// The returned reference is to the stored variable and is good only while that scope exists.
Var& TypeChecker::declare(const std::string& name, const Var& v, const Token& at) {
    auto& vars = m_scopes.back().vars;
    if (vars.count(name))
        throw err(at, "'" + name + "' is declared twice in the same scope");
    Var& out = vars[name];
    // The copy overwrites the name as well, so the name is set after it.
    out = v;
    out.name = name;
    return out;
}

// Expressions.

TypeChecker::TVal TypeChecker::gen(const Node& n, Ty hint) {
    // Every checked expression leaves its type and class in its node's note. Only these two fields
    // are written here, after genKind(), so the steps or the built-in that genKind() put in the
    // same note survive.
    TVal r = genKind(n, hint);
    Note& here = note(n);
    here.t = r.t;
    here.varying = r.varying;
    return r;
}

TypeChecker::TVal TypeChecker::genKind(const Node& n, Ty hint) {
    switch (n.kind) {
    case NK::Number: {
        tokenOf(n);
        TVal v;
        v.t = {BT::Float};
        return v;
    }
    case NK::String: {
        // The text travels with the value, so code that receives it can tell a literal string from
        // a computed one and read it at once.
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

// The left side is checked first, since its type is the hint for the right one. It is returned
// unloaded and so still names its variable.
TypeChecker::TVal TypeChecker::genAssign(const Node& n) {
    TVal lhs = gen(*n.kids[0], {});
    const Token& opTok = tokenOf(n);
    std::string op(opTok.text);
    if (!lhs.var)
        throw err(opTok, "the left side of " + op + " is not a variable");
    Ty et = lhs.indexed ? Ty{lhs.t.b, -1} : lhs.t;
    TVal rhs = gen(*n.kids[1], et);
    // A compound operator is known by its first character: for += that is '+', which goes to
    // arith(). The note keeps the type of that arithmetic, which can differ from the variable's:
    // for points, P -= Q computes a vector that store() then accepts as a point.
    if (op[0] != '=') {
        rhs = arith(op[0], lhs, rhs, opTok);
        note(n).steps = {rhs.t};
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
    // The first branch fixes the type of the whole, and the second must convert to it. So c ? Cs :
    // 1 is a colour, while c ? 1 : Cs is refused because a colour does not convert to a float.
    TVal a = load(gen(*n.kids[1], hint));
    if (a.t.arr >= 0 || a.t.b == BT::Void)
        throw err(q, "?: cannot choose between " + typeName(a.t) + " values");
    TVal r;
    r.t = a.t;
    TVal b = load(gen(*n.kids[2], r.t));
    convert(b, r.t, q, "as the second branch of ?:");
    // The condition counts too: a varying condition between two uniform values can choose
    // differently from point to point.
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
    // Operand k stands to the right of operator k - 1, and a holds the result so far. Sums and
    // products also record the type after each operator in the node's note, so three operands
    // leave two steps.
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
            // The result is already in a, so this case must skip the a = r at the end of the loop.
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
        // A comparison gives a float whatever it compares. Strings go only with strings, and a
        // number is widened to the other side's type, so Cs == 0 compares two colours.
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
                // After the widening only real mismatches remain, such as a colour with a point.
                // Points, vectors and normals may be compared with one another without conversion.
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
        // Both operands receive the context's hint, the left one through the first call above.
        // Colours are refused here although the dot product accepts them, and the result is a
        // vector even for two points.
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
        // The result becomes the left operand of the next operator, which makes the run group from
        // the left.
        a = r;
    }
    if (!steps.empty())
        note(n).steps = std::move(steps);
    return a;
}

// Negation keeps the operand's type, so -P is still a point, while ! accepts only a single float
// and gives a float. A unary plus hands its operand through.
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
    // Only the channel's type is checked; the value returned is the string itself, with its
    // literal text.
    if (v.t.b == BT::String && v.t.arr < 0) {
        // A texture name's channel: "name"[1]
        TVal c = load(gen(index, {BT::Float}));
        if (c.t.b != BT::Float || c.t.arr >= 0)
            throw err(br, "a channel number must be a float");
        return v;
    }
    // An element cannot be indexed again: its type no longer has an array size.
    if (v.t.arr < 0 || !v.var || v.indexed)
        throw err(br, "only an array can be indexed");
    // A literal index is checked against the size here. For an array of 4, the values 0 to 3 pass,
    // while 4 and 1.5 are refused. The element keeps its variable, so it can be assigned to, and
    // indexed stays false because its place is already known.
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
    // The value of a computed index is not known here, so no range is checked. The indexed flag
    // makes load() and store() treat the value as one element, and a varying index makes even an
    // element of a uniform array varying.
    TVal e = v;
    e.indexed = true;
    e.varying = v.varying || idx.varying;
    e.t = {v.t.b, -1};
    return e;
}

TypeChecker::TVal TypeChecker::genCast(const Node& n) {
    const Token& word = tokenOf(n);
    BT to = typeWord(word.text);
    // The target type is the hint, so a polymorphic call directly under the cast is resolved to
    // that type.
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
    // Only a cast lets a colour become a point or the reverse; convert() would refuse it. Clearing
    // the variable keeps the result from being taken for something that can be assigned to.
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
    // The key is put together from the target type: a point gives "transform:p:ssp". The triple
    // forms take two space names before the value, the matrix form only one. The built-in is
    // recorded in the node's note.
    const Builtin& b = need(to == BT::Color    ? std::string("ctransform:c:ssc")
                            : to == BT::Matrix ? std::string("spacematrix:m:sm")
                                               : fn + ":" + l + ":ss" + l);
    use(b);
    note(n).builtin = &b;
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
    // Sixteen items make a matrix. Three take the triple type the context asks for, so (1, 0, 0)
    // assigned to a colour is a colour; with no such hint, as at the left of a sum, they make a
    // point.
    BT bt = items.size() == 16 ? BT::Matrix : isTriple(hint.b) && hint.arr < 0 ? hint.b : BT::Point;
    TVal r;
    r.t = {bt};
    for (const auto& it : items) {
        if (it.t.b != BT::Float || it.t.arr >= 0)
            throw err(t, "a tuple holds floats only");
        r.varying = r.varying || it.varying;
    }
    return r;
}

TypeChecker::TVal TypeChecker::genName(const Node& n) {
    const Token& t = tokenOf(n);
    TVal v;
    // PI is recognised before the scopes are searched, so a variable of that name cannot be read
    // through it.
    if (t.text == "PI") {
        v.t = {BT::Float};
        return v;
    }
    const Var* var = lookupVar(m_scopes, t.text, false);
    // Only a light shader with no visible variable called Ns gets the built-in. It stands for a
    // call without arguments and carries no variable, so it cannot be assigned to.
    if (!var && t.text == "Ns" && m_shaderType == "light") {
        const Builtin& ns = need("Ns:n:");
        use(ns);
        note(n).builtin = &ns;
        v.t = {BT::Normal};
        v.varying = true;
        return v;
    }
    // The second search ignores barriers and serves only to choose the message: the name exists
    // but needs extern, or it does not exist at all.
    if (!var) {
        if (lookupVar(m_scopes, t.text, true))
            throw err(t, "'" + std::string(t.text) +
                             "' belongs to an enclosing scope; declare it extern here");
        throw err(t, "undeclared variable '" + std::string(t.text) + "'");
    }
    // The value keeps a pointer to the variable, which store() and genIndex() rely on. The literal
    // flag and text are copied too, so a variable that holds a known string passes it on.
    v.t = var->t;
    v.varying = var->varying;
    v.var = var;
    v.literal = var->literal;
    v.text = var->text;
    return v;
}

// Statements.

void TypeChecker::block(const Node& n) {
    // Leaving the block destroys its variables, so no value that points to one may be kept beyond
    // the pop.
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
        // m_loops is the number of loops around the current statement and is what jumpStatement()
        // checks against. It covers only the body, so each increment needs its decrement.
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

// One declaration can hold several names. The node's level is the base type and its aux the extern
// and uniform flags; each child has the name as its token, the array size in aux, the = in ops and
// the initial values as its own children.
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
        // An extern puts a copy of the outer variable's record into the current scope, where
        // lookupVar() finds it before reaching a barrier. A point-like type may be redeclared as
        // another point-like one; the copy keeps the outer type.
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
        // The name is declared before its initial value is checked, so a use of the name in that
        // value means the new variable and not an outer one that it hides.
        Var& var = declare(name, v, nameTok);
        if (d.ops.empty())
            continue;
        const Token eq = m_t[d.ops[0]];
        TVal dst;
        dst.t = t;
        dst.var = &var;
        // Fewer values than elements are accepted. With too many, the error points at the first
        // surplus one: for size 3 and four values that is child 3.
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
    // The built-ins met while the body is checked are gathered in a list of this function's own.
    // Afterwards the previous list is restored and these entries are appended to it, so an
    // enclosing function's list also covers the functions defined inside it.
    std::vector<const Builtin*> forms;
    std::vector<const Builtin*>* outer = m_forms;
    m_forms = &forms;
    std::vector<TVal> args;
    for (const auto& p : f.formals) {
        // The prefix keeps these entries apart from the shader's own variables in the same scope,
        // while v.name keeps the plain name for error texts.
        Var& v = m_scopes.back().vars["\x01" + p.name]; // a private stand-in variable
        v.t = p.t;
        if (v.t.arr == kAnySize)
            v.t.arr = 1;
        v.name = p.name;
        TVal a;
        a.t = v.t;
        // A formal not marked uniform is taken as varying, the stricter case in store().
        a.varying = !p.uniform;
        a.var = &v;
        args.push_back(a);
    }
    inlineCall(f, m_t[f.body->tok], args, m_notes.newInstance());
    // The arguments point at these entries, so they can be removed only after inlineCall() has
    // finished.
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
        // Only the formals are compared, so two functions that differ in nothing but their return
        // type count as duplicates.
        bool sameFormals = g->formals.size() == f.formals.size();
        for (size_t k = 0; sameFormals && k < f.formals.size(); ++k)
            sameFormals = same(g->formals[k].t, f.formals[k].t);
        if (sameFormals)
            throw err(start, "function " + f.name + " is defined twice with the same parameters");
    }
    // The overload lists keep pointers into m_funcs, so it must not move its elements as it grows.
    // The function is listed before its body is checked, which makes its name visible inside that
    // body. The body itself stays owned by the syntax tree.
    m_funcs.push_back(std::move(f));
    overloads.push_back(&m_funcs.back());
    checkFunction(m_funcs.back(), n);
}

void TypeChecker::forStatement(const Node& n) {
    const Token& t = tokenOf(n);
    if (const Node* start = n.kid(0))
        gen(*start);
    // A missing condition leaves this plain float in place, which passes the test below.
    TVal c;
    c.t = {BT::Float};
    if (const Node* cond = n.kid(1))
        c = load(gen(*cond, {BT::Float}));
    if (c.t.b != BT::Float || c.t.arr >= 0)
        throw err(t, "the condition of for must be a comparison or number");
    // Child 3 is the body and child 2 the step. The step is checked after the body, in the order
    // they run, and outside the loop count.
    ++m_loops;
    statement(*n.kids[3]);
    --m_loops;
    if (const Node* step = n.kid(2))
        gen(*step);
}

void TypeChecker::jumpStatement(const Node& n) {
    const Token& t = tokenOf(n);
    int levels = static_cast<int>(n.aux);
    // With two loops around it, a jump of 1 or 2 levels is accepted and one of 3 is refused. An
    // illuminance body counts as a loop; those of illuminate and solar do not.
    if (m_loops == 0)
        throw err(t, std::string(t.text) + " outside a loop");
    if (levels > m_loops)
        throw err(t, std::string(t.text) + " " + std::to_string(levels) +
                         " leaves more loops than " + "there are (" + std::to_string(m_loops) +
                         ")");
}

void TypeChecker::returnStatement(const Node& n) {
    const Token& t = tokenOf(n);
    // An empty m_inlines, or a last entry without a function, means the statement is in the
    // shader's own body. Otherwise the last entry is the function whose body is being checked.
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
        // The return type is both hint and target, so a colour function may return 1, which widens
        // to a colour.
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
    // The first aux children are the arguments and the next one is the body.
    for (uint32_t k = 0; k < n.aux; ++k)
        args.push_back(load(gen(*n.kids[k])));
    m_i = n.tok;
    const Node& body = *n.kids[n.aux];
    auto as = [&](size_t k, BT b) {
        convert(args[k], {b}, t, "as argument " + std::to_string(k + 1) + " of " + std::string(w));
    };
    if (w == "illuminance") {
        size_t k = 0;
        // A leading string is optional and shifts the rest by one: with four arguments of which
        // the first is a string, k is 1 and rest is 3, giving position, axis and angle.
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
    // k counts the position argument, 1 for illuminate and 0 for solar. An axis and an angle are
    // therefore present when there are k + 2 arguments, 3 or 2, and one test serves both
    // statements.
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
