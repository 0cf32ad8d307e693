#pragma once

// When a check of a live source may answer: at once when every field that was sent is on air
// as sent; else once the verdicts have stood still for about ten seconds of groups, as a field
// just sent may still have its old value on air.

#include "tools/koltar_monitor/on_air_check.h"

#include <QString>

namespace koltar {

class CheckAnswer
{
public:
    // `groups`: how many have been received so far.
    bool ready(const StationCheck &check, qint64 groups);

private:
    QString m_verdicts; // every field's verdict, as last looked at
    qint64 m_verdictsSinceGroup = 0;
};

} // namespace koltar
