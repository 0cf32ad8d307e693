#include "app/unit1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("koltar"));
    TForm1 window;
    if (!window.FormCreate())
        return EXIT_FAILURE;
    window.show();
    return QApplication::exec();
}
