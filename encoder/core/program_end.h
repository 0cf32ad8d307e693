#pragma once

// When the program ends, beyond closing its window: SIGINT and SIGTERM end
// the event loop so that the normal clean-up runs (the port link goes).

class QCoreApplication;

void quitOnTerminationSignals(QCoreApplication &app);

// For headless runs driven by a script or a test: when standard input is a
// pipe, its end (the driver closed it, or died) ends the program too.
void quitWhenInputPipeCloses(QCoreApplication &app);
