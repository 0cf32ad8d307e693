/*
 * Finds the settings key bound to the tp field, then reads just that key's value from the file, so
 * trouble with other settings' values does not hide it.
 */
#include "tools/send/stored_traffic_programme.h"

#include "settings/ini_document.h"
#include "settings/settings_error.h"
#include "settings/settings_file.h"
#include "settings/station_settings.h"

#include <algorithm>

namespace koltar {

std::optional<bool> storedTrafficProgramme(const QString &settingsPath)
{
    // The key as the settings table spells it.
    StationSettings fields;
    const std::vector<SettingKey> keys = settingKeys(fields);
    // Addresses are compared, not names, so `fields` must outlive `keys`, and the table must have
    // an entry for tp.
    const auto key = std::find_if(keys.begin(), keys.end(), [&](const SettingKey &k) {
        const auto *tick = std::get_if<bool *>(&k.field);
        return tick && *tick == &fields.tp;
    });
    try {
        const std::optional<QByteArray> content = readSettingsFile(settingsPath);
        if (!content)
            return std::nullopt;
        const std::optional<QByteArray> stored = IniDocument::parse(*content).value(key->section, key->key);
        if (!stored)
            return std::nullopt;
        return parseBoolean(*stored);
    } catch (const SettingsError &) {
        return std::nullopt;
    }
}

} // namespace koltar
