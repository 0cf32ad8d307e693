#pragma once

// The station's serial line on a port of this machine: locked as every port this project opens
// (the UUCP lock file, a flock, the terminal's exclusive mode), raw 8N1 at the speed asked for,
// read without ever making the event loop wait, a bounded stretch a turn. Answers are written
// without waiting: what the line cannot take at once is dropped, never queued without bound.

#include "link/uucp_lock_file.h"
#include "platform/file_descriptor.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace koltar {

class SerialLineInput : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype readBytes = 4096;

    // `restAfterHangUp`: how long a line whose other side has gone is left before it is read again.
    SerialLineInput(QString device, int speed, std::chrono::milliseconds restAfterHangUp = std::chrono::seconds(1),
                    QObject *parent = nullptr);
    ~SerialLineInput() override;

    // Why the line cannot be had; nothing when it is open.
    std::optional<QString> open();
    // Bytes that do not fit in the line's output at once are dropped: false then.
    bool write(const QByteArray &bytes);

signals:
    void received(QByteArrayView bytes);
    void failed(const QString &why);

private:
    void readTurn();

    QString m_device;
    int m_speed;
    std::chrono::milliseconds m_restAfterHangUp;
    UucpLockFile m_lock;
    FileDescriptor m_descriptor;
    std::unique_ptr<QSocketNotifier> m_readable;
    QTimer m_nextTurn;
};

} // namespace koltar
