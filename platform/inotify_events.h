#pragma once

// The events an inotify descriptor holds, each handed over whole, a bounded number of reads a
// call: a writer that never stops cannot keep a caller reading, and what is left waits for the
// next call (a socket notifier on the descriptor fires again while anything is left).

#include <functional>
#include <sys/inotify.h>

namespace koltar {

// True when it stopped at the bound and more may be waiting.
bool readInotifyEvents(int descriptor, const std::function<void(const inotify_event &event)> &take,
                       int readsAtMost = 16);

} // namespace koltar
