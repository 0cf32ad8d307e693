#pragma once

class QCoreApplication;

// For headless runs driven by a script or a test: when standard input is a
// pipe, its end (the driver closed it, or died) ends the program too.
void quitWhenInputPipeCloses(QCoreApplication &app);
