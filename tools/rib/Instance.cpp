#include "Instance.h"

#include "Cores.h"
#include "Mesh.h"

namespace lumenfold::rib {

ObjectShapes::ObjectShapes(std::vector<Shape>&& shapes, bool inheritsMaterial, int threads)
    : m_shapes(std::move(shapes))
    , m_inheritsMaterial(inheritsMaterial) {
    std::vector<BoxF> boxes(m_shapes.size());
    for (size_t k = 0; k < m_shapes.size(); ++k) {
        BoundingBox b = m_shapes[k].bounds();
        m_box.add(b);
        boxes[k] = BoxF::around(b.lo, b.hi);
        m_elements += m_shapes[k].elementCount();
    }
    if (m_shapes.size() > kFewShapes)
        m_bvh.build(boxes, threads > 0 ? threads : usableCores());
}

bool ObjectShapes::intersect(const Ray& r, double tmin, double tmax, Hit& hit) const {
    bool found = false;
    if (m_bvh.empty()) {
        for (size_t k = 0; k < m_shapes.size(); ++k) {
            Hit h;
            if (m_shapes[k].intersect(r, tmin, tmax, h)) {
                tmax = h.t;
                h.part = static_cast<int>(k);
                hit = h;
                found = true;
            }
        }
        return found;
    }
    m_bvh.traverse(r.o, r.d, tmax, [&](int32_t first, int32_t count, double t) {
        for (int32_t k = first; k < first + count; ++k) {
            int s = m_bvh.item(k);
            Hit h;
            if (m_shapes[static_cast<size_t>(s)].intersect(r, tmin, t, h)) {
                t = h.t;
                h.part = s;
                hit = h;
                found = true;
            }
        }
        return t;
    });
    return found;
}

namespace {

// A hit in the object's space, taken to the instance's camera space. The ray direction is moved
// without normalising, so the distance t holds in both spaces.
void toCamera(const InstanceShape& instance, const Shape& part, Hit& hit) {
    hit.p = instance.objectToCamera.point(hit.p);
    hit.n = normalize(instance.cameraToObject.normalByInverse(hit.n));
    if (length(hit.ng) > 0)
        hit.ng = normalize(instance.cameraToObject.normalByInverse(hit.ng));
    if (part.as<PlanarPolygon>()) {
        // A flat polygon's s and t are its camera-space coordinates on the plane it faces most.
        double ax = std::fabs(hit.n.x), ay = std::fabs(hit.n.y), az = std::fabs(hit.n.z);
        int drop = ax >= ay && ax >= az ? 0 : ay >= az ? 1 : 2;
        hit.s = hit.p[drop == 0 ? 1 : 0];
        hit.tt = hit.p[drop == 2 ? 1 : 2];
    }
}

Ray toObject(const InstanceShape& instance, const Ray& r) {
    return {instance.cameraToObject.point(r.o), instance.cameraToObject.vector(r.d)};
}

} // namespace

BoundingBox InstanceShape::bounds() const {
    const BoundingBox& o = object->bounds();
    if (!placed || o.empty())
        return o;
    BoundingBox b = o.movedBy(objectToCamera);
    Vec3 pad = (b.hi - b.lo) * 1e-9 + Vec3{1e-9, 1e-9, 1e-9};
    b.lo = b.lo - pad;
    b.hi = b.hi + pad;
    return b;
}

bool InstanceShape::intersect(const Ray& r, double tmin, double tmax, Hit& hit) const {
    if (!placed)
        return object->intersect(r, tmin, tmax, hit);
    if (!object->intersect(toObject(*this, r), tmin, tmax, hit))
        return false;
    toCamera(*this, object->shapes()[static_cast<size_t>(hit.part)], hit);
    return true;
}

bool intersectInstancePart(const InstanceShape& instance, const Ray& r, Hit& hit) {
    const auto& shapes = instance.object->shapes();
    if (hit.part < 0 || static_cast<size_t>(hit.part) >= shapes.size())
        return false;
    const Shape& part = shapes[static_cast<size_t>(hit.part)];
    Ray local = instance.placed ? toObject(instance, r) : r;
    int keep = hit.part;
    const TriangleMesh* mesh = part.as<TriangleMesh>();
    bool found = mesh ? mesh->intersectTriangle(hit.element, local, 0, 1e30, hit)
                      : part.intersect(local, 0, 1e30, hit);
    hit.part = keep;
    if (found && instance.placed)
        toCamera(instance, part, hit);
    return found;
}

size_t Shape::elementCount() const {
    if (const TriangleMesh* mesh = as<TriangleMesh>())
        return mesh->triangleCount();
    if (const InstanceShape* instance = as<InstanceShape>())
        return instance->object->elementCount();
    return 1;
}

size_t Scene::elementCount() const {
    size_t n = 0;
    for (const Shape& s : shapes)
        n += s.elementCount();
    return n;
}

const Shape& Scene::shapeOf(const Hit& hit) const {
    const Shape& s = shapes[static_cast<size_t>(hit.primitive)];
    const InstanceShape* instance = hit.part >= 0 ? s.as<InstanceShape>() : nullptr;
    return instance ? instance->object->shapes()[static_cast<size_t>(hit.part)] : s;
}

const Material& Scene::materialOf(const Hit& hit) const {
    const Shape& s = shapes[static_cast<size_t>(hit.primitive)];
    int m = s.material >= 0 ? s.material : shapeOf(hit).material;
    return materials[static_cast<size_t>(m)];
}

bool Scene::objectToCamera(const Hit& hit, Mat4& out) const {
    const Shape& s = shapeOf(hit);
    if (const Quadric* q = s.as<Quadric>())
        out = q->objectToCamera;
    else if (const BlobbyShape* b = s.as<BlobbyShape>())
        out = b->objectToCamera;
    else
        return false;
    const InstanceShape* instance = shapes[static_cast<size_t>(hit.primitive)].as<InstanceShape>();
    if (instance && instance->placed)
        out = out * instance->objectToCamera;
    return true;
}

} // namespace lumenfold::rib
