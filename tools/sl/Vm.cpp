#include "Vm.h"

#include "Builtins.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumenfold::sl {

bool linkProgram(const Program& p, std::vector<int32_t>& match, std::string& error) {
    auto fail = [&](size_t pc, const std::string& why) {
        error = "instruction " + std::to_string(pc + 1) + ": " + why;
        return false;
    };
    // A run's registers stay small (a million slots at most), whatever a file claims.
    if (p.floatSlots < global::Count || p.floatSlots > kMaxSlots || p.stringSlots < 0 ||
        p.stringSlots > kMaxSlots)
        return fail(0, "bad slot counts");
    if (p.constBase < global::Count ||
        static_cast<size_t>(p.constBase) + p.constants.size() > static_cast<size_t>(p.floatSlots))
        return fail(0, "constants outside the slots");
    if (p.stringConstants.size() > static_cast<size_t>(p.stringSlots))
        return fail(0, "string constants outside the slots");
    auto okF = [&](int32_t s, int64_t n) {
        return s >= 0 && n >= 1 && static_cast<int64_t>(s) + n <= p.floatSlots;
    };
    auto okS = [&](int32_t s, int64_t n) {
        return s >= 0 && n >= 1 && static_cast<int64_t>(s) + n <= p.stringSlots;
    };
    std::vector<const Builtin*> fns;
    for (const auto& key : p.builtins) {
        const Builtin* b = findBuiltin(key);
        if (!b) {
            error = "uses the built-in function " + key.substr(0, key.find(':')) +
                    ", which this renderer does not run";
            return false;
        }
        fns.push_back(b);
    }
    match.assign(p.code.size(), -1);
    std::vector<size_t> open;
    for (size_t pc = 0; pc < p.code.size(); ++pc) {
        const Insn& in = p.code[pc];
        int w = in.w;
        bool wideOk = w == 1 || w == 3 || w == 16;
        auto loopsInFunc = [&] {
            int n = 0;
            for (size_t k = open.size(); k-- > 0;) {
                Op o = p.code[open[k]].op;
                if (o == Op::Func)
                    break;
                if (o == Op::Loop || o == Op::Illuminance)
                    ++n;
            }
            return n;
        };
        bool ok = true;
        switch (in.op) {
        case Op::Mov:
            ok = okF(in.a, in.c) && okF(in.b, in.c);
            break;
        case Op::Fill:
            ok = (w == 3 || w == 16) && okF(in.a, w) && okF(in.b, 1);
            break;
        case Op::Diag:
            ok = okF(in.a, 16) && okF(in.b, 1);
            break;
        case Op::Neg:
            ok = wideOk && okF(in.a, w) && okF(in.b, w);
            break;
        case Op::Add:
        case Op::Sub:
        case Op::Mul:
        case Op::Div:
            ok = wideOk && okF(in.a, w) && okF(in.b, w) && okF(in.c, w);
            break;
        case Op::Dot:
            ok = okF(in.a, 1) && okF(in.b, 3) && okF(in.c, 3);
            break;
        case Op::Cross:
            ok = okF(in.a, 3) && okF(in.b, 3) && okF(in.c, 3);
            break;
        case Op::MatMul:
        case Op::MatDiv:
            ok = okF(in.a, 16) && okF(in.b, 16) && okF(in.c, 16);
            break;
        case Op::Eq:
        case Op::Ne:
            ok = wideOk && okF(in.a, 1) && okF(in.b, w) && okF(in.c, w);
            break;
        case Op::Lt:
        case Op::Le:
        case Op::Gt:
        case Op::Ge:
        case Op::And:
        case Op::Or:
            ok = okF(in.a, 1) && okF(in.b, 1) && okF(in.c, 1);
            break;
        case Op::Not:
            ok = okF(in.a, 1) && okF(in.b, 1);
            break;
        case Op::SMov:
            ok = okS(in.a, in.c) && okS(in.b, in.c);
            break;
        case Op::SEq:
        case Op::SNe:
            ok = okF(in.a, 1) && okS(in.b, 1) && okS(in.c, 1);
            break;
        case Op::Index:
            ok =
                wideOk && okF(in.a, w) && okF(in.b, static_cast<int64_t>(w) * in.d) && okF(in.c, 1);
            break;
        case Op::SetIndex:
            ok =
                wideOk && okF(in.a, static_cast<int64_t>(w) * in.d) && okF(in.b, w) && okF(in.c, 1);
            break;
        case Op::SIndex:
            ok = okS(in.a, 1) && okS(in.b, in.d) && okF(in.c, 1);
            break;
        case Op::SSetIndex:
            ok = okS(in.a, in.d) && okS(in.b, 1) && okF(in.c, 1);
            break;
        case Op::If:
            ok = okF(in.a, 1);
            open.push_back(pc);
            break;
        case Op::Else:
            if (open.empty() || p.code[open.back()].op != Op::If || match[open.back()] >= 0)
                return fail(pc, "else without if");
            match[open.back()] = static_cast<int32_t>(pc);
            open.back() = pc; // the else now waits for the end
            break;
        case Op::Loop:
        case Op::Func:
            open.push_back(pc);
            break;
        case Op::Test:
            if (open.empty() || p.code[open.back()].op != Op::Loop)
                return fail(pc, "loop test outside a loop");
            ok = okF(in.a, 1);
            break;
        case Op::Cont:
            if (open.empty() || p.code[open.back()].op != Op::Loop || match[open.back()] >= 0)
                return fail(pc, "continue point outside a loop");
            match[open.back()] = static_cast<int32_t>(pc);
            break;
        case Op::Break:
        case Op::Continue:
            ok = in.a >= 1 && in.a <= loopsInFunc();
            break;
        case Op::Return:
            ok = std::any_of(open.begin(), open.end(),
                             [&](size_t k) { return p.code[k].op == Op::Func; });
            break;
        case Op::Illuminance:
        case Op::Illuminate:
        case Op::Solar:
            ok = (in.op == Op::Solar ? in.a == -1 : okF(in.a, 3)) &&
                 ((in.b == -1 && in.c == -1) || (okF(in.b, 3) && okF(in.c, 1))) &&
                 (in.op != Op::Illuminance ? in.d == -1 : (in.d == -1 || okS(in.d, 1)));
            open.push_back(pc);
            break;
        case Op::End: {
            if (open.empty())
                return fail(pc, "end without a block");
            size_t opener = open.back();
            open.pop_back();
            Op o = p.code[opener].op;
            if (o == Op::Loop && match[opener] < 0)
                return fail(pc, "loop without a continue point");
            if (o == Op::Loop) {
                match[static_cast<size_t>(match[opener])] = static_cast<int32_t>(pc);
            } else {
                match[opener] = static_cast<int32_t>(pc);
            }
            // Else has its end in match; the If before it already points at the Else.
            match[pc] = static_cast<int32_t>(opener);
            break;
        }
        case Op::Call: {
            if (in.a < 0 || static_cast<size_t>(in.a) >= fns.size() || in.b < 0 || in.c < 1 ||
                static_cast<int64_t>(in.b) + in.c > static_cast<int64_t>(p.operands.size()))
                return fail(pc, "bad call");
            const int32_t* o = p.operands.data() + in.b;
            std::string_view sig = fns[static_cast<size_t>(in.a)]->signature;
            auto okLetter = [&](char l, int32_t s) {
                if (l == 's')
                    return okS(s, 1);
                int wl = letterWidth(l);
                return wl > 0 && okF(s, wl);
            };
            ok = sig[0] == '0' ? o[0] == -1 : okLetter(sig[0], o[0]);
            int k = 1;
            for (size_t j = 2; ok && j < sig.size(); ++j) {
                if (sig[j] == '&')
                    continue;
                if (sig[j] == '*') {
                    int rest = in.c - k;
                    ok = rest >= 0 && rest % 2 == 0;
                    for (; ok && k + 1 < in.c; k += 2) {
                        char letter = pairLetter(o[k]);
                        int count = pairCount(o[k]);
                        ok = o[k] >= 0 && (o[k] >> 8) <= kMaxPairCount && letter != 0 &&
                             std::strchr("fcpvnms", letter) &&
                             (letter == 's'
                                  ? okS(o[k + 1], count)
                                  : okF(o[k + 1],
                                        static_cast<int64_t>(letterWidth(letter)) * count));
                    }
                    break;
                }
                ok = k < in.c && okLetter(sig[j], o[k]);
                ++k;
                if (j + 1 == sig.size())
                    ok = ok && k == in.c;
            }
            if (sig.size() == 2)
                ok = ok && in.c == 1;
            break;
        }
        default:
            return fail(pc, "unknown operation");
        }
        if (!ok)
            return fail(pc, "operands out of range");
    }
    if (!open.empty())
        return fail(p.code.size(), "a block is never closed");
    return true;
}

