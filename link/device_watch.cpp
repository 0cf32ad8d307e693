#include "link/device_watch.h"

#include "platform/inotify_events.h"

#include <QFile>
#include <algorithm>
#include <sys/inotify.h>
#include <unistd.h>

namespace koltar {

bool DeviceWatch::start(const QString &node)
{
    stop();
    m_inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (m_inotify && ::inotify_add_watch(m_inotify.get(), QFile::encodeName(node).constData(),
                                         IN_OPEN | IN_CLOSE | IN_MODIFY) < 0)
        m_inotify.reset();
    return m_inotify.isValid();
}

void DeviceWatch::stop()
{
    m_inotify.reset();
    m_openedByOthers = 0;
    m_writtenByOthers = false;
}

bool DeviceWatch::anotherProgramOpenedItAndHasItStill()
{
    look();
    return m_openedByOthers > 0;
}

bool DeviceWatch::anotherProgramMayHaveWritten()
{
    look();
    return m_writtenByOthers || !m_inotify;
}

void DeviceWatch::look(bool duringOwnWrite)
{
    if (!m_inotify)
        return;
    readInotifyEvents(m_inotify.get(), [this, duringOwnWrite](const inotify_event &event) {
        if (event.mask & IN_OPEN)
            ++m_openedByOthers;
        if (event.mask & IN_CLOSE)
            m_openedByOthers = std::max(0, m_openedByOthers - 1);
        // Events lost to an overflowing queue may have been anything.
        if (((event.mask & IN_MODIFY) && !duringOwnWrite) || (event.mask & IN_Q_OVERFLOW))
            m_writtenByOthers = true;
    });
}

} // namespace koltar
