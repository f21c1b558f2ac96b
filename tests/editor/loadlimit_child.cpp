// Loads a file into a shown editor and lets the memory run out once its text is in: reads the
// file, limits the address space to what the process has and LIMIT_MB more, then hands the read
// file to the editor, whose layout of the long line cannot get its memory. Exits 0 when the
// load ended with a memory message, closed its progress window and left an empty document.
// Usage: loadlimit_child FILE LIMIT_MB
#include "Error.h"
#include "FileLoad.h"
#include "TSRichEdit.h"

#include <QApplication>
#include <QFile>
#include <QProgressDialog>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    lumenfold::TSRichEdit edit;
    edit.resize(400, 200);
    edit.show();
    QCoreApplication::processEvents();
    auto started = std::make_unique<lumenfold::FileLoad>(path, false);
    if (!started->WaitForEnd(std::chrono::seconds(120)))
        return 3;
    QFile status(QStringLiteral("/proc/self/statm"));
    status.open(QIODevice::ReadOnly);
    const rlim_t pages = status.readAll().split(' ').value(0).toULongLong();
    const rlimit limit{rlim_t(pages * ::sysconf(_SC_PAGESIZE)) + (rlim_t(atoi(argv[2])) << 20),
                       RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &limit);
    try {
        edit.LoadFromFile(path, std::move(started));
        std::fprintf(stderr, "loaded %lld bytes\n", static_cast<long long>(edit.TextLength()));
        return 1;
    } catch (const lumenfold::Error& error) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        const bool progressLeft = std::any_of(windows.begin(), windows.end(), [](QWidget* w) {
            return qobject_cast<QProgressDialog*>(w) && w->isVisible();
        });
        std::fprintf(stderr, "%s: %s\n", qPrintable(error.message()), qPrintable(error.detail()));
        return error.detail().contains("not enough memory") && !progressLeft &&
                       edit.TextLength() == 0
                   ? 0
                   : 1;
    }
}