Exec::Exec(const Program& program, const std::vector<int32_t>& match, std::string shaderName,
           int lanes)
    : m_p(program)
    , m_match(match)
    , m_name(std::move(shaderName))
    , m_lanes(std::clamp(lanes, 1, kMaxLanes)) {
    m_f.assign(static_cast<size_t>(m_p.floatSlots) * static_cast<size_t>(m_lanes), 0.0f);
    m_s.assign(static_cast<size_t>(m_p.stringSlots) * static_cast<size_t>(m_lanes), {});
    for (size_t k = 0; k < m_p.constants.size(); ++k)
        for (int l = 0; l < m_lanes; ++l)
            f(m_p.constBase + static_cast<int>(k), l) = m_p.constants[k];
    for (size_t k = 0; k < m_p.stringConstants.size(); ++k)
        for (int l = 0; l < m_lanes; ++l)
            str(static_cast<int>(k), l) = m_p.stringConstants[k];
    // Function bodies that no return leaves need no block of their own: their lanes come out
    // as they went in. Such a Func and its End are marked plain; the deepest nesting sizes the
    // stack of open blocks.
    m_plain.assign(m_p.code.size(), 0);
    std::vector<uint8_t> returns(m_p.code.size(), 0);
    std::vector<size_t> open;
    size_t deepest = 0;
    for (size_t pc = 0; pc < m_p.code.size() && pc < m_match.size(); ++pc) {
        switch (m_p.code[pc].op) {
        case Op::If:
        case Op::Loop:
        case Op::Func:
        case Op::Illuminance:
        case Op::Illuminate:
        case Op::Solar:
            open.push_back(pc);
            deepest = std::max(deepest, open.size());
            break;
        case Op::Return:
            for (size_t k = open.size(); k-- > 0;)
                if (m_p.code[open[k]].op == Op::Func) {
                    returns[open[k]] = 1;
                    break;
                }
            break;
        case Op::End:
            if (!open.empty()) {
                size_t opener = open.back();
                open.pop_back();
                if (m_p.code[opener].op == Op::Func && !returns[opener])
                    m_plain[opener] = m_plain[pc] = 1;
            }
            break;
        default:
            break;
        }
    }
    m_frames.resize(deepest + 1);
    for (const auto& key : m_p.builtins) {
        const Builtin* b = findBuiltin(key);
        m_fns.push_back(b ? b->fn : nullptr);
    }
}

