#include "platform/stop_signals.h"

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
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void StopSignals::blockInThisThread()
{
    const sigset_t set = stopSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    blockInThisThread();
    const sigset_t set = stopSignals();
    m_descriptor.reset(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    m_notifier = std::make_unique<QSocketNotifier>(m_descriptor.get(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        signalfd_siginfo info {};
        int signal = 0;
        while (::read(m_descriptor.get(), &info, sizeof info) == sizeof info)
            signal = static_cast<int>(info.ssi_signo);
        if (signal == 0)
            return;
        if (m_received == 0)
            m_received = signal;
        emit stopRequested(signal);
    });
}

StopSignals::~StopSignals()
{
    m_notifier.reset();
    m_descriptor.reset();
    const sigset_t set = stopSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void StopSignals::endAtOnceOnTheNext()
{
    // Delivered rather than queued, the signal does what it does by default: end the program.
    const sigset_t set = stopSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool StopSignals::pending()
{
    sigset_t waiting;
    ::sigpending(&waiting);
    return sigismember(&waiting, SIGINT) == 1 || sigismember(&waiting, SIGTERM) == 1 ||
           sigismember(&waiting, SIGHUP) == 1;
}

} // namespace koltar
#include "moc_stop_signals.cpp"
