#include "link/port_failure.h"

#include <QStringBuilder>

namespace koltar {

QString portFailureRemedy(const PortFailure &failure)
{
    switch (failure.kind) {
    case PortFailureKind::PermissionDenied:
        return QStringLiteral("join the dialout group: sudo usermod -aG dialout \"$USER\", then log in again");
    case PortFailureKind::StaleLockFile:
        // The lock directory is shared and sticky: the dialout group is no help here.
        return QStringLiteral("its owner or an administrator must remove it");
    default:
        return {};
    }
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
