// koltar-encoder: a virtual KOLTAR RDS encoder on a pseudo-terminal, with a
// window that shows what listeners see, or headless with a JSON log.

#include "encoder/pty_port.h"
#include "encoder/rds_groups.h"
#include "encoder/state_json.h"
#include "encoder/symlink_keeper.h"
#include "encoder/transmitter.h"
#include "encoder/virtual_encoder.h"
#include "encoder_window.h"
#include "program_end.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

struct Options {
    bool headless = false;
    QString linkPath; // empty: no link
    QString eepromPath;
    QString groupsPath; // empty: no groups file
};

QString defaultEepromPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
           + QStringLiteral("/eeprom.json");
}

void printLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

int failStart(const QString &message)
{
    std::fprintf(stderr, "koltar-encoder: %s\n", qPrintable(message));
    return 1;
}

// Headless runs, help and version need no display, so no widget application.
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

// Help, version and mistakes in the options end the program here.
Options readOptions(const QCoreApplication &app)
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
        QStringLiteral("Write the transmitted RDS groups to <file>, one \"PPPP BBBB CCCC DDDD\" "
                       "line each."),
        QStringLiteral("file"));
    parser.addOptions({headless, link, eeprom, groups});
    parser.process(app);

    Options options;
    options.headless = parser.isSet(headless);
    options.linkPath = parser.value(link);
    options.eepromPath = parser.isSet(eeprom) ? parser.value(eeprom) : defaultEepromPath();
    options.groupsPath = parser.value(groups);
    return options;
}

} // namespace

int main(int argc, char **argv)
{
    std::unique_ptr<QCoreApplication> app;
    if (needsDisplay(argc, argv))
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("koltar-encoder"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KOLTAR_VERSION));
    const Options options = readOptions(*app);

    std::unique_ptr<koltar::encoder::PtyPort> port;
    try {
        port = std::make_unique<koltar::encoder::PtyPort>();
    } catch (const std::runtime_error &error) {
        return failStart(QStringLiteral("no pseudo-terminal: %1").arg(error.what()));
    }
    std::optional<koltar::encoder::SymlinkKeeper> link;
    if (!options.linkPath.isEmpty()) {
        try {
            link.emplace(options.linkPath, port->slavePath());
        } catch (const std::runtime_error &error) {
            return failStart(QString::fromLocal8Bit(error.what()));
        }
    }
    QFile groupsFile(options.groupsPath);
    if (!options.groupsPath.isEmpty()
        && !groupsFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failStart(QStringLiteral("cannot write %1: %2")
                             .arg(groupsFile.fileName(), groupsFile.errorString()));

    printLine("port: " + port->slavePath().toLocal8Bit() + '\n');

    koltar::encoder::VirtualEncoder virtualEncoder(options.eepromPath);
    koltar::encoder::Transmitter transmitter;
    QObject::connect(port.get(), &koltar::encoder::PtyPort::received, &virtualEncoder,
                     &koltar::encoder::VirtualEncoder::receive);
    QObject::connect(&virtualEncoder, &koltar::encoder::VirtualEncoder::logged, &transmitter,
                     &koltar::encoder::Transmitter::follow);
    if (groupsFile.isOpen()) {
        QObject::connect(&transmitter, &koltar::encoder::Transmitter::groupsSent, &groupsFile,
                         [&groupsFile](const QList<koltar::encoder::RdsGroup> &groups) {
                             for (const koltar::encoder::RdsGroup &group : groups)
                                 groupsFile.write(koltar::encoder::groupHexLine(group) + '\n');
                             groupsFile.flush();
                         });
    }

    std::unique_ptr<EncoderWindow> window;
    if (options.headless) {
        QObject::connect(&virtualEncoder, &koltar::encoder::VirtualEncoder::logged, app.get(),
                         [](const koltar::encoder::LogEntry &entry) {
                             printLine(koltar::encoder::logEntryJsonLine(entry));
                         });
        quitWhenInputPipeCloses(*app);
    } else {
        window = std::make_unique<EncoderWindow>(
            EncoderWindowSetup {port->slavePath(), options.linkPath, options.eepromPath},
            transmitter);
        QObject::connect(&virtualEncoder, &koltar::encoder::VirtualEncoder::logged, window.get(),
                         &EncoderWindow::addLogEntry);
        window->show();
    }
    quitOnTerminationSignals(*app);

    virtualEncoder.powerOn();
    return app->exec();
}
