#include "rds/ps_display.h"

namespace koltar::rds {

int psPeriodMs(int speed)
{
    return speed * 500;
}

} // namespace koltar::rds