void Exec::setGlobal(int slot, const float* values, int count) {
    for (int c = 0; c < count; ++c)
        for (int l = 0; l < m_lanes; ++l)
            f(slot + c, l) = values[c];
}

float Exec::nextRandom(int lane) {
    m_random ^= m_random << 13;
    m_random ^= m_random >> 17;
    m_random ^= m_random << 5;
    (void)lane;
    return static_cast<float>(m_random >> 8) / 16777216.0f;
}

std::vector<LightSample>& Exec::lights() {
    if (!m_lightsDone) {
        m_lightsDone = true;
        m_lights.clear();
        if (m_services)
            m_services->runLights(*this, m_lights);
    }
    return m_lights;
}

bool Exec::any() const {
    for (int l = 0; l < m_lanes; ++l)
        if (m_mask[l])
            return true;
    return false;
}

// Break, continue and return: the active lanes leave blocks; returns where to go on.
int Exec::leave(int pc, Op kind, int levels) {
    uint8_t going[kMaxLanes];
    std::memcpy(going, m_mask, sizeof going);
    int loops = 0;
    for (size_t k = m_top; k-- > 0;) {
        Frame& fr = m_frames[k];
        bool loop = fr.op == Op::Loop || fr.op == Op::Illuminance;
        bool target = false;
        if (kind == Op::Return) {
            if (fr.op == Op::Func)
                break;
        } else if (loop && ++loops == levels) {
            target = true;
        }
        for (int l = 0; l < m_lanes; ++l) {
            if (!going[l])
                continue;
            if (target) {
                if (kind == Op::Break)
                    fr.cond[l] = 0;
            } else {
                fr.saved[l] = 0;
                if (loop)
                    fr.cond[l] = 0;
            }
        }
        if (target)
            break;
    }
    for (int l = 0; l < m_lanes; ++l)
        if (going[l])
            m_mask[l] = 0;
    if (any() || m_top == 0)
        return pc + 1;
    return m_match[static_cast<size_t>(topFrame().pc)];
}

