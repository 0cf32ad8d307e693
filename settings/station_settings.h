#pragma once

// The station's settings as kept in "koltar.ini": a plain value, loaded and
// saved through one table of keys so that no key is spelled twice.

#include "commands/station_text.h"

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

struct SettingsLoad {
    StationSettings settings;
    // How PS and RT go to the encoder: "[Device] Charset=UTF-8" keeps UTF-8 for an encoder
    // that converts by itself; the RDS character set, which receivers read, otherwise. Set
    // by hand in the file, and kept as it stands by every save.
    TextBytes textBytes = TextBytes::RdsCharset;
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

// Where backUpStationSettings keeps the stored file: the path with ".bak" added.
QString backupPathOf(const QString &path);

// Copies the stored file, byte for byte, to its backup path; nothing when there is no
// stored file. Throws SettingsError when either file cannot be read or written.
void backUpStationSettings(const QString &path);

} // namespace koltar
