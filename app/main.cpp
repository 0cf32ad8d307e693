#include "app/unit1.h"
#include "koltar_version.h"
#include "platform/stop_signals.h"

#include <QApplication>
#include <QSessionManager>
#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    // Answered before any window system is needed.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("koltar " KOLTAR_VERSION);
        return EXIT_SUCCESS;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::puts("Usage: koltar [--help | --version | Qt options]\n"
                  "The control panel of the KOLTAR RDS encoders; its settings are koltar.ini in the\n"
                  "working folder. SIGTERM, SIGINT and SIGHUP close it as its close box does, saving\n"
                  "the settings; a second one while it closes ends it at once.");
        return EXIT_SUCCESS;
    }
    // Before the toolkit starts threads of its own, so that none of them takes a stop signal.
    koltar::StopSignals::blockInThisThread();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("koltar"));
    TForm1 window;
    const auto closeOnRequest = [&window](const QString &cause) {
        window.closeOnRequest(cause);
        // Every event loop, a box's own among them: nothing waits for an answer, and a box
        // opened from now on returns at once.
        QCoreApplication::exit(EXIT_SUCCESS);
    };
    koltar::StopSignals stopSignals;
    QObject::connect(&stopSignals, &koltar::StopSignals::stopRequested, &window, [&](int signal) {
        koltar::StopSignals::endAtOnceOnTheNext();
        closeOnRequest(QStringLiteral("SIG") + QString::fromLatin1(sigabbrev_np(signal)));
    });
#if QT_CONFIG(sessionmanager)
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &window,
                     [&](QSessionManager &) { closeOnRequest(QStringLiteral("the end of the session")); });
#endif
    // A request to end may come as early as the start-up's error report: the window is then
    // closed already, and the program ends for it.
    const auto endedOnRequest = [&window] { return window.closedCleanly() ? EXIT_SUCCESS : EXIT_FAILURE; };
    const bool created = window.FormCreate();
    if (window.closeRequested())
        return endedOnRequest();
    if (!created)
        return EXIT_FAILURE;
    window.show();
    const int status = QApplication::exec();
    return window.closeRequested() ? endedOnRequest() : status;
}
