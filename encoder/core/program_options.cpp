#include "encoder/core/program_options.h"

#include "rds/signal/mpx_format.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSet>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>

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
    const QCommandLineOption mpx(
        QStringLiteral("mpx"),
        QStringLiteral("Write the groups on air to <file> (\"-\": standard output) as an MPX signal: "
                       "the 19 kHz pilot and RDS on 57 kHz, signed 16-bit mono samples, as they go out."),
        QStringLiteral("file"));
    const QCommandLineOption mpxRate(QStringLiteral("mpx-rate"),
                                     QStringLiteral("The MPX signal's sample rate in Hz: 171000 unless set, and no lower than 128000."),
                                     QStringLiteral("hz"));
    const QCommandLineOption mpxTone(QStringLiteral("mpx-tone"),
                                     QStringLiteral("A test tone of <hz> in the MPX signal, standing for the programme."),
                                     QStringLiteral("hz"));
    parser.addOptions({headless, link, eeprom, groups, groupChanges, mpx, mpxRate, mpxTone});
    parser.process(app);
    const auto number = [&](const QCommandLineOption &option, double lowest, double highest, double otherwise) {
        if (!parser.isSet(option))
            return otherwise;
        bool ok = false;
        const double value = parser.value(option).toDouble(&ok);
        // Written so that a NaN is refused too.
        if (!ok || !(value >= lowest && value <= highest)) {
            std::fprintf(stderr, "koltar-encoder: --%s: \"%s\" is not a number from %g to %g\n",
                         qPrintable(option.names().constFirst()), qPrintable(parser.value(option)), lowest, highest);
            std::exit(1);
        }
        return value;
    };

    ProgramOptions options;
    options.headless = parser.isSet(headless);
    options.linkPath = parser.value(link);
    options.eepromPath = parser.isSet(eeprom) ? parser.value(eeprom) : defaultEepromPath();
    options.groupsPath = parser.value(groups);
    options.groupChangesPath = parser.value(groupChanges);
    options.mpxPath = parser.value(mpx);
    options.mpxRate = number(mpxRate, rds::MinimumMpxRate, rds::MaximumMpxRate, rds::DefaultMpxRate);
    options.mpxTone = number(mpxTone, 20, 15000, 0);
    return options;
}

} // namespace koltar::encoder
