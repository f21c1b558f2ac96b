#pragma once

#include "Renderer.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenfold::rib {

struct RendribOptions {
    bool ascii = false;
    bool stat = false;
    RenderSettings render;
    bool display = false; // -d
    int refreshRows = 8;
    bool radiosity = false;
    std::string radiosityText;
    int resX = 0, resY = 0; // 0: the scene's Format
    bool havePosition = false;
    int posX = 0, posY = 0;
    std::string file; // empty: standard input
    // -shaders: the shader path after SHADERS ("&" stands for SHADERS, "@" for the standard
    // folder); empty: SHADERS alone.
    std::string shaderPath;
    // -frames A B: only the frames numbered A to B.
    bool haveFrames = false;
    int firstFrame = 0, lastFrame = 0;
    bool progress = false;    // -progress: progress lines on standard output
    std::string streamSocket; // -stream: the socket the picture is streamed to, block by block
};

// Reads rendrib's command line (without the program name). Returns false with a message when
// it is wrong; help is set for -h / --help.
bool parseRendribArgs(const std::vector<std::string>& args, RendribOptions& options,
                      std::string& error, bool& help);

std::string rendribUsage();

// Reads the width and height of -res: whole numbers from 1 to 16384 making at most 64 Mi pixels.
// Returns false with a message (starting "-res") when they are not.
bool parseResolution(const std::string& width, const std::string& height, int& x, int& y,
                     std::string& error);

// What a display window is given: it renders the rows itself (so the picture fills in while it
// is shown) and may write the picture to writeName when the user asks.
struct WindowJob {
    const Renderer& renderer;
    Image& image;
    RenderStats& stats;
    std::string title;
    std::string writeName;
    bool alpha = true;
    int refreshRows = 8;
    bool havePosition = false;
    int posX = 0, posY = 0;
    int threads = 1;       // rows rendered at once
    bool complete = false; // set by the window once every row is rendered
    RowsDone rowsDone;     // told of each row the window has rendered
    // Called by the window once every row is rendered, before it waits to be closed.
    std::function<void()> finished;
};

// Shows a frame in a window and returns when the window is closed: 0, or 1 when it failed
// (the message in error).
using ShowWindow = std::function<int(WindowJob& job, std::string& error)>;

struct ToolOutput {
    std::function<void(const std::string&)> out; // standard output
    std::function<void(const std::string&)> err; // standard error
};

// Renders a RIB stream the way rendrib does: every frame into its Display (TIFF file or window),
// or as text with -ascii. Returns the exit status (0, or 1 when the RIB or an output failed).
int runRendrib(const RendribOptions& options, std::string_view rib, const std::string& ribName,
               const ToolOutput& io, const ShowWindow& showWindow, int threads = 1);

// Renders a RIB stream quickly into a window, as rgl does (one sample, no shadows).
int runPreviewer(int resX, int resY, std::string_view rib, const std::string& ribName,
                 const ToolOutput& io, const ShowWindow& showWindow, int threads = 1);

// Writes a picture as the TIFF a Display "file" request names; false with error on failure.
bool writeDisplayFile(const std::string& name, const Image& image, bool alpha, std::string& error);

} // namespace lumenfold::rib
