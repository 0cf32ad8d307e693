#include "link/host_lookup.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>

namespace koltar {

HostLookupAnswer lookUpWithSystemResolver(const QString &host)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int error = ::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found);
    HostLookupAnswer answer;
    if (error != 0) {
        answer.failure = QString::fromLocal8Bit(::gai_strerror(error));
        return answer;
    }
    for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
        const QHostAddress address(entry->ai_addr);
        if (!address.isNull() && !answer.addresses.contains(address))
            answer.addresses.append(address);
    }
    ::freeaddrinfo(found);
    return answer;
}

std::optional<HostLookupAnswer> lookUpBefore(const HostLookup &lookup, const QString &host,
                                             std::chrono::steady_clock::time_point deadline)
{
    if (const QHostAddress address(host); !address.isNull())
        return HostLookupAnswer {{address}, {}};

    // Shared with the lookup's thread, which may outlive this call.
    struct Pending {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<HostLookupAnswer> answer;
    };
    const auto pending = std::make_shared<Pending>();
    std::thread([pending, lookup, host] {
        HostLookupAnswer answer = lookup(host);
        const std::lock_guard lock(pending->mutex);
        pending->answer = std::move(answer);
        pending->answered.notify_all();
    }).detach();

    std::unique_lock lock(pending->mutex);
    pending->answered.wait_until(lock, deadline, [&] { return pending->answer.has_value(); });
    return pending->answer;
}

} // namespace koltar
