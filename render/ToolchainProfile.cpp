#include "ToolchainProfile.h"

#include "CommandText.h"
#include "Error.h"
#include "ToolEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cmath>

namespace lumenfold {

namespace {

const QStringList& pathPlaceholders() {
    static const QStringList names{QStringLiteral("file"), QStringLiteral("shader"),
                                   QStringLiteral("folder"), QStringLiteral("preamble"),
                                   QStringLiteral("shaderpath")};
    return names;
}

const QStringList& optionPlaceholders() {
    static const QStringList names{QStringLiteral("type"),      QStringLiteral("samples"),
                                   QStringLiteral("radiosity"), QStringLiteral("frequency"),
                                   QStringLiteral("resx"),      QStringLiteral("resy"),
                                   QStringLiteral("xsamples"),  QStringLiteral("ysamples")};
    return names;
}

const QRegularExpression& placeholderPattern() {
    static const QRegularExpression pattern(QStringLiteral("\\{([a-z]+)\\}"));
    return pattern;
}

// One word of a template: the text between blanks, quotes kept as written.
struct TemplateWord {
    QString text;
    qsizetype start = 0; // where it starts in the template
};

QList<TemplateWord> templateWords(const QString& text) {
    QList<TemplateWord> words;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) == u' ') {
            ++i;
            continue;
        }
        const qsizetype start = i;
        bool quoted = false;
        while (i < text.size() && (quoted || text.at(i) != u' ')) {
            if (text.at(i) == u'"')
                quoted = !quoted;
            ++i;
        }
        words.append({text.mid(start, i - start), start});
    }
    return words;
}

QString substitute(const QString& text, const PlaceholderValues& values) {
    QString out;
    qsizetype from = 0;
    auto it = placeholderPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(from, m.capturedStart() - from);
        out += values.value(m.captured(1));
        from = m.capturedEnd();
    }
    return out + text.mid(from);
}

bool namesPathPlaceholder(const QString& word) {
    auto it = placeholderPattern().globalMatch(word);
    while (it.hasNext()) {
        if (pathPlaceholders().contains(it.next().captured(1)))
            return true;
    }
    return false;
}

QStringList wordArguments(const QString& word, const PlaceholderValues& values) {
    // A word with a quoted part or a path is one argument; option text is split at blanks.
    if (word.contains(u'"') || namesPathPlaceholder(word)) {
        QString unquoted = word;
        unquoted.remove(u'"');
        return {substitute(unquoted, values)};
    }
    return SplitOptions(substitute(word, values));
}

std::optional<ReportDialect> dialectNamed(const QString& name) {
    static const QHash<QString, ReportDialect> dialects{
        {QStringLiteral("bmrt"), ReportDialect::Bmrt},
        {QStringLiteral("aqsis"), ReportDialect::Aqsis},
        {QStringLiteral("pixie"), ReportDialect::Pixie},
        {QStringLiteral("3delight"), ReportDialect::Delight},
        {QStringLiteral("3delight-table"), ReportDialect::DelightTable},
        {QStringLiteral("prman"), ReportDialect::Prman}};
    const auto it = dialects.constFind(name);
    if (it == dialects.constEnd())
        return std::nullopt;
    return *it;
}

// Reads one profile file line after another; faults name their line.
class ProfileReader {
public:
    QList<ToolchainProfile> read(const QString& text);

private:
    [[noreturn]] void fail(const QString& why) const {
        throw Error(QStringLiteral("Toolchain profiles, line %1: %2").arg(m_lineNumber).arg(why));
    }
    void setValue(ToolchainProfile& profile, const QString& key, const QString& value);
    void check(const ToolchainProfile& profile);
    CommandTemplate commandTemplate(const QString& value) const;

    int m_lineNumber = 0;
};

} // namespace

QString CommandTemplate::program() const {
    const QList<TemplateWord> words = templateWords(text);
    return words.isEmpty() ? QString() : words.first().text;
}

bool CommandTemplate::uses(const QString& placeholder) const {
    return text.contains(u'{' + placeholder + u'}');
}

QStringList CommandTemplate::unknownPlaceholders() const {
    QStringList unknown;
    auto it = placeholderPattern().globalMatch(text);
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        if (!pathPlaceholders().contains(name) && !optionPlaceholders().contains(name))
            unknown.append(name);
    }
    return unknown;
}

