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
    QString mpxPath;           // the MPX signal; "-" standard output, empty none
    double mpxRate = 171000;
    double mpxTone = 0;        // a test tone's frequency in Hz; 0 none
};

// Headless runs, help and version need no display, so no widget application.
bool needsDisplay(int argc, char **argv);

// Help, version and mistakes in the options end the program here.
ProgramOptions readProgramOptions(const QCoreApplication &app);

} // namespace koltar::encoder
