#include "RendererOptions.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace lumenfold {

RendererOptions::RendererOptions(QObject* parent)
    : QObject(parent) {}

QString RendererOptions::key(const QString& program, const QStringList& words) const {
    QString path = program;
    if (!program.contains(u'/'))
        path = QStandardPaths::findExecutable(program);
    const QFileInfo info(path);
    // A renderer replaced in its folder is asked again.
    return path + u'\n' + QString::number(info.lastModified().toMSecsSinceEpoch()) + u'\n' +
           words.join(u'\n');
}

std::optional<bool> RendererOptions::accepts(const QString& program,
                                             const QStringList& words) const {
    const auto it = m_known.constFind(key(program, words));
    if (it == m_known.constEnd())
        return std::nullopt;
    return *it;
}

void RendererOptions::ask(const QString& program, const QStringList& words,
                          const QProcessEnvironment& env) {
    const QString k = key(program, words);
    if (m_known.contains(k) || m_asked.contains(k))
        return;
    m_asked.insert(k, true);
    auto* process = new QProcess(this);
    process->setProcessEnvironment(env);
    // The empty scene on standard input: an empty, closed input.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    const auto done = [this, process, program, words, k](bool accepted) {
        m_asked.remove(k);
        m_known.insert(k, accepted);
        process->deleteLater();
        emit answered(program, words, accepted);
    };
    connect(process, &QProcess::finished, this,
            [process, done](int code, QProcess::ExitStatus status) {
                done(status == QProcess::NormalExit && code == 0);
            });
    connect(process, &QProcess::errorOccurred, this, [done](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            done(false);
    });
    process->start(program, words);
}

} // namespace lumenfold
