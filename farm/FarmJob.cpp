#include "FarmJob.h"

#include "Error.h"
#include "SafeSave.h"
#include "ShellQuote.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lumenfold::farm {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("lumenfold::farm", text);
}

QJsonArray framesJson(const QList<int>& frames) {
    QJsonArray a;
    for (int n : frames)
        a.append(n);
    return a;
}

QList<int> framesOf(const QJsonValue& v) {
    QList<int> out;
    for (const QJsonValue& n : v.toArray())
        out.append(n.toInt());
    return out;
}

QJsonArray stringsJson(const QStringList& list) {
    QJsonArray a;
    for (const QString& s : list)
        a.append(s);
    return a;
}

const char* kindName(FarmKind k) {
    return k == FarmKind::Local ? "local" : "slurm";
}

// The argument with its frame marks as shell word parts.
QString scriptWord(const QString& argument) {
    QList<WordPart> parts;
    const QStringList pieces = argument.split(kFrameMark);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            parts.append({QStringLiteral("frame"), true});
        if (!pieces.at(i).isEmpty())
            parts.append({pieces.at(i), false});
    }
    return ShellWord(parts);
}

} // namespace

const Attempt* FarmJob::attemptOf(int frame) const {
    const qsizetype i = attemptIndexOf(frame);
    return i < 0 ? nullptr : &attempts.at(i);
}

qsizetype FarmJob::attemptIndexOf(int frame) const {
    // Attempts are only ever appended: the index takes in the new ones.
    if (m_indexedAttempts > attempts.size()) {
        m_attemptIndex.clear();
        m_indexedAttempts = 0;
    }
    for (; m_indexedAttempts < attempts.size(); ++m_indexedAttempts) {
        for (int f : attempts.at(m_indexedAttempts).frames)
            m_attemptIndex.insert(f, m_indexedAttempts);
    }
    return m_attemptIndex.value(frame, -1);
}

namespace paths {
QString manifest(const QString& folder) {
    return folder + QStringLiteral("/manifest.json");
}
QString script(const QString& folder) {
    return folder + QStringLiteral("/frame.sh");
}
QString ribFolder(const QString& folder) {
    return folder + QStringLiteral("/rib");
}
QString frameRib(const QString& folder, int frame) {
    return ribFolder(folder) + QStringLiteral("/%1.rib").arg(frame);
}
QString statusFolder(const QString& folder) {
    return folder + QStringLiteral("/status");
}
QString logFolder(const QString& folder) {
    return folder + QStringLiteral("/logs");
}
QString slurmLogPattern(const QString& folder) {
    QString escaped = logFolder(folder);
    escaped.replace(u'%', QStringLiteral("%%"));
    return escaped + QStringLiteral("/%a-%A.log");
}
QString frameLog(const QString& folder, int frame, const QString& jobId) {
    return logFolder(folder) + QStringLiteral("/%1-%2.log").arg(frame).arg(jobId);
}
} // namespace paths

QByteArray ToManifest(const FarmJob& job) {
    QJsonObject o;
    o[u"format"] = QStringLiteral("lumenfold farm job 1");
    o[u"name"] = job.name;
    o[u"scene"] = job.scene;
    o[u"sceneIsFolder"] = job.sceneIsFolder;
    o[u"split"] = job.split;
    o[u"outputFolder"] = job.outputFolder;
    o[u"toolchain"] = job.toolchain;
    QJsonObject opt;
    opt[u"farm"] = QLatin1String(kindName(job.options.kind));
    opt[u"partition"] = job.options.partition;
    opt[u"slurmConf"] = job.options.slurmConf;
    opt[u"cpusPerFrame"] = job.options.cpusPerFrame;
    opt[u"memoryMb"] = job.options.memoryMb;
    opt[u"timeLimitMin"] = job.options.timeLimitMin;
    opt[u"throttle"] = job.options.throttle;
    o[u"options"] = opt;
    QStringList args = job.arguments;
    for (QString& a : args)
        a.replace(kFrameMark, QStringLiteral("{frame}"));
    o[u"program"] = job.program;
    o[u"arguments"] = stringsJson(args);
    QJsonObject env;
    for (const QString& k : job.environment.keys())
        env[k] = job.environment.value(k);
    o[u"environment"] = env;
    o[u"frames"] = framesJson(job.frames);
    QJsonObject pictures;
    for (auto it = job.pictures.cbegin(); it != job.pictures.cend(); ++it)
        pictures[QString::number(it.key())] = it.value();
    o[u"pictures"] = pictures;
    QJsonArray attempts;
    for (const Attempt& a : job.attempts) {
        QJsonObject ao;
        ao[u"jobId"] = a.jobId;
        ao[u"frames"] = framesJson(a.frames);
        ao[u"submitted"] = a.submitted.toString(Qt::ISODateWithMs);
        QList<int> cancelled(a.cancelled.cbegin(), a.cancelled.cend());
        std::sort(cancelled.begin(), cancelled.end());
        ao[u"cancelled"] = framesJson(cancelled);
        attempts.append(ao);
    }
    o[u"attempts"] = attempts;
    o[u"created"] = job.created.toString(Qt::ISODateWithMs);
    o[u"script"] = BatchScript(job);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

FarmJob FromManifest(const QByteArray& text, const QString& folder) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    const QJsonObject o = doc.object();
    if (doc.isNull() || o.value(u"format").toString() != u"lumenfold farm job 1")
        throw Error(tr("%1 is not a lumenfold farm job.").arg(paths::manifest(folder)),
                    error.errorString());
    FarmJob job;
    job.folder = folder;
    job.name = o.value(u"name").toString();
    job.scene = o.value(u"scene").toString();
    job.sceneIsFolder = o.value(u"sceneIsFolder").toBool();
    job.split = o.value(u"split").toBool();
    job.outputFolder = o.value(u"outputFolder").toString();
    job.toolchain = o.value(u"toolchain").toString();
    const QJsonObject opt = o.value(u"options").toObject();
    job.options.kind =
        opt.value(u"farm").toString() == u"local" ? FarmKind::Local : FarmKind::Slurm;
    job.options.partition = opt.value(u"partition").toString();
    job.options.slurmConf = opt.value(u"slurmConf").toString();
    job.options.cpusPerFrame = opt.value(u"cpusPerFrame").toInt(1);
    job.options.memoryMb = opt.value(u"memoryMb").toInt();
    job.options.timeLimitMin = opt.value(u"timeLimitMin").toInt();
    job.options.throttle = opt.value(u"throttle").toInt();
    job.program = o.value(u"program").toString();
    for (const QJsonValue& a : o.value(u"arguments").toArray())
        job.arguments.append(a.toString().replace(QStringLiteral("{frame}"), kFrameMark));
    const QJsonObject env = o.value(u"environment").toObject();
    for (auto it = env.constBegin(); it != env.constEnd(); ++it)
        job.environment.insert(it.key(), it.value().toString());
    job.frames = framesOf(o.value(u"frames"));
    const QJsonObject pictures = o.value(u"pictures").toObject();
    for (auto it = pictures.constBegin(); it != pictures.constEnd(); ++it)
        job.pictures.insert(it.key().toInt(), it.value().toString());
    for (const QJsonValue& v : o.value(u"attempts").toArray()) {
        const QJsonObject ao = v.toObject();
        const QList<int> cancelled = framesOf(ao.value(u"cancelled"));
        job.attempts.append(
            {ao.value(u"jobId").toString(), framesOf(ao.value(u"frames")),
             QDateTime::fromString(ao.value(u"submitted").toString(), Qt::ISODateWithMs),
             QSet<int>(cancelled.cbegin(), cancelled.cend())});
    }
    job.created = QDateTime::fromString(o.value(u"created").toString(), Qt::ISODateWithMs);
    return job;
}

