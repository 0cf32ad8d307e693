#include "settings/station_settings.h"

#include "settings/ini_document.h"
#include "settings/settings_error.h"
#include "settings/settings_file.h"

namespace koltar {

namespace {

template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>; // clang before 17 deduces no aggregate's arguments

// Older files hold programme type 15 under a misspelt name.
const QString oldOtherMusic = QStringLiteral("ther Music");
const QString otherMusic = QStringLiteral("Other Music");

IniDocument readDocument(const QString &path)
{
    const std::optional<QByteArray> content = readSettingsFile(path);
    return IniDocument::parse(content.value_or(QByteArray()));
}

// A stored text as the window shows it: the old spelling of programme type 15 as the
// list spells it now.
QString loadedText(const SettingKey &key, const QByteArray &stored)
{
    const QString text = QString::fromUtf8(stored);
    if (qstrcmp(key.section, "PT") == 0 && text.compare(oldOtherMusic, Qt::CaseInsensitive) == 0)
        return otherMusic;
    return text;
}

void applyStoredValue(const SettingKey &key, const std::optional<QByteArray> &stored)
{
    std::visit(overloaded {
                   [&](QString *text) { *text = loadedText(key, stored.value_or(QByteArray())); },
                   [&](bool *tick) { *tick = parseBoolean(stored.value_or("false")); },
               },
               key.field);
}

QByteArray currentValue(const SettingKey &key)
{
    return std::visit(overloaded {
                          [](const QString *text) { return text->toUtf8(); },
                          [](const bool *tick) { return booleanText(*tick); },
                      },
                      key.field);
}

} // namespace

std::vector<SettingKey> settingKeys(StationSettings &settings)
{
    std::vector<SettingKey> keys {
        {"Serial", "Port", &settings.port},
        {"Device", "Type", &settings.model},
        {"PS", "Mode", &settings.psMode},
        {"PS", "Text", &settings.psText},
    };
    static const char *const pageKeys[] = {"Page1", "Page2", "Page3", "Page4", "Page5",
                                           "Page6", "Page7", "Page8", "Page9", "Page10"};
    for (std::size_t page = 0; page < settings.psPages.size(); ++page)
        keys.push_back({"PS", pageKeys[page], &settings.psPages[page]});
    keys.insert(keys.end(), {
        {"PS", "RollingMode", &settings.psRolling},
        {"RT", "Text", &settings.rtText},
        {"TA", "Enable", &settings.ta},
        {"TP", "Enable", &settings.tp},
        {"MS", "Enable", &settings.ms},
        {"DI", "Value", &settings.di},
        {"PT", "Value", &settings.pt},
        {"PI", "Text", &settings.pi},
        {"TI", "Enable", &settings.ti},
        {"AF", "Number", &settings.afNumber},
        {"AF", "Local", &settings.afLocal},
    });
    static const char *const afKeys[] = {"AF1", "AF2", "AF3", "AF4", "AF5", "AF6"};
    for (std::size_t i = 0; i < settings.af.size(); ++i)
        keys.push_back({"AF", afKeys[i], &settings.af[i]});
    return keys;
}

DeviceSettings loadDeviceSettings(const QString &path)
{
    DeviceSettings device;
    try {
        const IniDocument document = readDocument(path);
        const auto is = [&](const char *key, const char *value) {
            const std::optional<QByteArray> stored = document.value("Device", key);
            return stored && stored->trimmed().compare(value, Qt::CaseInsensitive) == 0;
        };
        if (is("Charset", "UTF-8"))
            device.textBytes = TextBytes::Utf8;
        if (is("ProgrammeTypes", "RBDS"))
            device.programmeTypes = ProgrammeTypeNames::Rbds;
    } catch (const SettingsError &) {
        // Told by the load of the station's settings.
    }
    return device;
}

SettingsLoad loadStationSettings(const QString &path)
{
    SettingsLoad load;
    try {
        const IniDocument document = readDocument(path);
        for (const SettingKey &key : settingKeys(load.settings)) {
            applyStoredValue(key, document.value(key.section, key.key));
            ++load.keysRead;
        }
    } catch (const SettingsError &failure) {
        load.failure = QString::fromUtf8(failure.what());
    }
    return load;
}

namespace {

// `settings` written over what `document` stores.
QByteArray withSettings(IniDocument document, const StationSettings &settings)
{
    StationSettings copy = settings;
    for (const SettingKey &key : settingKeys(copy)) {
        const QByteArray value = currentValue(key);
        // A text the operator left as it was loaded keeps its stored bytes, even where
        // they were no valid UTF-8 or an old spelling; an empty one loses its key.
        const std::optional<QByteArray> stored = document.value(key.section, key.key);
        if (stored && !value.isEmpty() && std::holds_alternative<QString *>(key.field) &&
            loadedText(key, *stored).toUtf8() == value)
            continue;
        document.setValue(key.section, key.key, value);
    }
    return document.serialize();
}

} // namespace

void saveStationSettings(const StationSettings &settings, const QString &path)
{
    writeSettingsFile(path, withSettings(readDocument(path), settings));
}

QString unsavedPathOf(const QString &path)
{
    return path + QStringLiteral(".unsaved");
}

void saveStationSettingsBeside(const StationSettings &settings, const QString &path)
{
    IniDocument stored = IniDocument::parse({});
    try {
        stored = readDocument(path);
    } catch (const SettingsError &) {
        // What cannot be read cannot be kept: the settings alone, then.
    }
    writeSettingsFile(unsavedPathOf(path), withSettings(std::move(stored), settings));
}

QString backupPathOf(const QString &path)
{
    return path + QStringLiteral(".bak");
}

void backUpStationSettings(const QString &path)
{
    if (const std::optional<QByteArray> stored = readSettingsFile(path))
        writeSettingsFile(backupPathOf(path), *stored);
}

} // namespace koltar