// illuminance("name") visits the lights whose __category lists name, "-name" the others.
bool Exec::inCategory(std::string_view wanted, std::string_view categories) {
    if (wanted.empty())
        return true;
    bool exclude = wanted[0] == '-';
    if (exclude)
        wanted.remove_prefix(1);
    bool listed = false;
    while (!categories.empty()) {
        size_t comma = categories.find(',');
        std::string_view one = categories.substr(0, comma);
        while (!one.empty() && one.front() == ' ')
            one.remove_prefix(1);
        while (!one.empty() && one.back() == ' ')
            one.remove_suffix(1);
        listed = listed || one == wanted;
        if (comma == std::string_view::npos)
            break;
        categories.remove_prefix(comma + 1);
    }
    return listed != exclude;
}

bool Exec::nextLight(Frame& fr, int pc) {
    const Insn& in = m_p.code[static_cast<size_t>(pc)];
    auto& ls = lights();
    while (++fr.light < static_cast<int>(ls.size())) {
        LightSample& s = ls[static_cast<size_t>(fr.light)];
        if (s.ambient)
            continue;
        if (in.d >= 0 && !inCategory(str(in.d, 0), s.category))
            continue;
        bool anyLit = false;
        for (int l = 0; l < m_lanes; ++l) {
            m_mask[l] = 0;
            if (!fr.cond[l] || !s.lit[l])
                continue;
            float L[3] = {-s.L[0][l], -s.L[1][l], -s.L[2][l]};
            if (in.b >= 0) {
                float ax[3] = {f(in.b, l), f(in.b + 1, l), f(in.b + 2, l)};
                float angle = f(in.c, l);
                float ll = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
                float la = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
                if (angle < 3.14159f) {
                    if (ll <= 0 || la <= 0)
                        continue;
                    float c = (L[0] * ax[0] + L[1] * ax[1] + L[2] * ax[2]) / (ll * la);
                    if (c < std::cos(angle))
                        continue;
                }
            }
            if (!s.shadowDone[l]) {
                s.shadowDone[l] = 1;
                if (m_services)
                    m_services->shadow(*this, s, l);
            }
            for (int c = 0; c < 3; ++c) {
                f(global::L + c, l) = L[c];
                f(global::Cl + c, l) = s.Cl[c][l];
            }
            m_mask[l] = 1;
            anyLit = true;
        }
        if (anyLit) {
            m_currentLight = fr.light;
            return true;
        }
    }
    m_currentLight = -1;
    return false;
}

void Exec::run(ShadingServices* services) {
    loadParams();
    execute(services);
}

