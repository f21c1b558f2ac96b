/*
 * Learns whether a renderer takes a set of words by running it once on a tiny scene, and keeps the
 * answer as long as the object lives. accepts() just looks the answer up; ask() starts the process
 * and returns at once, and the result comes later through answered(). Both find their entry
 * through key(), so they must be given the same program and words. A question sits in m_asked
 * while its process runs and moves to m_known when it ends.
 */
#include "RendererOptions.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace lumenfold {

RendererOptions::RendererOptions(QObject* parent)
    : QObject(parent) {}

QString RendererOptions::key(const QString& program, const QStringList& words) const {
    QString path = program;
    // A bare name is looked up on the PATH, because the modification time below needs the file
    // itself.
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
                          const QProcessEnvironment& env, const QString& pattern) {
    const QString k = key(program, words);
    if (m_known.contains(k) || m_asked.contains(k))
        return;
    // Entered before the process starts, so a second ask() for the same key returns above. Only
    // the key is looked at, not the value.
    m_asked.insert(k, true);
    auto* process = new QProcess(this);
    auto folder = std::make_shared<QTemporaryDir>();
    process->setProcessEnvironment(env);
    // Whatever the scene writes stays in a folder of its own.
    process->setWorkingDirectory(folder->path());
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Holding folder here keeps the temporary directory on disk until the connections go with the
    // process. The answer is stored before the signal, so a slot that calls accepts() already
    // finds it.
    const auto done = [this, process, program, words, k, folder](bool accepted) {
        m_asked.remove(k);
        m_known.insert(k, accepted);
        process->deleteLater();
        emit answered(program, words, accepted);
    };
    connect(process, &QProcess::finished, this,
            [process, done, pattern](int code, QProcess::ExitStatus status) {
                // An exit code means something only after a normal exit, so a crash counts as a
                // refusal.
                bool accepted = status == QProcess::NormalExit && code == 0;
                if (accepted && !pattern.isEmpty()) {
                    const QRegularExpression expected(pattern, QRegularExpression::MultilineOption);
                    accepted = expected.match(QString::fromUtf8(process->readAll())).hasMatch();
                }
                done(accepted);
            });
    connect(process, &QProcess::errorOccurred, this, [done](QProcess::ProcessError error) {
        // A process that failed to start emits no finished(), so the answer is given here. After a
        // crash finished() still comes, and answering here too would report twice.
        if (error == QProcess::FailedToStart)
            done(false);
    });
    process->start(program, words);
    // The scene on standard input: one pixel into a file.
    process->write("Format 1 1 1\nDisplay \"probe.tif\" \"file\" \"rgba\"\nWorldBegin\nWorldEnd\n");
    // Ends standard input, so a renderer that reads to the end of the file can finish.
    process->closeWriteChannel();
}

} // namespace lumenfold
