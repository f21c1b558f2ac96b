#pragma once

#include "Scene.h"

#include <memory>
#include <vector>

namespace lumenfold::rib {

class ObjectShapes;

// Puts one world's scene together from what the request handlers give it: materials, lights,
// shapes, solids and instances of objects. The renderer only reads the Scene it hands over at
// the end of the world; the interpreter keeps the graphics state and knows nothing of
// intersection.
class SceneBuilder {
public:
    // A new world: no shapes or materials yet (lights given before it stay).
    void beginWorld();
    // The world's shapes, materials, solids and lights, with the points of its area lights
    // spread. The lights given before the world (the first lightsKept) stay for the next one.
    Scene finishWorld(size_t lightsKept);

    int addMaterial(const Material& m);
    bool hasMaterials() const { return !m_scene.materials.empty(); }

    int addLight(const Light& l);
    size_t lightCount() const { return m_scene.lights.size(); }
    void dropLightsFrom(size_t count);

    // Adds a shape of the world or of the object being built; areaLight: the light it is the
    // surface of, or -1. Returns how many shapes the world and that object now hold.
    size_t addShape(const Shape& s, int areaLight);
    size_t shapeCount() const { return m_scene.shapes.size() + m_objectShapes.size(); }

    // Solids: a new node under its parent (or a root), and the nodes so far.
    int addSolid(const SolidNode& node);
    const SolidNode& solid(int index) const { return m_scene.solids[static_cast<size_t>(index)]; }

    // The shapes added between these two make up an object: built once, with a hierarchy of
    // its own, then placed by instances. inheritsMaterial: its shapes take each instance's.
    void beginObject();
    bool buildingObject() const { return m_buildingObject; }
    std::shared_ptr<const ObjectShapes> endObject(bool inheritsMaterial, int threads);
    // The surfaces the object being built holds so far (each triangle counted).
    size_t objectElements() const;
    // Ends the object by giving its shapes to the world as they are (a small object is drawn
    // faster as copies than through an instance), or by dropping them (its requests failed).
    void keepObjectInWorld();
    void abandonObject();
    // One instance of a built object: objectToCamera takes the space it was built in to where
    // this instance is (identity: where it was built). material: the instance's, used when the
    // object inherits it.
    void addInstance(const std::shared_ptr<const ObjectShapes>& object, const Mat4& objectToCamera,
                     bool placed, int material);

private:
    Scene m_scene;
    bool m_buildingObject = false;
    std::vector<Shape> m_objectShapes;
};

} // namespace lumenfold::rib
