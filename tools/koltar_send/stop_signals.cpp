/*
 * Turns SIGINT and SIGTERM into a Qt signal. Both are blocked, so they stay pending instead of
 * ending the process; a signalfd makes them readable and a notifier tells the event loop.
 */
#include "tools/koltar_send/stop_signals.h"

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace koltar {

namespace {

sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    const sigset_t set = stopSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_descriptor = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    m_notifier = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        signalfd_siginfo info {};
        // Drained until the non-blocking read fails, so signals that wait together end in one
        // stopRequested().
        while (::read(m_descriptor, &info, sizeof info) == sizeof info) {
        }
        emit stopRequested();
    });
}

StopSignals::~StopSignals()
{
    // The notifier goes before the descriptor it watches is closed.
    m_notifier.reset();
    ::close(m_descriptor);
}

bool StopSignals::pending()
{
    sigset_t waiting;
    ::sigpending(&waiting);
    // Looking does not consume: the signal stays pending for the descriptor to deliver later.
    return sigismember(&waiting, SIGINT) == 1 || sigismember(&waiting, SIGTERM) == 1;
}

} // namespace koltar
