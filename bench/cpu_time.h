#pragma once

// The CPU time this process has used, in seconds: what speed is measured against.

#include <ctime>

inline double cpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}
