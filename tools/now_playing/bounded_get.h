#pragma once

// One HTTP GET that no server can stretch: the connection, the headers and the body share one
// deadline (a body dripped a byte at a time ends with it), headers and body each have a size
// limit, and the input is read in pieces with the event loop served in between. HTTP/1.0 and
// "Connection: close": the body ends with the connection, or with its Content-Length.

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <memory>

class QTcpSocket;

namespace koltar {

class BoundedGet : public QObject
{
    Q_OBJECT
public:
    struct Limits {
        qint64 headerBytes = 16 * 1024;
        qint64 bodyBytes = 1024 * 1024;
        std::chrono::milliseconds deadline {10000};
    };

    BoundedGet(const QUrl &url, Limits limits, QObject *parent = nullptr);
    ~BoundedGet() override;

    // finished() comes once, later, whatever happens.
    void start();
    // After finished(): the body, or why there is none.
    const QByteArray &body() const { return m_body; }
    const QString &error() const { return m_error; }

signals:
    void finished();

private:
    void sendRequest();
    void readSome();
    bool takeHeaders();
    void connectionEnded();
    void finish(const QString &error = {});

    QUrl m_url;
    Limits m_limits;
    std::unique_ptr<QTcpSocket> m_socket;
    QTimer m_deadline;
    QTimer m_readOn; // the rest of the input, after the event loop's other work
    QByteArray m_head;
    bool m_inBody = false;
    qint64 m_length = -1; // Content-Length, when given
    QByteArray m_body;
    QString m_error;
    bool m_finished = false;
};

} // namespace koltar