ToolCommand ExpandCommand(const CommandTemplate& command, const QString& toolDir,
                          const PlaceholderValues& values) {
    const QList<TemplateWord> words = templateWords(command.text);
    ToolCommand out;
    if (words.isEmpty())
        return out;
    out.program = ToolProgram(toolDir, words.first().text);
    for (qsizetype i = 1; i < words.size(); ++i)
        out.arguments += wordArguments(words.at(i).text, values);
    const qsizetype rest = words.first().start + words.first().text.size();
    out.text = out.program + substitute(command.text.mid(rest), values);
    return out;
}

QStringList ToolchainProfile::programs() const {
    QStringList names;
    for (const CommandTemplate* t : {&render, &window, &preview, &compile, &inspect}) {
        const QString name = t->program();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

QStringList ToolchainProfile::KnownRenderOptions() {
    return {QStringLiteral("ascii"), QStringLiteral("radiosity"), QStringLiteral("frequency")};
}

QString ToolchainProfile::toolShaderPath(const QString& storedShaderPath) const {
    if (pathSeparator == u';' && shaderPathDefault.isEmpty())
        return storedShaderPath;
    QStringList folders = storedShaderPath.split(u';', Qt::SkipEmptyParts);
    // The variable replaces the renderer's own search path unless it names it; with no folder
    // at all the caller leaves the variable unset or empty.
    if (!folders.isEmpty() && !shaderPathDefault.isEmpty() && folders.last() != shaderPathDefault)
        folders.append(shaderPathDefault);
    return folders.join(pathSeparator);
}

namespace {

QList<ToolchainProfile> ProfileReader::read(const QString& text) {
    QList<ToolchainProfile> profiles;
    const QStringList lines = text.split(u'\n');
    for (const QString& raw : lines) {
        ++m_lineNumber;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']') || line.size() < 3)
                fail(QStringLiteral("a section line is [id]."));
            if (!profiles.isEmpty())
                check(profiles.last());
            ToolchainProfile profile;
            profile.id = line.mid(1, line.size() - 2).trimmed();
            for (const ToolchainProfile& p : std::as_const(profiles)) {
                if (p.id == profile.id)
                    fail(QStringLiteral("the toolchain %1 is described twice.").arg(profile.id));
            }
            profiles.append(profile);
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 1)
            fail(QStringLiteral("a line is key = value."));
        if (profiles.isEmpty())
            fail(QStringLiteral("a value before the first [id] line."));
        setValue(profiles.last(), line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    if (profiles.isEmpty())
        fail(QStringLiteral("no toolchain is described."));
    check(profiles.last());
    return profiles;
}

CommandTemplate ProfileReader::commandTemplate(const QString& value) const {
    CommandTemplate t{value};
    const QStringList unknown = t.unknownPlaceholders();
    if (!unknown.isEmpty())
        fail(QStringLiteral("unknown placeholder {%1}.").arg(unknown.first()));
    if (value.count(u'"') % 2 != 0)
        fail(QStringLiteral("a double quote is not closed."));
    if (t.program().isEmpty() || t.program().contains(u'{') || t.program().contains(u'"'))
        fail(QStringLiteral("a command starts with its program's name."));
    return t;
}

void ProfileReader::setValue(ToolchainProfile& p, const QString& key, const QString& value) {
    if (key == u"title") {
        p.title = value;
    } else if (key == u"render") {
        p.render = commandTemplate(value);
    } else if (key == u"window") {
        p.window = commandTemplate(value);
    } else if (key == u"preview") {
        p.preview = commandTemplate(value);
    } else if (key == u"compile") {
        p.compile = commandTemplate(value);
    } else if (key == u"inspect") {
        p.inspect = commandTemplate(value);
    } else if (key == u"compiled_extension") {
        if (!value.startsWith(u'.') || value.size() < 2 || value.contains(u'/'))
            fail(QStringLiteral("an extension is a dot and a name (.slc)."));
        p.compiledExtension = value;
    } else if (key == u"report_dialect") {
        const auto dialect = dialectNamed(value);
        if (!dialect)
            fail(QStringLiteral("unknown report dialect %1.").arg(value));
        p.dialect = *dialect;
    } else if (key == u"report_reversed") {
        if (value != u"yes" && value != u"no")
            fail(QStringLiteral("report_reversed is yes or no."));
        p.reportReversed = value == u"yes";
    } else if (key == u"shader_path_variable") {
        p.shaderPathVariable = value;
    } else if (key == u"preview_shading_rate") {
        bool ok = false;
        const double rate = value.toDouble(&ok);
        if (!ok || !(rate > 0) || rate > 1e6)
            fail(QStringLiteral("the preview shading rate is a positive number."));
        p.previewShadingRate = rate;
    } else if (key == u"render_options") {
        p.renderOptions = value.split(u' ', Qt::SkipEmptyParts);
        for (const QString& option : std::as_const(p.renderOptions)) {
            if (!ToolchainProfile::KnownRenderOptions().contains(option))
                fail(QStringLiteral("unknown render option %1.").arg(option));
        }
    } else if (key == u"shader_path_default") {
        p.shaderPathDefault = value;
    } else if (key == u"path_separator") {
        if (value.size() != 1)
            fail(QStringLiteral("the path separator is one character."));
        p.pathSeparator = value.at(0);
    } else if (key == u"frames") {
        static const QRegularExpression frameWords(QStringLiteral("\\{(?!first\\}|last\\})"));
        if (frameWords.match(value).hasMatch())
            fail(QStringLiteral("the frames option names only {first} and {last}."));
        p.framesOption = value;
    } else if (key == u"error_pattern" || key == u"screen_missing") {
        QRegularExpression pattern(value);
        if (!pattern.isValid())
            fail(QStringLiteral("the pattern does not compile: %1.").arg(pattern.errorString()));
        (key == u"error_pattern" ? p.errorPattern : p.screenMissing) = pattern;
    } else if (key == u"screen_fallback") {
        p.screenFallback = commandTemplate(value);
    } else if (key == u"error_line") {
        QRegularExpression pattern(value);
        if (!pattern.isValid())
            fail(QStringLiteral("the pattern does not compile: %1.").arg(pattern.errorString()));
        if (!pattern.namedCaptureGroups().contains(QStringLiteral("file")) ||
            !pattern.namedCaptureGroups().contains(QStringLiteral("line")))
            fail(QStringLiteral("an error-line pattern has the groups (?<file>...) and "
                                "(?<line>...)."));
        p.errorLines.append(pattern);
    } else if (key == u"progress") {
        p.progressOptions = value;
    } else if (key == u"progressPattern") {
        QRegularExpression pattern(value);
        if (!pattern.isValid() || pattern.captureCount() < 1)
            fail(QStringLiteral("a progress pattern compiles and captures the per cent."));
        p.progressPattern = value;
    } else if (key == u"stream") {
        if (!value.isEmpty() && !value.contains(QLatin1String("{socket}")))
            fail(QStringLiteral("a stream option names its {socket}."));
        p.streamOption = value;
    } else {
        fail(QStringLiteral("unknown key %1.").arg(key));
    }
}

void ProfileReader::check(const ToolchainProfile& p) {
    const std::pair<const CommandTemplate*, const char*> needed[] = {{&p.render, "render"},
                                                                     {&p.window, "window"},
                                                                     {&p.preview, "preview"},
                                                                     {&p.compile, "compile"},
                                                                     {&p.inspect, "inspect"}};
    for (const auto& [t, name] : needed) {
        if (t->text.isEmpty())
            fail(QStringLiteral("the toolchain %1 has no %2 command.")
                     .arg(p.id, QLatin1String(name)));
    }
    if (p.screenFallback.text.isEmpty() != p.screenMissing.pattern().isEmpty())
        fail(QStringLiteral("the toolchain %1 needs screen_fallback and screen_missing together.")
                 .arg(p.id));
    if (p.compiledExtension.isEmpty() || p.shaderPathVariable.isEmpty())
        fail(QStringLiteral("the toolchain %1 needs compiled_extension and "
                            "shader_path_variable.")
                 .arg(p.id));
}

} // namespace

ToolchainCatalog ToolchainCatalog::fromText(const QString& text) {
    ToolchainCatalog catalog;
    catalog.m_profiles = ProfileReader().read(text);
    return catalog;
}

const ToolchainCatalog& ToolchainCatalog::builtIn() {
    // Read once: the file is part of the program, so a fault in it is a fault of the build, which
    // the tests catch.
    static const ToolchainCatalog catalog = [] {
        QFile file(QStringLiteral(":/lumenfold/toolchains.conf"));
        if (!file.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("The toolchain profiles are missing from the program."));
        return fromText(QString::fromUtf8(file.readAll()));
    }();
    return catalog;
}

const ToolchainProfile* ToolchainCatalog::find(const QString& id) const {
    for (const ToolchainProfile& p : m_profiles) {
        if (p.id == id)
            return &p;
    }
    return nullptr;
}

const ToolchainProfile& ToolchainCatalog::profileOrDefault(const QString& id) const {
    const ToolchainProfile* p = find(id);
    return p ? *p : m_profiles.first();
}

void ApplyToolEnvironment(EnvironmentChanges& environment, const ToolchainProfile& profile,
                          const QString& shaderPath, const QString& homeDir) {
    const auto apply = [&environment](const QString& name, const QString& value) {
        if (value.isEmpty())
            environment.removeVariable(name);
        else
            environment.setVariable(name, value);
    };
    RemoveOtherShaderPathVariables(environment, profile);
    apply(profile.shaderPathVariable, profile.toolShaderPath(shaderPath));
    apply(QStringLiteral("HOME"), homeDir);
}

void RemoveOtherShaderPathVariables(EnvironmentChanges& environment, const ToolchainProfile& profile) {
    for (const ToolchainProfile& other : ToolchainCatalog::builtIn().profiles()) {
        if (other.shaderPathVariable != profile.shaderPathVariable)
            environment.removeVariable(other.shaderPathVariable);
    }
}

namespace {

bool isPositiveInteger(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value > 0 && text == QString::number(value);
}

bool isPositiveNumber(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) && value > 0 && !text.contains(u' ');
}

} // namespace

