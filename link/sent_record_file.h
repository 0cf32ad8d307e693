#pragma once

// The record of what was sent to a port (see sent_record.h), one small file a port in the
// user's state folder: $XDG_STATE_HOME/koltar/, ~/.local/state/koltar/ unless set. A change
// reads, changes and replaces the file under a lock of its own, so that programs that send
// to one port never lose each other's fields, and a reader never sees half a file.

#include "link/encoder_name.h"
#include "link/sent_record.h"

#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace koltar {

// The folder of the records; empty when there is no home to put it in.
QString sentRecordFolder();
// Where the record of one encoder is: its file, and the file of the name it was kept under
// before, read in its place while the first does not exist. Empty `former`: none.
struct SentRecordPlace {
    SentRecordPlace(QString path = {}, QString former = {}) : path(std::move(path)), former(std::move(former)) {}
    QString path;
    QString former;
};

// The record of `port` in `folder`, named after encoderName(): the names it gives one encoder
// share one record, and it stays with the encoder when its device is named anew.
SentRecordPlace sentRecordPlace(const QString &folder, const QString &port,
                                const QString &serialFolder = systemSerialFolder);
QString sentRecordPath(const QString &folder, const QString &port, const QString &serialFolder = systemSerialFolder);

struct LoadedSentRecord {
    SentRecord record;
    bool exists = false;
    QString problem; // why it was read only in part or not at all; empty when whole
};

LoadedSentRecord loadSentRecord(const SentRecordPlace &place);

// Applies `change` to the record at `place`, the folder made when missing; the first change
// of a record still kept under its former name starts from that one and writes the new. The lock is waited
// for `lockWait` at most: another program changes its record in a moment, and one that keeps
// it longer must not hold up a send. Nothing, or why the record is not changed.
std::optional<QString> changeSentRecord(const SentRecordPlace &place, const std::function<void(SentRecord &)> &change,
                                        std::chrono::milliseconds lockWait = std::chrono::milliseconds(200));

} // namespace koltar
