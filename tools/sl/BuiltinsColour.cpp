// The built-ins of colour: ctransform between rgb, hsv, hsl, xyz, xyY and YIQ.
#include "BuiltinSupport.h"
#include "BuiltinTable.h"

#include <string_view>

namespace lumenfold::sl {

using namespace support;

namespace {

// Colour spaces.

V3 hsvToRgb(V3 c, bool hsl) {
    // Hue counts turns, so only its fraction matters: 1.25 and -0.75 both become 0.25, which is
    // 1.5 on the scale of six sectors.
    float h = (c.x - std::floor(c.x)) * 6, s = c.y, l = c.z;
    // An infinite or NaN hue gives NaN here; it must become 0 before the conversion to int below.
    if (!(h == h))
        h = 0;
    float chroma, base;
    if (!hsl) {
        // For hsv the third value is the largest component, so base is the smallest one.
        chroma = l * s;
        base = l - chroma;
    } else {
        // For hsl the chroma peaks at lightness 0.5 and falls to 0 at black and white; base puts
        // the lightness midway between the extremes.
        chroma = (1 - std::fabs(2 * l - 1)) * s;
        base = l - chroma / 2;
    }
    float x = chroma * (1 - std::fabs(std::fmod(h, 2.0f) - 1));
    // A tiny negative hue such as -1e-9 has a fraction that rounds to 1, so h reaches 6, and
    // without the clamp the table would be read past its end.
    int sector = std::clamp(static_cast<int>(h), 0, 5);
    // Row by sector: which of chroma, x and 0 goes to red, green and blue. Hue 0.25 is sector 1,
    // so green gets the chroma and red the x.
    static const int order[6][3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1},
                                    {2, 1, 0}, {1, 2, 0}, {0, 2, 1}};
    float parts[3] = {chroma, x, 0};
    return {parts[order[sector][0]] + base, parts[order[sector][1]] + base,
            parts[order[sector][2]] + base};
}
V3 rgbToHsv(V3 c, bool hsl) {
    float mx = std::max({c.x, c.y, c.z}), mn = std::min({c.x, c.y, c.z});
    float d = mx - mn, h = 0;
    // A grey has no hue; it keeps 0 and avoids the division by d.
    if (d > 0) {
        if (mx == c.x)
            h = std::fmod((c.y - c.z) / d, 6.0f);
        else if (mx == c.y)
            h = (c.z - c.x) / d + 2;
        else
            h = (c.x - c.y) / d + 4;
        h /= 6;
        // Magenta (1, 0, 1) gives -1/6 in the red branch and is moved to 5/6.
        if (h < 0)
            h += 1;
    }
    if (!hsl)
        return {h, mx > 0 ? d / mx : 0, mx};
    float l = (mx + mn) / 2;
    // Black and white make the divisor 0 too, so d == 0 has to be tested first.
    float s = d == 0 ? 0 : d / (1 - std::fabs(2 * l - 1));
    return {h, s, l};
}
// Returns false for an unknown space and leaves out untouched. The callers fill out with the input
// beforehand, so an unknown name passes the colour through.
bool toRgb(std::string_view space, V3 c, V3& out) {
    if (space == "rgb") {
        out = c;
    } else if (space == "hsv" || space == "hsl") {
        out = hsvToRgb(c, space == "hsl");
    } else if (space == "xyz" || space == "XYZ") {
        out = {3.2404542f * c.x - 1.5371385f * c.y - 0.4985314f * c.z,
               -0.9692660f * c.x + 1.8760108f * c.y + 0.0415560f * c.z,
               0.0556434f * c.x - 0.2040259f * c.y + 1.0572252f * c.z};
    } else if (space == "xyY") {
        // x and y are ratios and c.z is the luminance. (0.25, 0.5, 1) gives X = 0.5 and Z = 0.5; y
        // = 0 gives 0 for both.
        float X = c.y > 0 ? c.x * c.z / c.y : 0, Z = c.y > 0 ? (1 - c.x - c.y) * c.z / c.y : 0;
        return toRgb("xyz", {X, c.z, Z}, out);
    } else if (space == "YIQ" || space == "yiq") {
        out = {c.x + 0.956f * c.y + 0.621f * c.z, c.x - 0.272f * c.y - 0.647f * c.z,
               c.x - 1.106f * c.y + 1.703f * c.z};
    } else {
        return false;
    }
    return true;
}
bool fromRgb(std::string_view space, V3 c, V3& out) {
    if (space == "rgb") {
        out = c;
    } else if (space == "hsv" || space == "hsl") {
        out = rgbToHsv(c, space == "hsl");
    } else if (space == "xyz" || space == "XYZ") {
        out = {0.4124564f * c.x + 0.3575761f * c.y + 0.1804375f * c.z,
               0.2126729f * c.x + 0.7151522f * c.y + 0.0721750f * c.z,
               0.0193339f * c.x + 0.1191920f * c.y + 0.9503041f * c.z};
    } else if (space == "xyY") {
        V3 X;
        fromRgb("xyz", c, X);
        float sum = X.x + X.y + X.z;
        // Black has no ratios to take, so it becomes (0, 0, 0) instead of 0 / 0.
        out = sum > 0 ? V3{X.x / sum, X.y / sum, X.y} : V3{0, 0, 0};
    } else if (space == "YIQ" || space == "yiq") {
        out = {0.299f * c.x + 0.587f * c.y + 0.114f * c.z,
               0.596f * c.x - 0.274f * c.y - 0.322f * c.z,
               0.211f * c.x - 0.523f * c.y + 0.312f * c.z};
    } else {
        return false;
    }
    return true;
}

} // namespace

void addColourBuiltins(std::vector<Builtin>& t) {
    // A table row keeps the two text pointers as they are, so the text must live as long as the
    // table; literals do.
    auto add = [&](const char* name, const char* sig, BuiltinFn fn, int flags = 0) {
        t.push_back({name, sig, fn, flags});
    };
    add(
        "ctransform", "c:sc", FN {
            EACH(V3 c = get(x, o[2], l); V3 r = c; fromRgb(x.str(o[1], l), c, r);
                 put(x, o[0], l, r));
        });
    // Goes through rgb, so a new space needs just one branch in toRgb and one in fromRgb.
    add(
        "ctransform", "c:ssc", FN {
            EACH(V3 c = get(x, o[3], l); V3 rgb = c; V3 r = c; toRgb(x.str(o[1], l), c, rgb);
                 fromRgb(x.str(o[2], l), rgb, r); put(x, o[0], l, r));
        });
}

} // namespace lumenfold::sl
