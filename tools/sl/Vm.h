#pragma once

#include "Program.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumenfold::sl {

// A run shades one point, or a point and two neighbours (lanes 1 and 2 one step along u and v)
// when the shader takes derivatives.
constexpr int kMaxLanes = 3;

class Exec;

// What one light delivers to the lanes of a surface run.
struct LightSample {
    int light = 0;       // the scene's index of the light
    bool ambient = true; // neither illuminate nor solar ran: only ambient() sees it
    bool solar = false;  // from a direction only (no position): shadow rays never end
    uint8_t lit[kMaxLanes] = {};
    uint8_t shadowDone[kMaxLanes] = {};
    float L[3][kMaxLanes] = {}; // the light shader's L: from the light towards the point
    float Cl[3][kMaxLanes] = {};
    const Exec* run = nullptr; // the light's run, for lightsource()
    std::string category;      // the light's __category parameter (comma-separated names)
};

// One channel of a point baked into a point cloud: its name, type letter and values.
struct BakedChannel {
    std::string name;
    char letter = 'f'; // f c p v n
    std::vector<float> values;
};

// What a shader asks of the renderer that runs it.
class ShadingServices {
public:
    virtual ~ShadingServices() = default;
    // Runs the lights that shine on the surface run's point for all its lanes.
    virtual void runLights(Exec& surface, std::vector<LightSample>& out) = 0;
    // Attenuates one lane of a light by what lies between the point and the light.
    virtual void shadow(Exec& surface, LightSample& light, int lane) = 0;
    // The matrix taking points from space `from` to space `to` (row vectors: p' = p * m); false
    // when a space is unknown.
    virtual bool spaceMatrix(std::string_view from, std::string_view to, float m[16]) = 0;
    virtual void trace(Exec& x, int lane, const float P[3], const float R[3], float out[3]) = 0;
    // The share of light a ray from P along D (current space) brings through what it meets
    // within maxDist: 1 when nothing is in the way, 0 behind an opaque surface.
    virtual float transmission(const float P[3], const float D[3], float maxDist) {
        (void)P, (void)D, (void)maxDist;
        return 1;
    }
    // How many traced bounces led to the point being shaded (0 for what the camera sees).
    virtual int rayDepth() const { return 0; }
    // bake3d, texture3d and bake: point clouds and bake files (P and N in world space); false
    // where the renderer keeps none or the file cannot be had.
    virtual bool bake3d(const std::string& file, const float P[3], const float N[3],
                        const std::vector<BakedChannel>& channels) {
        (void)file, (void)P, (void)N, (void)channels;
        return false;
    }
    virtual bool texture3d(const std::string& file, std::string_view channel, const float P[3],
                           float* out, int width) {
        (void)file, (void)channel, (void)P, (void)out, (void)width;
        return false;
    }
    virtual bool bake(const std::string& file, float s, float t, const std::vector<float>& values) {
        (void)file, (void)s, (void)t, (void)values;
        return false;
    }
    virtual float depth(const float P[3]) = 0;
    // Texture look-ups: n channels from channel on into out; false when the file is missing.
    virtual void texture(std::string_view name, int channel, float s, float t, float blur,
                         float width, float* out, int n) = 0;
    virtual void environment(std::string_view name, int channel, const float R[3], float blur,
                             float* out, int n) = 0;
    // The fraction of P (current space) a depth map's nearer surfaces hide from its camera;
    // bias < 0 picks one from the depth.
    virtual float shadowMap(std::string_view name, const float P[3], float blur, float bias) = 0;
    // attribute(), option(), rendererinfo(), textureinfo(), surface(), ... : fills the value of
    // the given type letter, count elements of it (1 for a single value; value holds
    // letterWidth(type) * count floats, text count strings); false when there is no such thing.
    virtual bool query(Exec& x, int lane, std::string_view function, std::string_view name,
                       std::string_view detail, char type, int count, float* value,
                       std::string* text) = 0;
    virtual void print(const std::string& text) = 0;
};

// A shader loop that ran away, or another fault that stops the shader.
class ShaderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The values a shader instance's parameters start with (the defaults with the RIB's values bound).
struct ParamValues {
    std::vector<std::vector<float>> numbers;       // per parameter, all its floats
    std::vector<std::vector<std::string>> strings; // per string parameter, its strings
};

// Checks a program (every slot in range, blocks nested properly, built-ins known) and works out
// its jumps; false with a reason when it is not sound.
bool linkProgram(const Program& p, std::vector<int32_t>& match, std::string& error);

