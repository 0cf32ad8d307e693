#pragma once

// Ports that stand in for the real ones in a send cycle: each cycle's opens, pauses, writes and
// close are recorded in order, pauses end at once, and opens and closes come to what the test
// set beforehand. The record is complete once the runner has reported the cycle, so "nothing
// was sent" is read from it instead of waited for.

#include "link/send_cycle.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>
#include <ostream>
#include <vector>

struct TransportStep {
    enum class Kind { Open, Pause, Write, Close };
    Kind kind;
    std::chrono::milliseconds pause{0};
    QByteArray bytes = {};

    static TransportStep open() { return {Kind::Open}; }
    static TransportStep pauseOf(std::chrono::milliseconds length) { return {Kind::Pause, length}; }
    static TransportStep write(QByteArray bytes) { return {Kind::Write, {}, std::move(bytes)}; }
    static TransportStep close() { return {Kind::Close}; }

    bool operator==(const TransportStep &) const = default;
};

void PrintTo(const TransportStep &step, std::ostream *os);

struct RecordedCycle {
    QString device;
    std::vector<TransportStep> steps;
};

class RecordingTransport
{
public:
    RecordingTransport();

    // For SendRunner and the window: every port it makes records here, even after this goes.
    koltar::TransportFactory factory() const;

    // What the next opens and closes come to, in order; the ones not set succeed.
    void answerNextOpen(koltar::PortResult result);
    void answerNextClose(koltar::PortResult result);
    // Opens wait until release(), so that a test can act while a cycle runs.
    void holdOpens();
    void release();

    std::vector<RecordedCycle> cycles() const;
    // Every write of every cycle, in order.
    std::vector<QByteArray> writes() const;

private:
    std::shared_ptr<struct RecordedPorts> m_shared;
};
