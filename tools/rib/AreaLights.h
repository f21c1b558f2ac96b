#pragma once

#include "Scene.h"

namespace lumenfold::rib {

// Points spread over an area light's geometry (its areaShapes), with their oriented normals,
// where its shader runs: lines drawn at random through the geometry's bounds meet surfaces in
// proportion to their area, so every kind of primitive is sampled alike.
void sampleAreaLight(Light& light, const std::vector<Shape>& shapes, size_t count = 1024);

} // namespace lumenfold::rib
