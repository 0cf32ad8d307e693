#pragma once

#include <QString>

class QWidget;

namespace koltar {


enum class ErrorReportAnswer { GoOn, EndProgram };

// The application's general error report: a modal box with the failure's
// message, in which the operator may go on or end the program.
ErrorReportAnswer reportError(QWidget *parent, const QString &message);

} // namespace koltar
