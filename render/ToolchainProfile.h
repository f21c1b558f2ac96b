#pragma once

#include "ToolRunner.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lumenfold {

class EnvironmentChanges;

// How a toolchain's shader inspector writes its report.
enum class ReportDialect { Bmrt, Aqsis, Pixie, Delight, DelightTable, Prman };

// A command template: the program's name, then its arguments with named placeholders
// ("{file}", "{resx}" ...). See resources/toolchains.conf for the placeholders and their rules.
struct CommandTemplate {
    QString text;

    // The first word: the program's name.
    QString program() const;
    // Whether the template names the placeholder (without braces: "preamble").
    bool uses(const QString& placeholder) const;
    // The placeholders the template names that no toolchain knows; empty when all are known.
    QStringList unknownPlaceholders() const;
};

// The values the placeholders of a template are replaced with. Option values are split at
// blanks into arguments; path values (file, shader, folder, preamble, shaderpath) always stay
// one argument.
using PlaceholderValues = QHash<QString, QString>;

// The command of a template: the program found in toolDir (ToolProgram), each argument as the
// template's rules give it, and the command text: the program and the rest of the template with
// the placeholders replaced, blanks and double quotes as written.
ToolCommand ExpandCommand(const CommandTemplate& command, const QString& toolDir,
                          const PlaceholderValues& values);

// One toolchain: its command templates and the facts lumenfold needs of it.
struct ToolchainProfile {
    QString id;
    QString title;
    CommandTemplate render;
    CommandTemplate window;
    CommandTemplate preview;
    CommandTemplate compile;
    QString compiledExtension;
    CommandTemplate inspect;
    ReportDialect dialect = ReportDialect::Bmrt;
    bool reportReversed = false;
    QString shaderPathVariable;
    QChar pathSeparator = u';';
    // What the shader path variable ends with so that the renderer keeps searching its own
    // folders ("&" for Aqsis); empty when the renderer searches them anyway.
    QString shaderPathDefault;
    // Patterns with the named groups "file" and "line".
    QList<QRegularExpression> errorLines;
    // The renderer's option that renders only some frames of a scene, with {first} and {last}
    // ("-frames {first} {last}"); empty when it has none, and the farm splits the scene per frame.
    QString framesOption;
    // A line of a render that this matches makes the run a failure, whatever its exit code.
    QRegularExpression errorPattern;
    // Rendering into the scene's own display, run when a window or preview run printed an error
    // line that screenMissing matches (no window display to be had); empty: none.
    CommandTemplate screenFallback;
    QRegularExpression screenMissing;

    // The shading rate of the shader library's preview scene: coarse for a ray tracer, fine
    // for the REYES renderers, whose micropolygons it sizes.
    double previewShadingRate = 100;
    // The options of the render settings dialog the toolchain's commands take ("ascii",
    // "radiosity", "frequency"); every one when the profile does not say.
    QStringList renderOptions = KnownRenderOptions();
    static QStringList KnownRenderOptions();
    bool offers(const QString& renderOption) const { return renderOptions.contains(renderOption); }
    // The render view: option words that make the renderer print progress lines, the pattern
    // of those lines (one capture: the per cent), and the option that streams the picture to a
    // socket ("{socket}" stands for its path; empty when the renderer cannot).
    QString progressOptions;
    QString progressPattern;
    QString streamOption;

    // The programs of its templates, in template order, each once.
    QStringList programs() const;
    // The stored shader path (folders separated by ";") as the toolchain's tools take it, with
    // the mark that keeps the renderer's own folders after a non-empty path.
    QString toolShaderPath(const QString& storedShaderPath) const;
};

// Called with a render command (quick and full render, not the ASCII type) just before it is
// started: the render view adds its options and learns of the render.
using RenderFilter = std::function<void(ToolCommand&, const ToolchainProfile&)>;

// The toolchains of a profile file, in file order.
class ToolchainCatalog {
public:
    // Reads profile text; throws Error naming the line of a fault (an unknown key or placeholder,
    // a missing template, a pattern that does not compile or lacks its groups).
    static ToolchainCatalog fromText(const QString& text);
    // The profiles shipped with the program (resources/toolchains.conf).
    static const ToolchainCatalog& builtIn();

    const QList<ToolchainProfile>& profiles() const { return m_profiles; }
    const ToolchainProfile* find(const QString& id) const;
    // The profile of id; the first (the default, BMRT-compatible) one for an empty or unknown id.
    const ToolchainProfile& profileOrDefault(const QString& id) const;

private:
    QList<ToolchainProfile> m_profiles;
};

// The id of the profile used while none is stored.
inline const QString kDefaultToolchain = QStringLiteral("bmrt");

// Sets the toolchain's shader path variable (the stored path in the toolchain's form) and HOME in
// the changes (a job's, or the tool environment); an empty value removes the variable.
void ApplyToolEnvironment(EnvironmentChanges& environment, const ToolchainProfile& profile,
                          const QString& shaderPath, const QString& homeDir);

// Removes the shader path variables of the other toolchains from the tools' environment, so a
// toolchain's tools see only its own (a SHADERS left by our tools would reach Pixie-like
// renderers of another toolchain otherwise).
void RemoveOtherShaderPathVariables(EnvironmentChanges& environment, const ToolchainProfile& profile);

// The small RIB file given before the scene to renderers without resolution and sampling
// options: Format and PixelSamples. Throws Error when a value is not a positive number (it would
// otherwise become RIB text of its own).
QByteArray PreambleText(const QString& resX, const QString& resY, const QString& xSamples,
                        const QString& ySamples);
// Writes the preamble into folder under a name of its content and returns its path; an existing
// file of the same content is reused. Throws Error when it cannot be written.
QString WritePreamble(const QString& folder, const QByteArray& text);

// A tool output line that names a source line.
struct FileLineReference {
    QString filePath; // absolute: a relative name is taken from the tool's working directory
    int line = 0;     // as printed, counting from 1
};
// The line read with the patterns first (in order), then as FILE:LINE: (ParseFileLine of
// CommandText.h).
std::optional<FileLineReference> ParseErrorLine(const QString& text,
                                                const QString& workingDirectory,
                                                const QList<QRegularExpression>& patterns);
// The error-line patterns of every shipped profile: output of a run stays jumpable after the
// toolchain was changed.
const QList<QRegularExpression>& KnownErrorLinePatterns();

} // namespace lumenfold
