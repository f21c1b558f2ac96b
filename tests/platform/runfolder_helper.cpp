// A running copy's temporary folder in a process of its own. Prints the folder's path, then with
// "hold" waits until it is killed, with "exit" ends normally (which removes the folder) once its
// standard input is closed, so the test can look at the folder while it is there.
#include "Error.h"
#include "PrivateTempFolder.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

using namespace lumenfold;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        RunTempFolder folder(PrivateTempFolder::forTools());
        std::printf("%s\n", qPrintable(folder.path()));
        std::fflush(stdout);
        if (app.arguments().value(1) == QLatin1String("hold")) {
            for (;;)
                pause();
        }
        while (std::getchar() != EOF) {
        }
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
