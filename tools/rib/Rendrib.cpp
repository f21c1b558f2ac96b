#include "Rendrib.h"

#include "FrameSelection.h"
#include "ImageOutput.h"
#include "ImageStream.h"
#include "Interpreter.h"
#include "Memory.h"
#include "ProgressMeter.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace lumenfold::rib {

namespace {

bool wholeNumber(const std::string& s, int lo, int hi, int& out) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long v = std::strtol(s.c_str(), nullptr, 10);
    if (v < lo || v > hi)
        return false;
    out = static_cast<int>(v);
    return true;
}

// A samples-per-pixel count: a number from 1 to 64, rounded to the nearest whole number.
bool sampleCount(const std::string& s, int& out) {
    if (s.empty() || s.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (*end != '\0' || !(v >= 1 && v <= 64))
        return false;
    out = static_cast<int>(std::lround(v));
    return true;
}

bool signedWholeNumber(const std::string& s, int& out, int most = 100000) {
    if (!s.empty() && s[0] == '-') {
        int v = 0;
        if (!wholeNumber(s.substr(1), 0, most, v))
            return false;
        out = -v;
        return true;
    }
    return wholeNumber(s, 0, most, out);
}

bool realNumber(const std::string& s, double& out) {
    if (s.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return *end == '\0' && std::isfinite(out) && s.find_first_of("xXnN") == std::string::npos;
}

std::string fixed(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

} // namespace

std::string rendribUsage() {
    return "usage: rendrib [options] [FILE]\n"
           "Renders the RIB file (standard input when no FILE is given).\n"
           "  -ascii              print the image as text on standard output\n"
           "  -stat               print statistics on standard error at the end\n"
           "  -samples X Y        X by Y samples per pixel\n"
           "  -var V MIN MAX      adaptive sampling: MIN to MAX samples until the variance is "
           "below V\n"
           "  -d [N]              show the image in a window, refreshed every N lines (8);\n"
           "                      w writes it to the Display file, Escape closes the window;\n"
           "                      the +name Displays are written once the image is complete\n"
           "  -radio S            radiosity steps (accepted; radiosity is not computed)\n"
           "  -rsamples N         radiosity samples (accepted; radiosity is not computed)\n"
           "  -res W H            image resolution (overrides Format)\n"
           "  -shaders DIRS       folders of compiled shaders (':' between them, '&' for\n"
           "                      SHADERS, '@' for the standard shaders)\n"
           "  -pos X Y            position of the window on the screen\n"
           "  -frames A B         render only the frames numbered A to B\n"
           "  -progress           print the share of each frame done on standard output\n"
           "  -stream SOCKET      send the picture as it is rendered to a Unix-domain socket\n"
           "  -threads N          render on N threads (default: one per core)\n";
}

bool parseResolution(const std::string& width, const std::string& height, int& x, int& y,
                     std::string& error) {
    if (!wholeNumber(width, 1, 16384, x) || !wholeNumber(height, 1, 16384, y)) {
        error = "-res needs a width and a height, whole numbers from 1 to 16384";
        return false;
    }
    if (double(x) * y > kMaxPixels) {
        error = "-res " + width + " " + height + " is too large";
        return false;
    }
    return true;
}

bool parseRendribArgs(const std::vector<std::string>& args, RendribOptions& o, std::string& error,
                      bool& help) {
    help = false;
    bool haveFile = false;
    auto need = [&](size_t i, size_t n, const std::string& what) {
        if (i + n >= args.size()) {
            error = args[i] + " needs " + what;
            return false;
        }
        return true;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help" || a == "-help") {
            help = true;
            return true;
        } else if (a == "-ascii") {
            o.ascii = true;
        } else if (a == "-stat") {
            o.stat = true;
        } else if (a == "-samples") {
            if (!need(i, 2, "two numbers from 1 to 64 (samples across and down)") ||
                !sampleCount(args[i + 1], o.render.samplesX) ||
                !sampleCount(args[i + 2], o.render.samplesY)) {
                error = "-samples needs two numbers from 1 to 64 (samples across and down)";
                return false;
            }
            o.render.adaptive = false;
            i += 2;
        } else if (int x = 0, y = 0;
                   i + 1 < args.size() && sampleCount(a, x) && sampleCount(args[i + 1], y)) {
            // lumenfold's default sampling setting is the bare pair "1 1": two numbers where an
            // option is expected are the samples across and down, as after -samples.
            o.render.samplesX = x;
            o.render.samplesY = y;
            o.render.adaptive = false;
            ++i;
        } else if (a == "-var") {
            double v = 0;
            if (!need(i, 3, "a variance and the least and most samples per pixel") ||
                !realNumber(args[i + 1], v) || v < 0 ||
                !wholeNumber(args[i + 2], 1, 4096, o.render.minSamples) ||
                !wholeNumber(args[i + 3], 1, 4096, o.render.maxSamples) ||
                o.render.minSamples > o.render.maxSamples) {
                error = "-var needs a variance of 0 or more and the least and most samples per "
                        "pixel (whole numbers, 1 to 4096, least not above most)";
                return false;
            }
            o.render.variance = v;
            o.render.adaptive = true;
            o.render.samplesX = o.render.samplesY = 0;
            i += 3;
        } else if (a == "-d") {
            o.display = true;
            int n = 0;
            if (i + 1 < args.size() && wholeNumber(args[i + 1], 1, 100000, n)) {
                o.refreshRows = n;
                ++i;
            } else if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] == '0' &&
                       args[i + 1].find_first_not_of("0123456789") == std::string::npos) {
                error = "-d needs a refresh interval of at least 1 line";
                return false;
            }
        } else if (a == "-radio" || a == "-rsamples") {
            double v = 0;
            if (!need(i, 1, "a number") || !realNumber(args[i + 1], v) || v < 0) {
                error = a + " needs a number of 0 or more";
                return false;
            }
            o.radiosity = true;
            o.radiosityText += (o.radiosityText.empty() ? "" : " ") + a + " " + args[i + 1];
            ++i;
        } else if (a == "-res") {
            if (!need(i, 2, "a width and a height") ||
                !parseResolution(args[i + 1], args[i + 2], o.resX, o.resY, error))
                return false;
            i += 2;
        } else if (a == "-shaders") {
            if (!need(i, 1, "a list of folders"))
                return false;
            o.shaderPath = args[i + 1];
            ++i;
        } else if (a == "-threads") {
            if (!need(i, 1, "a number of threads") ||
                !wholeNumber(args[i + 1], 1, 1024, o.render.threads)) {
                error = "-threads needs a whole number from 1 to 1024";
                return false;
            }
            ++i;
        } else if (a == "-frames") {
            if (!need(i, 2, "the first and the last frame number") ||
                !signedWholeNumber(args[i + 1], o.firstFrame, 999999999) ||
                !signedWholeNumber(args[i + 2], o.lastFrame, 999999999) ||
                o.firstFrame > o.lastFrame) {
                error = "-frames needs the first and the last frame number, whole numbers with "
                        "the first not above the last";
                return false;
            }
            o.haveFrames = true;
            i += 2;
        } else if (a == "-progress") {
            o.progress = true;
        } else if (a == "-stream") {
            if (!need(i, 1, "the path of a socket"))
                return false;
            o.streamSocket = args[i + 1];
            ++i;
        } else if (a == "-pos") {
            if (!need(i, 2, "the x and y of the window") ||
                !signedWholeNumber(args[i + 1], o.posX) ||
                !signedWholeNumber(args[i + 2], o.posY)) {
                error = "-pos needs the x and y of the window as whole numbers";
                return false;
            }
            o.havePosition = true;
            i += 2;
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a;
            return false;
        } else {
            if (haveFile) {
                error = "only one RIB file can be rendered at a time (" + o.file + ", " + a + ")";
                return false;
            }
            haveFile = true;
            o.file = a == "-" ? "" : a;
        }
    }
    return true;
}

