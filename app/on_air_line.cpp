#include "app/on_air_line.h"

#include "link/sent_record_file.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <memory>

namespace koltar {

namespace {

using namespace std::chrono_literals;

// The monitor writes each second: older than this, it has stopped.
constexpr qint64 freshForSeconds = 10;
constexpr auto readEvery = 2s;

const QColor matchColour(0x00, 0x80, 0x00);
const QColor differColour(0xc0, 0x00, 0x00);

} // namespace

std::optional<OnAirSummary> summariseOnAir(const std::optional<OnAirState> &state, const QDateTime &now)
{
    if (!state || !state->written.isValid() || state->written.secsTo(now) > freshForSeconds ||
        state->written.secsTo(now) < -freshForSeconds)
        return std::nullopt;
    if (!state->rds)
        return OnAirSummary {QStringLiteral("On air: no RDS received"), false};
    // What receivers show first, in this order; any other field only when it differs.
    static const QStringList shownFirst {QStringLiteral("PI"), QStringLiteral("PS"), QStringLiteral("RT")};
    QStringList parts;
    bool asSent = true;
    for (const QString &name : shownFirst) {
        for (const OnAirField &field : state->fields) {
            if (field.field != name)
                continue;
            if (field.verdict == QLatin1StringView("differs")) {
                asSent = false;
                parts << QStringLiteral("%1 %2 (sent %3)").arg(name, field.onAir, field.sent);
            } else if (!field.onAir.isEmpty()) {
                parts << QStringLiteral("%1 %2").arg(name, field.onAir);
            }
        }
    }
    if (state->otherStation)
        asSent = false;
    for (const OnAirField &field : state->fields) {
        if (field.verdict == QLatin1StringView("differs") && !shownFirst.contains(field.field)) {
            asSent = false;
            parts << QStringLiteral("%1 %2 (sent %3)").arg(field.field, field.onAir, field.sent);
        }
    }
    if (parts.isEmpty())
        return OnAirSummary {QStringLiteral("On air: nothing complete yet"), asSent};
    return OnAirSummary {QStringLiteral("On air: ") + parts.join(QStringLiteral(" · ")), asSent};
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
    QPalette shown = palette();
    shown.setColor(QPalette::WindowText, summary->asSent ? matchColour : differColour);
    setPalette(shown);
    setAccessibleDescription(summary->text);
    setToolTip(summary->text);
    setText(fontMetrics().elidedText(summary->text, Qt::ElideRight, contentsRect().width()));
}

} // namespace koltar
