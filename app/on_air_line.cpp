#include "app/on_air_line.h"

#include "link/sent_record_file.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <memory>

namespace koltar {

namespace {

using namespace std::chrono_literals;

// The monitor writes each second: older than this, it has stopped.
constexpr qint64 freshForSeconds = 10;
constexpr auto readEvery = 2s;

const QColor matchColour(0x00, 0x80, 0x00);
const QColor differColour(0xc0, 0x00, 0x00);
const QColor stoppedColour(0x70, 0x70, 0x70);

const QString linePrefix = QStringLiteral("On air: ");
const QString partSeparator = QStringLiteral(" \u00b7 ");

// A quoted text of blanks (a PS of eight spaces) reads as nothing in quotes.
QString shownValue(const QString &value)
{
    const bool quoted = value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'));
    if (quoted && value.mid(1, value.size() - 2).trimmed().isEmpty())
        return QStringLiteral("(empty)");
    return value;
}

QString partText(const OnAirPart &part)
{
    if (part.differs)
        return QStringLiteral("%1 %2 (sent %3)").arg(part.field, part.onAir, part.sent);
    return QStringLiteral("%1 %2").arg(part.field, part.onAir);
}

QString lineOf(const QList<OnAirPart> &parts)
{
    QStringList texts;
    for (const OnAirPart &part : parts)
        texts << partText(part);
    return linePrefix + texts.join(partSeparator);
}

QString stoppedText(qint64 age)
{
    if (age < 0)
        return QStringLiteral("On air: monitor not running (its file is dated %1 s ahead)").arg(-age);
    return QStringLiteral("On air: monitor not running (its file is %1 s old)").arg(age);
}

// Cuts each value in its middle to an equal share of `width`; a value narrower than its
// share keeps its whole and leaves the rest to the others.
void shareWidth(QList<QString *> values, const QFontMetrics &metrics, int width)
{
    std::sort(values.begin(), values.end(), [&metrics](const QString *a, const QString *b) {
        return metrics.horizontalAdvance(*a) < metrics.horizontalAdvance(*b);
    });
    int left = width;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const int share = std::max(0, left / int(values.size() - i));
        const int needs = metrics.horizontalAdvance(*values[i]);
        if (needs > share)
            *values[i] = metrics.elidedText(*values[i], Qt::ElideMiddle, share);
        left -= std::min(needs, share);
    }
}

} // namespace

std::optional<OnAirSummary> summariseOnAir(const std::optional<OnAirState> &state, const QDateTime &now)
{
    if (!state || !state->written.isValid())
        return std::nullopt;
    const qint64 age = state->written.secsTo(now);
    if (age > freshForSeconds || age < -freshForSeconds)
        return OnAirSummary {stoppedText(age), false, true, {}};
    if (!state->rds)
        return OnAirSummary {QStringLiteral("On air: no RDS received"), false, false, {}};
    // What receivers show first, in this order; any other field only when it differs. A field
    // that differs comes before those that match, where a cut line still shows it.
    static const QStringList shownFirst {QStringLiteral("PI"), QStringLiteral("PS"), QStringLiteral("RT")};
    QList<OnAirPart> differing;
    QList<OnAirPart> matching;
    for (const QString &name : shownFirst) {
        for (const OnAirField &field : state->fields) {
            if (field.field != name)
                continue;
            if (field.verdict == QLatin1StringView("differs"))
                differing << OnAirPart {name, shownValue(field.onAir), shownValue(field.sent), true};
            else if (!field.onAir.isEmpty())
                matching << OnAirPart {name, shownValue(field.onAir), {}, false};
        }
    }
    for (const OnAirField &field : state->fields) {
        if (field.verdict == QLatin1StringView("differs") && !shownFirst.contains(field.field))
            differing << OnAirPart {field.field, shownValue(field.onAir), shownValue(field.sent), true};
    }
    const bool asSent = differing.isEmpty() && !state->otherStation;
    const QList<OnAirPart> parts = differing + matching;
    if (parts.isEmpty())
        return OnAirSummary {QStringLiteral("On air: nothing complete yet"), asSent, false, {}};
    return OnAirSummary {lineOf(parts), asSent, false, parts};
}