// One machine running one program; reused for run after run (one per thread).
class Exec {
public:
    Exec(const Program& program, const std::vector<int32_t>& match, std::string shaderName,
         int lanes);

    int lanes() const { return m_lanes; }
    const Program& program() const { return m_p; }
    const std::string& shaderName() const { return m_name; }
    float& f(int slot, int lane) {
        return m_f[static_cast<size_t>(slot) * static_cast<size_t>(m_lanes) +
                   static_cast<size_t>(lane)];
    }
    float f(int slot, int lane) const {
        return m_f[static_cast<size_t>(slot) * static_cast<size_t>(m_lanes) +
                   static_cast<size_t>(lane)];
    }
    std::string& str(int slot, int lane) {
        return m_s[static_cast<size_t>(slot) * static_cast<size_t>(m_lanes) +
                   static_cast<size_t>(lane)];
    }
    const std::string& str(int slot, int lane) const {
        return m_s[static_cast<size_t>(slot) * static_cast<size_t>(m_lanes) +
                   static_cast<size_t>(lane)];
    }
    bool active(int lane) const { return m_mask[lane] != 0; }
    ShadingServices* services() const { return m_services; }

    // Sets a global of every lane (slot from sl::global).
    void setGlobal(int slot, const float* values, int count);
    // Starts the parameters from these values (defaults with the call's values bound).
    void setParams(const ParamValues* values);
    // The next loadParams() starts every parameter afresh (after primitive variables).
    void touchParams() { m_paramsDirty = true; }
    // Runs the program once over all lanes: loadParams() and then execute().
    void run(ShadingServices* services);
    // Starts the parameters from their values; a caller may then change some (primitive
    // variables) before execute().
    void loadParams();
    void execute(ShadingServices* services);

    // The lights at the point, run on first use.
    std::vector<LightSample>& lights();
    int currentLight() const { return m_currentLight; }
    // For light shaders: whether illuminate or solar ran, and which lanes they lit.
    bool illuminated() const { return m_illuminated; }
    bool solar() const { return m_solar; }
    const uint8_t* lit() const { return m_lit; }
    float nextRandom(int lane);
    // random() starts its sequence again, as on a new machine.
    void restartRandom() { m_random = kRandomSeed; }

    static constexpr uint64_t kLoopLimit = 1000000;
    static constexpr uint64_t kStepLimit = 4000000; // instructions of loop bodies per run

private:
    struct Frame {
        Op op;
        bool inElse = false;
        int pc = 0;     // where the block opened
        int light = -1; // illuminance: the light being visited
        uint8_t saved[kMaxLanes];
        uint8_t cond[kMaxLanes]; // if: the lanes of the first branch; loops: lanes still going
    };
    template <int Lanes> void executeLanes();
    // The open blocks: m_frames[0, m_top), the vector only grows.
    void pushFrame(const Frame& fr) {
        if (m_top == m_frames.size())
            m_frames.resize(2 * m_frames.size() + 16);
        m_frames[m_top++] = fr;
    }
    Frame& topFrame() { return m_frames[m_top - 1]; }
    bool any() const;
    int leave(int pc, Op kind, int levels);
    bool nextLight(Frame& f, int pc);
    static bool inCategory(std::string_view wanted, std::string_view categories);

    const Program& m_p;
    std::vector<void (*)(Exec&, const int32_t*, int)> m_fns;
    const std::vector<int32_t>& m_match;
    std::string m_name;
    int m_lanes;
    std::vector<float> m_f;
    std::vector<std::string> m_s;
    uint8_t m_mask[kMaxLanes] = {};
    std::vector<Frame> m_frames;
    std::vector<uint8_t> m_plain; // per instruction: a Func or its End that needs no block
    size_t m_top = 0;
    const ParamValues* m_params = nullptr;
    bool m_writesParams = true, m_paramsDirty = true;
    ShadingServices* m_services = nullptr;
    std::vector<LightSample> m_lights;
    bool m_lightsDone = false;
    int m_currentLight = -1;
    bool m_illuminated = false, m_solar = false;
    uint8_t m_lit[kMaxLanes] = {};
    static constexpr uint32_t kRandomSeed = 0x9e3779b9u;
    uint32_t m_random = kRandomSeed;
    uint64_t m_iterations = 0;
    uint64_t m_steps = 0;
};

} // namespace lumenfold::sl
