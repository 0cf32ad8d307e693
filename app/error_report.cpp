/*
 * Turns a modal critical box into a two-way answer, with going on as the default and as the
 * meaning of Escape.
 */
#include "app/error_report.h"

#include <QMessageBox>
#include <QPushButton>

namespace koltar {

ErrorReportAnswer reportError(QWidget *parent, const QString &message)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), message, QMessageBox::NoButton,
                    parent);
    QPushButton *goOn = box.addButton(QStringLiteral("Go on"), QMessageBox::AcceptRole);
    QPushButton *end = box.addButton(QStringLiteral("End program"), QMessageBox::DestructiveRole);
    box.setDefaultButton(goOn);
    box.setEscapeButton(goOn);
    box.exec();
    // A box ended without a click, as by stopping its event loop, reads as GoOn too.
    return box.clickedButton() == end ? ErrorReportAnswer::EndProgram : ErrorReportAnswer::GoOn;
}

} // namespace koltar
