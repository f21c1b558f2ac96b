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
    // Objects of so few shapes (often one large mesh) are tested shape by shape.
    static constexpr size_t kFewShapes = 4;
    std::vector<Shape> m_shapes;
    bool m_inheritsMaterial = false;
    BoundingBox m_box;
    size_t m_elements = 0;
    Bvh m_bvh;
};

// Where a ray near an earlier hit on an instance meets the same shape of its object (hit.part),
// and of a mesh the same triangle (hit.element).
bool intersectInstancePart(const InstanceShape& instance, const Ray& r, Hit& hit);

} // namespace lumenfold::rib
