// Request handlers: options, the camera and the image.
#include "Interpreter.h"

#include <algorithm>
#include <cmath>

namespace lumenfold::rib {

// Only "searchpath" is acted on; any other option returns with nothing changed. Each parameter is
// one kind of path, stored under its own name, and just its first string is used. The "shader"
// path also goes to the shader library.
void Interpreter::onOption(const Request& r, const std::vector<double>&) {
    std::string name = stringArg(r, 0, "the option name");
    ParamList pl = params(r, 1);
    if (name != "searchpath")
        return;
    for (const auto& p : pl.items) {
        if (p.strings.empty())
            continue;
        if (p.name == "shader")
            m_library.setSearchPath(p.strings[0]);
        // "&" stands for the path as it was.
        std::string path = p.strings[0], old = m_searchPaths[p.name];
        // Every "&" is replaced before the path is stored, so a path kept here holds none and
        // putting it in cannot make the loop run again. If "a:b" is stored, "&:c" becomes "a:b:c".
        for (size_t at; (at = path.find('&')) != std::string::npos;)
            path.replace(at, 1, old);
        m_searchPaths[p.name] = path;
    }
}

void Interpreter::onFormat(const Request& r, const std::vector<double>& v) {
    if (v[0] < 1 || v[1] < 1 || v[0] > 16384 || v[1] > 16384)
        throw RibError(r.line, "Format: the resolution must be 1 to 16384 pixels each way");
    // Both sides may pass the 16384 limit and still make too large an image together, so the
    // product is tested as well. It is formed in doubles, where it cannot overflow an int.
    if (v[0] * v[1] > kMaxPixels)
        throw RibError(r.line, "Format: " + std::to_string(int(v[0])) + " x " +
                                   std::to_string(int(v[1])) + " pixels is too large");
    m_camera.width = static_cast<int>(v[0]);
    m_camera.height = static_cast<int>(v[1]);
    // A pixel aspect of 0 or less becomes 1, so a Format of 640 480 -1 gives square pixels.
    m_camera.pixelAspect = v[2] > 0 ? v[2] : 1;
}

// A ratio of 0 or less is ignored, and the earlier frame aspect stays in force.
void Interpreter::onFrameAspectRatio(const Request&, const std::vector<double>& v) {
    if (v[0] > 0)
        m_camera.frameAspect = v[0];
}

void Interpreter::onScreenWindow(const Request& r, const std::vector<double>& v) {
    // Only equal edges are refused. A window whose first edge is the greater passes, unlike in
    // onCropWindow, where the edges must rise.
    if (v[0] == v[1] || v[2] == v[3])
        throw RibError(r.line, "ScreenWindow has no area");
    // All of v is copied, so it must not hold more numbers than the screen array has room for.
    std::copy(v.begin(), v.end(), m_camera.screen);
    m_camera.haveScreenWindow = true;
}

void Interpreter::onClipping(const Request&, const std::vector<double>& v) {
    // The near plane is kept at 1e-10 or more, and the far plane is then compared with that
    // adjusted value. Clipping 5 2 gives near 5 and far 1e30, as 2 does not lie beyond 5.
    m_camera.nearClip = std::max(v[0], 1e-10);
    m_camera.farClip = v[1] > m_camera.nearClip ? v[1] : 1e30;
}

void Interpreter::onPixelSamples(const Request&, const std::vector<double>& v) {
    // The value is clamped first and then cut to a whole number, so 0 becomes 1, 2.7 becomes 2 and
    // 100 becomes 64.
    m_camera.samplesX = static_cast<int>(std::clamp(v[0], 1.0, 64.0));
    m_camera.samplesY = static_cast<int>(std::clamp(v[1], 1.0, 64.0));
}

void Interpreter::onExposure(const Request&, const std::vector<double>& v) {
    m_camera.gain = v[0];
    // The gain is taken as it comes, but a gamma of 0 or less is replaced by 1.
    m_camera.gamma = v[1] > 0 ? v[1] : 1;
}

void Interpreter::onCropWindow(const Request& r, const std::vector<double>& v) {
    // Written as a negated test so that a NaN edge, for which each comparison is false, is refused
    // too.
    if (!(v[0] < v[1] && v[2] < v[3]))
        throw RibError(r.line, "CropWindow has no area");
    std::copy(v.begin(), v.end(), m_camera.crop);
}

// Without arguments the f-stop becomes 1e30, and the focal length and distance keep their old
// values. Otherwise all three numbers must be above 0 before any is stored.
void Interpreter::onDepthOfField(const Request& r, const std::vector<double>&) {
    size_t i = 0;
    if (r.args.empty()) {
        m_camera.fstop = 1e30;
        return;
    }
    auto v = numbers(r, i, 3, "fstop focallength focaldistance");
    if (!(v[0] > 0 && v[1] > 0 && v[2] > 0))
        throw RibError(r.line, "DepthOfField needs an fstop, focal length and focal "
                               "distance above 0");
    m_camera.fstop = v[0];
    m_camera.focalLength = v[1];
    m_camera.focalDistance = v[2];
}

void Interpreter::onShutter(const Request&, const std::vector<double>& v) {
    m_camera.shutterOpen = v[0];
    m_camera.shutterClose = v[1];
}

void Interpreter::onPixelFilter(const Request& r, const std::vector<double>&) {
    std::string type = stringArg(r, 0, "the filter");
    size_t k = 1;
    // Reading starts at argument 1, after the filter name.
    auto v = numbers(r, k, 2, "xwidth ywidth");
    static const std::pair<const char*, FilterKind> filters[] = {
        {"box", FilterKind::Box},
        {"triangle", FilterKind::Triangle},
        {"catmull-rom", FilterKind::CatmullRom},
        {"gaussian", FilterKind::Gaussian},
        {"sinc", FilterKind::Sinc}};
    bool known = false;
    for (const auto& [name, kind] : filters)
        if (type == name) {
            m_camera.filter = kind;
            known = true;
        }
    if (!known) {
        noteOnce(r.line, "filter:" + type,
                 "pixel filter " + inQuotes(type) + " is not known; gaussian is used");
        m_camera.filter = FilterKind::Gaussian;
    }
    // Widths are held between 0.001 and 16, so a width of 0 or less never reaches the camera.
    m_camera.filterWidth[0] = std::clamp(v[0], 1e-3, 16.0);
    m_camera.filterWidth[1] = std::clamp(v[1], 1e-3, 16.0);
}

void Interpreter::onQuantize(const Request& r, const std::vector<double>&) {
    std::string type = stringArg(r, 0, "\"rgba\" or \"z\"");
    size_t k = 1;
    auto v = numbers(r, k, 4, "one min max dither");
    // The upper limit is the largest unsigned 32-bit number. A min equal to max is accepted.
    if (v[0] < 0 || v[0] > 4294967295.0 || v[1] > v[2])
        throw RibError(r.line, "Quantize needs one of 0 or more and min not above max");
    Quantization q{v[0], v[1], v[2], v[3]};
    // "rgba" and "z" have their own slots. Any other type is taken as the name of an output, and a
    // later Quantize with the same name replaces its entry.
    if (type == "rgba")
        m_camera.colorQuantize = q;
    else if (type == "z")
        m_camera.depthQuantize = q;
    else
        m_camera.outputQuantize[type] = q; // a named output
}

void Interpreter::onImager(const Request& r, const std::vector<double>&) {
    m_imager.name = stringArg(r, 0, "the shader name");
    m_imager.params = params(r, 1);
    // The whole call is reset, not just the name, so the parameters read above do not stay behind
    // when the imager is switched off.
    if (m_imager.name == "null" || m_imager.name.empty())
        m_imager = ShaderCall();
    else
        m_imager.shader = instantiate(r, "imager", m_imager.name, m_imager.params);
}

// Sets the kind of camera and then resets the current matrix, so transforms given before
// Projection do not carry over. "fov" is read for a perspective projection only; an unknown type
// turns perspective on but keeps the earlier field of view.
void Interpreter::onProjection(const Request& r, const std::vector<double>&) {
    std::string type = stringArg(r, 0, "the projection");
    ParamList pl = params(r, 1);
    if (type == "perspective") {
        m_camera.perspective = true;
        double fov = pl.number("fov", 90);
        if (!(fov > 0 && fov < 180))
            throw RibValueError(r.line, "Projection: \"fov\" must lie between 0 and 180 degrees");
        m_camera.fov = fov;
    } else if (type == "orthographic") {
        m_camera.perspective = false;
    } else {
        noteOnce(r.line, "projection:" + type,
                 "projection " + inQuotes(type) + " is not supported; perspective is used");
        m_camera.perspective = true;
    }
    m_ctm = Mat4();
}

void Interpreter::onDisplay(const Request& r, const std::vector<double>&) {
    DisplayRequest d;
    d.name = stringArg(r, 0, "the image name");
    d.type = stringArg(r, 1, "the display type");
    d.mode = stringArg(r, 2, "the display mode");
    ParamList pl = params(r, 3);
    if (const Param* q = pl.find("quantize"); q && q->numbers.size() == 4) {
        d.haveQuantize = true;
        // The order differs from that of onQuantize: the first number goes to the last member and
        // the other three move to the front. [0 255 0 255] is stored as {255, 0, 255, dither, 0},
        // with the dither taken from its own parameter.
        d.quantize = {q->numbers[1], q->numbers[2], q->numbers[3], pl.number("dither", 0),
                      q->numbers[0]};
    }
    // A leading "+" adds this display to those already set; without it the list is cleared first.
    // The sign is removed before the test for an empty name, so "+" alone is an error.
    bool extra = !d.name.empty() && d.name[0] == '+';
    if (extra)
        d.name.erase(0, 1);
    if (d.name.empty())
        throw RibError(r.line, "Display: the image name is empty");
    if (d.type == "framebuffer") {
        d.kind = DisplayKind::Framebuffer;
    } else if (d.type == "zfile" || d.type == "shadow") {
        // A depth map, whatever mode is given.
        d.mode = "z";
    } else if (d.type != "file" && d.type != "tiff") {
        noteOnce(r.line, "display:" + d.type,
                 "display type " + inQuotes(d.type) + " is not supported; a TIFF file is written");
    }
    // Modes: rgb, rgba, rgbz, rgbaz, a, az, z; others are written as rgba.
    static const char* modes[] = {"rgb", "rgba", "rgbz", "rgbaz", "a", "az", "z"};
    bool known = false;
    for (const char* m : modes)
        known = known || d.mode == m;
    // namedOutput is tried only for a mode outside the table, and only if it fails too does the
    // mode fall back to rgba.
    if (!known && !namedOutput(d)) {
        noteOnce(r.line, "mode:" + d.mode,
                 "display mode " + inQuotes(d.mode) + " is not supported; rgba is written");
        d.mode = "rgba";
    }
    // The channels are read from the letters of the mode: "rgbaz" sets all three flags, "az" sets
    // alpha and depth. With an output name all three stay false.
    d.color = d.outputName.empty() && d.mode.find("rgb") != std::string::npos;
    d.alpha = d.outputName.empty() && d.mode.find('a') != std::string::npos;
    d.depth = d.outputName.empty() && d.mode.find('z') != std::string::npos;
    // The list is cleared only here, after the checks above, so a Display that fails leaves the
    // earlier displays in place.
    if (!extra)
        m_displays.clear();
    m_displays.push_back(d);
}

} // namespace lumenfold::rib
