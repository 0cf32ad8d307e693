#pragma once

// Where a playout system's now-playing lines arrive (udp://ADDRESS:PORT or
// tcp://ADDRESS:PORT) and from whom they are taken. Anyone who reaches the
// port puts text on air: loopback alone unless senders are named.

#include <QHostAddress>
#include <QStringList>
#include <chrono>
#include <utility>
#include <variant>
#include <vector>

namespace koltar {

struct ListenSetup {
    enum class Protocol { Udp, Tcp };

    Protocol protocol = Protocol::Udp;
    QHostAddress address;
    quint16 port = 0;
    std::vector<std::pair<QHostAddress, int>> allowFrom; // empty: loopback senders only
    std::chrono::milliseconds dropReportEvery{60000};
};

// `url` with the address left out ("udp://:5000") listens on 127.0.0.1. Each
// of `allowFrom` is a network (10.0.0.0/8) or a single address.
std::variant<ListenSetup, QString> listenSetup(const QString &url, const QStringList &allowFrom);

bool isAllowedSender(const ListenSetup &setup, const QHostAddress &sender);

} // namespace koltar
