/*
 * Turns the failure of a send cycle, or its absence, into an exit status and a line of text, both
 * chosen by the stage that failed.
 */
#include "link/send_outcome.h"

#include <QStringBuilder>

namespace koltar {

ExitStatus exitStatusOf(const std::optional<SendCycleFailure> &failure)
{
    // A cycle cut short on request carries no failure for that, so it counts as Sent too.
    if (!failure)
        return Sent;
    return failure->stage == SendCycleFailure::Stage::Open ? PortNotOpened : BytesNotSent;
}

QString failureLine(const SendCycleFailure &failure)
{
    const QString described = describePortFailure(failure.failure);
    if (failure.stage == SendCycleFailure::Stage::Close) {
        const PortFailureKind kind = failure.failure.kind;
        const bool cutOff = kind == PortFailureKind::ConnectionClosed || kind == PortFailureKind::HostUnreachable;
        return (cutOff ? QStringLiteral("the connection ended before every byte had left: ")
                       : QStringLiteral("the bytes did not leave in time: ")) +
               described;
    }
    return QStringLiteral("cannot open ") + described;
}

} // namespace koltar
