#include "PreviewScene.h"

#include "CommandText.h"
#include "Error.h"
#include "NumberFormat.h"

#include <QDir>
#include <QRegularExpression>

#include <cmath>

namespace lumenfold {

namespace {

void param(RiP& ri, int k, const QString& token, RiValue value) {
    ri.RiTokens[k] = token;
    ri.RiValues[k] = std::move(value);
}

void pointLight(RiP& ri, double intensity, const QString& from) {
    param(ri, 0, QStringLiteral("intensity"), intensity);
    param(ri, 1, QStringLiteral("lightcolor"), QStringLiteral("[ 1 1 1 ]"));
    param(ri, 2, QStringLiteral("from"), from);
    param(ri, 3, QStringLiteral("to"), QStringLiteral("[ 0 0 0 ]"));
    ri.RiLightSource(QStringLiteral("pointlight"));
}

void writeShape(RiP& ri, int shape) {
    switch (shape) {
    case SphereShape:
        ri.RiTranslate(0, 0, 3.1f);
        ri.RiRotate(-90, 1, 0, 0);
        ri.RiRotate(180, 0, 0, 1);
        ri.RiRotate(180, 0, 1, 0);
        ri.RiSphere(1, -1, 1, 360);
        break;
    case CubeShape:
        ri.RiTranslate(0, 0.2f, 5);
        ri.RiRotate(-35, 1, 0, 0);
        ri.RiRotate(45, 0, 1, 0);
        ri.RiTextureCoordinates(0, 0, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f);
        param(ri, 0, QStringLiteral("P"),
              QStringLiteral("[ -1 -1 -1 -1 -1 1 1 -1 -1 1 -1 1 -1 1 -1 1 1 -1 1 1 1 -1 1 1 ]"));
        ri.RiPointsPolygons(6, QStringLiteral("4 4 4 4 4 4"),
                            QStringLiteral("2 0 1 3 4 0 2 5 5 2 3 6 6 3 1 7 4 5 6 7 0 4 7 1"));
        break;
    case PlaneShape:
        ri.RiTranslate(0, 0, 4);
        ri.RiRotate(-90, 1, 0, 0);
        ri.RiTranslate(0, 0, -0.8f);
        param(ri, 0, QStringLiteral("P"), QStringLiteral("[-2 0 3   2 0 3  -2 0 -2  2 0 -2]"));
        ri.RiPatch(QStringLiteral("bilinear"));
        break;
    case CylinderShape:
        ri.RiTranslate(0, 0.1f, 4.1f);
        ri.RiRotate(-125, 1, 0, 0);
        ri.RiDisk(1, 1, 360);
        ri.RiCylinder(1, -1, 1, 360);
        break;
    default:
        break;
    }
}

void writeBackground(RiP& ri) {
    ri.RiAttributeBegin();
    param(ri, 0, QStringLiteral("name"), QStringLiteral("background"));
    ri.RiAttribute(QStringLiteral("identifier"));
    // "Kd" is declared " float" with a leading blank, as scenes written before have it.
    const QList<RibDeclaration> declarations = {
        {"Ka", "float"},
        {"Kd", " float"},
        {"brickcolor", "color"},
        {"mortarcolor", "color"},
        {"raggedamp", "float"},
        {"raggedfreq", "float"},
        {"jagged", "float"},
        {"brickvary", "float"},
        {"brickwidth", "float"},
        {"brickheight", "float"},
        {"mortarthickness", "float"},
        {"rowvary", "float"},
        {"pitting", "float"},
        {"pockfrequency", "float"},
        {"groovedepth", "float"},
    };
    for (const RibDeclaration& d : declarations)
        ri.RiDeclare(d.name, d.declaration);
    ri.RiOpacity({255, 255, 255});
    const QList<std::pair<QString, RiValue>> brick = {
        {"Ka", qint32(0)},
        {"Kd", qint32(1)},
        {"brickcolor", QStringLiteral("[ .8 0 0 ]")},
        {"mortarcolor", QStringLiteral("[ 1 1 .8 ]")},
        {"raggedamp", qint32(0)},
        {"raggedfreq", qint32(0)},
        {"jagged", qint32(0)},
        {"brickvary", 0.3},
        {"brickwidth", qint32(1)},
        {"brickheight", 0.7},
        {"mortarthickness", 0.054},
        {"rowvary", 0.5},
        {"pitting", qint32(0)},
        {"pockfrequency", qint32(0)},
        {"groovedepth", qint32(0)},
    };
    for (int k = 0; k < brick.size(); ++k)
        param(ri, k, brick[k].first, brick[k].second);
    ri.RiSurface(QStringLiteral("brick"));
    param(ri, 0, QStringLiteral("P"), QStringLiteral("[-8 -8 6.5   -8 8 6.5  8 8 6.5   8 -8 6.5]"));
    ri.RiPolygon();
    ri.RiAttributeEnd();
}

} // namespace

QString WithLightHandle(const QString& callLine, int handle) {
    static const QRegularExpression head(
        QStringLiteral("^LightSource \"(?:[^\"\\\\]|\\\\.)*\" (1)(?=[ \\r\\n]|$)"));
    const QRegularExpressionMatch match = head.match(callLine);
    if (!match.hasMatch())
        return callLine;
    QString numbered = callLine;
    return numbered.replace(match.capturedStart(1), match.capturedLength(1),
                            QString::number(handle));
}

void WritePreviewScene(RiP& ri, const QString& fileName, const PreviewShader& shader,
                       const PreviewSettings& settings, double shadingRate) {
    const std::optional<double> ambient = ParseReportNumber(settings.AmbientIntensity);
    if (!ambient || !std::isfinite(*ambient))
        throw Error(QStringLiteral("'%1' is not a valid floating point value")
                        .arg(settings.AmbientIntensity));

    ri.RiBegin(fileName);
    ri.RiDisplay(kPreviewTiff, QStringLiteral("file"), QStringLiteral("rgba"));
    param(ri, 0, QStringLiteral("fov"), qint32(40));
    ri.RiProjection(QStringLiteral("perspective"));
    ri.RiShadingRate(shadingRate);
    ri.RiTransform({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0.5f, 1});
    ri.RiWorldBegin();
    ri.RiSides(2);
    param(ri, 0, QStringLiteral("intensity"), *ambient);
    param(ri, 1, QStringLiteral("lightcolor"), QStringLiteral("[ 1 1 1 ]"));
    ri.RiLightSource(QStringLiteral("ambientlight"));
    if (settings.Shadows) {
        param(ri, 0, QStringLiteral("shadows"), QStringLiteral("on"));
        ri.RiAttribute(QStringLiteral("light"));
    }
    for (const RibDeclaration& d : shader.declarations)
        ri.RiDeclare(d.name, d.declaration);
    if (settings.TrueDisplace && shader.type == QLatin1String("displacement")) {
        param(ri, 0, QStringLiteral("truedisplacement"), qint32(1));
        ri.RiAttribute(QStringLiteral("render"));
    }
    if (shader.type != QLatin1String("light")) {
        pointLight(ri, 80.5, QStringLiteral("[ -3 3 -2 ]"));
        pointLight(ri, 50.5, QStringLiteral("[ 3 -3 -2 ]"));
    }
    const bool light = shader.type == QLatin1String("light");
    // The call line names the light 1, as a snippet for a scene of its own does; here 1 is the
    // ambient light, so the shader's light takes the next number.
    ri.WriteLine(light ? WithLightHandle(shader.callLine, ri.LightCount + 1) : shader.callLine);
    if (light)
        ++ri.LightCount;
    ri.RiColor(settings.BaseColor);
    ri.RiOpacity(settings.BaseOpacity);
    ri.RiAttributeBegin();
    param(ri, 0, QStringLiteral("name"), QStringLiteral("wombat"));
    ri.RiAttribute(QStringLiteral("identifier"));
    ri.RiDeclare(QStringLiteral("casts_shadows"), QStringLiteral("string"));
    param(ri, 0, QStringLiteral("casts_shadows"), QStringLiteral("shade"));
    ri.RiAttribute(QStringLiteral("render"));
    // The default surface ignores every light: a light shader shows on a matte shape.
    if (light)
        ri.RiSurface(QStringLiteral("matte"));
    writeShape(ri, settings.PreviewShape);
    ri.RiAttributeEnd();
    if (settings.Background)
        writeBackground(ri);
    ri.RiWorldEnd();
    ri.RiEnd();
}

ToolCommand PreviewRenderCommand(const QString& toolDir, const QString& tempFolder,
                                 const PreviewSettings& settings) {
    const QString program = ToolProgram(toolDir, QStringLiteral("rendrib"));
    const QString rib = QDir(tempFolder).filePath(kPreviewRib);
    const QString options =
        QStringLiteral("-samples %1 %2 -res %3 %4 -pos 300 200")
            .arg(settings.FixedSamples, settings.FixedPixels, settings.ResX, settings.ResY);
    ToolCommand command;
    command.program = program;
    command.arguments = SplitOptions(options) << rib;
    command.workingDirectory = tempFolder;
    command.text = program + QLatin1Char(' ') + options + QLatin1Char(' ') + rib;
    return command;
}

ToolCommand PreviewRenderCommand(const ToolchainProfile& profile, const QString& toolDir,
                                 const QString& tempFolder, const PreviewSettings& settings) {
    if (profile.id == kDefaultToolchain)
        return PreviewRenderCommand(toolDir, tempFolder, settings);
    PlaceholderValues values{{QStringLiteral("file"), QDir(tempFolder).filePath(kPreviewRib)},
                             {QStringLiteral("folder"), tempFolder + u'/'},
                             {QStringLiteral("resx"), settings.ResX},
                             {QStringLiteral("resy"), settings.ResY},
                             {QStringLiteral("xsamples"), settings.FixedSamples},
                             {QStringLiteral("ysamples"), settings.FixedPixels}};
    if (profile.render.uses(QStringLiteral("preamble"))) {
        QByteArray preamble;
        try {
            preamble = PreambleText(settings.ResX, settings.ResY, settings.FixedSamples,
                                    settings.FixedPixels);
        } catch (const Error& e) {
            throw Error(e.message(), QStringLiteral("Set it in the preview settings."));
        }
        values.insert(QStringLiteral("preamble"), WritePreamble(tempFolder, preamble));
    }
    ToolCommand command = ExpandCommand(profile.render, toolDir, values);
    command.workingDirectory = tempFolder;
    return command;
}

ToolCommand PreviewConvertCommand(const QString& magickDir, const QString& tempFolder) {
    const QString program = ToolProgram(magickDir, QStringLiteral("convert"));
    const QDir folder(tempFolder);
    const QStringList arguments = {QStringLiteral("-quality"), QStringLiteral("100"),
                                   folder.filePath(kPreviewTiff), folder.filePath(kPreviewJpeg)};
    return ToolCommand{program, arguments, tempFolder,
                       program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '))};
}

} // namespace lumenfold
