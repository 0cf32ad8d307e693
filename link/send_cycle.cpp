#include "link/send_cycle.h"

#include "link/serial_port.h"

#include <algorithm>
#include <random>
#include <thread>

namespace koltar {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Spread out so that several waiting programs do not try in lockstep.
std::chrono::milliseconds nextTryAfter()
{
    static std::minstd_rand random(std::random_device {}());
    return std::chrono::milliseconds(5 + random() % 16);
}

PortResult openWaitingWhileHeld(SerialPort &port, const SendCycleRequest &request)
{
    const auto giveUpAt = Clock::now() + request.waitWhileHeld;
    for (;;) {
        PortResult opened = port.open();
        if (opened || opened.failure()->kind != PortFailureKind::HeldByAnotherProgram)
            return opened;
        const auto now = Clock::now();
        if (now >= giveUpAt || (request.stopWaiting && request.stopWaiting()))
            return opened;
        std::this_thread::sleep_for(std::min<Clock::duration>(nextTryAfter(), giveUpAt - now));
    }
}

} // namespace

std::optional<SendCycleFailure> runSendCycle(const SendCycleRequest &request)
{
    SerialPort port;
    port.setDevice(request.device);
    if (const PortResult opened = openWaitingWhileHeld(port, request); !opened)
        return SendCycleFailure {SendCycleFailure::Stage::Open, *opened.failure()};
    for (const TimedCommand &command : request.commands) {
        if (command.pauseBefore > 0ms)
            std::this_thread::sleep_for(command.pauseBefore);
        port.write(command.bytes);
    }
    if (const PortResult closed = port.close(); !closed)
        return SendCycleFailure {SendCycleFailure::Stage::Close, *closed.failure()};
    return std::nullopt;
}

} // namespace koltar
