#include "link/send_cycle.h"

#include "link/serial_port.h"

#include <algorithm>
#include <random>

namespace koltar {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Spread out so that several waiting programs do not try in lockstep.
std::chrono::milliseconds nextTryAfter()
{
    static thread_local std::minstd_rand random(std::random_device {}());
    return std::chrono::milliseconds(5 + random() % 16);
}

PortResult openWaitingWhileHeld(SerialPort &port, const SendCycleRequest &request, const CycleWait &wait)
{
    const auto giveUpAt = Clock::now() + request.waitWhileHeld;
    for (;;) {
        PortResult opened = port.open();
        if (opened || opened.failure()->kind != PortFailureKind::HeldByAnotherProgram)
            return opened;
        const auto now = Clock::now();
        if (now >= giveUpAt)
            return opened;
        const auto pause = std::min(nextTryAfter(), std::chrono::ceil<std::chrono::milliseconds>(giveUpAt - now));
        if (!wait(pause))
            return opened;
    }
}

} // namespace

SendCycleResult runSendCycle(const SendCycleRequest &request, const CycleWait &wait)
{
    SendCycleResult result;
    SerialPort port;
    port.setDevice(request.device);
    port.setDriverAllowance(request.driverAllowance);
    const PortResult opened = openWaitingWhileHeld(port, request, wait);
    if (!opened) {
        result.failure = SendCycleFailure {SendCycleFailure::Stage::Open, *opened.failure()};
        return result;
    }
    if (!opened.note().isEmpty())
        result.notes << opened.note();
    for (const TimedCommand &command : request.commands) {
        if (command.pauseBefore > 0ms && !wait(command.pauseBefore)) {
            result.stopped = true;
            break;
        }
        port.write(command.bytes);
    }
    if (const PortResult closed = port.close(); !closed)
        result.failure = SendCycleFailure {SendCycleFailure::Stage::Close, *closed.failure()};
    return result;
}

} // namespace koltar