// Whether the code may change a parameter: if not, the parameters are loaded once, not per run.
void Exec::setParams(const ParamValues* values) {
    m_params = values;
    m_paramsDirty = true;
    m_writesParams = false;
    if (!values)
        return;
    std::vector<std::pair<int, int>> floats, strings; // [first, last) slots of the parameters
    for (size_t k = 0; k < m_p.paramSlots.size() && k < values->numbers.size(); ++k) {
        int first = m_p.paramSlots[k];
        if (!values->numbers[k].empty())
            floats.emplace_back(first, first + static_cast<int>(values->numbers[k].size()));
        if (k < values->strings.size() && !values->strings[k].empty())
            strings.emplace_back(first, first + static_cast<int>(values->strings[k].size()));
    }
    auto hits = [](const std::vector<std::pair<int, int>>& ranges, int slot, int n) {
        for (const auto& [b, e] : ranges)
            if (slot < e && slot + n > b)
                return true;
        return false;
    };
    for (const Insn& in : m_p.code) {
        bool written = false;
        switch (in.op) {
        case Op::Mov:
            written = hits(floats, in.a, in.c);
            break;
        case Op::Fill:
        case Op::Neg:
        case Op::Add:
        case Op::Sub:
        case Op::Mul:
        case Op::Div:
        case Op::Index:
            written = hits(floats, in.a, in.w);
            break;
        case Op::Diag:
        case Op::MatMul:
        case Op::MatDiv:
            written = hits(floats, in.a, 16);
            break;
        case Op::Cross:
            written = hits(floats, in.a, 3);
            break;
        case Op::Dot:
        case Op::Eq:
        case Op::Ne:
        case Op::Lt:
        case Op::Le:
        case Op::Gt:
        case Op::Ge:
        case Op::And:
        case Op::Or:
        case Op::Not:
        case Op::SEq:
        case Op::SNe:
            written = hits(floats, in.a, 1);
            break;
        case Op::SetIndex:
            written = hits(floats, in.a, static_cast<int>(in.w) * std::max(in.d, 1));
            break;
        case Op::SMov:
            written = hits(strings, in.a, in.c);
            break;
        case Op::SIndex:
            written = hits(strings, in.a, 1);
            break;
        case Op::SSetIndex:
            written = hits(strings, in.a, std::max(in.d, 1));
            break;
        case Op::Call: {
            // Outputs: the result, '&' arguments, and every pair of the query functions.
            const Builtin* b = findBuiltin(m_p.builtins[static_cast<size_t>(in.a)]);
            std::string_view sig = b ? b->signature : "";
            const int32_t* o = m_p.operands.data() + in.b;
            std::string_view name = b ? b->name : "";
            bool pairsOut = name != "spline" && name != "printf" && name != "format" &&
                            name != "concat" && name != "shadeop" && name != "bake3d" &&
                            name != "bake" && name != "occlusion" && name != "indirectdiffuse" &&
                            sig.find('*') != std::string_view::npos;
            int k = 1;
            for (size_t j = 2; j < sig.size() && k < in.c; ++j) {
                if (sig[j] == '*') {
                    for (; pairsOut && k + 1 < in.c; k += 2)
                        written = written ||
                                  (pairLetter(o[k]) == 's'
                                       ? hits(strings, o[k + 1], pairCount(o[k]))
                                       : hits(floats, o[k + 1],
                                              letterWidth(pairLetter(o[k])) * pairCount(o[k])));
                    break;
                }
                bool out = sig[j] == '&';
                if (out)
                    ++j;
                if (out)
                    written = written || (sig[j] == 's' ? hits(strings, o[k], 1)
                                                        : hits(floats, o[k], letterWidth(sig[j])));
                ++k;
            }
            break;
        }
        default:
            break;
        }
        if (written) {
            m_writesParams = true;
            return;
        }
    }
}

void Exec::loadParams() {
    if (!m_params || (!m_writesParams && !m_paramsDirty))
        return;
    m_paramsDirty = false;
    size_t n = std::min(m_p.paramSlots.size(), m_params->numbers.size());
    for (size_t k = 0; k < n; ++k) {
        int slot = m_p.paramSlots[k];
        const auto& nums = m_params->numbers[k];
        for (size_t j = 0; j < nums.size(); ++j)
            for (int l = 0; l < m_lanes; ++l)
                f(slot + static_cast<int>(j), l) = nums[j];
        if (k < m_params->strings.size()) {
            const auto& ss = m_params->strings[k];
            for (size_t j = 0; j < ss.size(); ++j)
                for (int l = 0; l < m_lanes; ++l)
                    str(slot + static_cast<int>(j), l) = ss[j];
        }
    }
}

void Exec::execute(ShadingServices* services) {
    m_services = services;
    m_lightsDone = false;
    m_currentLight = -1;
    m_illuminated = m_solar = false;
    m_iterations = 0;
    m_steps = 0;
    std::memset(m_lit, 0, sizeof m_lit);
    std::memset(m_mask, 0, sizeof m_mask);
    for (int l = 0; l < m_lanes; ++l)
        m_mask[l] = 1;
    m_top = 0;
    // The lane count as a constant: the lane loops unroll and the slots' addresses fold.
    switch (m_lanes) {
    case 1:
        executeLanes<1>();
        break;
    case 2:
        executeLanes<2>();
        break;
    default:
        executeLanes<3>();
        break;
    }
}

