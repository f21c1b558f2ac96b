#pragma once

#include "RiP.h"
#include "ToolRunner.h"
#include "ToolchainProfile.h"

#include <QList>
#include <QString>

namespace lumenfold {

// The preview's shapes as PreviewShape numbers them; any other number draws no shape.
enum PreviewShapeKind { SphereShape = 1, CubeShape = 2, PlaneShape = 3, CylinderShape = 4 };

// One Declare request of the scene: the parameter's name and its RIB type.
struct RibDeclaration {
    QString name;
    QString declaration;
    friend bool operator==(const RibDeclaration&, const RibDeclaration&) = default;
};

// What the preview scene is made of besides the shader: the window's preview settings at the
// moment of the command.
struct PreviewSettings {
    QString ResX = QStringLiteral("160");
    QString ResY = QStringLiteral("120");
    QString FixedSamples = QStringLiteral("1");
    QString FixedPixels = QStringLiteral("1");
    QString AmbientIntensity = QStringLiteral("0.2");
    bool Shadows = false;
    bool Background = false;
    bool TrueDisplace = false;
    int PreviewShape = SphereShape;
    ColorBytes BaseColor{0, 255, 0};
    ColorBytes BaseOpacity{255, 255, 255};
};

// The shader as the scene calls it: its type, the call line built by ShaderCall and one
// declaration per parameter in the call's order.
struct PreviewShader {
    QString type;
    QString callLine;
    QList<RibDeclaration> declarations;
};

// The scene's file, the renderer's picture and the converted picture in the temporary folder.
inline const QString kPreviewRib = QStringLiteral("shadtemp.rib");
inline const QString kPreviewTiff = QStringLiteral("shadtemp.tif");
inline const QString kPreviewJpeg = QStringLiteral("shadtemp.jpg");

// Writes the whole preview scene into fileName through ri: camera, lights, the shader, the
// shape in its attribute block and, when asked, the brick wall behind it. The ambient
// intensity is read before anything is written, so a text that is not a number ("'%s' is not a
// valid floating point value") leaves no half-written file.
// A light shader is called with the next light number after the ambient light, and the shape
// gets a matte surface so that the light shows on it. shadingRate is the toolchain's
// (ToolchainProfile::previewShadingRate).
void WritePreviewScene(RiP& ri, const QString& fileName, const PreviewShader& shader,
                       const PreviewSettings& settings, double shadingRate = 100);
// The call line of a light shader ("LightSource "name" 1 ...") with handle for its number;
// any other line as it is.
QString WithLightHandle(const QString& callLine, int handle);

// rendrib -samples S P -res X Y -pos 300 200 <folder>/shadtemp.rib, in the folder. toolDir
// empty: rendrib is looked up on PATH.
ToolCommand PreviewRenderCommand(const QString& toolDir, const QString& tempFolder,
                                 const PreviewSettings& settings);
// The same for the toolchain of a profile: the BMRT-compatible one as above; another one's render
// template (to the scene's own display, the picture file) on shadtemp.rib with the preview's
// resolution and samples, a preamble RIB written into the folder where the template takes one
// (Error when the settings are no numbers or it cannot be written).
ToolCommand PreviewRenderCommand(const ToolchainProfile& profile, const QString& toolDir,
                                 const QString& tempFolder, const PreviewSettings& settings);
// convert -quality 100 <folder>/shadtemp.tif <folder>/shadtemp.jpg, in the folder.
ToolCommand PreviewConvertCommand(const QString& magickDir, const QString& tempFolder);

} // namespace lumenfold
