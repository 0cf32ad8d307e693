#pragma once

// When each group of the continuous stream is due. RDS runs at 1187.5 bit/s
// with 104 bits a group (IEC 62106:2015, sections 4 and 5), about 11.4 groups a
// second. Group n is due at n × 104 / 1187.5 s after the start, counted
// exactly, so that the stream keeps the rate however long it runs; a timer
// restarted after every group would add its lateness up.

#include <QtGlobal>
#include <chrono>

namespace koltar::encoder {

// Time from the start to group n (group 0 is due at the start).
std::chrono::nanoseconds groupDueAfter(qint64 n);
// How many groups are due once `elapsed` has passed since the start.
qint64 groupsDueWithin(std::chrono::nanoseconds elapsed);

} // namespace koltar::encoder