QString fitOnAirText(const OnAirSummary &summary, const QFontMetrics &metrics, int width)
{
    if (summary.parts.isEmpty() || metrics.horizontalAdvance(summary.text) <= width)
        return metrics.elidedText(summary.text, Qt::ElideRight, width);
    QList<OnAirPart> shown;
    for (const OnAirPart &part : summary.parts) {
        if (part.differs)
            shown << part;
    }
    if (shown.isEmpty())
        shown = summary.parts;
    if (metrics.horizontalAdvance(lineOf(shown)) <= width) {
        // The differences whole, and what matches as far as it fits.
        for (qsizetype i = shown.size(); i < summary.parts.size(); ++i) {
            QList<OnAirPart> more = shown;
            more << summary.parts[i];
            if (metrics.horizontalAdvance(lineOf(more)) > width)
                break;
            shown = more;
        }
        return lineOf(shown);
    }
    QList<OnAirPart> bare = shown;
    QList<QString *> values;
    for (OnAirPart &part : bare) {
        part.onAir.clear();
        part.sent.clear();
    }
    for (OnAirPart &part : shown) {
        values << &part.onAir;
        if (part.differs)
            values << &part.sent;
    }
    shareWidth(values, metrics, width - metrics.horizontalAdvance(lineOf(bare)));
    return metrics.elidedText(lineOf(shown), Qt::ElideRight, width);
}

OnAirLine::OnAirLine(QWidget *parent, Clock clock) : QLabel(parent), m_clock(std::move(clock))
{
    setTextFormat(Qt::PlainText);
    setAccessibleName(QStringLiteral("On air"));
    m_poll.setInterval(readEvery);
    connect(&m_poll, &QTimer::timeout, this, [this] { showFile(m_path); });
    connect(this, &OnAirLine::fileFound, this, [this](const QString &path) {
        m_path = path;
        showFile(path);
        m_poll.start();
    });
}

void OnAirLine::followPort(const QString &port)
{
    if (port == m_port)
        return;
    m_port = port;
    m_path.clear();
    m_poll.stop();
    show(std::nullopt);
    if (port.isEmpty())
        return;
    const QString folder = sentRecordFolder();
    const QPointer<OnAirLine> line(this);
    QThread *finding = QThread::create([line, port, folder] {
        const QString path = onAirPath(sentRecordPath(folder, port));
        // Back on the window's thread, and only if the line is still there for this port.
        QMetaObject::invokeMethod(qApp, [line, port, path] {
            if (line && port == line->m_port)
                emit line->fileFound(path);
        });
    });
    connect(finding, &QThread::finished, finding, &QObject::deleteLater);
    finding->start();
}

void OnAirLine::showFile(const QString &path)
{
    show(path.isEmpty() ? std::nullopt : loadOnAirState(path));
}

void OnAirLine::show(const std::optional<OnAirState> &state)
{
    const std::optional<OnAirSummary> summary = summariseOnAir(state, m_clock());
    setVisible(summary.has_value());
    if (!summary)
        return;
    m_summary = *summary;
    QPalette shown = palette();
    shown.setColor(QPalette::WindowText,
                   summary->monitorStopped ? stoppedColour : summary->asSent ? matchColour : differColour);
    setPalette(shown);
    setAccessibleDescription(summary->text);
    setToolTip(summary->text);
    fitText();
}

void OnAirLine::fitText()
{
    setText(fitOnAirText(m_summary, fontMetrics(), contentsRect().width()));
}

void OnAirLine::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    fitText();
}

} // namespace koltar
#include "moc_on_air_line.cpp"
