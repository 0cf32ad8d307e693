/*
 * Builds a loopback listener that does not accept and fills its queue with a connection of its
 * own, keeping both sockets open until destruction.
 */
#include "support/silent_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

SilentPort::SilentPort()
    : m_listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
      m_queued(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The order matters: port 0 in the bind lets the kernel choose, and getsockname puts the
    // chosen port into address, which connect then uses. The connect succeeds without an accept,
    // because the kernel completes the handshake.
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 0) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        ::connect(m_queued, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot set up a silent loopback port");
    m_port = ntohs(address.sin_port);
}

SilentPort::~SilentPort()
{
    ::close(m_queued);
    ::close(m_listener);
}
