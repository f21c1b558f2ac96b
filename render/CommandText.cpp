#include "CommandText.h"

#include "PrivateTempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace lumenfold {

namespace {

// The placeholder values of the render settings and the file.
PlaceholderValues renderValues(const RenderSettings& render, const QString& fileName) {
    const auto [xSamples, ySamples] = PixelSamplesOf(render.Samples);
    return {{QStringLiteral("type"), render.Type},
            {QStringLiteral("samples"), render.Samples},
            {QStringLiteral("radiosity"), render.Radiosity},
            {QStringLiteral("frequency"), render.Display},
            {QStringLiteral("resx"), render.ResX},
            {QStringLiteral("resy"), render.ResY},
            {QStringLiteral("xsamples"), xSamples},
            {QStringLiteral("ysamples"), ySamples},
            {QStringLiteral("file"), ToolFileArgument(fileName)},
            {QStringLiteral("folder"), ExtractFilePath(fileName)}};
}

ToolCommand templateCommand(const ToolSettings& tools, const CommandTemplate& command,
                            const RenderSettings& render, const QString& fileName,
                            const QString& workingDirectory, const QString& preambleFolder) {
    PlaceholderValues values = renderValues(render, fileName);
    if (command.uses(QStringLiteral("preamble"))) {
        values.insert(QStringLiteral("preamble"),
                      WritePreamble(preambleFolder.isEmpty() ? PrivateTempFolder::forTools().path()
                                                             : preambleFolder,
                                    PreambleText(render.ResX, render.ResY,
                                                 values.value(QStringLiteral("xsamples")),
                                                 values.value(QStringLiteral("ysamples")))));
    }
    ToolCommand out = ExpandCommand(command, tools.ToolDir, values);
    out.workingDirectory = workingDirectory;
    return out;
}

// A render, window or preview command of the profile: it fails on the profile's error lines, and
// a window or preview run that finds no window display falls back to the profile's render into
// the scene's own display.
ToolCommand sceneCommand(const ToolSettings& tools, const CommandTemplate& command,
                         const RenderSettings& render, const QString& fileName,
                         const QString& workingDirectory, const QString& preambleFolder) {
    const ToolchainProfile& profile = ProfileOf(tools);
    ToolCommand out =
        templateCommand(tools, command, render, fileName, workingDirectory, preambleFolder);
    out.errorLine = profile.errorPattern;
    const bool onScreen = &command == &profile.window || &command == &profile.preview;
    if (onScreen && !profile.screenFallback.text.isEmpty()) {
        ToolCommand fallback = templateCommand(tools, profile.screenFallback, render, fileName,
                                               workingDirectory, preambleFolder);
        fallback.errorLine = profile.errorPattern;
        out.fallback = std::make_shared<const ToolCommand>(std::move(fallback));
        out.fallbackWhen = profile.screenMissing;
    }
    return out;
}

bool showsDisplay(const RenderSettings& render) {
    return render.Type != kAsciiType && render.DoDisplay != QLatin1String("No");
}

const CommandTemplate& renderTemplate(const ToolchainProfile& profile,
                                      const RenderSettings& render) {
    return showsDisplay(render) ? profile.window : profile.render;
}

} // namespace

QString AbsoluteToolFolder(const QString& toolDir) {
    if (toolDir.isEmpty() || QDir::isAbsolutePath(toolDir))
        return toolDir;
    // A tool starts in the document's folder: a relative tool folder left as it is would be
    // looked for there, so a scene folder that ships its own bin/slc could run it.
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(toolDir);
}

QString ToolProgram(const QString& toolDir, const QString& name) {
    const QString folder = AbsoluteToolFolder(toolDir);
    if (folder.isEmpty())
        return name;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

QString ToolFileArgument(const QString& fileName) {
    if (fileName.startsWith(QLatin1Char('-')))
        return QStringLiteral("./") + fileName;
    return fileName;
}

QString ExtractFilePath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

QStringList SplitOptions(const QString& options) {
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    return options.split(blanks, Qt::SkipEmptyParts);
}

const ToolchainProfile& ProfileOf(const ToolSettings& tools) {
    return ToolchainCatalog::builtIn().profileOrDefault(tools.Toolchain);
}

std::pair<QString, QString> PixelSamplesOf(const QString& samples) {
    QStringList words = SplitOptions(samples);
    if (words.value(0) == u"-var" && words.size() >= 4) {
        bool ok = false;
        const double most = words.at(3).toDouble(&ok);
        if (ok && most >= 1 && most < 1e6) {
            const QString side = QString::number(static_cast<int>(std::ceil(std::sqrt(most))));
            return {side, side};
        }
    }
    if (words.value(0) == u"-samples")
        words.removeFirst();
    if (words.size() >= 2)
        return {words.at(0), words.at(1)};
    return {QStringLiteral("1"), QStringLiteral("1")};
}

ToolCommand QuickRenderCommand(const ToolSettings& tools, const RenderSettings& render,
                               const QString& fileName, const QString& preambleFolder) {
    const ToolchainProfile& profile = ProfileOf(tools);
    // ASCII: in the document folder. Otherwise no folder of its own: the tool runs where the last
    // compile left the tools.
    const QString folder = render.Type == kAsciiType ? ExtractFilePath(fileName) : QString();
    return sceneCommand(tools, renderTemplate(profile, render), render, fileName, folder,
                        preambleFolder);
}

ToolCommand OpenGLPreviewCommand(const ToolSettings& tools, const RenderSettings& render,
                                 const QString& fileName, const QString& preambleFolder) {
    return sceneCommand(tools, ProfileOf(tools).preview, render, fileName,
                        ExtractFilePath(fileName), preambleFolder);
}

ToolCommand CompileCommand(const ToolSettings& tools, const QString& fileName) {
    ToolCommand command = ExpandCommand(ProfileOf(tools).compile, tools.ToolDir,
                                        renderValues(RenderSettings(), fileName));
    command.workingDirectory = ExtractFilePath(fileName);
    return command;
}

ToolCommand FullRenderCommand(const ToolSettings& tools, const RenderSettings& render,
                              const QString& fileName, const QString& preambleFolder) {
    return sceneCommand(tools, renderTemplate(ProfileOf(tools), render), render, fileName,
                        ExtractFilePath(fileName), preambleFolder);
}

std::optional<FileLineReference> ParseFileLine(const QString& text,
                                               const QString& workingDirectory) {
    // Every ":NUMBER:" after a name is a candidate; the name itself may hold such colons
    // (notes/t:3:x.sl:6: message), so the longest name of an existing file wins, and without
    // one the shortest name is taken.
    static const QRegularExpression number(QStringLiteral(":(\\d+)(?=:)"));
    qsizetype from = 0;
    while (from < text.size() && text[from].isSpace())
        ++from;
    std::optional<FileLineReference> first;
    std::optional<FileLineReference> existing;
    for (auto it = number.globalMatch(text, from); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString file = text.mid(from, match.capturedStart() - from);
        bool ok = false;
        const int line = match.captured(1).toInt(&ok);
        if (!ok || line < 1 || file.trimmed().isEmpty())
            continue;
        if (QDir::isRelativePath(file))
            file = QDir(workingDirectory).absoluteFilePath(file);
        FileLineReference reference{QDir::cleanPath(file), line};
        if (QFileInfo(reference.filePath).isFile())
            existing = reference;
        if (!first)
            first = std::move(reference);
    }
    return existing ? existing : first;
}

} // namespace lumenfold