template <int Lanes> void Exec::executeLanes() {
    const Insn* code = m_p.code.data();
    const int n = static_cast<int>(m_p.code.size());
    constexpr int lanes = Lanes;
    float* const fv = m_f.data();
    int pc = 0;
#define LANES                                                                                      \
    for (int l = 0; l < lanes; ++l)                                                                \
        if (m_mask[l])
#define FL(s) fv[static_cast<size_t>(s) * Lanes + static_cast<size_t>(l)]
#define F(s, k) FL((s) + (k))
    const Insn* ip = code;
    // Threaded dispatch: every handler jumps on to the next instruction's handler itself, so
    // each has a jump of its own to predict. The table has one handler per operation, in their
    // order; linkProgram has refused any other operation.
    static const void* const handlers[] = {
        &&L_Mov,   &&L_Fill,     &&L_Diag,        &&L_Neg,        &&L_Add,    &&L_Sub,
        &&L_Mul,   &&L_Div,      &&L_Dot,         &&L_Cross,      &&L_MatMul, &&L_MatDiv,
        &&L_Eq,    &&L_Ne,       &&L_Lt,          &&L_Le,         &&L_Gt,     &&L_Ge,
        &&L_And,   &&L_Or,       &&L_Not,         &&L_SMov,       &&L_SEq,    &&L_SNe,
        &&L_Index, &&L_SetIndex, &&L_SIndex,      &&L_SSetIndex,  &&L_If,     &&L_Else,
        &&L_End,   &&L_Loop,     &&L_Test,        &&L_Cont,       &&L_Break,  &&L_Continue,
        &&L_Func,  &&L_Return,   &&L_Illuminance, &&L_Illuminate, &&L_Solar,  &&L_Call};
    static_assert(sizeof handlers / sizeof handlers[0] == static_cast<size_t>(Op::Count));
#define DISPATCH()                                                                                 \
    do {                                                                                           \
        if (pc >= n)                                                                               \
            goto done;                                                                             \
        ip = code + pc;                                                                            \
        goto* handlers[static_cast<size_t>(ip->op)];                                               \
    } while (0)
#define NEXT()                                                                                     \
    do {                                                                                           \
        ++pc;                                                                                      \
        DISPATCH();                                                                                \
    } while (0)
    DISPATCH();
L_Mov:
    for (int k = 0; k < ip->c; ++k)
        LANES F(ip->a, k) = F(ip->b, k);
    NEXT();
L_Fill:
    for (int k = 0; k < ip->w; ++k)
        LANES F(ip->a, k) = FL(ip->b);
    NEXT();
L_Diag:
    LANES {
        float d = FL(ip->b);
        for (int k = 0; k < 16; ++k)
            F(ip->a, k) = k % 5 == 0 ? d : 0.0f;
    }
    NEXT();
L_Neg:
    for (int k = 0; k < ip->w; ++k)
        LANES F(ip->a, k) = -F(ip->b, k);
    NEXT();
L_Add:
    for (int k = 0; k < ip->w; ++k)
        LANES F(ip->a, k) = F(ip->b, k) + F(ip->c, k);
    NEXT();
L_Sub:
    for (int k = 0; k < ip->w; ++k)
        LANES F(ip->a, k) = F(ip->b, k) - F(ip->c, k);
    NEXT();
L_Mul:
    for (int k = 0; k < ip->w; ++k)
        LANES F(ip->a, k) = F(ip->b, k) * F(ip->c, k);
    NEXT();
L_Div:
    for (int k = 0; k < ip->w; ++k)
        LANES {
            float d = F(ip->c, k);
            F(ip->a, k) = d != 0 ? F(ip->b, k) / d : 0.0f;
        }
    NEXT();
L_Dot:
    LANES FL(ip->a) =
        F(ip->b, 0) * F(ip->c, 0) + F(ip->b, 1) * F(ip->c, 1) + F(ip->b, 2) * F(ip->c, 2);
    NEXT();
L_Cross:
    LANES {
        float ax = F(ip->b, 0), ay = F(ip->b, 1), az = F(ip->b, 2);
        float bx = F(ip->c, 0), by = F(ip->c, 1), bz = F(ip->c, 2);
        F(ip->a, 0) = ay * bz - az * by;
        F(ip->a, 1) = az * bx - ax * bz;
        F(ip->a, 2) = ax * by - ay * bx;
    }
    NEXT();
L_MatMul:
L_MatDiv:
    LANES {
        float a[16], b[16], r[16];
        for (int k = 0; k < 16; ++k) {
            a[k] = F(ip->b, k);
            b[k] = F(ip->c, k);
        }
        if (ip->op == Op::MatDiv) {
            float inv[16];
            if (!invertMatrix(b, inv))
                std::fill(inv, inv + 16, 0.0f);
            std::copy(inv, inv + 16, b);
        }
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                float s = 0;
                for (int k = 0; k < 4; ++k)
                    s += a[i * 4 + k] * b[k * 4 + j];
                r[i * 4 + j] = s;
            }
        for (int k = 0; k < 16; ++k)
            F(ip->a, k) = r[k];
    }
    NEXT();