void WriteJobFile(const QString& path, const QByteArray& bytes) {
    // SafeSave, not QSaveFile: Qt 6.4's QSaveFile::commit() reports success when the flush of a
    // full disk failed, and leaves an empty file.
    SafeSave save(path);
    if (!save.open() || save.device()->write(bytes) != bytes.size() || !save.commit())
        throw Error(tr("%1 could not be written.").arg(path), save.errorString());
}

void SaveManifest(const FarmJob& job) {
    WriteJobFile(paths::manifest(job.folder), ToManifest(job));
}

FarmJob LoadManifest(const QString& folder) {
    QFile file(paths::manifest(folder));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(tr("The manifest %1 could not be read.").arg(file.fileName()),
                    file.errorString());
    return FromManifest(file.readAll(), folder);
}

QString BatchScript(const FarmJob& job) {
    QStringList words{scriptWord(job.program)};
    for (const QString& a : job.arguments)
        words.append(scriptWord(a));
    const QString status = ShellQuote(paths::statusFolder(job.folder));
    QString s;
    s += QStringLiteral("#!/bin/sh\n");
    s += QStringLiteral("# lumenfold: one frame of a farm job. The frame number is Slurm's array "
                        "task id, or LUMENFOLD_FRAME\n# on this machine.\n");
    s += QStringLiteral("frame=${LUMENFOLD_FRAME:-${SLURM_ARRAY_TASK_ID:-}}\n");
    s += QStringLiteral("case $frame in '' | *[!0-9]*) echo 'lumenfold: no frame number' >&2; "
                        "exit 2 ;; esac\n");
    s += QStringLiteral("status=%1\n").arg(status);
    s += QStringLiteral("printf '%s %s\\n' \"$(date +%s)\" \"$(hostname)\" "
                        ">\"$status/$frame.run\"\n");
    s += QStringLiteral("if cd %1; then\n").arg(ShellQuote(job.outputFolder));
    s += QStringLiteral("    %1\n").arg(words.join(u' '));
    s += QStringLiteral("    code=$?\nelse\n");
    s += QStringLiteral("    echo 'lumenfold: cannot enter the output folder' >&2\n    code=125\n");
    s += QStringLiteral("fi\n");
    // Written under another name and renamed, so a reader never sees half a status.
    s += QStringLiteral("printf '%s %s\\n' \"$code\" \"$(date +%s)\" >\"$status/$frame.end.part\" "
                        "&&\n    mv -f \"$status/$frame.end.part\" \"$status/$frame.end\"\n");
    s += QStringLiteral("exit \"$code\"\n");
    return s;
}

QString SafeName(const QString& text) {
    QString out;
    for (const QChar c : text) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                        (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u'.';
        out += ok ? c : u'_';
    }
    while (out.startsWith(u'.') || out.startsWith(u'-'))
        out.remove(0, 1);
    return out.left(60).isEmpty() ? QStringLiteral("scene") : out.left(60);
}

} // namespace lumenfold::farm
