#include "encoder/core/group_schedule.h"

namespace koltar::encoder {

namespace {

// 104 / 1187.5 s = 208 / 2375 s: every 2375 groups take exactly 208 seconds.
constexpr qint64 groupsPerRound = 2375;
constexpr std::chrono::nanoseconds round = std::chrono::seconds(208);

} // namespace

std::chrono::nanoseconds groupDueAfter(qint64 n)
{
    const qint64 rounds = n / groupsPerRound;
    const qint64 rest = n % groupsPerRound;
    return rounds * round + std::chrono::nanoseconds(rest * round.count() / groupsPerRound);
}

qint64 groupsDueWithin(std::chrono::nanoseconds elapsed)
{
    if (elapsed < std::chrono::nanoseconds::zero())
        return 0;
    // An estimate from the rate, then put right against the deadlines themselves.
    qint64 last = elapsed / round * groupsPerRound
                  + (elapsed % round).count() * groupsPerRound / round.count();
    while (groupDueAfter(last + 1) <= elapsed)
        ++last;
    while (groupDueAfter(last) > elapsed)
        --last;
    return last + 1;
}

} // namespace koltar::encoder