L_Eq:
L_Ne:
    LANES {
        bool eq = true;
        for (int k = 0; k < ip->w; ++k)
            eq = eq && F(ip->b, k) == F(ip->c, k);
        FL(ip->a) = (eq == (ip->op == Op::Eq)) ? 1.0f : 0.0f;
    }
    NEXT();
L_Lt:
    LANES FL(ip->a) = FL(ip->b) < FL(ip->c) ? 1.0f : 0.0f;
    NEXT();
L_Le:
    LANES FL(ip->a) = FL(ip->b) <= FL(ip->c) ? 1.0f : 0.0f;
    NEXT();
L_Gt:
    LANES FL(ip->a) = FL(ip->b) > FL(ip->c) ? 1.0f : 0.0f;
    NEXT();
L_Ge:
    LANES FL(ip->a) = FL(ip->b) >= FL(ip->c) ? 1.0f : 0.0f;
    NEXT();
L_And:
    LANES FL(ip->a) = FL(ip->b) != 0 && FL(ip->c) != 0 ? 1.0f : 0.0f;
    NEXT();
L_Or:
    LANES FL(ip->a) = FL(ip->b) != 0 || FL(ip->c) != 0 ? 1.0f : 0.0f;
    NEXT();
L_Not:
    LANES FL(ip->a) = FL(ip->b) != 0 ? 0.0f : 1.0f;
    NEXT();
L_SMov:
    for (int k = 0; k < ip->c; ++k)
        LANES str(ip->a + k, l) = str(ip->b + k, l);
    NEXT();
L_SEq:
L_SNe:
    LANES FL(ip->a) = ((str(ip->b, l) == str(ip->c, l)) == (ip->op == Op::SEq)) ? 1.0f : 0.0f;
    NEXT();
L_Index:
L_SetIndex:
L_SIndex:
L_SSetIndex:
    LANES {
        float x = FL(ip->c);
        int i = x != x ? 0 : static_cast<int>(std::clamp(x, 0.0f, float(ip->d - 1)));
        if (ip->op == Op::Index)
            for (int k = 0; k < ip->w; ++k)
                F(ip->a, k) = F(ip->b, i * ip->w + k);
        else if (ip->op == Op::SetIndex)
            for (int k = 0; k < ip->w; ++k)
                F(ip->a, i * ip->w + k) = F(ip->b, k);
        else if (ip->op == Op::SIndex)
            str(ip->a, l) = str(ip->b + i, l);
        else
            str(ip->a + i, l) = str(ip->b, l);
    }
    NEXT();
L_If : {
    Frame fr;
    fr.op = Op::If;
    fr.pc = pc;
    for (int l = 0; l < lanes; ++l) {
        fr.saved[l] = m_mask[l];
        fr.cond[l] = m_mask[l] && FL(ip->a) != 0;
        m_mask[l] = fr.cond[l];
    }
    pushFrame(fr);
    if (!any()) {
        pc = m_match[static_cast<size_t>(pc)];
        DISPATCH();
    }
    NEXT();
}
L_Else : {
    Frame& fr = topFrame();
    fr.inElse = true;
    fr.pc = pc;
    for (int l = 0; l < lanes; ++l)
        m_mask[l] = fr.saved[l] && !fr.cond[l];
    if (!any()) {
        pc = m_match[static_cast<size_t>(pc)];
        DISPATCH();
    }
    NEXT();
}
L_Func:
    if (m_plain[static_cast<size_t>(pc)])
        NEXT();
    // otherwise as a loop opens
L_Loop : {
    Frame fr;
    fr.op = ip->op;
    fr.pc = pc;
    std::memcpy(fr.saved, m_mask, sizeof fr.saved);
    std::memcpy(fr.cond, m_mask, sizeof fr.cond);
    pushFrame(fr);
    NEXT();
}
L_Test : {
    Frame& fr = topFrame();
    for (int l = 0; l < lanes; ++l) {
        fr.cond[l] = m_mask[l] && FL(ip->a) != 0;
        m_mask[l] = fr.cond[l];
    }
    if (!any()) {
        std::memcpy(m_mask, fr.saved, sizeof m_mask);
        int cont = m_match[static_cast<size_t>(fr.pc)];
        --m_top;
        pc = m_match[static_cast<size_t>(cont)] + 1;
        DISPATCH();
    }
    NEXT();
}
L_Cont:
    std::memcpy(m_mask, topFrame().cond, sizeof m_mask);
    NEXT();
