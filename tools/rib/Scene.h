#pragma once

#include "Blobby.h"
#include "Math.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace lumenfold::rib {

// A parameter of a request's parameter list ("Ks" 0.5, "lightcolor" [1 1 1], "texturename" "a").
struct Param {
    std::string name;
    std::string type; // declared type (float color point ...), empty when undeclared
    std::string cls;  // declared storage class, empty when not given
    int arraySize = 1;
    std::vector<double> numbers;
    std::vector<std::string> strings;
};

class ParamList {
public:
    std::vector<Param> items;

    const Param* find(const std::string& name) const;
    double number(const std::string& name, double fallback) const;
    Vec3 triple(const std::string& name, Vec3 fallback) const;
    std::string string(const std::string& name, const std::string& fallback) const;
};

struct ShaderInstance; // Shading.h
class TriangleMesh;    // Mesh.h
class ObjectShapes;    // Instance.h

struct ShaderCall {
    std::string name;
    ParamList params;
    Mat4 cameraToShader; // the inverse of the transformation when the shader was given
    std::shared_ptr<const ShaderInstance> shader; // null: not found (reported), nothing runs
};

struct Light {
    std::string name;
    std::shared_ptr<const ShaderInstance> shader;
    bool shadows = false;
    // An area light: the shapes given in its attribute block, and points spread over them
    // (camera space, oriented normals) where its shader runs.
    std::vector<int> areaShapes;
    std::vector<Vec3> areaP, areaN;
};

enum class ShadowCasting { None, Opaque, Os };

// What a primitive carries from the graphics state at the time it was given.
struct Material {
    ShaderCall surface;
    std::shared_ptr<const ShaderInstance> displacement, atmosphere, interior, exterior;
    Vec3 color{1, 1, 1};
    Vec3 opacity{1, 1, 1};
    bool twoSided = true;
    ShadowCasting casts = ShadowCasting::Os;
    bool matte = false;      // Matte 1: hides what is behind it and leaves a hole in the picture
    std::vector<int> lights; // indices into Scene::lights that illuminate it
    std::string identifier;  // Attribute "identifier" "name"
    // ShadingRate, 0 when none was given: every sample is shaded. From 1 up, the samples of a
    // pixel that meet a surface in the same cell of that size (at most half a pixel across)
    // share one shading.
    double shadingRate = 0;
};

struct Hit {
    double t = 0;
    Vec3 p, n; // camera space; n is the oriented geometric or interpolated normal
    Vec3 ng;   // triangles: the oriented geometric normal (the others: n is geometric)
    double s = 0, tt = 0;
    int primitive = -1;
    double b1 = 0, b2 = 0; // triangles: the weights of corners 1 and 2 (corner 0 has the rest)
    int element = -1;      // meshes: the triangle that was hit
    int part = -1;         // instances: the shape of the object that was hit
};

// The primitive variables of a mesh (Cs, Os, and any other given with the primitive), each
// stored once for the primitive, per face, or per vertex of its triangles.
struct PrimitiveVariables {
    // PerCorner: facevarying values, one per corner of each face. Bilinear: four values at the
    // corners (u, v) = (0, 0), (1, 0), (0, 1), (1, 1) of a quadric, at the hit's (s, t).
    // PerPrimitive: one value per primitive of a blobby, blended by their fields.
    enum class Storage { Constant, PerFace, PerVertex, PerCorner, Bilinear, PerPrimitive };
    struct Variable {
        std::string name, type;
        int components = 1;
        Storage storage = Storage::Constant;
        std::vector<double> values;
    };
    std::vector<Variable> items;
    const Variable* find(const std::string& name) const {
        for (const auto& v : items)
            if (v.name == name)
                return &v;
        return nullptr;
    }
};

struct Ray {
    Vec3 o, d;
};

struct BoundingBox {
    Vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    void add(const Vec3& p) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    void add(const BoundingBox& b) {
        add(b.lo);
        add(b.hi);
    }
    bool empty() const { return lo.x > hi.x; }
    bool hit(const Ray& r, double tmax) const;
    // The box around this one's eight corners moved by m.
    BoundingBox movedBy(const Mat4& m) const {
        BoundingBox b;
        for (int i = 0; i < 8; ++i)
            b.add(m.point({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z}));
        return b;
    }
};

