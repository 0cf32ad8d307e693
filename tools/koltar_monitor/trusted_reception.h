#pragma once

// The station as received, and how far a difference in it is to be trusted. A block the
// checkword corrected may be wrong: a field differs only on blocks received intact, or on the
// same value read at least twice; a field that agrees may stand on corrected blocks.

#include "link/sent_record.h"
#include "rds/group.h"
#include "rds/station_receiver.h"
#include "tools/koltar_monitor/on_air_check.h"

#include <QDateTime>
#include <QHash>

namespace koltar {

class TrustedReception
{
public:
    // `record` and `now` tell how each field's value is shown, to know it when it comes again.
    void receive(const rds::ReceivedGroup &group, const SentRecord &record, const QDateTime &now);

    // The record beside the station; a difference not to be trusted yet is not complete.
    StationCheck check(const SentRecord &record, const QDateTime &now) const;

    const rds::StationReceiver &all() const { return m_all; }
    // The station built from intact blocks alone.
    const rds::StationReceiver &intact() const { return m_intact; }

private:
    struct Reading {
        QString value;
        int times = 0; // read in a row
    };

    bool readTwice(const FieldCheck &field) const;

    rds::StationReceiver m_all;
    rds::StationReceiver m_intact;
    QHash<QString, Reading> m_readings;
};

} // namespace koltar
