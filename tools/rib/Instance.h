#pragma once

#include "Bvh.h"
#include "Scene.h"

#include <vector>

namespace lumenfold::rib {

// The shapes of an object (ObjectBegin/ObjectEnd), built once in the space of the instance that
// built them, with a hierarchy of their own. Instances refer to it and move rays into that space.
class ObjectShapes {
public:
    // inheritsMaterial: the object sets no material of its own, so each instance gives its own.
    ObjectShapes(std::vector<Shape>&& shapes, bool inheritsMaterial, int threads);

    const std::vector<Shape>& shapes() const { return m_shapes; }
    bool inheritsMaterial() const { return m_inheritsMaterial; }
    const BoundingBox& bounds() const { return m_box; }
    size_t elementCount() const { return m_elements; }
    // The nearest shape along a ray of the object's space; hit.part names it.
    bool intersect(const Ray& r, double tmin, double tmax, Hit& hit) const;

private:
    std::vector<Shape> m_shapes;
    bool m_inheritsMaterial = false;
    BoundingBox m_box;
    size_t m_elements = 0;
    Bvh m_bvh;
};

// Meets an instance: the ray is moved into its object's space, and the hit (its point and
// normals) back to camera space.
bool intersectInstance(const Shape& instance, const Ray& r, double tmin, double tmax, Hit& hit);
// The same for one shape of the instance (hit.part), and of a mesh one triangle (hit.element):
// where a ray near an earlier hit meets that surface.
bool intersectInstancePart(const Shape& instance, const Ray& r, Hit& hit);

} // namespace lumenfold::rib
