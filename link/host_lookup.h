#pragma once

// Looking up the host of a remote port within the deadline of its connection. The system's
// resolver may take far longer than that (a name server that does not answer), and nothing
// can cut it short, so each lookup runs on a thread of its own that is left to end by itself.

#include <QHostAddress>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace koltar {

struct HostLookupAnswer {
    QList<QHostAddress> addresses; // in the order to try them
    QString failure;               // the resolver's reason when there are none
};

// Answers for one name; may block. Tests give a resolver of their own.
using HostLookup = std::function<HostLookupAnswer(const QString &host)>;

// The system's resolver (getaddrinfo), for TCP.
HostLookupAnswer lookUpWithSystemResolver(const QString &host);

// Nothing when the deadline passed first. An address needs no lookup and is answered at once.
std::optional<HostLookupAnswer> lookUpBefore(const HostLookup &lookup, const QString &host,
                                             std::chrono::steady_clock::time_point deadline);

} // namespace koltar
