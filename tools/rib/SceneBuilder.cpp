/*
 * Collects materials, lights, shapes and solids into one Scene and moves that Scene out when the
 * world ends. Shapes go to the world or, while an object is being built, to a side list that
 * endObject turns into an ObjectShapes, keepObjectInWorld appends to the world and abandonObject
 * drops. The numbers returned for materials, lights and solids are positions in the scene's
 * vectors, so entries must keep their places until finishWorld.
 */
#include "SceneBuilder.h"

#include "AreaLights.h"
#include "Instance.h"

#include <stdexcept>

namespace lumenfold::rib {

void SceneBuilder::beginWorld() {
    m_scene.shapes.clear();
    m_scene.materials.clear();
    m_buildingObject = false;
    m_objectShapes.clear();
}

Scene SceneBuilder::finishWorld(size_t lightsKept) {
    // Area lights refer to their shapes by index into m_scene.shapes, so their points are taken
    // here, before the move below empties that vector.
    for (auto& light : m_scene.lights)
        if (!light.areaShapes.empty())
            sampleAreaLight(light, m_scene.shapes);
    Scene scene = std::move(m_scene);
    m_scene = Scene();
    // The kept lights are copied back for the next world. The min holds the end iterator in range
    // when fewer than lightsKept lights exist.
    m_scene.lights.assign(scene.lights.begin(),
                          scene.lights.begin() + static_cast<std::ptrdiff_t>(
                                                     std::min(lightsKept, scene.lights.size())));
    return scene;
}

int SceneBuilder::addMaterial(const Material& m) {
    m_scene.materials.push_back(m);
    return static_cast<int>(m_scene.materials.size()) - 1;
}

int SceneBuilder::addLight(const Light& l) {
    m_scene.lights.push_back(l);
    return static_cast<int>(m_scene.lights.size()) - 1;
}

void SceneBuilder::dropLightsFrom(size_t count) {
    if (m_scene.lights.size() > count)
        m_scene.lights.resize(count);
}

size_t SceneBuilder::addShape(const Shape& s, int areaLight) {
    if (m_buildingObject) {
        m_objectShapes.push_back(s);
    } else {
        // The index stored with the light is the one the shape is about to get, so this has to
        // come before the push_back.
        if (areaLight >= 0 && static_cast<size_t>(areaLight) < m_scene.lights.size())
            m_scene.lights[static_cast<size_t>(areaLight)].areaShapes.push_back(
                static_cast<int>(m_scene.shapes.size()));
        m_scene.shapes.push_back(s);
    }
    return shapeCount();
}

int SceneBuilder::addSolid(const SolidNode& node) {
    m_scene.solids.push_back(node);
    int index = static_cast<int>(m_scene.solids.size()) - 1;
    // The link to the child is made at once, so a parent must be added before its children. A
    // negative parent marks a root.
    if (node.parent >= 0)
        m_scene.solids[static_cast<size_t>(node.parent)].children.push_back(index);
    return index;
}

void SceneBuilder::beginObject() {
    if (m_buildingObject)
        throw std::logic_error("an object is built inside another");
    m_buildingObject = true;
    m_objectShapes.clear();
}

std::shared_ptr<const ObjectShapes> SceneBuilder::endObject(bool inheritsMaterial, int threads) {
    m_buildingObject = false;
    std::vector<Shape> shapes = std::move(m_objectShapes);
    m_objectShapes.clear();
    // An object without shapes gives null. Such a pointer must not reach addInstance, which
    // dereferences it.
    if (shapes.empty())
        return nullptr;
    return std::make_shared<const ObjectShapes>(std::move(shapes), inheritsMaterial, threads);
}

size_t SceneBuilder::objectElements() const {
    size_t n = 0;
    for (const Shape& s : m_objectShapes)
        n += s.elementCount();
    return n;
}

void SceneBuilder::keepObjectInWorld() {
    m_buildingObject = false;
    m_scene.shapes.insert(m_scene.shapes.end(), std::make_move_iterator(m_objectShapes.begin()),
                          std::make_move_iterator(m_objectShapes.end()));
    m_objectShapes.clear();
}

void SceneBuilder::abandonObject() {
    m_buildingObject = false;
    m_objectShapes.clear();
}

void SceneBuilder::addInstance(const std::shared_ptr<const ObjectShapes>& object,
                               const Mat4& objectToCamera, bool placed, int material) {
    auto instance = std::make_shared<InstanceShape>();
    instance->object = object;
    instance->placed = placed;
    if (placed) {
        instance->objectToCamera = objectToCamera;
        objectToCamera.inverse(instance->cameraToObject);
    }
    Shape s;
    s.geometry = std::shared_ptr<const InstanceShape>(std::move(instance));
    s.material = object->inheritsMaterial() ? material : -1;
    m_scene.shapes.push_back(s);
}

} // namespace lumenfold::rib
