#pragma once

// The station's settings as kept in "koltar.ini": a plain value, loaded and
// saved through one table of keys so that no key is spelled twice.

#include "commands/station_text.h"
#include "commands/value_tables.h"

#include <QString>
#include <array>
#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

namespace koltar {

struct StationSettings {
    QString port;
    QString model;
    QString psMode; // the caption of the PS tab shown
    QString psText;
    std::array<QString, 10> psPages;
    bool psRolling = false;
    QString rtText;
    bool ta = false;
    bool tp = false;
    bool ms = false;
    QString di;
    QString pt;
    QString pi;
    bool ti = false;
    QString afNumber;
    QString afLocal;
    std::array<QString, 6> af;

    bool operator==(const StationSettings &) const = default;
};

// One stored key and the field of a settings value that it holds.
struct SettingKey {
    const char *section;
    const char *key;
    std::variant<QString *, bool *> field;
};

// Every key of `settings`, in the order of load and save.
std::vector<SettingKey> settingKeys(StationSettings &settings);

// What the station's encoder and listeners need beyond the window's controls, set by hand in
// the file and kept as it stands by every save.
struct DeviceSettings {
    // "[Device] Charset=UTF-8" keeps UTF-8 for an encoder that converts by itself; the RDS
    // character set, which receivers read, otherwise.
    TextBytes textBytes = TextBytes::RdsCharset;
    // "[Device] ProgrammeTypes=RBDS" names the programme types as North American receivers do.
    ProgrammeTypeNames programmeTypes = ProgrammeTypeNames::Rds;

    bool operator==(const DeviceSettings &) const = default;
};

// The defaults when the file is missing or cannot be read: the load of the station's
// settings tells what is wrong with it.
DeviceSettings loadDeviceSettings(const QString &path);

struct SettingsLoad {
    StationSettings settings;
    // Keys read before the load stopped: all of them when it did not.
    std::size_t keysRead = 0;
    // Why the load stopped: the file exists but cannot be read, or a stored
    // tick is no boolean.
    std::optional<QString> failure;
};

SettingsLoad loadStationSettings(const QString &path);

// Throws SettingsError when the file cannot be read or written; the stored
// file is then left as it was.
void saveStationSettings(const StationSettings &settings, const QString &path);

// Where saveStationSettingsBeside puts its file: the path with ".unsaved" added.
QString unsavedPathOf(const QString &path);

// Saves as saveStationSettings does, but to unsavedPathOf(path), leaving the stored file as it
// is: for a close that cannot ask whether to save over it. What the stored file holds beyond
// the settings is kept when it can be read. Throws SettingsError when the file cannot be written.
void saveStationSettingsBeside(const StationSettings &settings, const QString &path);

// Where backUpStationSettings keeps the stored file: the path with ".bak" added.
QString backupPathOf(const QString &path);

// Copies the stored file, byte for byte, to its backup path; nothing when there is no
// stored file. Throws SettingsError when either file cannot be read or written.
void backUpStationSettings(const QString &path);

} // namespace koltar
