#include "app/unit1.h"
#include "koltar_version.h"

#include <QApplication>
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
                  "working folder.");
        return EXIT_SUCCESS;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("koltar"));
    TForm1 window;
    if (!window.FormCreate())
        return EXIT_FAILURE;
    window.show();
    return QApplication::exec();
}
