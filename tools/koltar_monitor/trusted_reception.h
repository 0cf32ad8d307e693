#pragma once

// The station as received, and how far a difference in it is to be trusted. A block the
// checkword corrected may be wrong: a field differs only on blocks received intact, or on the
// same value read at least twice; a field that agrees may stand on corrected blocks.

#include "link/sent_record.h"
#include "rds/group.h"
#include "rds/station_receiver.h"
#include "tools/koltar_monitor/on_air_check.h"

#include <QDateTime>
#include <array>

namespace koltar {

class TrustedReception
{
public:
    void receive(const rds::ReceivedGroup &group);

    // The record beside the station; a difference not to be trusted yet is not complete.
    StationCheck check(const SentRecord &record, const QDateTime &now, ProgrammeTypeNames names) const;

    const rds::StationReceiver &all() const { return m_all; }
    // The station built from intact blocks alone.
    const rds::StationReceiver &intact() const { return m_intact; }

private:
    // The last value read of a field, and how many times in a row.
    struct Reading {
        QByteArray value;
        int times = 0;
    };

    bool readTwice(const FieldCheck &field) const;

    rds::StationReceiver m_all;
    rds::StationReceiver m_intact;
    static constexpr std::size_t fieldsRead = 10; // PI, PTY, TP, TA, MS, DI, PS, RT, AF, CT
    std::array<Reading, fieldsRead> m_readings;
};

} // namespace koltar