bool writeDisplayFile(const std::string& name, const Image& image, bool alpha, std::string& error) {
    return writeTiff(name, image, alpha, error);
}

namespace {

struct RunState {
    RunState(const ToolOutput& out, const std::string& name)
        : io(out)
        , ribName(name) {}
    const ToolOutput& io;
    const std::string& ribName;
    std::string shaderPath; // -shaders
    int threads = 0;        // for building meshes' hierarchies; 0: every core
    int status = 0;
    RenderStats stats;
    int frames = 0;
    int primitives = 0, lights = 0;
    std::string lastSize;
    FrameSelector selector;
    std::string frameFault; // why the frame being run failed, when it did

    void out(const std::string& s) const {
        if (io.out)
            io.out(s);
    }
    void err(const std::string& s) const {
        if (io.err)
            io.err(s);
    }
    // A frame that is run reports its beginning and its end (or its failure) on its own line.
    void reportFrames() {
        selector.onBegin = [this](int frame) {
            frameFault.clear();
            out("rendrib: frame " + std::to_string(frame) + " begin\n");
        };
        selector.onEnd = [this](int frame) {
            if (frameFault.empty())
                out("rendrib: frame " + std::to_string(frame) + " end\n");
            else
                err("rendrib: frame " + std::to_string(frame) + " failed: " + frameFault + "\n");
        };
    }
    // The stream stopped with a fault: the frame being run failed.
    void streamFailed(const std::string& reason) {
        if (auto frame = selector.current())
            err("rendrib: frame " + std::to_string(*frame) + " failed: " + reason + "\n");
    }
};

void useSelector(Interpreter& interp, FrameSelector& selector) {
    interp.setRequestFilter({[&selector](const Request& r) { return selector.admit(r); },
                             [&selector](const Request& r) { selector.done(r); }});
}

// Shows one frame's window. False when it failed: the failure is reported under the tool's name
// and sets the status.
bool showFrame(RunState& st, const ShowWindow& showWindow, WindowJob& job, const char* tool) {
    std::string error;
    if (!showWindow)
        error = "cannot show a window here";
    else if (showWindow(job, error) == 0)
        return true;
    st.err(std::string(tool) + ": " + error + "\n");
    st.status = 1;
    st.frameFault = error;
    return false;
}

// The camera of a depth map, for MakeShadow: world to camera, and world to the screen window
// (x and y from -1 to 1 across it, divided by depth in perspective).
void depthMapMatrices(const Scene& scene, ImageFormat& f) {
    const Camera& c = scene.camera;
    double screen[4];
    c.screenWindow(screen);
    double sx = 2 / (screen[1] - screen[0]), sy = 2 / (screen[3] - screen[2]);
    double ox = -(screen[1] + screen[0]) / (screen[1] - screen[0]);
    double oy = -(screen[3] + screen[2]) / (screen[3] - screen[2]);
    Mat4 project;
    if (c.perspective) {
        double k = 1 / std::tan(c.fov * 3.14159265358979323846 / 360);
        project.at(0, 0) = k * sx;
        project.at(1, 1) = k * sy;
        project.at(2, 0) = ox;
        project.at(2, 1) = oy;
        project.at(2, 3) = 1;
        project.at(3, 3) = 0;
    } else {
        project.at(0, 0) = sx;
        project.at(1, 1) = sy;
        project.at(3, 0) = ox;
        project.at(3, 1) = oy;
    }
    Mat4 screenMatrix = scene.worldToCamera * project;
    for (int k = 0; k < 16; ++k) {
        f.worldToCamera[k] = static_cast<float>(scene.worldToCamera.m[static_cast<size_t>(k)]);
        f.worldToScreen[k] = static_cast<float>(screenMatrix.m[static_cast<size_t>(k)]);
    }
    f.haveMatrices = true;
}

// A picture that does not fit beside the frame's geometry stops the frame before it is made.
void requirePictureMemory(const Scene& scene) {
    size_t need = pictureBytes(scene.camera.width, scene.camera.height);
    if (need + scene.geometryBytes > memoryBudget())
        throw RibLimitError(scene.line,
                            "out of memory: a " + std::to_string(scene.camera.width) + " x " +
                                std::to_string(scene.camera.height) + " picture needs " +
                                std::to_string(need >> 20) + " MiB beside the geometry; " +
                                std::to_string(memoryBudget() >> 20) + " MiB are available");
}

// Gzip-compressed RIB is read through zlib: the text to read, or false after a message.
bool expandIfCompressed(std::string_view& rib, std::string& expanded, RunState& st) {
    if (rib.size() < 2 || static_cast<unsigned char>(rib[0]) != 0x1f ||
        static_cast<unsigned char>(rib[1]) != 0x8b)
        return true;
    expanded.assign(rib);
    std::string error;
    if (!expandCompressedRib(expanded, memoryBudget() / 2, error)) {
        st.err(st.ribName + ": " + error + "\n");
        return false;
    }
    rib = expanded;
    return true;
}

// The shader path an interpreter starts with: SHADERS, then the command line's folders.
void setStartingShaderPath(Interpreter& interp, const std::string& commandLine) {
    if (const char* shaders = std::getenv("SHADERS"))
        interp.setShaderPath(shaders);
    if (!commandLine.empty())
        interp.setShaderPath(commandLine);
}

// Motion blur: the stream is read again at each of a few times across the open shutter and the
// frame's pictures at those times are averaged. With at least a sample per pass in each pixel,
// each of 8 passes takes its share of the samples instead of all of them. With 2 or 4 samples,
// each of 16 passes takes one sample of each pixel, a different one in neighbouring pixels:
// every sample is seen at 16 / samples times and every time by one sample (half the work of
// 8 passes of 4 samples, and closer to the continuous blur). Otherwise (1, 3, 5 ... samples)
// each of 8 passes takes all of them.
struct PassDone {};
struct MotionPasses {
    int passes = 8;
    RenderSettings settings;
};
MotionPasses motionPasses(const Camera& camera, const RenderSettings& settings) {
    MotionPasses m{8, settings};
    int samples = settings.samplesAcross(camera) * settings.samplesDown(camera);
    if (settings.adaptive)
        return m;
    if (samples >= m.passes) {
        m.settings.samplePasses = m.passes;
    } else if (samples == 2 || samples == 4) {
        m.passes = 16;
        m.settings.samplePasses = samples;
        m.settings.turnPasses = true;
    }
    return m;
}
void renderBlurred(std::string_view rib, int frameIndex, const Camera& camera,
                   const std::function<void(Scene&)>& prepare, const RenderSettings& settings,
                   const std::string& shaderPath, const FrameSelector& frames, Image& image,
                   RenderStats& stats, int threads, const RowsDone& rowsDone) {
    MotionPasses blur = motionPasses(camera, settings);
    const int passes = blur.passes;
    RenderSettings& share = blur.settings;
    for (int k = 0; k < passes; ++k) {
        share.samplePass = k % share.samplePasses;
        int seen = 0;
        Interpreter interp(
            [&](Scene& scene) {
                if (seen++ != frameIndex)
                    return;
                prepare(scene);
                Renderer renderer(scene, share);
                Image part;
                renderer.render(part, stats, threads, rowsDone);
                if (image.rgba.size() != part.rgba.size() ||
                    image.outputs.size() != part.outputs.size()) {
                    image = part;
                } else {
                    for (size_t i = 0; i < image.rgba.size(); ++i)
                        image.rgba[i] += part.rgba[i];
                    for (size_t i = 0; i < image.outputs.size(); ++i)
                        image.outputs[i] += part.outputs[i];
                }
                for (size_t i = 0; i < image.z.size() && i < part.z.size(); ++i)
                    image.z[i] = std::min(image.z[i], part.z[i]);
                throw PassDone{};
            },
            nullptr);
        setStartingShaderPath(interp, shaderPath);
        interp.setThreads(settings.threads);
        // The same frames as the first reading, so that frameIndex means the same one.
        FrameSelector selector = frames.hasRange()
                                     ? FrameSelector(frames.range().first, frames.range().second)
                                     : FrameSelector();
        useSelector(interp, selector);
        interp.setMotionTime(camera.shutterOpen +
                             (camera.shutterClose - camera.shutterOpen) * (k + 0.5) / passes);
        try {
            interp.run(rib);
        } catch (const PassDone&) {
        }
    }
    for (float& v : image.rgba)
        v /= passes;
    for (float& v : image.outputs)
        v /= passes;
}

int interpret(std::string_view rib, RunState& st, const std::function<void(Scene&)>& frame) {
    Interpreter interp(frame, [&](int line, const std::string& text) {
        st.err(st.ribName + ":" + std::to_string(line) + ": note: " + text + "\n");
    });
    // Compiled shaders come from SHADERS and -shaders first (then the standard ones).
    setStartingShaderPath(interp, st.shaderPath);
    interp.setThreads(st.threads);
    useSelector(interp, st.selector);
    TextureCache::instance().setNoteHandler(
        [&](const std::string& text) { st.err(st.ribName + ": note: " + text + "\n"); });
    auto fail = [&](const std::string& message) {
        st.err(message + "\n");
        st.streamFailed(message);
        TextureCache::instance().setNoteHandler(nullptr);
        return 1;
    };
    try {
        interp.run(rib);
    } catch (const RibError& e) {
        return fail(st.ribName + ":" + std::to_string(e.line()) + ": " + e.what());
    } catch (const sl::ShaderError& e) {
        return fail(st.ribName + ": " + e.what());
    }
    TextureCache::instance().setNoteHandler(nullptr);
    if (st.selector.hasRange() && !st.selector.selectedAny())
        st.err("rendrib: " + st.ribName + " has no frame numbered from " +
               std::to_string(st.selector.range().first) + " to " +
               std::to_string(st.selector.range().second) + "; nothing was rendered\n");
    else if (interp.framesRendered() == 0)
        st.err(st.ribName +
               ": note: the stream has no WorldBegin/WorldEnd; nothing was rendered\n");
    return 0;
}

} // namespace

