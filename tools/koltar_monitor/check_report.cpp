#include "tools/koltar_monitor/check_report.h"

#include <QJsonArray>
#include <QStringList>
#include <algorithm>

namespace koltar {

namespace {

// Lost blocks in percent at which the check warns, and calls it critical.
constexpr int lostWarning = 5;
constexpr int lostCritical = 20;

const char *statusWord(CheckStatus status)
{
    switch (status) {
    case CheckStatus::Ok:
        return "OK";
    case CheckStatus::Warning:
        return "WARNING";
    case CheckStatus::Critical:
        return "CRITICAL";
    case CheckStatus::Unknown:
        return "UNKNOWN";
    }
    return "UNKNOWN";
}

double lostPercent(const Reception &reception)
{
    const qint64 blocks = reception.blocksReceived + reception.blocksLost;
    return blocks == 0 ? 0.0 : 100.0 * double(reception.blocksLost) / double(blocks);
}

QString table(const QList<FieldCheck> &fields)
{
    const QStringList heads {QStringLiteral("field"), QStringLiteral("sent"), QStringLiteral("on air"),
                             QStringLiteral("verdict")};
    QList<QStringList> rows {heads};
    for (const FieldCheck &field : fields)
        rows.append({field.field, field.sent, field.onAir.isEmpty() ? QStringLiteral("-") : field.onAir,
                     QString::fromLatin1(verdictWord(field.verdict))});
    std::array<qsizetype, 3> widths {};
    for (const QStringList &row : rows) {
        for (int column = 0; column < 3; ++column)
            widths[std::size_t(column)] = std::max(widths[std::size_t(column)], row[column].size());
    }
    QString text;
    for (const QStringList &row : rows) {
        QString line;
        for (int column = 0; column < 3; ++column)
            line += row[column].leftJustified(widths[std::size_t(column)] + 2);
        text += line + row[3] + QLatin1Char('\n');
    }
    return text;
}

// A bar starts performance data wherever it stands in a plugin's text: one on air must not.
QString withoutBars(QString text)
{
    return text.replace(QLatin1Char('|'), QChar(u'¦'));
}

// What a value sent can be set beside: neither unknown nor taken from the air.
bool comparesASentValue(const FieldCheck &field)
{
    return field.verdict != Verdict::Unknown && field.verdict != Verdict::NotRecorded && !field.heard;
}

// The station's name and text first, as people know it; else whatever came.
QString stationShown(const QList<FieldCheck> &fields)
{
    QStringList shown;
    for (const char *name : {"PI", "PS", "RT"}) {
        for (const FieldCheck &field : fields) {
            if (field.field == QLatin1StringView(name) && !field.onAir.isEmpty())
                shown << field.field + QLatin1Char(' ') + field.onAir;
        }
    }
    for (const FieldCheck &field : fields) {
        if (shown.isEmpty() && !field.onAir.isEmpty())
            shown << field.field + QLatin1Char(' ') + field.onAir;
    }
    return shown.isEmpty() ? QStringLiteral("nothing complete") : shown.join(QStringLiteral(", "));
}

QString joined(const QStringList &parts)
{
    return parts.join(QStringLiteral("; "));
}

CheckReport finish(CheckStatus status, const QString &summary, const QList<FieldCheck> &fields,
                   const Reception &reception)
{
    CheckReport report;
    report.status = status;
    report.summary = summary;
    const double lost = lostPercent(reception);
    const QString performance = QStringLiteral("lost_blocks=%1%;%2;%3 groups=%4")
                                    .arg(lost, 0, 'f', 1)
                                    .arg(lostWarning)
                                    .arg(lostCritical)
                                    .arg(reception.groups);
    report.text = QStringLiteral("RDS %1 - %2 | %3\n")
                      .arg(QLatin1StringView(statusWord(status)), withoutBars(summary), performance);
    if (!fields.isEmpty())
        report.text += withoutBars(table(fields));
    QJsonArray rows;
    for (const FieldCheck &field : fields) {
        QJsonObject row {{QStringLiteral("field"), field.field},
                         {QStringLiteral("sent"), field.sentCode.isEmpty() ? field.sent : field.sentCode},
                         {QStringLiteral("on_air"), field.onAirCode.isEmpty() ? field.onAir : field.onAirCode},
                         {QStringLiteral("verdict"), QLatin1StringView(verdictWord(field.verdict))},
                         {QStringLiteral("heard"), field.heard}};
        // Scripts read a code where it is one; the name the table shows goes beside it.
        if (!field.sentCode.isEmpty())
            row.insert(QStringLiteral("sent_name"), field.sent);
        if (!field.onAirCode.isEmpty())
            row.insert(QStringLiteral("on_air_name"), field.onAir);
        rows.append(row);
    }
    report.json = QJsonObject {{QStringLiteral("status"), QLatin1StringView(statusWord(status))},
                               {QStringLiteral("exit_status"), int(status)},
                               {QStringLiteral("summary"), summary},
                               {QStringLiteral("groups"), reception.groups},
                               {QStringLiteral("lost_blocks_percent"), lost},
                               {QStringLiteral("fields"), rows}};
    return report;
}

} // namespace

const char *verdictWord(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Matches:
        return "matches";
    case Verdict::Differs:
        return "differs";
    case Verdict::Waiting:
        return "not complete";
    case Verdict::Unknown:
        return "taken from the air";
    case Verdict::NotRecorded:
        return "not recorded";
    }
    return "not complete";
}

