#pragma once

#include <QByteArray>
#include <QString>

namespace koltar {

// `bytes` for a terminal: printable ASCII as it is, a backslash doubled,
// CR as \r, LF as \n and every other byte as \xHH.
QByteArray printableBytes(const QByteArray &bytes);

// `text` for one line of a terminal or a log, whatever names it holds: a backslash
// doubled, and every character that breaks the line, moves the cursor or hides itself
// (controls, line and paragraph separators, format characters such as direction
// overrides) escaped: \r, \n, \xHH up to U+00FF, then \uHHHH or \UHHHHHHHH.
QString withControlsShown(const QString &text);

// A file's or a port's name for a message: in double quotes. The whole line is
// printed through withControlsShown, which keeps it one line.
QString quotedName(const QString &name);

// Writes "program: message" as one line on standard error, the message through withControlsShown.
void printErrorLine(const char *program, const QString &message);

} // namespace koltar
