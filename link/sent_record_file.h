#pragma once

// The record of what was sent to a port (see sent_record.h), one small file a port in the
// user's state folder: $XDG_STATE_HOME/koltar/, ~/.local/state/koltar/ unless set. A change
// reads, changes and replaces the file under a lock of its own, so that programs that send
// to one port never lose each other's fields, and a reader never sees half a file.

#include "link/sent_record.h"

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace koltar {

// The folder of the records; empty when there is no home to put it in.
QString sentRecordFolder();
// The record of `port` in `folder`: every name of one port has one record.
QString sentRecordPath(const QString &folder, const QString &port);

struct LoadedSentRecord {
    SentRecord record;
    bool exists = false;
    QString problem; // why it was read only in part or not at all; empty when whole
};

LoadedSentRecord loadSentRecord(const QString &path);

// Applies `change` to the record at `path`, the folder made when missing. The lock is waited
// for `lockWait` at most: another program changes its record in a moment, and one that keeps
// it longer must not hold up a send. Nothing, or why the record is not changed.
std::optional<QString> changeSentRecord(const QString &path, const std::function<void(SentRecord &)> &change,
                                        std::chrono::milliseconds lockWait = std::chrono::milliseconds(200));

} // namespace koltar
