// The type rules of calls (TypeCheck.h): the choice of a function's overload or a built-in's
// form for the arguments (a polymorphic call takes the context's type), the special forms of the
// texture, query and ray built-ins, shade-ops, and the inlining of a function's body with its
// formals bound, checked once per call.
#include "TypeCheck.h"

#include <algorithm>

namespace lumenfold::sl::compile {

// Matches the whole name exactly. callBuiltin asks this first, so a name listed here bypasses the
// signature table and goes to callSpecial. There, a listed name without a branch of its own is
// checked as spline, the code after the last branch; a new name therefore needs its branch too.
bool isSpecialForm(std::string_view n) {
    static const std::string_view names[] = {
        "printf",      "format",    "concat",      "lightsource", "surface",   "displacement",
        "atmosphere",  "incident",  "opposite",    "attribute",   "option",    "rendererinfo",
        "textureinfo", "texture",   "environment", "shadow",      "occlusion", "indirectdiffuse",
        "bake3d",      "texture3d", "bake",        "spline"};
    return std::find(std::begin(names), std::end(names), n) != std::end(names);
}

// Functions defined in the source come before built-ins. The arguments are typed once, without a
// context type, so every overload is scored against the same types; the hint only breaks ties and
// shapes the call's own result.
TypeChecker::TVal TypeChecker::genCall(const Node& n, Ty hint) {
    const Token name = tokenOf(n);
    std::vector<TVal> args;
    for (const auto& k : n.kids)
        args.push_back(gen(*k, {}));
    // Set to the call's own token once the arguments are done. inlineCall saves this position and
    // puts it back after the body.
    m_i = n.tok;
    if (const auto* funcs = lookupFunc(name.text)) {
        const Func* best = nullptr;
        // 1 << 30 marks a misfit; real scores grow by one per converted argument and stay far
        // below it.
        int bestScore = 1 << 30;
        for (const Func* f : *funcs) {
            if (f->formals.size() != args.size())
                continue;
            int score = 0;
            for (size_t k = 0; k < args.size() && score < (1 << 30); ++k) {
                // An exact type costs 0, as does a sized array given to an any-size formal of the
                // same element type. Float to a triple or matrix, or one point-like type to
                // another, costs 1, and only for inputs. Called with two floats, f(float, float)
                // scores 0 and beats f(float, matrix), which scores 1. An output formal needs the
                // exact type, since nothing is converted back.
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
            // On equal scores a later overload replaces the earlier one only if it returns the
            // hint's base type; if several do, the last wins. Testing best keeps a misfit from
            // being picked for equalling the starting score.
            if (score < bestScore || (score == bestScore && best && f->ret.b == hint.b)) {
                best = f;
                bestScore = score;
            }
        }
        if (best && bestScore < (1 << 30)) {
            // Each inlined call asks for an instance number of its own, because one body may be
            // checked many times with different arguments. The call's note ties the chosen
            // overload to that number, and is written after inlineCall has restored the caller's
            // m_instance.
            int instance = m_notes.newInstance();
            TVal r = inlineCall(*best, name, args, instance);
            Note& here = note(n);
            here.func = best;
            here.instance = instance;
            return r;
        }
        // A defined function does not hide a built-in of the same name: if no overload fits, the
        // built-in gets its turn. Without such a built-in the call fails here, so a wrong call of
        // a defined function is not mistaken for a shade-op.
        bool builtin = std::any_of(builtins().begin(), builtins().end(),
                                   [&](const Builtin& b) { return name.text == b.name; });
        if (!builtin) {
            std::string types;
            for (const auto& a : args)
                types += (types.empty() ? "" : ", ") + typeName(a.t);
            throw err(name, "no form of " + std::string(name.text) + " takes (" + types + ")");
        }
    }
    // callBuiltinForm sets m_called, and calls among the arguments have already done so. Clearing
    // it keeps one of their forms out of this call's note.
    m_called = nullptr;
    TVal r = callBuiltin(name, args, hint);
    note(n).builtin = m_called;
    return r;
}

// The result type is the first letter of the signature. The result is varying if the form depends
// on lights or derivatives, or if a value in args is varying. Nothing else of args is read, so
// callers may pass fewer or more values than the signature lists, or none and set varying
// themselves.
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
    // The index is not checked here, so callers test the argument count first. Messages count from
    // one: k = 2 reads "as argument 3".
    auto asType = [&](size_t k, BT b) {
        return convert(args[k], {b}, name,
                       "as argument " + std::to_string(k + 1) + " of " + std::string(n));
    };
    // Any number of values of any type, passed as (type letter, slot) pairs.
    auto pairs = [&](size_t from, bool outputs) {
        // An output is kept as the variable itself instead of being loaded, because the call fills
        // it; it must be writable and whole, not an indexed part. Inputs are loaded and may not be
        // arrays.
        for (size_t k = from; k < args.size(); ++k) {
            TVal v = outputs ? args[k] : load(args[k]);
            if (outputs && (!v.var || !v.var->writable || v.indexed))
                throw fail("argument " + std::to_string(k + 1) + " must be a variable");
            // A query may fill a whole array: option("Format", fmt) with float fmt[3].
            if ((v.t.arr >= 0 && !outputs) || v.t.b == BT::Void)
                throw fail("argument " + std::to_string(k + 1) + " cannot be " + typeName(v.t));
        }
    };
    // Checks the index too, so it can be called past the end and still give a proper message. The
    // type must already be a string; nothing is converted.
    auto needString = [&](size_t k) {
        if (k >= args.size() || args[k].t.b != BT::String || args[k].t.arr >= 0)
            throw fail("argument " + std::to_string(k + 1) + " must be a string");
        return load(args[k]);
    };
    if (n == "printf" || n == "format" || n == "concat") {
        if (args.empty())
            throw fail("needs a string");
        // concat takes strings only, whereas printf and format need a string just for the first
        // argument.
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
        // textureinfo takes a texture name before the name of the query, so it has three
        // arguments; the others have two, as in surface("Kd", x). The last is the variable to
        // fill.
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
        // This list serves only to tell callBuiltinForm what is varying, so it need not match the
        // key slot for slot. The empty second entry holds the place of the f after the name.
        std::vector<TVal> all{needString(0), TVal{}};
        size_t k = 1;
        if (n == "texture") {
            // texture(name), texture(name, s, t) or texture(name, s1, t1, ..., s4, t4)
            size_t floats = 0;
            // Counting stops at the first argument that is not a single float, normally an option
            // name. For texture("a", s, t, "blur", 0.1) it gives 2; the 0.1 is left to the option
            // loop.
            while (k + floats < args.size() && args[k + floats].t.b == BT::Float &&
                   args[k + floats].t.arr < 0)
                ++floats;
            // Without coordinates the look-up uses the surface's own s and t, so one varying entry
            // stands for both.
            if (floats == 0) {
                TVal st;
                st.varying = true; // s and t
                // Must come before the test for two. With 4 floats only the first two are taken, k
                // becomes 3, and the option loop then rejects the third float with "argument 4
                // must be a string".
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
            // The type chosen here has to agree with the p or v in the key built below.
            all.push_back(asType(1, n == "shadow" ? BT::Point : BT::Vector));
            k = 2;
        }
        // The last number is the filter width of a texture or environment, the bias of a shadow.
        bool isShadow = n == "shadow";
        TVal blur, width;
        // Walks name and value in steps of two; a name at the very end is refused. If an option is
        // repeated the last value counts, and width and swidth fill the same slot.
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
        // A shadow is a float whatever the context; the other two give a colour only where one is
        // wanted. A texture in a colour context yields "texture:c:sfffff", a shadow
        // "shadow:f:sfpff".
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
        // The size test has to come first, as the subtraction is unsigned and would wrap. With a
        // map and one option there are 6 arguments, and 6 - 1 - 3 = 2 is even.
        if (args.size() < k + 3 || (args.size() - k - 3) % 2 != 0)
            throw fail("takes P, N, the number of samples and option pairs");
        if (k)
            needString(0);
        // Converted only to check the types; the results are dropped. callBuiltinForm gets no
        // arguments, which is why varying is set by hand below.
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
        // k is again the index of P, after the file name and, for bake3d, the channel list.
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
            // bake3d reads its values, while texture3d writes to them and so needs whole writable
            // variables. Both accept single floats and triples only.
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
        // The value keeps its own type, float or triple, and is checked rather than converted.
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
    // A leading string is the basis and moves k on; without it the first argument is x.
    if (!args.empty() && args[0].t.b == BT::String)
        basis = load(args[k++]);
    if (args.size() < k + 2)
        throw fail("needs a parameter and values");
    TVal x = asType(k++, BT::Float);
    BT et = BT::Void;
    size_t values = 0;
    // One lone array after x supplies all the values, and its element type becomes the result
    // type.
    if (args.size() == k + 1 && args[k].t.arr >= 0) {
        const TVal& arr = args[k];
        et = arr.t.b;
        if (et == BT::String || et == BT::Matrix)
            throw fail("cannot interpolate " + typeName(arr.t));
        values = static_cast<size_t>(arr.t.arr);
    } else {
        // The context suggests the type, but a triple among the values overrides it, the last one
        // winning. Four colours in a float context therefore still give a colour, and floats mixed
        // in must convert to it.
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

// Scores the fixed signatures of one name and converts the arguments to the winner's types. An
// unknown name goes to shadeOp; a known name that no form fits is an error.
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
        // Parameters start at index 2, after the result letter and the colon. An & marks the next
        // letter as an output: "f:p&f" gives p as input and f as output.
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
                // An output must be a whole writable variable of the wanted type, or point-like
                // where that is wanted. A float cannot stand for a triple here.
                if (!args[k].var || !args[k].var->writable || args[k].indexed ||
                    !(a.b == want || (isPointLike(a.b) && isPointLike(want))))
                    score = 1 << 30;
            } else if (a.b == want) {
            } else if (isPointLike(a.b) && isPointLike(want)) {
                score += 1;
            } else if (a.b == BT::Float && (isTriple(want) || want == BT::Matrix)) {
                // Dearer than a change between point-like types, so a form needing two of those
                // (2) beats one that spreads a single float (3).
                score += 3;
            } else {
                score = 1 << 30;
            }
        }
        // Misfits leave before the doubling below, which would overflow an int.
        if (score >= (1 << 30))
            continue;
        // Among equal fits the one returning what the context wants wins.
        int tie = fromLetter(sig[0]) == hint.b ? 0 : 1;
        // Doubling leaves room for the tie bit without letting it outweigh the fit. Fits of 2 and
        // 3 become at most 5 and at least 6; two fits of 1 become 2 and 3, and the context
        // decides. If still equal, the form listed first stays.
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
    // j walks the signature and k the arguments; an & moves j one extra step, so the two stay
    // paired.
    for (size_t j = 2; j < sig.size(); ++j, ++k) {
        bool out = sig[j] == '&';
        if (out) {
            ++j;
            const TVal& v = args[k];
            // A form that depends on lights yields varying values, which a uniform variable cannot
            // hold. v.var is not null here, because scoring rejected outputs without a variable.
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
    if (isKeyword(name.text))
        throw err(name, "'" + std::string(name.text) + "' is not a function");
    for (size_t k = 0; k < args.size(); ++k) {
        TVal v = load(args[k]);
        if (v.t.arr >= 0 || v.t.b == BT::Void)
            throw err(name, std::string(name.text) + ": argument " + std::to_string(k + 1) +
                                " cannot be " + typeName(v.t));
    }
    // An array or void context cannot be the result type, so those fall back to float too.
    BT rt = hint.arr < 0 && hint.b != BT::Void ? hint.b : BT::Float;
    // Only a warning, since the renderer may still supply the function. A file index outside
    // m_files gives an empty file name.
    m_warnings.push_back({m_files.size() > name.file ? m_files[name.file] : std::string(),
                          name.line, m_pp.columnOf(name),
                          "unknown function '" + std::string(name.text) +
                              "': left to the renderer as a shade-op (rendering stops with a "
                              "message if it has none)"});
    TVal r = callBuiltinForm(need(std::string("shadeop:") + letterOf(rt) + ":s*"), {});
    // Nothing is known of what the shade-op computes, so its result counts as varying even for
    // uniform arguments.
    r.varying = true;
    return r;
}

// Checks the body afresh with the formals bound to this call's arguments. The argument count must
// already equal the formal count, which genCall ensures. The result counts as varying whatever the
// body returns.
TypeChecker::TVal TypeChecker::inlineCall(const Func& f, const Token& at, std::vector<TVal>& args,
                                          int instance) {
    // m_inlines holds the functions whose bodies are being checked now, so a loop through another
    // function (f, g, f) is caught as well. Arguments are typed before this point, so f(f(x)) is
    // allowed. The address is compared, so another overload of the same name may be called.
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
            // The formal takes over the caller's varying state and, for an any-size array, its
            // size, so the body is checked against the variable it will really write.
            v.varying = a.var->varying;
            v.writable = true;
            if (p.t.arr == kAnySize)
                v.t = a.t;
        } else {
            // Arrays pass unconverted and must match in type; single values are converted to the
            // formal's type first.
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
            // A formal not declared uniform is varying even when given a uniform value. Inputs are
            // read-only inside the body.
            v.varying = !p.uniform;
            v.writable = false;
            // Carries a constant string into the body, since callSpecial recognises option names
            // such as "blur" only from literals.
            v.literal = c.literal;
            v.text = c.text;
        }
        scope.vars[p.name] = v;
    }
    size_t resume = m_i;
    int loops = m_loops;
    int outer = m_instance;
    // Pushed only after all the formals are bound, so the arguments are converted in the caller's
    // scope.
    m_scopes.push_back(std::move(scope));
    m_inlines.push_back({&f});
    // The body starts outside any loop, so loops around the call do not count as its own.
    m_loops = 0;
    m_instance = instance;
    block(*f.body);
    // Undoes everything set before the body, so that the caller's checking goes on from the call
    // with its own scope, loop count, instance and token.
    m_instance = outer;
    m_inlines.pop_back();
    m_scopes.pop_back();
    m_loops = loops;
    m_i = resume;
    return result;
}

} // namespace lumenfold::sl::compile
