#pragma once

// The now-playing file a playout system rewrites with each song: read once it has settled,
// wherever its folder or its link leads, and read as missing when it is anything but a
// regular file. Each problem of the file is noted once, until it reads well again.

#include "tools/now_playing/now_playing_source.h"

#include <QTimer>
#include <chrono>
#include <memory>

namespace koltar {

class FileWatch;

struct FileSettling {
    // Long enough for a playout system to finish writing its file,
    std::chrono::milliseconds quiet{300};
    // and a writer that never pauses holds the text back no longer than this.
    std::chrono::milliseconds atMost{2000};
};

class NowPlayingFileSource : public NowPlayingSource
{
    Q_OBJECT
public:
    NowPlayingFileSource(const QString &path, FileSettling settling, QObject *parent = nullptr);
    ~NowPlayingFileSource() override;

    // Reads the file now and watches it; false when its way cannot be watched at all.
    bool start() override;
    bool hasFields() const override { return false; }

private:
    void touched();
    void readSettled();
    void noteProblem(const QString &problem);

    QString m_path;
    std::unique_ptr<FileWatch> m_watch;
    QTimer m_settling;
    QTimer m_settlingAtMost;
    QString m_problem; // the one noted last, until the file reads well again
};

} // namespace koltar
