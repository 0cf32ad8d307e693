#include "support/hostile_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

HostileServer::HostileServer(Script script) : m_script(std::move(script))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A small receive buffer: a server that does not read is full after a few kilobytes.
    const int small = 4096;
    ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::listen(m_listener, 8) == 0 &&
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
    m_stopping = ::eventfd(0, EFD_CLOEXEC);
    m_thread = std::thread([this] {
        for (;;) {
            pollfd fds[2] = {{m_stopping, POLLIN, 0}, {m_listener, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || fds[0].revents != 0)
                return;
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (connection < 0)
                continue;
            ++m_connections;
            serve(connection);
            ::close(connection);
        }
    });
}

HostileServer::~HostileServer()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_stopping, &one, sizeof one);
    m_thread.join();
    ::close(m_listener);
    ::close(m_stopping);
}

// Until the client goes, the test ends, or the script is played out.
void HostileServer::serve(int connection)
{
    QByteArray out = m_script.greeting;
    auto nextRepeat = std::chrono::steady_clock::now();
    for (;;) {
        const bool more = !m_script.closes && !m_script.repeated.isEmpty();
        if (out.isEmpty() && more && std::chrono::steady_clock::now() >= nextRepeat) {
            out = m_script.every.count() == 0
                      ? m_script.repeated.repeated(std::max<qsizetype>(1, 16384 / m_script.repeated.size()))
                      : m_script.repeated;
            nextRepeat = std::chrono::steady_clock::now() + m_script.every;
        }
        if (out.isEmpty() && m_script.closes)
            return;
        short events = POLLRDHUP;
        if (m_script.reads)
            events |= POLLIN;
        if (!out.isEmpty())
            events |= POLLOUT;
        pollfd fds[2] = {{m_stopping, POLLIN, 0}, {connection, events, 0}};
        int wait = -1;
        if (out.isEmpty() && more)
            wait = std::max<int>(0, std::chrono::ceil<std::chrono::milliseconds>(nextRepeat - std::chrono::steady_clock::now()).count());
        if (::poll(fds, 2, wait) < 0 || fds[0].revents != 0)
            return;
        if (fds[1].revents & (POLLERR | POLLNVAL | POLLHUP))
            return;
        if (fds[1].revents & POLLIN) {
            char buffer[4096];
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n == 0)
                return; // the client has gone
            if (n > 0)
                m_bytesRead += n;
        } else if (fds[1].revents & POLLRDHUP) {
            return;
        }
        if ((fds[1].revents & POLLOUT) && !out.isEmpty()) {
            const ssize_t n = ::send(connection, out.constData(), out.size(), MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN)
                return;
            if (n > 0)
                out.remove(0, n);
        }
    }
}
