// The type rules of the compiler: conversions and promotion, arithmetic between types, uniform
// and varying, the choice of a built-in's form or a function's overload for the arguments
// (polymorphic calls take the context's type), the special forms of the texture, query and ray
// built-ins, and the inlining of a function with its formals bound.
#include "CompilerState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <set>

namespace lumenfold::sl::compile {

// Values.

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

// Names.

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

// Expressions.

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

} // namespace lumenfold::sl::compile
