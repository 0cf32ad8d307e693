#pragma once

// The command line of koltar-encoder.

#include <QString>

class QCoreApplication;

namespace koltar::encoder {

struct ProgramOptions {
    bool headless = false;
    QString linkPath; // empty: no link
    QString eepromPath;
    QString groupsPath;        // the continuous stream; "-" standard output, empty none
    QString groupChangesPath;  // a cycle on each change; empty none
};

// Headless runs, help and version need no display, so no widget application.
bool needsDisplay(int argc, char **argv);

// Help, version and mistakes in the options end the program here.
ProgramOptions readProgramOptions(const QCoreApplication &app);

} // namespace koltar::encoder
