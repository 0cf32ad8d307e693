#include "encoder/core/ps_display.h"

namespace koltar::encoder {

int psPeriodMs(int speed)
{
    return speed * 500;
}

} // namespace koltar::encoder
