#include "Startup.h"

#include "AboutBox.h"
#include "Application.h"
#include "Error.h"
#include "FileLoad.h"
#include "HandOff.h"
#include "LanguageScan.h"
#include "JournalWiring.h"
#include "MainForm.h"
#include "PrivateTempFolder.h"
#include "ShellServices.h"
#include "SingleInstance.h"

#include "RibEditForm.h"

#include <QAbstractEventDispatcher>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

namespace lumenfold {

namespace {

int g_termPipe[2] = {-1, -1}; // SIGTERM -> event loop: the handler may only write(2)

void onTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_termPipe[1], &byte, 1);
}

void setUpParser(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Editor and front end for RenderMan scene files (.rib) and shading "
                       "language sources (.sl).\nA start while lumenfold runs hands FILE to the "
                       "running window and ends."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("A file to open."),
                                 QStringLiteral("[FILE]"));
}

bool asksForInformation(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        for (const char* option : {"-h", "--help", "-?", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

// Closing on SIGTERM goes through the normal close of the main window.
void closeOnTerminate(TMainForm& form) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_termPipe) != 0) {
        std::fprintf(stderr,
                     "lumenfold: SIGTERM will end the program without closing its windows: "
                     "socketpair failed: %s\n",
                     std::strerror(errno));
        return;
    }
    auto* notifier = new QSocketNotifier(g_termPipe[0], QSocketNotifier::Read, &form);
    QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_termPipe[0], &byte, 1);
        form.close();
    });
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
}

// With LUMENFOLD_REPORT_IDLE set (the start-to-idle benchmark), prints "lumenfold: idle" on
// stderr the first time the event loop waits for input with the start file shown.
void reportIdleOnce(TMainForm& form, const QString& startupFile) {
    if (qEnvironmentVariableIsEmpty("LUMENFOLD_REPORT_IDLE"))
        return;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &form,
                         [&form, startupFile, connection] {
                             const TRibEditForm* document = form.ActiveDocument();
                             if (!startupFile.isEmpty() &&
                                 (!document || !document->FileLoaded() || !document->isVisible()))
                                 return;
                             QObject::disconnect(*connection);
                             std::fprintf(stderr, "lumenfold: idle\n");
                             std::fflush(stderr);
                         });
}

} // namespace

void connectHandOff(SingleInstance* instance, HandOff& handOff, TMainForm& form) {
    if (instance)
        QObject::connect(instance, &SingleInstance::activationRequested, &handOff,
                         &HandOff::Receive);
    QObject::connect(&handOff, &HandOff::activationRequested, &form, &TMainForm::BringToFront);
    QObject::connect(&handOff, &HandOff::fileHandedOver, &form, &TMainForm::OpenHandedFile);
    QObject::connect(&handOff, &HandOff::failed, &form,
                     [&form](const QString& message, const QString& detail) {
                         form.ReportError(message, detail);
                     });
}

int runLumenfold(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("lumenfold"));
    QCoreApplication::setOrganizationName(QStringLiteral("Brackenvale"));
    QCoreApplication::setApplicationVersion(TAboutBox::Version());

    if (asksForInformation(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCommandLineParser parser;
        setUpParser(parser);
        parser.process(app); // prints the help or the version on stdout and exits
        return 0;
    }

    // A save over a file size limit (ulimit -f) must fail with its message and keep the old file,
    // not kill the program with SIGXFSZ and lose every open document.
    std::signal(SIGXFSZ, SIG_IGN);

    TApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("lumenfold"));
    QGuiApplication::setDesktopFileName(QStringLiteral("lumenfold"));
    QCommandLineParser parser;
    setUpParser(parser);
    parser.process(app);
    const QStringList files = parser.positionalArguments();
    // The running instance has another current folder: hand over an absolute path.
    const QString startupFile =
        files.isEmpty() ? QString() : QFileInfo(files.first()).absoluteFilePath();

    std::unique_ptr<SingleInstance> instance;
    try {
        instance =
            std::make_unique<SingleInstance>(singleInstanceName(QString::fromLocal8Bit(argv[0])),
                                             PrivateTempFolder::forRuntime().path());
    } catch (const Error& e) {
        std::fprintf(stderr, "lumenfold: running without the single-instance check: %s %s\n",
                     qPrintable(e.message()), qPrintable(e.detail()));
    }

    if (instance && instance->start() == SingleInstance::Role::Second) {
        try {
            HandOff::WriteNeedToLoad(startupFile);
        } catch (const Error& e) {
            std::fprintf(stderr, "lumenfold: %s %s\n", qPrintable(e.message()),
                         qPrintable(e.detail()));
        }
        // Nobody answering means the running instance is still starting: it finds the file in
        // NeedToLoad on its own.
        instance->notifyRunningInstance(startupFile);
        return 0;
    }

    // The file named at start-up is read on worker threads while the window is built, with the
    // language support's pass over it. A styled document unless the file is plain text: what
    // the document window asks for with the highlighting on (otherwise it reads the file again).
    std::unique_ptr<FileLoad> startupLoad;
    if (!startupFile.isEmpty()) {
        const DocumentLanguage language = languageForFileName(startupFile);
        startupLoad = std::make_unique<FileLoad>(startupFile, language != DocumentLanguage::Plain,
                                                 language);
    }

    // The composition root: built here, outliving every window.
    ShellServices services;
    TMainForm form(services);
    form.SetStartupLoad(std::move(startupLoad));
    app.setErrorReporter([&form](const QString& message, const QString& detail) {
        form.ReportError(message, detail);
    });
    HandOff handOff;
    connectHandOff(instance.get(), handOff, form);
    closeOnTerminate(form);
    handOff.Start(startupFile);
    form.ShowMainWindow();
    form.RestoreSession();
    // Journals a lumenfold left behind, looked for on a worker thread once the window shows.
    form.Journal().offerRecovery();
    // The wallpaper, whose picture may need a run of ImageMagick's convert, once the window is
    // shown (and after the start-up file, whose opening was queued first).
    QTimer::singleShot(0, &form, [&form] { form.FormCreate(); });
    reportIdleOnce(form, startupFile);
    const int code = app.exec();
    app.setErrorReporter({});
    return code;
}

} // namespace lumenfold