// A flat polygon of any shape, holes included, tested by the even-odd rule in its plane.
struct PlanarPolygon {
    Vec3 origin, normal;                    // camera space; normal of unit length
    int axisU = 0, axisV = 1;               // the camera axes the loops are projected on
    std::vector<std::vector<double>> loops; // per loop: u0 v0 u1 v1 ... (projected corners)
    BoundingBox box;
    bool flipNormal = false;
    const BoundingBox& bounds() const { return box; }
    bool intersect(const Ray& r, double tmin, double tmax, Hit& hit) const;
};

// The real roots of c[0] + c[1] x + ... + c[degree] x^degree (degree at most 8) in [lo, hi],
// ascending; returns how many were written to out.
int polynomialRoots(const double* c, int degree, double lo, double hi, double* out);

// A quadric surface, with its parameters in its object space.
struct Quadric {
    enum Kind { Sphere, Cylinder, Cone, Disk, Paraboloid, Hyperboloid, Torus } kind = Sphere;
    // The torus keeps its minor radius in height and phimin, phimax (radians) in zmin, zmax;
    // the hyperboloid its line in p1, p2.
    double radius = 1, zmin = -1, zmax = 1, height = 0, thetamax = 6.283185307179586;
    Vec3 p1, p2;
    Mat4 objectToCamera, cameraToObject;
    bool flipNormal = false;
    BoundingBox bounds() const;
    bool intersect(const Ray& r, double tmin, double tmax, Hit& hit) const;

private:
    int torusRoots(const Vec3& o, const Vec3& d, double tmin, double tmax, double roots[4]) const;
};

// A Blobby's implicit surface, placed in camera space.
struct BlobbyShape {
    std::shared_ptr<const Blobby> blobby;
    Mat4 objectToCamera, cameraToObject;
    bool flipNormal = false;
    BoundingBox bounds() const;
    bool intersect(const Ray& r, double tmin, double tmax, Hit& hit) const;
};

// An instance of an object: its shapes, built once, and where this instance puts them.
struct InstanceShape {
    std::shared_ptr<const ObjectShapes> object;
    // From the space the object was built in to this instance's camera space, and back;
    // placed is false when that is the identity (the instance the object was built for).
    Mat4 objectToCamera, cameraToObject;
    bool placed = false;
    BoundingBox bounds() const;
    bool intersect(const Ray& r, double tmin, double tmax, Hit& hit) const;
};

// A surface the renderer can intersect, of one kind: a quadric, a planar polygon, a blobby, a
// mesh of triangles with shared vertices (polygons, patches, subdivision surfaces and curves
// become meshes) or an instance of an object. Each kind holds only its own data.
struct Shape {
    using Geometry =
        std::variant<std::shared_ptr<const Quadric>, std::shared_ptr<const PlanarPolygon>,
                     std::shared_ptr<const BlobbyShape>, std::shared_ptr<const TriangleMesh>,
                     std::shared_ptr<const InstanceShape>>;
    Geometry geometry;
    // Into Scene::materials; an instance of an object whose shapes keep their own: -1.
    int material = 0;
    std::shared_ptr<const PrimitiveVariables> variables; // given with the primitive
    int solid = -1; // the primitive solid it bounds, or -1

    // The geometry when it is of that kind, else null.
    template <class T> const T* as() const {
        const auto* p = std::get_if<std::shared_ptr<const T>>(&geometry);
        return p ? p->get() : nullptr;
    }
    BoundingBox bounds() const;
    // The surfaces to intersect: a mesh's triangles, an instance's object's, else one.
    size_t elementCount() const;
    // The value of a primitive variable where the hit is; false when there is none of that
    // name or it has fewer components.
    bool variable(const Hit& hit, const std::string& name, double* out, int components) const;
    bool intersect(const Ray& r, double tmin, double tmax, Hit& hit) const;
};
// What the kinds share stays small: a frame may hold millions of shapes or instances.
static_assert(sizeof(Shape) <= 64);

enum class DisplayKind { File, Framebuffer };

// Quantize: one (0 for floating point), min, max and the dither amplitude; zero is the value
// 0 maps to (a display's "quantize" [zero one min max]).
struct Quantization {
    double one = 255, min = 0, max = 255, dither = 0.5, zero = 0;
};

