#pragma once

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

// Runs one of the built tools as a real process and keeps what it printed.
struct ToolRun {
    int exitCode = -1;
    QByteArray out, err;
    bool crashed = false;

    static QString tool(const QString& name) { return QString(LUMENFOLD_TOOLS_DIR) + "/" + name; }

    // fileSizeLimit > 0 puts the child under RLIMIT_FSIZE of that many bytes, addressSpaceLimit
    // > 0 under RLIMIT_AS.
    static ToolRun run(const QString& name, const QStringList& args, const QString& cwd,
                       const QByteArray& input = {},
                       const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                       long fileSizeLimit = 0, long addressSpaceLimit = 0) {
        QProcess p;
        p.setWorkingDirectory(cwd);
        p.setProcessEnvironment(env);
        if (fileSizeLimit > 0 || addressSpaceLimit > 0)
            p.setChildProcessModifier([fileSizeLimit, addressSpaceLimit] {
                auto limit = [](int resource, long bytes) {
                    struct rlimit rl {
                        static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)
                    };
                    if (bytes > 0)
                        ::setrlimit(resource, &rl);
                };
                limit(RLIMIT_FSIZE, fileSizeLimit);
                limit(RLIMIT_AS, addressSpaceLimit);
            });
        p.start(tool(name), args);
        ToolRun r;
        if (!p.waitForStarted(10000))
            return r;
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(60000);
        r.crashed = p.exitStatus() != QProcess::NormalExit;
        r.exitCode = p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    // A folder of its own in dir for the current test function and data row, made now.
    static QString workFolder(const QTemporaryDir& dir) {
        QString folder = dir.filePath(QTest::currentTestFunction() + QString("-") +
                                      (QTest::currentDataTag() ? QTest::currentDataTag() : ""));
        folder.replace(' ', '_');
        QDir().mkpath(folder);
        return folder;
    }

    // An environment without any display, so a window cannot be opened.
    static QProcessEnvironment headless() {
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        return env;
    }
};
