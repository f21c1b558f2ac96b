// Request handlers: transforms, attributes, shaders and lights.
#include "Interpreter.h"

#include <algorithm>
#include <cmath>

namespace lumenfold::rib {

// Transforms and orientation.
void Interpreter::onIdentity(const Request&, const std::vector<double>&) {
    // Inside the world the current transform leads to camera space, so the reset goes back to the
    // world-to-camera matrix. A plain identity there would drop the camera placement.
    m_ctm = m_inWorld ? m_worldToCamera : Mat4();
}

void Interpreter::onTransform(const Request&, const std::vector<double>& v) {
    Mat4 m;
    std::copy(v.begin(), v.end(), m.m.begin());
    // In this product the left factor acts on a point first: m takes the shape into world space,
    // then the camera matrix applies. Unlike onConcatTransform, the earlier m_ctm is discarded.
    m_ctm = m_inWorld ? m * m_worldToCamera : m;
}

void Interpreter::onConcatTransform(const Request&, const std::vector<double>& v) {
    Mat4 m;
    std::copy(v.begin(), v.end(), m.m.begin());
    // The new matrix goes on the left, so it acts on points before all that was already in m_ctm.
    // Translate, Scale and Rotate follow the same order; swapping the factors would apply them in
    // camera space.
    m_ctm = m * m_ctm;
}

void Interpreter::onTranslate(const Request&, const std::vector<double>& v) {
    m_ctm = Mat4::translate(v[0], v[1], v[2]) * m_ctm;
}

void Interpreter::onScale(const Request&, const std::vector<double>& v) {
    m_ctm = Mat4::scale(v[0], v[1], v[2]) * m_ctm;
}

void Interpreter::onRotate(const Request& r, const std::vector<double>& v) {
    // A zero vector gives no direction to turn about, so it is refused before the matrix is built
    // and m_ctm stays as it was.
    if (v[1] == 0 && v[2] == 0 && v[3] == 0)
        throw RibError(r.line, "Rotate about a zero axis");
    m_ctm = Mat4::rotate(v[0], {v[1], v[2], v[3]}) * m_ctm;
}

void Interpreter::onCoordinateSystem(const Request& r, const std::vector<double>&) {
    // What is stored is the full transform to camera space at this moment. Using a name again
    // replaces its earlier entry.
    m_coordinateSystems[stringArg(r, 0, "the name")] = m_ctm;
}

void Interpreter::onCoordSysTransform(const Request& r, const std::vector<double>&) {
    std::string name = stringArg(r, 0, "the name");
    // Transforms here end in camera space, so the camera's own system is the identity. This test
    // comes before the lookup, so a stored system called "camera" is not reached from here.
    if (name == "camera") {
        m_ctm = Mat4();
        return;
    }
    auto it = m_coordinateSystems.find(name);
    if (it == m_coordinateSystems.end())
        throw RibError(r.line, "CoordSysTransform: no coordinate system " + inQuotes(name));
    // The stored matrix replaces the current one and is not combined with it.
    m_ctm = it->second;
}

void Interpreter::onOrientation(const Request& r, const std::vector<double>&) {
    std::string o = stringArg(r, 0, "\"lh\", \"rh\", \"inside\" or \"outside\"");
    if (o == "lh" || o == "outside")
        m_attr.reverse = false;
    else if (o == "rh" || o == "inside")
        m_attr.reverse = true;
    else
        throw RibValueError(r.line,
                            "Orientation must be \"lh\", \"rh\", \"inside\" or \"outside\"");
}

void Interpreter::onReverseOrientation(const Request&, const std::vector<double>&) {
    // Two of these in a row cancel out. points() and blobby() weigh the flag against the sign of
    // the transform's determinant to decide whether normals flip.
    m_attr.reverse = !m_attr.reverse;
}

// Attributes, shaders and lights.
void Interpreter::onShadingRate(const Request&, const std::vector<double>& v) {
    // An infinite or NaN rate is stored as 0, so the material does not carry a non-finite number.
    m_attr.material.shadingRate = std::isfinite(v[0]) ? v[0] : 0;
    // Handlers that change m_attr.material must raise this flag. Values kept directly in m_attr,
    // such as detail, st or reverse, are changed without it.
    m_materialDirty = true;
}

void Interpreter::onMatte(const Request&, const std::vector<double>& v) {
    m_attr.material.matte = v[0] != 0;
    m_materialDirty = true;
}

void Interpreter::onDetail(const Request&, const std::vector<double>& v) {
    m_attr.detail = rasterArea(v);
}

void Interpreter::onDetailRange(const Request& r, const std::vector<double>& v) {
    // The test is written as a negated chain so that a NaN, which fails every comparison, is
    // refused too. Equal neighbours pass.
    if (!(v[0] <= v[1] && v[1] <= v[2] && v[2] <= v[3]))
        throw RibError(r.line, "DetailRange needs four ascending numbers");
    // The transitions blend in a real renderer; here the model switches at their middle.
    m_attr.detailFrom = (v[0] + v[1]) / 2;
    // For 10 20 40 60 the limits become 15 and 50. The ascending order checked above keeps
    // detailFrom from exceeding detailTo.
    m_attr.detailTo = (v[2] + v[3]) / 2;
}

void Interpreter::onSides(const Request& r, const std::vector<double>& v) {
    if (v[0] != 1 && v[0] != 2)
        throw RibValueError(r.line, "Sides must be 1 or 2");
    m_attr.material.twoSided = v[0] == 2;
    m_materialDirty = true;
}

void Interpreter::onColor(const Request&, const std::vector<double>& v) {
    m_attr.material.color = {v[0], v[1], v[2]};
    m_materialDirty = true;
}

void Interpreter::onOpacity(const Request&, const std::vector<double>& v) {
    m_attr.material.opacity = {v[0], v[1], v[2]};
    m_materialDirty = true;
}

void Interpreter::onTextureCoordinates(const Request&, const std::vector<double>& v) {
    std::copy(v.begin(), v.end(), m_attr.st);
}

void Interpreter::onAttribute(const Request& r, const std::vector<double>&) {
    std::string name = stringArg(r, 0, "the attribute name");
    ParamList pl = params(r, 1);
    // Each parameter is matched together with the attribute name, and pairs not listed here are
    // passed over silently. A parameter without strings gives an empty text: that turns shadows
    // off, clears the identifier and selects Os for casts_shadows.
    for (const auto& p : pl.items) {
        std::string text = p.strings.empty() ? "" : p.strings[0];
        if (name == "light" && p.name == "shadows") {
            m_attr.shadowsOn = text == "on";
        } else if (name == "render" && p.name == "casts_shadows") {
            if (text == "none")
                m_attr.material.casts = ShadowCasting::None;
            else if (text == "opaque")
                m_attr.material.casts = ShadowCasting::Opaque;
            else
                m_attr.material.casts = ShadowCasting::Os;
            m_materialDirty = true;
        } else if (name == "identifier" && p.name == "name") {
            m_attr.material.identifier = text;
            m_materialDirty = true;
        } else if (name == "render" && p.name == "truedisplacement") {
            m_attr.trueDisplacement = !p.numbers.empty() && p.numbers[0] != 0;
        }
    }
}

void Interpreter::onSurface(const Request& r, const std::vector<double>&) {
    std::string name = stringArg(r, 0, "the shader name");
    // The call is assembled in a local and moved into the attributes last, so an error thrown on
    // the way leaves the previous surface in place.
    ShaderCall call;
    call.name = name;
    call.params = params(r, 1);
    // Shader space is fixed by the transform in force at this request, so later transforms move
    // the shapes but not the shader. A transform without an inverse falls back to the identity.
    if (!m_ctm.inverse(call.cameraToShader))
        call.cameraToShader = Mat4();
    // When no instance comes back the default surface is used instead, while call.name still holds
    // the requested name.
    call.shader = instantiate(r, "surface", name, call.params);
    if (!call.shader)
        call.shader = defaultSurface(r);
    m_attr.material.surface = std::move(call);
    m_materialDirty = true;
}

std::shared_ptr<const ShaderInstance> Interpreter::optionalShader(const Request& r,
                                                                  const std::string& kind) {
    std::string name = stringArg(r, 0, "the shader name");
    ParamList pl = params(r, 1);
    // An empty name or "null" yields a null pointer. The callers assign the result directly, so
    // such a request removes the shader set earlier in that slot.
    return name.empty() || name == "null" ? nullptr : instantiate(r, kind, name, pl);
}

void Interpreter::onDisplacement(const Request& r, const std::vector<double>&) {
    m_attr.material.displacement = optionalShader(r, "displacement");
    m_materialDirty = true;
}

void Interpreter::onAtmosphere(const Request& r, const std::vector<double>&) {
    m_attr.material.atmosphere = optionalShader(r, "volume");
    m_materialDirty = true;
}

void Interpreter::onInterior(const Request& r, const std::vector<double>&) {
    m_attr.material.interior = optionalShader(r, "volume");
    m_materialDirty = true;
}

void Interpreter::onExterior(const Request& r, const std::vector<double>&) {
    m_attr.material.exterior = optionalShader(r, "volume");
    m_materialDirty = true;
}

void Interpreter::onDeformation(const Request& r, const std::vector<double>&) {
    std::string name = stringArg(r, 0, "the shader name");
    params(r, 1);
    // The key contains the request name but not the shader name, so further shaders under the same
    // request share one note.
    noteOnce(r.line, "kind:" + r.name,
             r.name + " shaders are not run; " + inQuotes(name) + " has no effect on the image");
}

void Interpreter::onAreaLightSource(const Request& r, const std::vector<double>&) {
    // This has to run first: the index stored below is that of the last light in the builder,
    // lightCount() - 1.
    lightSource(r);
    // The shapes that follow in this attribute block are the area light's surface.
    if (m_inWorld)
        m_attr.areaLight = static_cast<int>(m_builder.lightCount()) - 1;
}

void Interpreter::onIlluminate(const Request& r, const std::vector<double>&) {
    if (r.args.size() < 2 || r.args[1].kind != Arg::Number ||
        (r.args[0].kind != Arg::Number && r.args[0].kind != Arg::String))
        throw RibError(r.line, "Illuminate needs a light handle and 0 or 1");
    std::string handle = handleOf(r, 0);
    auto it = m_lightHandles.find(handle);
    if (it == m_lightHandles.end())
        throw RibError(r.line, "Illuminate: no light with handle " + handle);
    auto& lights = m_attr.material.lights;
    // The light is taken out before it may be added again, so switching it on twice does not list
    // it twice, and switching off an absent light changes nothing. With lights A and B, switching
    // A on leaves B, A.
    lights.erase(std::remove(lights.begin(), lights.end(), it->second), lights.end());
    if (r.args[1].numbers[0] != 0)
        lights.push_back(it->second);
    m_materialDirty = true;
}

} // namespace lumenfold::rib
