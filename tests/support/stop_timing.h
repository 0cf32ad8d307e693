#pragma once

// How long a program takes to end after a stop signal, on its own account. A busy machine
// makes every program slower to end, and a test must not fail for that; so the time its main
// thread spent ready to run but waiting for a processor (the kernel counts it) is taken off
// the wall time. A program that ignores the signal, or sleeps or waits on a line before it
// ends, still shows its whole time.

#include <QProcess>
#include <chrono>
#include <optional>

struct StopTime {
    std::chrono::milliseconds wall {};
    std::chrono::milliseconds waitingForProcessor {};
    std::chrono::milliseconds own() const { return wall - waitingForProcessor; }
};

// Sends `signal` to the running `program` and waits up to `timeout` for its end; nothing when
// it has not ended by then.
std::optional<StopTime> signalAndTimeTheEnd(QProcess &program, int signal,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(10));
