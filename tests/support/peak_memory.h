#pragma once

// How much memory a program under test took at its most, read from /proc.

#include <QFile>
#include <QString>

// The peak of the program's resident memory so far, in KiB; -1 when it cannot be read.
inline qint64 peakKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A page of a few dozen short lines.
    for (const QByteArray &line : status.read(64 * 1024).split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
