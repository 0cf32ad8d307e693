#include "app/send_line.h"

#include <QMouseEvent>
#include <QToolTip>

namespace koltar {

SendLine::SendLine(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAccessibleName(QStringLiteral("Last send"));
    setText(QStringLiteral("Nothing sent yet"));
    setToolTip(QStringLiteral("Nothing sent yet"));
}

QColor SendLine::colour(SendSeverity severity, const QPalette &palette)
{
    switch (severity) {
    case SendSeverity::Failure:
        return QColor(0xc0, 0x00, 0x00);
    case SendSeverity::Warning:
        return QColor(0xa8, 0x5c, 0x00); // amber, dark enough to read on a light window
    case SendSeverity::Normal:
        break;
    }
    return palette.color(QPalette::Active, QPalette::WindowText);
}

void SendLine::add(const SendLogEntry &entry)
{
    m_log.add(entry);
    QString history;
    for (const SendLogEntry &line : m_log.entries()) {
        history += QStringLiteral("<div style=\"white-space:pre; color:%1\">%2</div>")
                       .arg(colour(line.severity, QPalette()).name(), line.text.toHtmlEscaped());
    }
    setToolTip(history);
    show(entry.text, entry.severity);
}

void SendLine::showSending(const QString &text)
{
    show(text, SendSeverity::Normal);
}

void SendLine::show(const QString &text, SendSeverity severity)
{
    setAccessibleDescription(text);
    QPalette shown = palette();
    shown.setColor(QPalette::WindowText, colour(severity, QPalette()));
    setPalette(shown);
    // The whole line stays in the history and the description; the label shows what fits.
    setText(fontMetrics().elidedText(text, Qt::ElideRight, contentsRect().width()));
}

void SendLine::mousePressEvent(QMouseEvent *event)
{
    QToolTip::showText(event->globalPosition().toPoint(), toolTip(), this);
    event->accept();
}

} // namespace koltar
#include "moc_send_line.cpp"
