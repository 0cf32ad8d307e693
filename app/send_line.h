#pragma once

#include "app/send_log.h"

#include <QLabel>

namespace koltar {

// The status line under the window's design: the last send cycle's entry in its
// colour, and the last entries on hovering or clicking it.
class SendLine : public QLabel
{
    Q_OBJECT
public:
    explicit SendLine(QWidget *parent = nullptr);

    void add(const SendLogEntry &entry);
    // A cycle on its way; its entry replaces this when it has run.
    void showSending(const QString &text);
    const SendLog &log() const { return m_log; }

    static QColor colour(SendSeverity severity, const QPalette &palette);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void show(const QString &text, SendSeverity severity);

    SendLog m_log;
};

} // namespace koltar