// A named output of a Display (such as "N", "Cs" or "float myval"): a variable of the surface
// shader, or one of its globals, at the nearest surface of each sample, filtered like colour.
struct OutputVariable {
    std::string name;
    int components = 1; // 1 or 3
    int offset = 0;     // its first channel in Image::outputs
};
// The channels all named outputs of a frame may take together.
constexpr int kMaxOutputChannels = 16;

struct DisplayRequest {
    std::string name;
    std::string type;
    std::string mode;
    DisplayKind kind = DisplayKind::File;
    bool alpha = true;
    bool color = true;  // r, g, b
    bool depth = false; // z
    // A named output (then no colour or depth): the variable, its size and its index in
    // Scene::outputs (set when the frame is complete).
    std::string outputName;
    int outputComponents = 0;
    int output = -1;
    bool haveQuantize = false; // the display's own "quantize" [zero one min max] and "dither"
    Quantization quantize;
};

enum class FilterKind { Box, Triangle, CatmullRom, Gaussian, Sinc };


struct Camera {
    bool perspective = false;
    double fov = 90;
    int width = 640, height = 480;
    double pixelAspect = 1;
    double frameAspect = 0; // 0: from the resolution
    bool haveScreenWindow = false;
    double screen[4] = {-1, 1, -1, 1};
    double nearClip = 1e-10, farClip = 1e30;
    int samplesX = 1, samplesY = 1;
    double gain = 1, gamma = 1;
    double crop[4] = {0, 1, 0, 1}; // xmin xmax ymin ymax of the picture that is rendered
    // DepthOfField: none while fstop is infinite.
    double fstop = 1e30, focalLength = 1, focalDistance = 1;
    double shutterOpen = 0, shutterClose = 0;
    FilterKind filter = FilterKind::Box;
    double filterWidth[2] = {1, 1};
    Quantization colorQuantize, depthQuantize{0, 0, 0, 0};
    std::map<std::string, Quantization> outputQuantize; // Quantize of named outputs

    // The screen window: the one given, or the default for the frame aspect ratio.
    void screenWindow(double out[4]) const {
        double aspect =
            frameAspect > 0 ? frameAspect : double(width) * pixelAspect / double(height);
        if (haveScreenWindow) {
            std::copy(screen, screen + 4, out);
        } else if (aspect >= 1) {
            out[0] = -aspect, out[1] = aspect, out[2] = -1, out[3] = 1;
        } else {
            out[0] = -1, out[1] = 1, out[2] = -1 / aspect, out[3] = 1 / aspect;
        }
    }
};

// A node of a solid (SolidBegin/SolidEnd): a primitive holds surfaces that bound one volume,
// the others combine their children.
struct SolidNode {
    enum Op { Primitive, Union, Intersection, Difference } op = Primitive;
    int parent = -1;
    std::vector<int> children;
};

// Everything a frame needs once WorldEnd is reached.
struct Scene {
    Camera camera;
    std::vector<DisplayRequest> displays;
    std::vector<OutputVariable> outputs; // the named outputs the displays ask for
    ShaderCall imager;                              // empty name: none
    std::map<std::string, std::string> searchPaths; // Option "searchpath": "shader", "texture"...
    std::vector<Light> lights;
    std::vector<Material> materials;
    std::vector<Shape> shapes;
    std::vector<SolidNode> solids;
    int frameNumber = 0;
    bool moving = false; // motion blocks change something while the shutter is open
    double time = 0;     // the moment across the shutter this picture shows (shaders' time)
    Mat4 worldToCamera;
    std::map<std::string, Mat4> coordinateSystems; // named spaces to camera space
    int line = 0;                                  // of the WorldEnd that ended the frame
    size_t geometryBytes = 0; // what the shapes were charged against the memory budget

    // The surfaces to intersect, each triangle of a mesh counted on its own (and each
    // instance's as often as it is instanced).
    size_t elementCount() const;
    // The shape a hit is on (inside an instance: the object's shape) and its material.
    const Shape& shapeOf(const Hit& hit) const;
    const Material& materialOf(const Hit& hit) const;
    // Where the hit shape's object space is: false for shapes given in camera space.
    bool objectToCamera(const Hit& hit, Mat4& out) const;
};

} // namespace lumenfold::rib
