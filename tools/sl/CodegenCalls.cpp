// The code of values and calls: loads of array elements, the conversions and arithmetic the type
// checker has allowed, built-in calls in the form it chose (with the special argument layouts of
// the texture, query and ray built-ins), shade-ops, and the inlining of a function's body with
// its formals bound to the arguments' slots.
#include "CompilerState.h"

namespace lumenfold::sl::compile {

// Values.

Val Compiler::load(const Val& v) {
    if (v.indexSlot < 0)
        return v;
    Ty et{v.t.b, -1};
    Val r = temp(et);
    const Var* base = v.var;
    emit(et.b == BT::String ? Op::SIndex : Op::Index, width(et.b), r.slot, base->slot, v.indexSlot,
         base->t.arr);
    return r;
}

Val Compiler::convert(const Val& in, Ty to) {
    Val v = load(in);
    if (same(v.t, to))
        return v;
    if (v.t.b == BT::Float && isTriple(to.b)) {
        Val r = temp(to);
        emit(Op::Fill, 3, r.slot, v.slot);
        return r;
    }
    if (v.t.b == BT::Float && to.b == BT::Matrix) {
        Val r = temp(to);
        emit(Op::Diag, 16, r.slot, v.slot);
        return r;
    }
    // Points, vectors and normals share their numbers.
    Val r = v;
    r.t = to;
    r.var = nullptr;
    return r;
}

void Compiler::store(const Val& dst, const Val& src) {
    Ty et = dst.indexSlot >= 0 ? Ty{dst.t.b, -1} : dst.t;
    Val v = convert(src, et);
    if (dst.indexSlot >= 0) {
        emit(et.b == BT::String ? Op::SSetIndex : Op::SetIndex, width(et.b), dst.var->slot, v.slot,
             dst.indexSlot, dst.var->t.arr);
    } else if (v.slot != dst.slot) {
        emit(et.b == BT::String ? Op::SMov : Op::Mov, 1, dst.slot, v.slot, slotsOf(et));
    }
}

// The operands are promoted to each other's type (a number fills a triple or a matrix); the
// result has the type the checker found.
Val Compiler::arith(char op, Val a, Val b, Ty result) {
    a = load(a);
    b = load(b);
    if (a.t.b == BT::Matrix || b.t.b == BT::Matrix) {
        if (a.t.b == BT::Matrix && b.t.b == BT::Matrix && (op == '*' || op == '/')) {
            Val r = temp({BT::Matrix});
            emit(op == '*' ? Op::MatMul : Op::MatDiv, 16, r.slot, a.slot, b.slot);
            return r;
        }
        // A number with a matrix works element by element.
        if (a.t.b == BT::Float) {
            Val f = temp({BT::Matrix});
            emit(Op::Fill, 16, f.slot, a.slot);
            a = f;
        }
        if (b.t.b == BT::Float) {
            Val f = temp({BT::Matrix});
            emit(Op::Fill, 16, f.slot, b.slot);
            b = f;
        }
    }
    if (isTriple(a.t.b) || isTriple(b.t.b)) {
        if (a.t.b == BT::Float)
            a = convert(a, {b.t.b});
        if (b.t.b == BT::Float)
            b = convert(b, {a.t.b});
    }
    Val r = temp(result);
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

// Calls.

Val Compiler::genCall(const Node& n) {
    const Token name = tokenOf(n);
    std::vector<Val> args;
    for (const auto& k : n.kids)
        args.push_back(gen(*k));
    m_i = n.tok;
    const Note& decided = note(n);
    if (decided.func)
        return inlineCall(*decided.func, decided.instance, args);
    const Builtin& b = *decided.builtin;
    if (std::string_view(b.name) == "shadeop")
        return shadeOp(name, b, args);
    if (isSpecialForm(name.text))
        return callSpecial(name, b, args);
    return callBuiltin(b, args);
}

int Compiler::listBuiltin(const Builtin& b) {
    std::string key = builtinKey(b);
    for (size_t k = 0; k < m_p.builtins.size(); ++k)
        if (m_p.builtins[k] == key)
            return static_cast<int>(k);
    m_p.builtins.push_back(key);
    return static_cast<int>(m_p.builtins.size()) - 1;
}

void Compiler::listForms(const Node& definition) {
    if (const Note* n = m_notes.find(m_instance, definition))
        for (const Builtin* b : n->forms)
            listBuiltin(*b);
}

Val Compiler::emitBuiltin(const Builtin& b, const std::vector<Val>& args,
                          const std::vector<int32_t>& extra) {
    std::string_view sig = b.signature;
    BT rt = fromLetter(sig[0]);
    if (b.flags & builtin_flag::Derivatives)
        m_p.usesDerivatives = true;
    Val r;
    r.t = {rt};
    if (rt != BT::Void)
        r = temp({rt});
    std::vector<int32_t> ops{r.slot};
    for (const auto& a : args)
        ops.push_back(a.slot);
    ops.insert(ops.end(), extra.begin(), extra.end());
    int index = listBuiltin(b);
    emit(Op::Call, 1, index, static_cast<int>(m_p.operands.size()), static_cast<int>(ops.size()));
    m_p.operands.insert(m_p.operands.end(), ops.begin(), ops.end());
    return r;
}

// The argument layouts of the built-ins whose arguments follow no fixed signature; b is the form
// the checker chose.
Val Compiler::callSpecial(const Token& name, const Builtin& b, std::vector<Val>& args) {
    std::string_view n = name.text;
    auto asType = [&](size_t k, BT t) { return convert(args[k], {t}); };
    // Any number of values of any type, passed as (type letter, slot) pairs.
    auto pairs = [&](size_t from, bool outputs) {
        std::vector<int32_t> extra;
        for (size_t k = from; k < args.size(); ++k) {
            Val v = outputs ? args[k] : load(args[k]);
            extra.push_back(pairCode(letterOf(v.t.b), v.t.arr));
            extra.push_back(v.slot);
        }
        return extra;
    };
    auto str = [&](size_t k) { return load(args[k]); };
    if (n == "printf" || n == "format" || n == "concat") {
        if (n == "concat")
            for (size_t k = 0; k < args.size(); ++k)
                str(k);
        Val f = str(0);
        return emitBuiltin(b, {f}, pairs(1, false));
    }
    if (n == "texture" || n == "environment" || n == "shadow") {
        Val file = str(0);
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
                coords = {s, t};
            } else if (floats >= 8) {
                // The centre of the four corners.
                for (size_t j = 0; j < 8; j += 2)
                    coords.push_back(load(args[k + j]));
                std::vector<Val> ts;
                for (size_t j = 1; j < 8; j += 2)
                    ts.push_back(load(args[k + j]));
                k += 8;
                const Ty f{BT::Float};
                Val ss = arith('+', arith('+', coords[0], coords[1], f),
                               arith('+', coords[2], coords[3], f), f);
                Val tt = arith('+', arith('+', ts[0], ts[1], f), arith('+', ts[2], ts[3], f), f);
                Val quarter = constant(0.25);
                coords = {arith('*', ss, quarter, f), arith('*', tt, quarter, f)};
            } else {
                coords = {load(args[1]), load(args[2])};
                k += 2;
            }
        } else {
            coords = {asType(1, n == "shadow" ? BT::Point : BT::Vector)};
            k = 2;
        }
        // The last number is the filter width of a texture or environment, the bias of a shadow
        // (-1: chosen from the depth).
        bool isShadow = n == "shadow";
        Val blur = constant(0), width = constant(isShadow ? -1 : 1);
        for (; k < args.size(); k += 2) {
            Val key = str(k);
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
        Val chan;
        chan.t = {BT::Float};
        chan.slot = channel;
        std::vector<Val> all{file, chan};
        all.insert(all.end(), coords.begin(), coords.end());
        all.push_back(blur);
        all.push_back(width);
        return emitBuiltin(b, all);
    }
    if (n == "occlusion" || n == "indirectdiffuse") {
        // ([map,] P, N, samples, "option", value, ...): traced over the hemisphere
        size_t k = !args.empty() && args[0].t.b == BT::String && n == "occlusion" ? 1 : 0;
        std::vector<Val> fixed;
        if (k)
            fixed.push_back(str(0));
        fixed.push_back(asType(k, BT::Point));
        fixed.push_back(asType(k + 1, BT::Normal));
        fixed.push_back(asType(k + 2, BT::Float));
        for (size_t j = k + 3; j < args.size(); j += 2)
            str(j);
        return emitBuiltin(b, fixed, pairs(k + 3, false));
    }
    if (n == "bake3d" || n == "texture3d") {
        // bake3d(file, channels, P, N, "name", value, ...), texture3d(file, P, N, "name", out, ...)
        bool isBake = n == "bake3d";
        size_t k = isBake ? 2 : 1;
        std::vector<Val> fixed{str(0)};
        if (isBake)
            fixed.push_back(str(1));
        fixed.push_back(asType(k, BT::Point));
        fixed.push_back(asType(k + 1, BT::Normal));
        std::vector<int32_t> extra;
        for (size_t j = k + 2; j < args.size(); j += 2) {
            Val nameVal = str(j);
            Val v = isBake ? load(args[j + 1]) : args[j + 1];
            extra.insert(extra.end(), {'s', nameVal.slot, letterOf(v.t.b), v.slot});
        }
        return emitBuiltin(b, fixed, extra);
    }
    if (n == "bake") {
        // bake(file, s, t, value)
        Val v = load(args[3]);
        return emitBuiltin(b, {str(0), asType(1, BT::Float), asType(2, BT::Float)},
                           {letterOf(v.t.b), v.slot});
    }
    if (n == "spline") {
        // spline([basis,] x, v1, v2, ..., vn) or spline([basis,] x, values[]), of the type of
        // the form chosen
        size_t k = 0;
        Val basis;
        basis.t = {BT::String};
        basis.slot = stringConstSlot("catmull-rom");
        if (args[0].t.b == BT::String)
            basis = load(args[k++]);
        Val x = asType(k++, BT::Float);
        BT et = fromLetter(b.signature[0]);
        std::vector<int32_t> extra;
        if (args.size() == k + 1 && args[k].t.arr >= 0) {
            const Val& arr = args[k];
            for (int e = 0; e < arr.t.arr; ++e) {
                extra.push_back(letterOf(et));
                extra.push_back(arr.slot + e * width(et));
            }
        } else {
            for (size_t j = k; j < args.size(); ++j) {
                Val v = convert(args[j], {et});
                extra.push_back(letterOf(et));
                extra.push_back(v.slot);
            }
        }
        return emitBuiltin(b, {basis, x}, extra);
    }
    // The queries: names, then the outputs to fill.
    size_t names = n == "textureinfo" ? 2 : 1;
    std::vector<Val> fixed;
    for (size_t k = 0; k < names; ++k)
        fixed.push_back(str(k));
    return emitBuiltin(b, fixed, pairs(names, true));
}

Val Compiler::callBuiltin(const Builtin& b, std::vector<Val>& args) {
    std::string_view sig = b.signature;
    std::vector<Val> conv;
    size_t k = 0;
    for (size_t j = 2; j < sig.size(); ++j, ++k) {
        if (sig[j] == '&') {
            ++j;
            conv.push_back(args[k]);
            continue;
        }
        conv.push_back(convert(args[k], {fromLetter(sig[j])}));
    }
    return emitBuiltin(b, conv);
}

// A function neither built in nor defined: a shade-op the renderer may provide from a library
// (a DSO). The call goes into the code by name; a renderer without it stops there and says so.
Val Compiler::shadeOp(const Token& name, const Builtin& b, std::vector<Val>& args) {
    std::vector<int32_t> extra;
    for (const auto& a : args) {
        Val v = load(a);
        extra.push_back(letterOf(v.t.b));
        extra.push_back(v.slot);
    }
    Val fn;
    fn.t = {BT::String};
    fn.slot = stringConstSlot(name.text);
    return emitBuiltin(b, {fn}, extra);
}

Val Compiler::inlineCall(const Func& f, int instance, std::vector<Val>& args) {
    Val result;
    result.t = f.ret;
    if (f.ret.b != BT::Void)
        result = temp(f.ret);
    Scope scope;
    scope.barrier = true;
    for (size_t k = 0; k < f.formals.size(); ++k) {
        const Formal& p = f.formals[k];
        Var v;
        v.t = p.t;
        v.name = p.name;
        if (p.output) {
            const Val& a = args[k];
            v.slot = a.slot;
            if (p.t.arr == kAnySize)
                v.t = a.t;
        } else {
            Val c = p.t.arr >= 0 ? args[k] : convert(args[k], p.t);
            if (p.t.arr == kAnySize)
                v.t = c.t; // float a[] takes the array's own size
            v.slot = c.slot;
        }
        scope.vars[p.name] = v;
    }
    size_t resume = m_i;
    int outer = m_instance;
    m_scopes.push_back(std::move(scope));
    m_inlines.push_back({&f, result});
    m_instance = instance;
    emit(Op::Func, 1);
    block(*f.body);
    emit(Op::End, 1);
    m_instance = outer;
    m_inlines.pop_back();
    m_scopes.pop_back();
    m_i = resume;
    result.var = nullptr;
    return result;
}

} // namespace lumenfold::sl::compile