CheckReport reportCheck(const StationCheck &check, const Reception &reception)
{
    if (check.otherStation) {
        const FieldCheck &pi = check.fields.constFirst();
        return finish(CheckStatus::Critical,
                      QStringLiteral("PI differs: on air %1, sent %2 (another station?)").arg(pi.onAir, pi.sent),
                      check.fields, reception);
    }
    // Noise makes a block now and then: RDS is there once it built something.
    const bool nothingBuilt = !check.fields.isEmpty() && std::all_of(check.fields.begin(), check.fields.end(),
                                                                     [](const FieldCheck &field) {
                                                                         return field.verdict == Verdict::Waiting;
                                                                     });
    if (reception.groups == 0 || reception.blocksReceived == 0 || nothingBuilt)
        return finish(CheckStatus::Critical, QStringLiteral("no RDS received in %1 s").arg(reception.secondsRead),
                      check.fields, reception);
    QStringList differs;
    QStringList warnings;
    for (const FieldCheck &field : check.fields) {
        if (field.verdict == Verdict::Differs && field.field == QLatin1StringView("CT"))
            warnings << QStringLiteral("the clock is off: on air %1").arg(field.onAir);
        else if (field.verdict == Verdict::Differs)
            differs << QStringLiteral("%1 differs: on air %2, sent %3")
                           .arg(field.field, field.onAir.isEmpty() ? QStringLiteral("nothing") : field.onAir, field.sent);
        else if (field.verdict == Verdict::Waiting)
            warnings << QStringLiteral("%1 not complete in %2 s").arg(field.field).arg(reception.secondsRead);
    }
    if (reception.secondsWithoutRdsAtTheEnd >= reception.rdsLostAfter.count())
        differs << QStringLiteral("RDS lost: no good group in the last %1 s").arg(reception.secondsWithoutRdsAtTheEnd);
    const double lost = lostPercent(reception);
    if (lost >= lostCritical)
        differs << QStringLiteral("%1% of the blocks lost").arg(lost, 0, 'f', 1);
    else if (lost >= lostWarning)
        warnings << QStringLiteral("%1% of the blocks lost").arg(lost, 0, 'f', 1);
    if (!differs.isEmpty()) {
        const QString summary = joined(differs + warnings);
        return finish(CheckStatus::Critical,
                      check.blankEncoder ? QStringLiteral("the encoder lost its memory: ") + summary : summary,
                      check.fields, reception);
    }
    if (!warnings.isEmpty())
        return finish(CheckStatus::Warning, joined(warnings), check.fields, reception);
    if (check.fields.isEmpty())
        return finish(CheckStatus::Unknown, QStringLiteral("nothing recorded to check"), check.fields, reception);
    // All right only with something to be right about.
    if (std::none_of(check.fields.begin(), check.fields.end(), comparesASentValue))
        return finish(CheckStatus::Unknown,
                      QStringLiteral("nothing recorded as sent to compare: on air %1").arg(stationShown(check.fields)),
                      check.fields, reception);
    QStringList fields;
    for (const FieldCheck &field : check.fields) {
        if (comparesASentValue(field))
            fields << field.field;
    }
    return finish(CheckStatus::Ok, QStringLiteral("on air as sent: %1").arg(fields.join(QStringLiteral(", "))),
                  check.fields, reception);
}

CheckReport reportUnknown(const QString &why)
{
    return finish(CheckStatus::Unknown, why, {}, {});
}

CheckReport reportStationOnly(const StationCheck &shown, const Reception &reception, const QString &why)
{
    const QString heard = reception.blocksReceived == 0 || shown.fields.isEmpty()
                              ? QStringLiteral("; no RDS received in %1 s").arg(reception.secondsRead)
                              : QStringLiteral(": on air %1").arg(stationShown(shown.fields));
    return finish(CheckStatus::Unknown, why + heard, shown.fields, reception);
}

} // namespace koltar
