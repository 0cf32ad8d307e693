#pragma once

// The groups an encoder sends, from plain values: 0A (PS, TA, MS, DI and AF
// method A; IEC 62106:2015, 6.1.5.1), 2A (radiotext; 6.1.5.3) and 4A (clock
// time; 6.1.5.6).

#include "rds/clock_time.h"
#include "rds/group.h"

#include <QByteArray>
#include <QList>

namespace koltar::rds {

// What block 1 and 2 carry in every group.
struct GroupHeader {
    std::uint16_t pi = 0;
    int programmeType = 0;
    bool trafficProgramme = false;
};

// What the 0A groups carry beside the PS.
struct PsGroupFields {
    bool trafficAnnouncement = false;
    bool music = false;
    int decoderIdBits = 0; // d3 dynamic PTY, d2 compressed, d1 artificial head, d0 stereo
    // The local frequency first; up to seven, the count code and the codes
    // that the four groups of one frame carry.
    QList<int> afCodes;
};

// The four 0A groups of `frame`, cut or filled with spaces to eight bytes.
// AF method A: the count code, then the frequencies, two a group, the last
// pair filled up with the filler code; no list sends "no AF exists" and the filler.
QList<Group> psGroups(const GroupHeader &header, const PsGroupFields &fields,
                      const QByteArray &frame);
// The 2A groups of a radiotext: its first 64 bytes, a shorter text ended by
// 0x0D and its last segment filled with spaces.
QList<Group> radiotextGroups(const GroupHeader &header, const QByteArray &text, bool abFlag);
Group clockTimeGroup(const GroupHeader &header, const ClockBytes &bytes);

} // namespace koltar::rds
