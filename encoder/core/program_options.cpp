#include "encoder/core/program_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSet>
#include <QStandardPaths>

namespace koltar::encoder {

namespace {

QString defaultEepromPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
           + QStringLiteral("/eeprom.json");
}

} // namespace

bool needsDisplay(int argc, char **argv)
{
    const QSet<QByteArray> withoutDisplay = {"--headless", "--help", "-h", "--help-all",
                                             "--version", "-v"};
    for (int i = 1; i < argc; ++i) {
        if (withoutDisplay.contains(argv[i]))
            return false;
    }
    return true;
}

ProgramOptions readProgramOptions(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Virtual KOLTAR RDS encoder. Prints \"port: PATH\" as its first line; give PATH "
        "to the panel as its serial port."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption headless(
        QStringLiteral("headless"),
        QStringLiteral("No window: print one JSON line per received command. Ends on SIGINT, "
                       "SIGTERM, or when standard input is a pipe and closes."));
    const QCommandLineOption link(QStringLiteral("link"),
                                  QStringLiteral("Keep a symbolic link to the port at <path>."),
                                  QStringLiteral("path"));
    const QCommandLineOption eeprom(
        QStringLiteral("eeprom"),
        QStringLiteral("The file that SM writes and RM reads (default: %1).")
            .arg(defaultEepromPath()),
        QStringLiteral("file"));
    const QCommandLineOption groups(
        QStringLiteral("groups"),
        QStringLiteral("Write the RDS groups on air to <file> (\"-\": standard output) as a "
                       "transmitter sends them, 11.4 a second, one \"PPPP BBBB CCCC DDDD\" line "
                       "each."),
        QStringLiteral("file"));
    const QCommandLineOption groupChanges(
        QStringLiteral("groups-changes"),
        QStringLiteral("Write to <file> a cycle of groups at each change of the station and "
                       "each PS step, and nothing in between."),
        QStringLiteral("file"));
    parser.addOptions({headless, link, eeprom, groups, groupChanges});
    parser.process(app);

    ProgramOptions options;
    options.headless = parser.isSet(headless);
    options.linkPath = parser.value(link);
    options.eepromPath = parser.isSet(eeprom) ? parser.value(eeprom) : defaultEepromPath();
    options.groupsPath = parser.value(groups);
    options.groupChangesPath = parser.value(groupChanges);
    return options;
}

} // namespace koltar::encoder