int runRendrib(const RendribOptions& options, std::string_view rib, const std::string& ribName,
               const ToolOutput& io, const ShowWindow& showWindow, int threads) {
    RunState st(io, ribName);
    st.shaderPath = options.shaderPath;
    st.threads = options.render.threads;
    if (options.haveFrames)
        st.selector = FrameSelector(options.firstFrame, options.lastFrame);
    st.reportFrames();
    auto started = std::chrono::steady_clock::now();
    std::unique_ptr<ImageStream> stream;
    if (!options.streamSocket.empty()) {
        stream = std::make_unique<ImageStream>([&](const std::string& s) { st.err(s); });
        std::string error;
        if (!stream->connect(options.streamSocket, error)) {
            st.err("rendrib: warning: cannot connect to the stream socket " + options.streamSocket +
                   ": " + error + "; rendering without it\n");
            stream.reset();
        }
    }
    if (options.radiosity)
        st.err("rendrib: warning: radiosity is not computed (" + options.radiosityText +
               " accepted and ignored)\n");
    if (options.ascii && options.display)
        st.err("rendrib: warning: -d is ignored with -ascii\n");

    std::string expanded;
    if (!expandIfCompressed(rib, expanded, st))
        return 1;
    auto prepare = [&](Scene& scene) {
        if (options.resX > 0) {
            scene.camera.width = options.resX;
            scene.camera.height = options.resY;
        } else if (options.ascii && scene.camera.width == 640 && scene.camera.height == 480) {
            // Without -res a text image keeps to a terminal's width.
            scene.camera.width = 80;
            scene.camera.height = 40;
        }
    };
    auto frame = [&](Scene& scene) {
        prepare(scene);
        requirePictureMemory(scene);
        // A frame that only writes depth maps (shadow passes) needs no shading.
        RenderSettings settings = options.render;
        settings.depthOnly = !options.ascii && !options.display && options.streamSocket.empty() &&
                             !scene.displays.empty();
        for (const DisplayRequest& d : scene.displays)
            settings.depthOnly = settings.depthOnly && d.kind == DisplayKind::File && !d.color &&
                                 !d.alpha && d.outputName.empty();
        Renderer renderer(scene, settings);
        ++st.frames;
        st.primitives += static_cast<int>(scene.elementCount());
        st.lights += static_cast<int>(scene.lights.size());
        st.lastSize = std::to_string(renderer.width()) + " x " + std::to_string(renderer.height());
        Image image;
        const DisplayRequest& primary = scene.displays.front();
        bool window = options.display && !options.ascii;
        for (const auto& d : scene.displays)
            window = window || (d.kind == DisplayKind::Framebuffer && !options.ascii);
        // A window draws the shutter-open position.
        bool blurred =
            scene.moving && scene.camera.shutterClose > scene.camera.shutterOpen && !window;
        // Progress counts rows (of every pass of a blurred frame); the stream gets the rows
        // as they are done, a blurred frame's once its passes are averaged.
        std::unique_ptr<ProgressMeter> progress;
        if (options.progress)
            progress = std::make_unique<ProgressMeter>(
                [&](const std::string& s) { st.out(s); },
                static_cast<size_t>(renderer.height()) *
                    (blurred ? motionPasses(scene.camera, settings).passes : 1));
        if (stream)
            stream->beginFrame(renderer.width(), renderer.height(),
                               st.selector.current().value_or(scene.frameNumber));
        RowsDone rowsDone;
        if (progress || stream)
            rowsDone = [&](int y0, int y1) {
                if (stream && !blurred)
                    stream->sendRows(image, y0, y1);
                if (progress)
                    progress->add(static_cast<size_t>(y1 - y0));
            };
        auto finishStream = [&] {
            if (!stream)
                return;
            if (blurred)
                for (int y = 0; y < image.height; y += 16)
                    stream->sendRows(image, y, y + 16);
            stream->endFrame();
        };
        auto renderFrame = [&] {
            if (blurred)
                renderBlurred(rib, st.frames - 1, scene.camera, prepare, settings,
                              options.shaderPath, st.selector, image, st.stats, threads, rowsDone);
            else
                renderer.render(image, st.stats, threads, rowsDone);
            finishStream();
        };
        if (options.ascii) {
            renderFrame();
            st.out(asciiArt(image));
            return;
        }
        // Writes the file displays; with -d the window stands for the primary one, and the
        // secondary ones (+name) are written as soon as the picture is complete.
        auto writeFiles = [&] {
            for (const auto& d : scene.displays) {
                if (d.kind == DisplayKind::Framebuffer || (options.display && &d == &primary))
                    continue;
                std::string error;
                ImageFormat format{d.color, d.alpha, d.depth, scene.camera.colorQuantize,
                                   scene.camera.depthQuantize};
                if (d.depth)
                    depthMapMatrices(scene, format);
                if (d.output >= 0) {
                    const OutputVariable& o = scene.outputs[static_cast<size_t>(d.output)];
                    format.outputOffset = o.offset;
                    format.outputComponents = o.components;
                    auto q = scene.camera.outputQuantize.find(o.name);
                    if (d.haveQuantize)
                        format.outputQuantize = d.quantize;
                    else if (q != scene.camera.outputQuantize.end())
                        format.outputQuantize = q->second;
                }
                if (!writeTiff(d.name, image, format, error)) {
                    st.err("rendrib: cannot write the image " + d.name + ": " + error + "\n");
                    st.status = 1;
                    st.frameFault = "cannot write the image " + d.name + ": " + error;
                }
            }
        };
        if (window) {
            image.resize(renderer.width(), renderer.height(), renderer.outputChannels());
            WindowJob job{renderer,
                          image,
                          st.stats,
                          "rendrib: " + primary.name,
                          primary.name,
                          primary.alpha,
                          options.refreshRows,
                          options.havePosition,
                          options.posX,
                          options.posY,
                          threads,
                          false,
                          rowsDone};
            if (options.display)
                job.finished = writeFiles;
            bool shown = showFrame(st, showWindow, job, "rendrib");
            if (shown && job.complete)
                finishStream();
            if (!shown || options.display)
                return;
            // Closed before it was complete: the files still get the whole picture.
            if (!job.complete) {
                renderer.render(image, st.stats, threads, rowsDone);
                finishStream();
            }
        } else {
            renderFrame();
        }
        writeFiles();
    };
    int parseStatus = interpret(rib, st, frame);
    if (options.stat) {
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::string s = "rendrib statistics:\n";
        s += "  frames rendered:  " + std::to_string(st.frames) + "\n";
        if (!st.lastSize.empty())
            s += "  image size:       " + st.lastSize + "\n";
        s += "  primitives:       " + std::to_string(st.primitives) + "\n";
        s += "  lights:           " + std::to_string(st.lights) + "\n";
        s += "  eye rays:         " + std::to_string(st.stats.eyeRays) + "\n";
        s += "  shadow rays:      " + std::to_string(st.stats.shadowRays) + "\n";
        s += "  shaded points:    " + std::to_string(st.stats.shadedPoints) + "\n";
        s += "  bands of rows:    " + std::to_string(st.stats.bands) + " on " +
             std::to_string(st.stats.busyThreads) + " threads\n";
        s += "  time:             " + fixed(seconds, 3) + " s\n";
        st.err(s);
    }
    return parseStatus != 0 ? parseStatus : st.status;
}

int runPreviewer(int resX, int resY, std::string_view rib, const std::string& ribName,
                 const ToolOutput& io, const ShowWindow& showWindow, int threads) {
    RunState st(io, ribName);
    RenderSettings quick;
    quick.samplesX = quick.samplesY = 1;
    quick.shadows = false;
    std::string expanded;
    if (!expandIfCompressed(rib, expanded, st))
        return 1;
    auto frame = [&](Scene& scene) {
        if (resX > 0) {
            scene.camera.width = resX;
            scene.camera.height = resY;
        }
        requirePictureMemory(scene);
        Renderer renderer(scene, quick);
        Image image;
        image.resize(renderer.width(), renderer.height());
        const DisplayRequest& primary = scene.displays.front();
        WindowJob job{renderer,
                      image,
                      st.stats,
                      "rgl: " + ribName,
                      primary.name,
                      primary.alpha,
                      16,
                      false,
                      0,
                      0,
                      threads,
                      false,
                      {}};
        showFrame(st, showWindow, job, "rgl");
    };
    int parseStatus = interpret(rib, st, frame);
    return parseStatus != 0 ? parseStatus : st.status;
}

} // namespace lumenfold::rib
