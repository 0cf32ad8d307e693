#pragma once

// The fixed value tables the commands draw on, in code order: an entry's index
// is what is sent, its text is only shown and stored.

#include <QString>
#include <QStringList>
#include <optional>

namespace koltar {

// The programme types' names: RDS's, or those of RBDS, North America's form of RDS, whose
// codes are the same and whose names differ ("Top 40" for code 9).
enum class ProgrammeTypeNames { Rds, Rbds };
QStringList programmeTypeEntries(ProgrammeTypeNames names = ProgrammeTypeNames::Rds);
// The RDS standard's own names of the programme types, by code, where users read them in a
// receiver's manual: "Easy Listening Music" for the list's "M.O.R. Music", "Phone-in".
QStringList programmeTypeStandardNames();
QStringList psSpeedEntries();
QStringList decoderIdEntries();
QStringList encoderModelEntries();
QStringList afCountEntries();
// 205 frequencies from 87.5 to 107.9 MHz written with `decimalPoint`, then "N/A".
QStringList frequencyEntries(const QString &decimalPoint);

constexpr int frequencyNotAvailableIndex = 205;

// The AF code (0 to 204) of a frequency in MHz written with a decimal point or
// comma and at most one decimal ("99.1", "99,1", "98", "98.0"); nothing for
// any other text.
std::optional<int> frequencyCode(QStringView megahertz);

} // namespace koltar
