#pragma once

#include <QString>

namespace koltar {

// What a send cycle that gives up on a line that does not drain does with the bytes waiting
// in the terminal's output queue. That queue is one for every program that has the port open,
// and emptying it (TCOFLUSH) takes all of it: Linux has no way to take back one writer's bytes.
// So it is emptied only when something waits in it at all (left, the bytes hold the last close
// in the kernel for up to its closing wait, and go out later cut short), and the result says
// when that may have taken more than the cycle's own bytes.
struct GivingUp {
    bool emptyTheQueue;
    QString reason;
};

// `queued`: bytes waiting in the output queue; `handedOver`: bytes this cycle put there;
// `onlyOurs`: whether nothing but this cycle can have written to it since it was last empty.
GivingUp givingUp(qint64 queued, qint64 handedOver, bool onlyOurs);

} // namespace koltar
