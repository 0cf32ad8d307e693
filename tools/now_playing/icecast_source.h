#pragma once

// An Icecast mount's title and artist, read from the server's status page at
// each poll; one request at a time, bounded in size and time.

#include "tools/now_playing/icecast_status.h"
#include "tools/now_playing/note_throttle.h"
#include "tools/now_playing/now_playing_source.h"

#include "tools/now_playing/bounded_get.h"

#include <QTimer>
#include <chrono>
#include <memory>

namespace koltar {

struct IcecastSetup {
    IcecastMount mount;
    std::chrono::milliseconds pollEvery{5000};
    // For one request, from the connection to the body's end.
    std::chrono::milliseconds requestDeadline{10000};
};

class IcecastSource : public NowPlayingSource
{
    Q_OBJECT
public:
    explicit IcecastSource(IcecastSetup setup, QObject *parent = nullptr);

    bool start() override;
    bool hasFields() const override { return true; }

private:
    void poll();
    void read();
    void trouble(const QString &why);

    IcecastSetup m_setup;
    std::unique_ptr<BoundedGet> m_request;
    QTimer m_poll;
    bool m_troubleSaid = false;
    NoteThrottle m_notes;
};

} // namespace koltar
