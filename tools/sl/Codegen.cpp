// The walk over the syntax trees that emits the code of expressions and statements, once the
// type checker has passed them: the types it chose (a tuple's, an operation's result, a call's
// form) come from its notes.
#include "CompilerState.h"

#include <numbers>

namespace lumenfold::sl::compile {

// Other methods generate operands through here rather than genKind(), because the type set on the
// way may be looser than the noted one: genChain() leaves a cross product typed Vector, whatever
// triple the checker chose. Only the type is replaced, not the slots.
Val Compiler::gen(const Node& n) {
    Val v = genKind(n);
    v.t = note(n).t; // the type is the checker's
    return v;
}

Val Compiler::genKind(const Node& n) {
    switch (n.kind) {
    case NK::Number: {
        const Token& t = tokenOf(n);
        return constant(t.value());
    }
    case NK::String: {
        Val v;
        v.t = {BT::String};
        // Strings have slots of their own, apart from the numbers', so a slot means nothing
        // without the type beside it. That is why moves choose between SMov and Mov.
        v.slot = stringConstSlot(tokenOf(n).text);
        return v;
    }
    case NK::Name:
        return genName(n);
    case NK::Tuple:
        return genTuple(n);
    case NK::Cast:
        return genCast(n);
    case NK::Call:
        return genCall(n);
    case NK::Index:
        return genIndex(n);
    case NK::Unary:
        return genUnary(n);
    case NK::Chain:
        return genChain(n);
    case NK::Assign:
        return genAssign(n);
    case NK::Ternary:
        return genTernary(n);
    default:
        throw err(tokenOf(n), "internal: a statement where a value belongs");
    }
}

Val Compiler::genAssign(const Node& n) {
    // The left side is not loaded, so an element with a computed index stays a reference that
    // store() can write through. In a[i] += 2 the index code is emitted once: arith() loads the
    // element from it and store() writes back with the same index slot.
    Val lhs = gen(*n.kids[0]);
    const Token& opTok = tokenOf(n);
    Val rhs = gen(*n.kids[1]);
    if (opTok.text[0] != '=')
        rhs = arith(opTok.text[0], lhs, rhs, note(n).steps[0]);
    store(lhs, rhs);
    return lhs;
}

Val Compiler::genTernary(const Node& n) {
    Val c = gen(*n.kids[0]);
    tokenOf(n);
    c = load(c);
    emit(Op::If, 1, c.slot);
    // The load stands between If and Else, so the code of each value belongs to its own branch.
    // Both branches then move into the one temporary r, which is what later code reads.
    Val a = load(gen(*n.kids[1]));
    Val r = temp(a.t);
    emit(r.t.b == BT::String ? Op::SMov : Op::Mov, 1, r.slot, a.slot, slotsOf(r.t));
    emit(Op::Else, 1);
    Val b = load(gen(*n.kids[2]));
    Val bc = convert(b, r.t);
    emit(r.t.b == BT::String ? Op::SMov : Op::Mov, 1, r.slot, bc.slot, slotsOf(r.t));
    emit(Op::End, 1);
    return r;
}

// A run of operators of one level, left to right; the checker noted the type after each
// + - * or /.
Val Compiler::genChain(const Node& n) {
    const auto level = static_cast<Level>(n.level);
    // ops[k - 1] stands between kids k - 1 and k, and a holds the result so far: x - y - z emits x
    // - y into a temporary, then subtracts z from that. A plain variable is not copied here, so it
    // is read when the operator runs, after the code of the right operand.
    Val a = gen(*n.kids[0]);
    for (size_t k = 1; k < n.kids.size(); ++k) {
        const Token op = m_t[n.ops[k - 1]];
        const Node& right = *n.kids[k];
        switch (level) {
        case Level::Sum:
        case Level::Product: {
            Val b = gen(right);
            // Generating the right operand may have moved m_i on, so it goes back to this
            // operator's token before arith() emits.
            m_i = n.ops[k - 1];
            a = arith(op.text[0], a, b, note(n).steps[k - 1]);
            break;
        }
        case Level::Or:
        case Level::And: {
            // There is no short cut: the right operand's code is emitted outside any If, so in i <
            // 3 && a[i] > 0 the element is read even where i < 3 fails.
            Val b = load(gen(right));
            a = load(a);
            Val r = temp({BT::Float});
            emit(level == Level::Or ? Op::Or : Op::And, 1, r.slot, a.slot, b.slot);
            a = r;
            break;
        }
        case Level::Equality: {
            bool eq = op.text == "==";
            Val b = load(gen(right));
            a = load(a);
            Val r = temp({BT::Float});
            if (a.t.b == BT::String) {
                emit(eq ? Op::SEq : Op::SNe, 1, r.slot, a.slot, b.slot);
            } else {
                // A number is compared with a triple or matrix as one filled with it.
                if (a.t.b == BT::Float && b.t.b != BT::Float)
                    a = convert(a, b.t);
                else if (b.t.b == BT::Float && a.t.b != BT::Float)
                    b = convert(b, a.t);
                // By now both operands have the same width, and it is theirs that is passed: two
                // triples are compared over 3 slots, though the result r is a single number.
                emit(eq ? Op::Eq : Op::Ne, width(a.t.b), r.slot, a.slot, b.slot);
            }
            a = r;
            break;
        }
        case Level::Relation: {
            Val b = load(gen(right));
            a = load(a);
            Val r = temp({BT::Float});
            Op o = op.text == "<"    ? Op::Lt
                   : op.text == ">"  ? Op::Gt
                   : op.text == "<=" ? Op::Le
                                     : Op::Ge;
            emit(o, 1, r.slot, a.slot, b.slot);
            a = r;
            break;
        }
        case Level::Cross: {
            Val b = load(gen(right));
            a = load(a);
            Val r = temp({BT::Vector});
            emit(Op::Cross, 3, r.slot, a.slot, b.slot);
            a = r;
            break;
        }
        case Level::Dot: {
            Val b = load(gen(right));
            a = load(a);
            Val r = temp({BT::Float});
            emit(Op::Dot, 3, r.slot, a.slot, b.slot);
            a = r;
            break;
        }
        }
    }
    return a;
}

// A minus or ! writes to a new temporary because v may be a variable's own slot, which must keep
// its value. A plus emits nothing beyond the operand's code.
Val Compiler::genUnary(const Node& n) {
    const Token& op = tokenOf(n);
    Val v = load(gen(*n.kids[0]));
    if (op.text == "+")
        return v;
    if (op.text == "!") {
        Val r = temp({BT::Float});
        emit(Op::Not, 1, r.slot, v.slot);
        return r;
    }
    Val r = temp(v.t);
    emit(Op::Neg, width(v.t.b), r.slot, v.slot);
    return r;
}

Val Compiler::genIndex(const Node& n) {
    Val v = gen(*n.kids[0]);
    tokenOf(n);
    const Node& index = *n.kids[1];
    if (v.t.b == BT::String && v.t.arr < 0) {
        // A texture name's channel: "name"[1]
        Val c = load(gen(index));
        // The slot still names the string; the channel's number travels beside it in the Val until
        // callSpecial() passes it to the texture look-up, or a constant 0 if no channel was given.
        v.channel = c.slot;
        return v;
    }
    // A literal index is settled now and needs no Index instruction: in a colour array at slot 20,
    // element 2 is the plain slot 20 + 2 * 3 = 26. indexSlot stays unset, so load() and store()
    // treat it like any variable. A fraction is cut off.
    if (index.kind == NK::Number) {
        const int k = static_cast<int>(m_t[index.tok].value());
        Val e = v;
        e.t = {v.t.b, -1};
        e.slot = v.slot + k * width(v.t.b);
        return e;
    }
    Val idx = load(gen(index));
    Val e = v;
    e.indexSlot = idx.slot;
    // The element type is used from here on; the array stays in var, which load() and store()
    // read through.
    e.t = {v.t.b, -1};
    // The element has no slot until load() copies it to a temporary, so anything that reads slot
    // directly must call load() first.
    e.slot = -1;
    return e;
}

Val Compiler::genCast(const Node& n) {
    const Token& word = tokenOf(n);
    BT to = typeWord(word.text);
    Val v = load(gen(*n.kids[0]));
    if (to == BT::String || to == BT::Float)
        return v;
    Val r;
    if (isTriple(to) && isTriple(v.t.b)) {
        // Between colours and points, vectors or normals the three numbers carry over.
        r = v;
        // No code is emitted: the result shares the operand's slots under a new type, and is no
        // longer tied to the variable.
        r.t = {to};
        r.var = nullptr;
    } else {
        // A number fills all three slots of a triple, but becomes a matrix through Op::Diag,
        // unlike in arith(), where a number beside a matrix fills all 16.
        r = convert(v, {to});
    }
    if (n.aux == kNone)
        return r;
    // The value is given in the named space: the checker's built-in brings it into the current
    // space (a matrix's takes no target space).
    Val space;
    space.t = {BT::String};
    space.slot = stringConstSlot(m_t[n.aux].text);
    Val target = space;
    target.slot = stringConstSlot(to == BT::Color ? "rgb" : "current");
    const Builtin& b = *note(n).builtin;
    if (to == BT::Matrix)
        return emitBuiltin(b, {space, r});
    return emitBuiltin(b, {space, target, r});
}

Val Compiler::genTuple(const Node& n) {
    tokenOf(n);
    std::vector<Val> items;
    for (const auto& k : n.kids)
        items.push_back(load(gen(*k)));
    // The items' values may lie anywhere, while a triple or matrix needs consecutive slots, so
    // they are gathered into a fresh run. Each item gives exactly one slot: the third of a triple
    // at slot 30 goes to 32.
    Val r = temp(note(n).t);
    for (size_t k = 0; k < items.size(); ++k)
        emit(Op::Mov, 1, r.slot + static_cast<int>(k), items[k].slot, 1);
    return r;
}

// The result refers to the variable's own slots, not a copy, which lets genAssign() store through
// it and inlineCall() bind an output formal to it. PI is tested before the scopes are searched.
Val Compiler::genName(const Node& n) {
    const Token& t = tokenOf(n);
    if (t.text == "PI")
        return constant(std::numbers::pi);
    const Var* var = lookup(t.text, false);
    if (!var) // Ns of a light shader
        return emitBuiltin(*note(n).builtin, {});
    Val v;
    v.t = var->t;
    v.slot = var->slot;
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
    // Slots of the block's variables and temporaries are free for reuse from here. An inlined
    // function's result outlives its body because inlineCall() takes that slot before it calls
    // block().
    m_fTop = mark;
    m_sTop = smark;
}

void Compiler::statement(const Node& n) {
    int mark = m_fTop, smark = m_sTop;
    tokenOf(n);
    switch (n.kind) {
    case NK::Block:
        block(n);
        break;
    case NK::Empty:
        break;
    case NK::Function: // its body is inlined at each call
        // Listing the noted built-ins here puts them in the program's table even if the function
        // is never called.
        listForms(n);
        break;
    case NK::Expr:
        gen(*n.kids[0]);
        break;
    case NK::If: {
        Val c = load(gen(*n.kids[0]));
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
        // The condition's code lies inside the loop, so it is worked out again on every round
        // before Test reads it.
        Val c = load(gen(*n.kids[0]));
        emit(Op::Test, 1, c.slot);
        statement(*n.kids[1]);
        emit(Op::Cont, 1);
        emit(Op::End, 1);
        break;
    }
    case NK::For:
        forStatement(n);
        break;
    case NK::Jump:
        emit(m_t[n.tok].text == "break" ? Op::Break : Op::Continue, 1, static_cast<int>(n.aux));
        break;
    case NK::Return:
        returnStatement(n);
        break;
    case NK::Light:
        lightStatement(n);
        break;
    case NK::Decl:
        declaration(n);
        // The marks move up past the new variables, so the reset below does not give their slots
        // away; they last until block() ends. With the mark at 40, a single colour moves it to 43.
        mark = m_fTop;
        smark = m_sTop;
        break;
    default:
        gen(n);
        break;
    }
    m_fTop = mark;
    m_sTop = smark;
}

void Compiler::declaration(const Node& n) {
    const BT bt = static_cast<BT>(n.level);
    for (const auto& dp : n.kids) {
        const Node& d = *dp;
        const Token& nameTok = tokenOf(d);
        std::string name(nameTok.text);
        if ((n.aux & decl::Extern) != 0) {
            // An extern name takes no slots and is not cleared: the copied Var keeps the slot of
            // the variable found, so both names share one storage.
            Var alias = *lookup(name, true);
            declare(name, alias);
            continue;
        }
        Var v;
        v.t = {bt};
        if (d.aux != kNone)
            v.t.arr = static_cast<int>(d.aux);
        v.slot = bt == BT::String ? allocS(slotsOf(v.t)) : allocF(slotsOf(v.t));
        Var& var = declare(name, v);
        if (d.ops.empty()) {
            clear(var);
            continue;
        }
        Val dst;
        dst.t = var.t;
        dst.slot = var.slot;
        dst.var = &var;
        if (var.t.arr >= 0) {
            for (size_t k = 0; k < d.kids.size(); ++k) {
                // Temporaries are released after each element here, since statement() keeps
                // everything still allocated when a declaration ends.
                int mark = m_fTop, smark = m_sTop;
                Val e = dst;
                e.t = {bt};
                e.slot = var.slot + static_cast<int>(k) * width(bt);
                store(e, gen(*d.kids[k]));
                m_fTop = mark;
                m_sTop = smark;
            }
        } else {
            int mark = m_fTop, smark = m_sTop;
            store(dst, gen(*d.kids[0]));
            m_fTop = mark;
            m_sTop = smark;
        }
    }
}

void Compiler::forStatement(const Node& n) {
    tokenOf(n);
    if (const Node* start = n.kid(0)) {
        int mark = m_fTop, smark = m_sTop;
        gen(*start);
        m_fTop = mark;
        m_sTop = smark;
    }
    emit(Op::Loop, 1);
    // With no condition the constant 1 is tested, so Test never ends the loop.
    Val c = constant(1);
    if (const Node* cond = n.kid(1))
        c = load(gen(*cond));
    emit(Op::Test, 1, c.slot);
    statement(*n.kids[3]);
    emit(Op::Cont, 1);
    // The step comes after Cont, outside the body but still inside the loop, so it is repeated
    // each round; the start expression was emitted before Loop and runs once.
    if (const Node* step = n.kid(2)) {
        int mark = m_fTop, smark = m_sTop;
        gen(*step);
        m_fTop = mark;
        m_sTop = smark;
    }
    emit(Op::End, 1);
}

void Compiler::returnStatement(const Node& n) {
    tokenOf(n);
    // A copy: a call in the returned expression inlines another function, which grows the list.
    const Inline in = m_inlines.back();
    // The value goes, converted to the declared type, into the slot inlineCall() reserved, so
    // several returns in one function all fill the same result. Where the entry has no function,
    // or a void one, only Return is emitted.
    if (in.func && in.func->ret.b != BT::Void) {
        Val v = convert(gen(*n.kids[0]), in.func->ret);
        emit(v.t.b == BT::String ? Op::SMov : Op::Mov, 1, in.result.slot, v.slot, slotsOf(v.t));
    }
    emit(Op::Return, 1);
}

void Compiler::lightStatement(const Node& n) {
    const Token& t = tokenOf(n);
    std::string_view w = t.text;
    std::vector<Val> args;
    for (uint32_t k = 0; k < n.aux; ++k)
        args.push_back(load(gen(*n.kids[k])));
    m_i = n.tok;
    // The first aux kids are the arguments and the next one is the body.
    const Node& body = *n.kids[n.aux];
    auto as = [&](size_t k, BT b) { return convert(args[k], {b}); };
    // A slot of -1 tells the instruction that the argument was not given.
    int pos = -1, axis = -1, angle = -1, category = -1;
    if (w == "illuminance") {
        size_t k = 0;
        if (!args.empty() && args[0].t.b == BT::String)
            category = args[k++].slot;
        pos = as(k, BT::Point).slot;
        // With a category, k is 1: four arguments leave 4 - 1 = 3, so axis and angle are the third
        // and fourth. With a position alone both stay -1.
        if (args.size() - k == 3) {
            axis = as(k + 1, BT::Vector).slot;
            angle = as(k + 2, BT::Float).slot;
        }
        emit(Op::Illuminance, 1, pos, axis, angle, category);
        statement(body);
        emit(Op::End, 1);
        return;
    }
    size_t k = 0;
    if (w == "illuminate") {
        pos = as(0, BT::Point).slot;
        k = 1;
    }
    // Axis and angle come as a pair or not at all: illuminate has them with 1 + 2 = 3 arguments,
    // solar with 0 + 2 = 2. The conversions may emit code, so they must precede the instruction
    // that opens the body.
    if (args.size() == k + 2) {
        axis = as(k, BT::Vector).slot;
        angle = as(k + 1, BT::Float).slot;
    }
    emit(w == "illuminate" ? Op::Illuminate : Op::Solar, 1, pos, axis, angle);
    statement(body);
    emit(Op::End, 1);
}

} // namespace lumenfold::sl::compile
