#pragma once

// What is on air set beside what was sent: a verdict a field, as a monitoring plugin
// reports them and as the watching monitor logs them.

#include "commands/value_tables.h"
#include "link/sent_record.h"
#include "rds/on_air_station.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace koltar {

enum class Verdict {
    Matches,
    Differs,
    Waiting,  // not complete on air yet
    Unknown,  // the record does not know it (after a recall): what is on air is taken
    NotRecorded, // no record at all: what is on air is only shown
};

struct FieldCheck {
    QString field; // "PI", "PS", "RT", ...
    QString sent;  // as receivers would show it
    QString onAir; // the same; empty while nothing is complete
    Verdict verdict = Verdict::Waiting;
    // What the record holds was taken from the air, not sent: it tells what the encoder holds,
    // and nothing a sender meant.
    bool heard = false;
    // A field shown by its name that goes as a number (PTY): the numbers, as the JSON answer
    // keeps them for the scripts that read it; empty for the others and while unknown.
    QString sentCode = {};
    QString onAirCode = {};
    bool operator==(const FieldCheck &) const = default;
};

struct StationCheck {
    // The station on air has another PI than the record's: every field is still set beside
    // the record, to be shown, but a receiver tuned to another station is one alarm on PI,
    // not one a field, and nothing is repaired or learned of it.
    bool otherStation = false;
    QList<FieldCheck> fields;
    // Another PI than the record's, but 0000 or nothing else with it: the station's own encoder
    // that lost its memory. Every recorded field it does not send differs.
    bool blankEncoder = false;
};

// `now` is the machine's clock; the clock time counts only while TI is sent (a TI within
// the last two minutes), and matches within a minute in the form recorded.
// `names`: the programme types' names the station's receivers show.
StationCheck checkStation(const SentRecord &record, const rds::OnAirStation &station, const QDateTime &now,
                          ProgrammeTypeNames names = ProgrammeTypeNames::Rds);

// Without a record: the fields complete on air, each to be shown only.
StationCheck showStation(const rds::OnAirStation &station, const QDateTime &now,
                         ProgrammeTypeNames names = ProgrammeTypeNames::Rds);

// The PS frames the record's text makes on a receiver, in order: one for a name of up to
// eight characters, the display cycle of a scrolling or paged one.
QList<QByteArray> expectedPsFrames(const SentPs &ps);

} // namespace koltar
