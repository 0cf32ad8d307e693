#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace koltar {

// SIGINT and SIGTERM as an event of the event loop, so that they end the
// program between two send cycles, never in the middle of one. Construct it
// before any thread starts: it blocks both signals for the whole process.
class StopSignals : public QObject
{
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // Whether a stop signal waits to be handled; for loops that should not
    // outlast a stop request.
    static bool pending();

signals:
    void stopRequested();

private:
    int m_descriptor = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace koltar
