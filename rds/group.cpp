#include "rds/group.h"

namespace koltar::rds {

ReceivedGroup receivedIntact(const Group &group)
{
    ReceivedGroup received;
    for (int i = 0; i < blocksPerGroup; ++i)
        received.blocks[i] = group.blocks[i];
    received.offsetCPrime = isVersionB(group.blocks[1]);
    return received;
}

} // namespace koltar::rds
