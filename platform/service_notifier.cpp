#include "platform/service_notifier.h"

#include <chrono>
#include <cstdint>
#include <systemd/sd-daemon.h>

namespace koltar {

void ServiceNotifier::ready()
{
    ::sd_notify(0, "READY=1");
    std::uint64_t watchdog = 0;
    if (::sd_watchdog_enabled(0, &watchdog) <= 0)
        return;
    m_keepAlive.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::microseconds(watchdog) / 2));
    connect(&m_keepAlive, &QTimer::timeout, this, [] { ::sd_notify(0, "WATCHDOG=1"); });
    m_keepAlive.start();
}

void ServiceNotifier::stopping()
{
    m_keepAlive.stop();
    ::sd_notify(0, "STOPPING=1");
}

} // namespace koltar
#include "moc_service_notifier.cpp"
