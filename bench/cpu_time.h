#pragma once

// The CPU time this process, or another, has used, in seconds: what speed is measured against.

#include <QFile>
#include <QList>
#include <QString>
#include <ctime>
#include <unistd.h>

inline double cpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Another process's, from /proc; -1 when it cannot be read.
inline double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // One line of a few hundred bytes; a name in parentheses may hold anything.
    const QByteArray line = stat.read(4096);
    // After the name: state is field 3, utime 14 and stime 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}
