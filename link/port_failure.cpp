#include "link/port_failure.h"

#include <QStringBuilder>

namespace koltar {

QString portFailureRemedy(const PortFailure &failure)
{
    if (failure.kind != PortFailureKind::PermissionDenied)
        return {};
    return QStringLiteral("join the dialout group: sudo usermod -aG dialout \"$USER\", then log in again");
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
