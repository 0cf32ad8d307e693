#include "support/datagram_flood.h"

#include <QByteArray>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

DatagramFlood::DatagramFlood(quint16 port)
    : m_thread([this, port] {
          const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
          sockaddr_in to {};
          to.sin_family = AF_INET;
          to.sin_port = htons(port);
          to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          const QByteArray text = QByteArray("\xc0\xe9\xef\xf6 ").repeated(200);
          while (m_flooding) {
              const QByteArray datagram = text + QByteArray::number(m_sent.load());
              ::sendto(fd, datagram.constData(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
              ++m_sent;
          }
          ::close(fd);
      })
{
}

DatagramFlood::~DatagramFlood()
{
    m_flooding = false;
    m_thread.join();
}
