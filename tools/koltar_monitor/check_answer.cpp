#include "tools/koltar_monitor/check_answer.h"

namespace koltar {

namespace {

// Verdicts that are not all right stand for about ten seconds of groups first.
constexpr qint64 settledGroups = 114;

} // namespace

bool CheckAnswer::ready(const StationCheck &check, qint64 groups)
{
    QString verdicts = check.otherStation ? QStringLiteral("another station ") : QString();
    // All right needs something sent that matches: unknown or heard fields alone wait.
    bool anySentMatches = false;
    bool allRight = !check.otherStation;
    bool anyWaiting = false;
    for (const FieldCheck &field : check.fields) {
        verdicts += QStringLiteral("%1:%2 ").arg(field.field).arg(int(field.verdict));
        allRight = allRight && (field.verdict == Verdict::Matches || field.verdict == Verdict::Unknown);
        anySentMatches = anySentMatches || (field.verdict == Verdict::Matches && !field.heard);
        // Another station need not send all that ours does to be answered.
        const bool judged = !check.otherStation || field.field == QLatin1StringView("PI");
        anyWaiting = anyWaiting || (judged && field.verdict == Verdict::Waiting);
    }
    if (verdicts != m_verdicts) {
        m_verdicts = verdicts;
        m_verdictsSinceGroup = groups;
    }
    return (allRight && anySentMatches) || (!anyWaiting && groups - m_verdictsSinceGroup >= settledGroups);
}

} // namespace koltar
