#pragma once

// A small file read without ever waiting on it and with a bound: what lies at the path is
// looked at before it is opened (opening a FIFO or a device has effects of its own) and again
// once it is open, only a regular file is read, and only up to the limit. Settings, records,
// an EEPROM image and a now-playing file are all read this one way.

#include <QByteArray>
#include <QString>

namespace koltar {

struct SmallFile {
    enum class State { Read, Missing, NotRegular, Unreadable };
    State state = State::Missing;
    QByteArray bytes; // at most the limit
    bool cut = false; // the file holds more than was read
    // NotRegular: what is there instead ("a FIFO", "a folder"); Unreadable: the system's reason.
    QString problem;
};

SmallFile readSmallFile(const QString &path, qsizetype limit);

// "a FIFO, not a regular file": how every reader names what it refused.
QString notRegularFile(const SmallFile &file);

} // namespace koltar
