// The built-ins of strings and message passing: printf, format, concat and match; the queries
// of other shaders, attributes, options and textures; Ns; shade-ops.
#include "BuiltinSupport.h"
#include "BuiltinTable.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace lumenfold::sl {

using namespace support;

namespace {

// Strings.

std::string formatText(Exec& x, int l, const std::string& fmt, const int32_t* pairs, int count) {
    std::string out;
    int k = 0;
    auto number = [](double v, const std::string& conversion) {
        char buf[64];
        std::snprintf(buf, sizeof buf, conversion.c_str(), v);
        return std::string(buf);
    };
    for (size_t i = 0; i < fmt.size(); ++i) {
        char c = fmt[i];
        if (c == '\\' && i + 1 < fmt.size()) {
            char e = fmt[++i];
            out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            continue;
        }
        if (c != '%' || i + 1 >= fmt.size()) {
            out += c;
            continue;
        }
        // %[flags][width][.precision]conversion
        size_t j = i + 1;
        while (j < fmt.size() && std::strchr("-+ #0123456789.", fmt[j]))
            ++j;
        if (j >= fmt.size())
            break;
        std::string conversion = fmt.substr(i, j - i);
        char conv = fmt[j];
        i = j;
        if (conv == '%') {
            out += '%';
            continue;
        }
        if (k >= count) {
            out += "<missing>";
            continue;
        }
        char type = static_cast<char>(pairs[2 * k]);
        int32_t slot = pairs[2 * k + 1];
        ++k;
        if (type == 's') {
            out += x.str(slot, l);
            continue;
        }
        int w = letterWidth(type);
        std::string one = conversion + (conv == 'd' || conv == 'i'   ? std::string(".0f")
                                        : conv == 'g' || conv == 'e' ? std::string(1, conv)
                                                                     : std::string("f"));
        if (w == 1) {
            out += number(x.f(slot, l), one);
        } else {
            for (int e = 0; e < w; ++e)
                out += (e ? " " : "") + number(x.f(slot + e, l), one);
        }
    }
    return out;
}

// Queries.

// A query function: o[1] the name, then (textureinfo) the slot of the detail string, then the
// output's type code and slot; the result is 1 where the renderer knew the value.
void runQuery(Exec& x, const int32_t* o, const char* function, int32_t detailSlot) {
    const int32_t* out = o + (detailSlot >= 0 ? 3 : 2);
    char type = pairLetter(out[0]);
    int count = pairCount(out[0]);
    size_t floats = static_cast<size_t>(letterWidth(type)) * static_cast<size_t>(count);
    std::vector<float> v(type == 's' ? 0 : floats);
    std::vector<std::string> s(type == 's' ? static_cast<size_t>(count) : 0);
    each(x, [&](int l) {
        std::fill(v.begin(), v.end(), 0.0f);
        bool ok = x.services() &&
                  x.services()->query(x, l, function, x.str(o[1], l),
                                      detailSlot >= 0 ? x.str(detailSlot, l) : std::string(), type,
                                      count, v.data(), s.data());
        x.f(o[0], l) = ok ? 1.0f : 0.0f;
        if (!ok)
            return;
        for (size_t k = 0; k < s.size(); ++k)
            x.str(out[1] + static_cast<int32_t>(k), l) = s[k];
        for (size_t k = 0; k < v.size(); ++k)
            x.f(out[1] + static_cast<int32_t>(k), l) = v[k];
    });
}

} // namespace

void addMessageBuiltins(std::vector<Builtin>& t) {
    auto add = [&](const char* name, const char* sig, BuiltinFn fn, int flags = 0) {
        t.push_back({name, sig, fn, flags});
    };
    // strings and messages
    add(
        "printf", "0:s*", FN {
            EACH(if (x.services()) x.services()->print(
                formatText(x, l, x.str(o[1], l), o + 2, (n - 2) / 2)));
        });
    add(
        "format", "s:s*",
        FN { EACH(x.str(o[0], l) = formatText(x, l, x.str(o[1], l), o + 2, (n - 2) / 2)); });
    add(
        "concat", "s:s*", FN {
            EACH(std::string s = x.str(o[1], l);
                 for (int k = 2; k + 1 < n; k += 2) s += x.str(o[k + 1], l); x.str(o[0], l) = s);
        });
    add(
        "match", "f:ss", FN {
            EACH(A(0) = x.str(o[2], l).find(x.str(o[1], l)) != std::string::npos ? 1.0f : 0.0f);
        });

    // queries: name (and a detail for textureinfo), then one output of any type
    static const char* queries[] = {"lightsource", "surface",  "displacement",
                                    "atmosphere",  "incident", "opposite",
                                    "attribute",   "option",   "rendererinfo"};
    static const BuiltinFn queryFns[] = {
#define QUERY(NAME)                                                                                \
    FN {                                                                                           \
        runQuery(x, o, NAME, -1);                                                                  \
    }
        QUERY("lightsource"), QUERY("surface"),  QUERY("displacement"),
        QUERY("atmosphere"),  QUERY("incident"), QUERY("opposite"),
        QUERY("attribute"),   QUERY("option"),   QUERY("rendererinfo")};
    for (size_t k = 0; k < std::size(queries); ++k)
        add(queries[k], "f:s*", queryFns[k]);
    // A shade-op the source calls but no built-in provides: this renderer has no shade-op
    // libraries, so the shader stops here with the function's name.
    for (const char* s : {"f:s*", "c:s*", "p:s*", "v:s*", "n:s*", "m:s*", "s:s*"})
        add(
            "shadeop", s, FN {
                std::string fn = x.str(o[1], 0);
                throw ShaderError(
                    "shader \"" + x.shaderName() + "\" calls " + fn +
                    "(), a shade-op this renderer does not have (no DSO provides it)");
            });
    // Ns of a light shader: the normal of the surface point being lit, from the renderer.
    add(
        "Ns", "n:", FN {
            EACH(float v[3] = {}; std::string s;
                 if (!x.services() || !x.services()->query(x, l, "global", "Ns", "", 'n', 1, v,
                                                           &s)) for (int k = 0; k < 3; ++k) v[k] =
                     x.f(global::N + k, l);
                 for (int k = 0; k < 3; ++k) x.f(o[0] + k, l) = v[k]);
        });
    add(
        "textureinfo", "f:ss*", FN { runQuery(x, o, "textureinfo", o[2]); });
}

} // namespace lumenfold::sl
