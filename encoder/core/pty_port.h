#pragma once

// The encoder's serial port: a pseudo-terminal whose other side (the slave,
// a path like /dev/pts/5) programs open as a serial port. The line is set to
// 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control, raw. The
// port keeps the slave open itself, so that programs opening and closing it
// never leave the master in a hung-up state. For the same reason a writer
// killed in its cycle would leave the terminal's exclusive mode set for as
// long as the encoder runs, refusing every later writer: the mode ends
// whenever a writer closes the port.

#include "platform/file_descriptor.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace koltar::encoder {

class PtyPort : public QObject
{
    Q_OBJECT

public:
    // Throws std::runtime_error when no pseudo-terminal can be had.
    explicit PtyPort(QObject *parent = nullptr);
    ~PtyPort() override;
    PtyPort(const PtyPort &) = delete;
    PtyPort &operator=(const PtyPort &) = delete;

    const QString &slavePath() const { return m_slavePath; }

signals:
    // `lineError` tells why the bytes cannot be read as the encoder would:
    // the writer has changed the line away from 9600 8N1 (empty when fine).
    void received(const QByteArray &bytes, const QString &lineError);

private:
    void readAvailable();
    void writerClosed();
    QString lineSettingsError() const;

    FileDescriptor m_master;
    FileDescriptor m_slave;
    FileDescriptor m_closes; // inotify on the slave: writers closing it
    QString m_slavePath;
    QSocketNotifier *m_notifier = nullptr;
    QSocketNotifier *m_closeNotifier = nullptr;
};

} // namespace koltar::encoder
