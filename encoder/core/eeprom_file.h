#pragma once

// The encoder's EEPROM, kept in a JSON file: SM writes the station data to
// it, RM and power-on read it back. The clock time and the radiotext A/B flag
// are not stored: they belong to the transmission, not to the station.

#include "encoder/core/station_state.h"

#include <QString>

namespace koltar::encoder {

// A real EEPROM holds a few hundred bytes; anything much larger is not one.
constexpr qint64 maxEepromFileBytes = 64 * 1024;

struct EepromContents {
    enum class Status { Blank, Stored, Unreadable };
    Status status = Status::Blank;
    StationState stored; // the stored fields, the others at their defaults
    QString error;       // why the file could not be used
};

EepromContents readEeprom(const QString &path);
// Why `path` cannot be an EEPROM file (not a regular file, or too large), or
// an empty text. A missing file is fine: a blank EEPROM.
QString eepromFileRefusal(const QString &path);
// Returns an empty text on success, otherwise why the file was not written.
QString writeEeprom(const QString &path, const StationState &state);

} // namespace koltar::encoder
