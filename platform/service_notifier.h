#pragma once

// Tells systemd how the follower is doing, for a service of Type=notify: ready,
// alive (the watchdog's keep-alive, sent from the event loop, so a follower whose
// loop stops answering is restarted) and stopping. Without a service manager
// every call does nothing.

#include <QObject>
#include <QTimer>

namespace koltar {

class ServiceNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // READY=1, then WATCHDOG=1 at half the watchdog's time when systemd asks for it.
    void ready();
    // STOPPING=1, and no more keep-alives.
    void stopping();

private:
    QTimer m_keepAlive;
};

} // namespace koltar
