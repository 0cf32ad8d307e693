#include "support/uecp_flood.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

UecpFlood::UecpFlood(quint16 port, std::function<QByteArray(int)> frameOf)
{
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_socket < 0 || ::connect(m_socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
        return;
    }
    // A write waits at most this long, so that a stop is seen while the server reads slowly.
    timeval writeLimit {0, 100000};
    ::setsockopt(m_socket, SOL_SOCKET, SO_SNDTIMEO, &writeLimit, sizeof writeLimit);
    m_thread = std::thread([this, frameOf = std::move(frameOf)] { run(frameOf); });
}

UecpFlood::~UecpFlood()
{
    stop();
}

void UecpFlood::stop()
{
    m_flooding = false;
    if (m_thread.joinable())
        m_thread.join();
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

void UecpFlood::run(const std::function<QByteArray(int)> &frameOf)
{
    for (int n = 1; m_flooding; ++n) {
        const QByteArray frame = frameOf(n);
        for (qsizetype sent = 0; sent < frame.size() && m_flooding;) {
            const ssize_t now = ::send(m_socket, frame.constData() + sent, std::size_t(frame.size() - sent), MSG_NOSIGNAL);
            if (now > 0) {
                sent += now;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                m_failed = true;
                return;
            }
            if (sent == frame.size())
                m_framesSent = n;
        }
    }
}
