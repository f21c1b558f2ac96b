#pragma once

#include "RibReader.h"
#include "Scene.h"
#include "SceneBuilder.h"
#include "Shading.h"
#include "Surfaces.h"

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumenfold::rib {

// The largest picture a frame may have (about 8000 x 8000), so memory stays bounded.
constexpr double kMaxPixels = 64.0 * 1024 * 1024;

// Executes RIB requests: keeps the graphics state and hands each finished frame (at WorldEnd)
// to the frame handler. Faults throw RibError; things it accepts but cannot do (an unknown
// request or shader, an effect it does not render) go to the note handler.
// The numbers one value of a declared type holds (color 3, hpoint 4, matrix 16, else 1).
int componentsOf(const std::string& type);
// The text in double quotes, as messages name things.
std::string inQuotes(const std::string& s);

class Interpreter {
public:
    using FrameHandler = std::function<void(Scene&)>;
    using NoteHandler = std::function<void(int line, const std::string& text)>;

    Interpreter(FrameHandler onFrame, NoteHandler onNote);

    // Reads and executes a whole stream; throws RibError on the first fault.
    void run(std::string_view text);
    void execute(const Request& r);
    // Checks that every block was closed; throws RibError otherwise.
    void finish(int lastLine);

    int framesRendered() const { return m_frames; }

    // The requests of the stream run() reads (not those of its archives and objects) pass
    // through admit first, which may skip them, and done follows each one executed.
    struct RequestFilter {
        std::function<bool(const Request&)> admit;
        std::function<void(const Request&)> done;
    };
    void setRequestFilter(RequestFilter filter) { m_filter = std::move(filter); }

    // The requests objects and archives may run over the whole stream, all frames together
    // (each frame also has a limit of its own).
    void setFileRequestLimit(size_t requests) { m_fileRequestLimit = requests; }

    // Motion blocks are drawn as they are at this time (interpolated between their samples);
    // without it, at the opening of the shutter.
    void setMotionTime(double time) { m_motionTime = time; }
    // Where Surface, LightSource and the other shader requests look for compiled shaders
    // (before the standard shaders); Option "searchpath" "shader" changes it.
    void setShaderPath(const std::string& path) { m_library.setSearchPath(path); }
    // Threads that may build a large mesh's hierarchy; 0: every core.
    void setThreads(int threads) { m_threads = threads; }

private:
    struct Declaration {
        std::string type;
        int arraySize = 1;
        std::string cls; // constant, uniform, varying, vertex, facevarying; empty when not given
    };
    struct Attributes {
        Material material;
        bool reverse = false;          // Orientation "rh" or ReverseOrientation
        bool shadowsOn = false;        // Attribute "light" "shadows" "on"
        bool trueDisplacement = false; // Attribute "render" "truedisplacement" 1
        double st[8] = {0, 0, 1, 0, 0, 1, 1, 1};
        // Level of detail: the raster area of the Detail box, and the range that is drawn.
        double detail = 1e30, detailFrom = 0, detailTo = 1e300;
        int areaLight = -1;    // AreaLightSource: the light the shapes of this block make up
        double flatness = 0.5; // GeometricApproximation "flatness": pixels a facet may stray
        Basis ubasis = bezierBasis(), vbasis = bezierBasis();
        // TrimCurve: loops in the (u, v) of the NuPatches that follow.
        std::shared_ptr<const std::vector<std::vector<std::pair<double, double>>>> trim;
    };
    static Basis bezierBasis() {
        Basis b;
        standardBasis("bezier", b);
        return b;
    }
    enum class Block { Frame, World, Attribute, Transform };
    struct Saved {
        Block block;
        int line;
        Mat4 ctm;
        Attributes attr;
        Camera camera;
        std::vector<DisplayRequest> displays;
        size_t lights; // how many lights there were at the block's start
    };

    // The request table (RequestTable.cpp): one entry per RI request, looked up once per
    // request by execute(). A handler gets the request and, where the entry fixes how many
    // numbers lead its arguments, those numbers, already checked.
    using Handler = void (Interpreter::*)(const Request& r, const std::vector<double>& v);
    // When execute() runs a request, in this order: Accepted ones do nothing (not even inside
    // an object); Early ones run at once, unless an object is being recorded; Object and Motion
    // ones open and close those blocks; Scene ones are recorded inside objects and motion
    // blocks and run otherwise.
    enum class Stage { Accepted, Early, Object, Motion, Scene };
    struct RequestEntry {
        Handler handler = nullptr;
        Stage stage = Stage::Scene;
        bool cameraOption = false; // frozen at WorldBegin: noted and ignored inside the world
        size_t numbers = 0;        // leading numbers the request needs (0: none checked)
        const char* what = "";     // what those numbers are, for the error
        bool exact = false;        // nothing may follow them
    };
    // The entry of a request name; null for a request this renderer does not know.
    static const RequestEntry* findRequest(const std::string& name);
    // Adapters for the table: a request handled by one call.
    template <void (Interpreter::*F)(const Request&)>
    void whole(const Request& r, const std::vector<double>&) {
        (this->*F)(r);
    }
    template <Quadric::Kind K> void quadric(const Request& r, const std::vector<double>&) {
        addQuadric(K, r);
    }
    void onAccepted(const Request&, const std::vector<double>&) {}
    void onDeclare(const Request& r, const std::vector<double>& v);
    void onFrameBegin(const Request& r, const std::vector<double>& v);
    void onFrameEnd(const Request& r, const std::vector<double>& v);
    void onAttributeBegin(const Request& r, const std::vector<double>& v);
    void onTransformBegin(const Request& r, const std::vector<double>& v);
    void onWorldBegin(const Request& r, const std::vector<double>& v);
    void onWorldEnd(const Request& r, const std::vector<double>& v);
    void onAttributeEnd(const Request& r, const std::vector<double>& v);
    void onTransformEnd(const Request& r, const std::vector<double>& v);
    void onSolidBegin(const Request& r, const std::vector<double>& v);
    void onSolidEnd(const Request& r, const std::vector<double>& v);
    void onOption(const Request& r, const std::vector<double>& v);
    void onFormat(const Request& r, const std::vector<double>& v);
    void onFrameAspectRatio(const Request& r, const std::vector<double>& v);
    void onScreenWindow(const Request& r, const std::vector<double>& v);
    void onClipping(const Request& r, const std::vector<double>& v);
    void onPixelSamples(const Request& r, const std::vector<double>& v);
    void onExposure(const Request& r, const std::vector<double>& v);
    void onCropWindow(const Request& r, const std::vector<double>& v);
    void onDepthOfField(const Request& r, const std::vector<double>& v);
    void onShutter(const Request& r, const std::vector<double>& v);
    void onPixelFilter(const Request& r, const std::vector<double>& v);
    void onQuantize(const Request& r, const std::vector<double>& v);
    void onImager(const Request& r, const std::vector<double>& v);
    void onProjection(const Request& r, const std::vector<double>& v);
    void onDisplay(const Request& r, const std::vector<double>& v);
    void onIdentity(const Request& r, const std::vector<double>& v);
    void onTransform(const Request& r, const std::vector<double>& v);
    void onConcatTransform(const Request& r, const std::vector<double>& v);
    void onTranslate(const Request& r, const std::vector<double>& v);
    void onScale(const Request& r, const std::vector<double>& v);
    void onRotate(const Request& r, const std::vector<double>& v);
    void onCoordinateSystem(const Request& r, const std::vector<double>& v);
    void onCoordSysTransform(const Request& r, const std::vector<double>& v);
    void onOrientation(const Request& r, const std::vector<double>& v);
    void onReverseOrientation(const Request& r, const std::vector<double>& v);
    void onShadingRate(const Request& r, const std::vector<double>& v);
    void onMatte(const Request& r, const std::vector<double>& v);
    void onDetail(const Request& r, const std::vector<double>& v);
    void onDetailRange(const Request& r, const std::vector<double>& v);
    void onSides(const Request& r, const std::vector<double>& v);
    void onColor(const Request& r, const std::vector<double>& v);
    void onOpacity(const Request& r, const std::vector<double>& v);
    void onTextureCoordinates(const Request& r, const std::vector<double>& v);
    void onAttribute(const Request& r, const std::vector<double>& v);
    void onSurface(const Request& r, const std::vector<double>& v);
    void onDisplacement(const Request& r, const std::vector<double>& v);
    void onAtmosphere(const Request& r, const std::vector<double>& v);
    void onInterior(const Request& r, const std::vector<double>& v);
    void onExterior(const Request& r, const std::vector<double>& v);
    void onDeformation(const Request& r, const std::vector<double>& v);
    void onAreaLightSource(const Request& r, const std::vector<double>& v);
    void onIlluminate(const Request& r, const std::vector<double>& v);
    void onHyperboloid(const Request& r, const std::vector<double>& v);
    void onGeneralPolygon(const Request& r, const std::vector<double>& v);
    void onPointsGeneralPolygons(const Request& r, const std::vector<double>& v);
    void onGeometricApproximation(const Request& r, const std::vector<double>& v);
    void onObjectBegin(const Request& r, const std::vector<double>& v);
    void onObjectEnd(const Request& r, const std::vector<double>& v);
    void onMotionBegin(const Request& r, const std::vector<double>& v);
    void onMotionEnd(const Request& r, const std::vector<double>& v);
    // Displacement, Atmosphere, Interior and Exterior: the shader named, or null for "null".
    std::shared_ptr<const ShaderInstance> optionalShader(const Request& r, const std::string& kind);
    void noMore(const Request& r, size_t used) const;
    void note(int line, const std::string& text);
    void noteOnce(int line, const std::string& key, const std::string& text);
    void push(Block b, int line);
    void pop(Block b, const Request& r);
    std::vector<double> numbers(const Request& r, size_t& index, size_t count,
                                const char* what) const;
    std::string stringArg(const Request& r, size_t index, const char* what) const;
    ParamList params(const Request& r, size_t from);
    Declaration parseDeclaration(const std::string& text, int line, std::string* name) const;
    // A Display mode naming an output variable ("N", "Cs", "float myval"): fills the display's
    // output name and size; false when the mode names nothing this renderer can write.
    bool namedOutput(DisplayRequest& d) const;
    // The named outputs of a frame's displays, each once, with their channels.
    void collectOutputs(Scene& scene, int line);
    void requireWorld(const Request& r) const;
    int material();
    void addShape(const Shape& s);
    // The area in pixels the bounding box (xmin xmax ymin ymax zmin zmax) covers on the screen.
    double rasterArea(const std::vector<double>& box) const;
    // Counts bytes against the frame's memory budget; throws RibLimitError past it.
    void chargeMemory(size_t bytes);
    void addQuadric(Quadric::Kind kind, const Request& r);
    void addTriangles(const std::vector<Vec3>& objectPoints, const std::vector<int>& triangles,
                      const ParamList& pl, const std::vector<double>& s,
                      const std::vector<double>& t);
    // Adds triangles of a mesh: object-space points, optional vertex normals and texture
    // coordinates, the mesh's primitive variables and the face of each triangle.
    void addMesh(const std::vector<Vec3>& objectPoints, const std::vector<int>& triangles,
                 const std::vector<Vec3>& objectNormals, const std::vector<double>& s,
                 const std::vector<double>& t,
                 const std::shared_ptr<const PrimitiveVariables>& variables,
                 const std::vector<int>& faces, const std::vector<int>& faceCorners = {});
    // The points of "P", or of "Pw" divided by w.
    std::vector<Vec3> pointsOfParams(const ParamList& pl, const Request& r) const;
    void polygon(const Request& r);
    // Adds one planar polygon from loops of indices into the points (the first loop outside).
    void addPlanar(const std::vector<Vec3>& objectPoints,
                   const std::vector<std::vector<size_t>>& loops);
    void generalPolygons(const Request& r, bool indexed);
    void pointsPolygons(const Request& r);
    void patch(const Request& r);
    void patchMesh(const Request& r);
    void nuPatch(const Request& r);
    void subdivisionMesh(const Request& r);
    void geometry(const Request& r);
    void points(const Request& r);
    void curves(const Request& r);
    void blobby(const Request& r);
    // A primitive variable of a primitive with the given number of uniform, varying and vertex
    // values (0: not of that class): its parameter, class and components.
    struct ClassifiedVariable {
        const Param* param;
        std::string cls;
        int components;
    };
    // Every numeric parameter but P, Pw, N and the widths, by its declared class or its number
    // of values; one that fits no class is noted and left out.
    std::vector<ClassifiedVariable> classifyVariables(const Request& r, const ParamList& pl,
                                                      size_t uniform, size_t varying,
                                                      size_t vertex);
    // Quadrics: constant and uniform values, and varying or vertex values at the four corners
    // of the (u, v) square, interpolated bilinearly. Blobbies (primitives > 0): varying or vertex
    // values per primitive, blended by their fields.
    std::shared_ptr<const PrimitiveVariables>
    surfaceVariables(const Request& r, const ParamList& pl, size_t primitives = 0);
    void trimCurve(const Request& r);
    // Grid steps per bicubic patch for a grid of nu x nv control points (row after row) making
    // `patches` patches: enough that the facets stray from the surface by at most the flatness
    // in pixels, at least `least`, and no more than keeps the mesh under a million quads.
    int patchSteps(const std::vector<Vec3>& controls, int nu, int nv, size_t patches,
                   int least) const;
    // Where an object-space point lands in the picture, in pixels; false behind the eye.
    bool rasterPoint(const Vec3& p, double& px, double& py) const;
    void basis(const Request& r);
    // Turns a tessellated surface into triangles with the request's primitive variables.
    // Curved surfaces get smooth normals and texture coordinates from their parameters; flat
    // polygons keep their faces and take s, t from x, y unless given.
    void addTessellation(const Request& r, const ParamList& pl, const Tessellation& t,
                         bool curved = true);
    void lightSource(const Request& r);
    // The shader of that kind and name with the parameter list bound; null (noted) when it
    // cannot be found or is of another kind.
    std::shared_ptr<const ShaderInstance> instantiate(const Request& r, const std::string& kind,
                                                      const std::string& name, const ParamList& pl);
    std::shared_ptr<const ShaderInstance> defaultSurface(const Request& r);
    // Adds the quadric as a grid moved by the displacement shader; false for kinds it cannot.
    bool displaceQuadric(const Quadric& s);
    // Forgets the lights from that index on (their block has ended).
    void dropLightsFrom(size_t count);
    void readArchive(const Request& r);
    // The archive file a name means: as given when absolute, else found on the archive path.
    std::string findArchive(const std::string& name) const;
    void procedural(const Request& r);
    void endMotion(const Request& r);
    void makeTextureFile(const Request& r);
    void objectInstance(const Request& r);
    // Adds an instance of an object that is built once (its shapes and their hierarchy) and
    // placed by reference; false when this instance must run the object's requests instead.
    bool instanceByReference(const Request& r, const std::string& handle);
    struct ObjectDefinition;
    // Runs the object's requests in the current state, which it leaves as it was.
    void runObject(const Request& r, const std::string& handle, const ObjectDefinition& object);
    // Whether two graphics states build the same shapes from an object's requests (the
    // material aside).
    static bool sameShapes(const Attributes& a, const Attributes& b);
    // A surface swept around the z axis, drawn as a grid of triangles with smooth normals
    // facing away from inside(u, v).
    void addSweep(const Request& r, size_t paramsFrom,
                  const std::function<Vec3(double u, double v)>& surface,
                  const std::function<Vec3(double u, double v)>& inside);
    std::string handleOf(const Request& r, size_t index) const;
    void endWorld(const Request& r);

    FrameHandler m_onFrame;
    NoteHandler m_onNote;
    RequestFilter m_filter;
    std::map<std::string, Declaration> m_declarations;
    std::set<std::string> m_noted;
    std::vector<Saved> m_stack;
    std::map<std::string, Mat4> m_coordinateSystems;
    std::map<std::string, std::string> m_searchPaths; // Option "searchpath"
    std::map<std::string, int> m_lightHandles;
    struct Archive {
        std::string name;
        int line; // of the ReadArchive that opened it
    };
    std::vector<Archive> m_archives;
    // An object's requests, and whether its instances can share one build of its shapes: its
    // requests only give geometry, move it relative to the instance, and set view-independent
    // attributes (inheritsMaterial: none of them a material's, so each instance gives its own).
    struct ObjectDefinition {
        std::vector<Request> body;
        bool byReference = false;
        bool inheritsMaterial = false;
    };
    std::map<std::string, std::shared_ptr<const ObjectDefinition>> m_objects;
    // The builds of objects in this world, each with the state it was built in.
    struct ObjectBuild {
        std::shared_ptr<const ObjectDefinition> definition;
        std::shared_ptr<const ObjectShapes> shapes; // null: the object draws nothing
        Mat4 cameraToBuild;                         // the inverse of the CTM it was built with
        Attributes attr;
        bool copied = false; // small: each instance runs the object's requests again
    };
    std::map<std::string, std::vector<ObjectBuild>> m_objectBuilds;
    bool m_inObject = false;
    int m_objectLine = 0;
    std::string m_objectHandle;
    std::vector<Request> m_objectBody;
    int m_instanceDepth = 0;
    size_t m_replayed = 0;       // requests run from objects and archives in this frame
    size_t m_replayedInFile = 0; // the same over all frames
    size_t m_fileRequestLimit;
    size_t m_heldBytes = 0;  // RIB text held by the stream and the archives being read
    size_t m_sceneBytes = 0; // memory charged to this frame's geometry
    int m_threads = 0;       // for building large meshes' hierarchies
    int m_line = 0;          // of the request being executed
    size_t m_requestCount = 0;
    // Solids: the innermost open one, the primitive made for the request being executed.
    int m_solid = -1, m_solidLeaf = -1;
    size_t m_solidLeafRequest = 0;
    std::vector<int> m_solidLines;

    struct Motion {
        bool active = false;
        int line = 0;
        std::vector<double> times;
        std::vector<Request> samples;
    } m_motion;
    double m_motionTime = std::numeric_limits<double>::quiet_NaN();
    bool m_sceneMoves = false; // a motion block of this frame has samples that differ

    Mat4 m_ctm;
    Attributes m_attr;
    Camera m_camera;
    ShaderCall m_imager;
    std::vector<DisplayRequest> m_displays;
    bool m_inWorld = false;
    Mat4 m_worldToCamera;
    SceneBuilder m_builder;
    int m_lastMaterial = 0; // what material() gave last
    ShaderLibrary m_library;
    std::shared_ptr<const ShaderInstance> m_defaultSurface;
    bool m_materialDirty = true;
    int m_frames = 0;
    int m_frameNumber = 0;
};

} // namespace lumenfold::rib
