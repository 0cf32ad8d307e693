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

ReceivedGroup intactBlocksOf(const ReceivedGroup &group)
{
    ReceivedGroup intact = group;
    for (int i = 0; i < blocksPerGroup; ++i) {
        if (!group.intact(i))
            intact.blocks[i].reset();
        intact.correctedBits[i] = 0;
    }
    if (!intact.blocks[2])
        intact.offsetCPrime = false;
    return intact;
}

} // namespace koltar::rds
