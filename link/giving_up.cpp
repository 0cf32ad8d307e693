#include "link/giving_up.h"

namespace koltar {

GivingUp givingUp(qint64 queued, qint64 handedOver, bool onlyOurs)
{
    const QString gaveUp = QStringLiteral("gave up: the line did not drain");
    if (queued <= 0)
        return {false, gaveUp};
    if (onlyOurs)
        return {true, gaveUp};
    const QString discarded = QStringLiteral("; discarded the %1 bytes waiting on it, ").arg(queued);
    if (queued > handedOver) {
        return {true, gaveUp + discarded +
                          QStringLiteral("at least %1 of them other programs' output").arg(queued - handedOver)};
    }
    return {true, gaveUp + discarded + QStringLiteral("which may have included other programs' output")};
}

} // namespace koltar