QByteArray PreambleText(const QString& resX, const QString& resY, const QString& xSamples,
                        const QString& ySamples) {
    if (!isPositiveInteger(resX) || !isPositiveInteger(resY))
        throw Error(QStringLiteral("The resolution %1 x %2 is not two whole numbers above 0.")
                        .arg(resX, resY),
                    QStringLiteral("Set it in the render settings."));
    if (!isPositiveNumber(xSamples) || !isPositiveNumber(ySamples))
        throw Error(QStringLiteral("The pixel samples %1 x %2 are not two numbers above 0.")
                        .arg(xSamples, ySamples),
                    QStringLiteral("Set them in the render settings."));
    return QStringLiteral("# lumenfold: the resolution and pixel samples of the render "
                          "settings\nFormat %1 %2 1\nPixelSamples %3 %4\n")
        .arg(resX, resY, xSamples, ySamples)
        .toUtf8();
}

QString WritePreamble(const QString& folder, const QByteArray& text) {
    // Named after its content: a renderer still reading an earlier preamble never sees it change.
    const QByteArray hash = QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex();
    const QString path =
        QDir(folder).filePath(QStringLiteral("preamble-%1.rib").arg(QLatin1String(hash.left(12))));
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == text)
        return path;
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    // Unbuffered: a write cut short by a full disk is seen here, where a buffered QSaveFile
    // would commit the cut-off file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(text) != text.size() || !file.commit()) {
        const QString why = file.errorString();
        file.cancelWriting();
        throw Error(QStringLiteral("Cannot write the render preamble %1.").arg(path), why);
    }
    return path;
}

std::optional<FileLineReference> ParseErrorLine(const QString& text,
                                                const QString& workingDirectory,
                                                const QList<QRegularExpression>& patterns) {
    for (const QRegularExpression& pattern : patterns) {
        const QRegularExpressionMatch match = pattern.match(text);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const int line = match.captured(u"line").toInt(&ok);
        QString file = match.captured(u"file");
        if (!ok || line < 1 || file.trimmed().isEmpty())
            continue;
        if (QDir::isRelativePath(file))
            file = QDir(workingDirectory).absoluteFilePath(file);
        return FileLineReference{QDir::cleanPath(file), line};
    }
    return ParseFileLine(text, workingDirectory);
}

const QList<QRegularExpression>& KnownErrorLinePatterns() {
    static const QList<QRegularExpression> patterns = [] {
        QList<QRegularExpression> all;
        for (const ToolchainProfile& p : ToolchainCatalog::builtIn().profiles())
            all += p.errorLines;
        return all;
    }();
    return patterns;
}

} // namespace lumenfold