L_Break:
L_Continue:
L_Return:
    pc = leave(pc, ip->op, ip->a);
    DISPATCH();
L_Illuminance : {
    Frame fr;
    fr.op = Op::Illuminance;
    fr.pc = pc;
    std::memcpy(fr.saved, m_mask, sizeof fr.saved);
    std::memcpy(fr.cond, m_mask, sizeof fr.cond);
    pushFrame(fr);
    if (!nextLight(topFrame(), pc)) {
        std::memcpy(m_mask, topFrame().saved, sizeof m_mask);
        --m_top;
        pc = m_match[static_cast<size_t>(pc)] + 1;
        DISPATCH();
    }
    NEXT();
}
L_Illuminate:
L_Solar : {
    Frame fr;
    fr.op = ip->op;
    fr.pc = pc;
    std::memcpy(fr.saved, m_mask, sizeof fr.saved);
    m_illuminated = true;
    m_solar = m_solar || ip->op == Op::Solar;
    for (int l = 0; l < lanes; ++l) {
        if (!m_mask[l])
            continue;
        float L[3];
        if (ip->op == Op::Illuminate) {
            for (int k = 0; k < 3; ++k)
                L[k] = FL(global::Ps + k) - F(ip->a, k);
        } else if (ip->b >= 0) {
            for (int k = 0; k < 3; ++k)
                L[k] = F(ip->b, k);
        } else {
            for (int k = 0; k < 3; ++k)
                L[k] = -FL(global::N + k);
        }
        bool inCone = true;
        if (ip->op == Op::Illuminate && ip->b >= 0) {
            float angle = FL(ip->c);
            float ax[3] = {F(ip->b, 0), F(ip->b, 1), F(ip->b, 2)};
            float ll = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
            float la = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
            if (angle < 3.14159f)
                inCone =
                    ll > 0 && la > 0 &&
                    (L[0] * ax[0] + L[1] * ax[1] + L[2] * ax[2]) / (ll * la) >= std::cos(angle);
        }
        for (int k = 0; k < 3; ++k)
            FL(global::L + k) = L[k];
        m_mask[l] = inCone;
        if (inCone)
            m_lit[l] = 1;
    }
    pushFrame(fr);
    if (!any()) {
        pc = m_match[static_cast<size_t>(pc)];
        DISPATCH();
    }
    NEXT();
}
L_End : {
    if (m_plain[static_cast<size_t>(pc)])
        NEXT();
    Frame& fr = topFrame();
    if (fr.op == Op::Loop) {
        if (++m_iterations > kLoopLimit)
            throw ShaderError("shader \"" + m_name + "\" stopped: a loop ran more than " +
                              std::to_string(kLoopLimit) + " times at one point");
        // Long loop bodies count by their length (beyond the loop's own few control
        // instructions), so nested loops cannot run for minutes within the iteration
        // limit.
        m_steps += static_cast<uint64_t>(std::max(0, pc - fr.pc - 4));
        if (m_steps > kStepLimit)
            throw ShaderError("shader \"" + m_name + "\" stopped: its loops ran more than " +
                              std::to_string(kStepLimit) + " steps at one point");
        std::memcpy(m_mask, fr.cond, sizeof m_mask);
        if (any()) {
            pc = fr.pc + 1;
            DISPATCH();
        }
    } else if (fr.op == Op::Illuminance) {
        std::memcpy(m_mask, fr.cond, sizeof m_mask);
        if (nextLight(fr, fr.pc)) {
            pc = fr.pc + 1;
            DISPATCH();
        }
    }
    std::memcpy(m_mask, fr.saved, sizeof m_mask);
    --m_top;
    NEXT();
}
L_Call : {
    const int32_t* o = m_p.operands.data() + ip->b;
    m_fns[static_cast<size_t>(ip->a)](*this, o, ip->c);
    NEXT();
}
done:;
#undef LANES
#undef F
#undef FL
#undef DISPATCH
#undef NEXT
}

} // namespace lumenfold::sl
