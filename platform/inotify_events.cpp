#include "platform/inotify_events.h"

#include <unistd.h>

namespace koltar {

bool readInotifyEvents(int descriptor, const std::function<void(const inotify_event &event)> &take, int readsAtMost)
{
    // Room for a few hundred events, each with its name.
    alignas(inotify_event) char buffer[16 * 1024];
    for (int reads = 0; reads < readsAtMost; ++reads) {
        const ssize_t length = ::read(descriptor, buffer, sizeof buffer);
        if (length <= 0)
            return false;
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            take(*event);
        }
    }
    return true;
}

} // namespace koltar
