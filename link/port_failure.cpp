#include "link/port_failure.h"

#include <QStringBuilder>

namespace koltar {

// Every kind has its words and no switch here has a default: a new kind does not build
// until it is worded and placed.
QString portFailureWords(PortFailureKind kind)
{
    switch (kind) {
    case PortFailureKind::NoSuchDevice:
        return QStringLiteral("no such device");
    case PortFailureKind::PermissionDenied:
        return QStringLiteral("permission denied");
    case PortFailureKind::HeldByAnotherProgram:
        return QStringLiteral("held by another program");
    case PortFailureKind::StaleLockFile:
        return QStringLiteral("a stale lock file");
    case PortFailureKind::NotASerialDevice:
        return QStringLiteral("not a serial port");
    case PortFailureKind::GaveUpDraining:
        return QStringLiteral("the bytes did not leave in time");
    case PortFailureKind::NameNotFound:
        return QStringLiteral("name not found");
    case PortFailureKind::ConnectionRefused:
        return QStringLiteral("connection refused");
    case PortFailureKind::HostUnreachable:
        return QStringLiteral("host unreachable");
    case PortFailureKind::TimedOut:
        return QStringLiteral("timed out");
    case PortFailureKind::ConnectionClosed:
        return QStringLiteral("the server closed the connection");
    case PortFailureKind::PortSettingsRefused:
        return QStringLiteral("the server refused the port settings");
    case PortFailureKind::Other:
        return QStringLiteral("failed");
    }
    return QStringLiteral("failed");
}

PortFailure remotePortFailure(PortFailureKind kind, const QString &device, const QString &detail)
{
    const QString words = portFailureWords(kind);
    return {kind, device, detail.isEmpty() ? words : words % QStringLiteral(" (") % detail % u')'};
}

bool meansBytesLost(PortFailureKind kind)
{
    switch (kind) {
    case PortFailureKind::GaveUpDraining:
    case PortFailureKind::TimedOut:
    case PortFailureKind::ConnectionClosed:
    case PortFailureKind::HostUnreachable:
        return true;
    case PortFailureKind::NoSuchDevice:
    case PortFailureKind::PermissionDenied:
    case PortFailureKind::HeldByAnotherProgram:
    case PortFailureKind::StaleLockFile:
    case PortFailureKind::NotASerialDevice:
    case PortFailureKind::NameNotFound:
    case PortFailureKind::ConnectionRefused:
    case PortFailureKind::PortSettingsRefused:
    case PortFailureKind::Other:
        return false;
    }
    return false;
}

QString portFailureRemedy(const PortFailure &failure)
{
    switch (failure.kind) {
    case PortFailureKind::PermissionDenied:
        return QStringLiteral("join the dialout group: sudo usermod -aG dialout \"$USER\", then log in again");
    case PortFailureKind::StaleLockFile:
        // The lock directory is shared and sticky: the dialout group is no help here.
        return QStringLiteral("its owner or an administrator must remove it");
    case PortFailureKind::NoSuchDevice:
    case PortFailureKind::HeldByAnotherProgram:
    case PortFailureKind::NotASerialDevice:
    case PortFailureKind::GaveUpDraining:
    case PortFailureKind::NameNotFound:
    case PortFailureKind::ConnectionRefused:
    case PortFailureKind::HostUnreachable:
    case PortFailureKind::TimedOut:
    case PortFailureKind::ConnectionClosed:
    case PortFailureKind::PortSettingsRefused:
    case PortFailureKind::Other:
        return {};
    }
    return {};
}

QString portFailureReason(const PortFailure &failure)
{
    const QString remedy = portFailureRemedy(failure);
    return remedy.isEmpty() ? failure.reason : failure.reason % QStringLiteral(" (") % remedy % u')';
}

QString describePortFailure(const PortFailure &failure)
{
    return u'"' % failure.device % QStringLiteral("\": ") % portFailureReason(failure);
}

} // namespace koltar
