#include "tools/koltar_send/command_line.h"

#include <QStringBuilder>
#include <cmath>

namespace koltar {

const char usageText[] =
    "Usage: koltar-send [--port DEVICE] [--settings FILE] [--dry-run] [--raw] [--wait SECONDS]\n"
    "                   [--verbose] COMMAND ...\n"
    "Sends one command of the KOLTAR panel to the encoder, in one send cycle.\n"
    "\n"
    "  rt TEXT\n"
    "  ps TEXT [--speed SECONDS] [--rolling]      scrolling form, or the rolling form\n"
    "  ps --pages PAGE... [--speed SECONDS]       paged form, 1 to 10 pages\n"
    "  pi HEX          pt CODE|NAME     di CODE|NAME\n"
    "  ta on|off       tp on|off        ms on|off\n"
    "  af off | af [--local MHZ] MHZ...           the local frequency and up to 6 others,\n"
    "                                             87.6 to 107.9; without --local the first\n"
    "                                             MHZ is the local one\n"
    "  ti [--standard-time]                       the clock, now\n"
    "  store           recall\n"
    "\n"
    "  koltar-send follow [--rt FILE|-] [--idle TEXT] [--prefix TEXT] [--suffix TEXT]\n"
    "                     [--clock [--standard-time]]\n"
    "      keeps RT on the file's text (or on each line of standard input) and, with\n"
    "      --clock, sends TI at the start of every minute, until SIGINT or SIGTERM.\n"
    "\n"
    "--port        the serial port (default: [Serial] Port of the settings file)\n"
    "--settings    the panel's settings file (default: koltar.ini); [Device] Type sets the limits\n"
    "--dry-run     print the bytes, open nothing\n"
    "--raw         send texts as UTF-8 bytes, as the panel does (default: RDS character set)\n"
    "--wait        how long to try again a port another program holds (default: 2 s)\n"
    "--speed       PS speed in seconds: 1, 1.5, 2, ... 5 (default: 1)\n"
    "--standard-time  clock time in UTC with the local offset, for receivers that apply\n"
    "              the offset (default: the local time with a zero offset, as the panel)\n"
    "\n"
    "The options above stand before the command word. After it only the command's own options\n"
    "count, and every other argument is its text; after \"--\" nothing is an option:\n"
    "koltar-send ps -- --rolling sends the text \"--rolling\".\n"
    "\n"
    "Exit status: 0 sent; 1 usage or a refused value (nothing opened); 2 the port could\n"
    "not be opened; 3 the bytes could not leave in time.\n";

namespace {

std::optional<std::chrono::milliseconds> secondsValue(const QString &text)
{
    bool ok = false;
    QString decimal = text;
    const double seconds = decimal.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 3600)
        return std::nullopt;
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

const QString standardTimeMisplaced =
    QStringLiteral("--standard-time belongs to ti and to follow --clock");

// follow's own options; it takes no other argument.
Invocation parseFollow(CommonOptions options, const QStringList &arguments)
{
    FollowOptions follow;
    QString rtSource;
    const std::initializer_list<std::pair<const char *, QString *>> valued = {
        {"--rt", &rtSource}, {"--idle", &follow.idle}, {"--prefix", &follow.prefix}, {"--suffix", &follow.suffix}};
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        QString *value = nullptr;
        for (const auto &[name, field] : valued) {
            if (argument == QLatin1StringView(name))
                value = field;
        }
        if (!optionsEnded && argument == QLatin1StringView("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && argument == QLatin1StringView("--clock")) {
            follow.clock = true;
        } else if (!optionsEnded && argument == QLatin1StringView("--standard-time")) {
            options.standardTime = true;
        } else if (!optionsEnded && argument == QLatin1StringView("--raw")) {
            options.raw = true;
        } else if (!optionsEnded && value) {
            if (i + 1 >= arguments.size())
                return Refusal {QStringLiteral("%1 needs a value (try --help)").arg(argument)};
            *value = arguments[++i];
            if (value == &rtSource)
                follow.radiotextSource = rtSource;
        } else {
            return Refusal {QStringLiteral("follow: unexpected \"%1\" (try --help)").arg(argument)};
        }
    }
    if (options.dryRun)
        return Refusal {QStringLiteral("follow sends for real: --dry-run does not apply")};
    if (!follow.radiotextSource && !follow.clock)
        return Refusal {QStringLiteral("follow needs --rt FILE, --rt - or --clock")};
    if (options.standardTime && !follow.clock)
        return Refusal {standardTimeMisplaced};
    return FollowRequest {options, follow};
}

} // namespace

Invocation parseCommandLine(const QStringList &arguments)
{
    CommonOptions options;
    QString wait;

    const std::initializer_list<std::pair<const char *, bool *>> flags = {
        {"--dry-run", &options.dryRun}, {"--raw", &options.raw}, {"--verbose", &options.verbose},
        {"--standard-time", &options.standardTime}};
    const std::initializer_list<std::pair<const char *, QString *>> valued = {
        {"--port", &options.port}, {"--settings", &options.settingsPath}, {"--wait", &wait}};

    // The common options stand before the command word; "--" ends them and every option.
    qsizetype i = 0;
    bool optionsEnded = false;
    for (; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1StringView("--")) {
            optionsEnded = true;
            ++i;
            break;
        }
        if (argument == QLatin1StringView("--help") || argument == QLatin1StringView("-h"))
            return HelpRequest {};
        bool taken = false;
        for (const auto &[name, flag] : flags) {
            if (argument == QLatin1StringView(name)) {
                *flag = true;
                taken = true;
            }
        }
        for (const auto &[name, value] : valued) {
            if (argument != QLatin1StringView(name))
                continue;
            if (i + 1 >= arguments.size())
                return Refusal {QStringLiteral("%1 needs a value (try --help)").arg(argument)};
            *value = arguments[++i];
            taken = true;
            if (value == &options.port && value->isEmpty())
                return Refusal {QStringLiteral("--port \"\": give a device, such as /dev/ttyUSB0")};
        }
        if (taken)
            continue;
        if (argument.startsWith(QLatin1Char('-')))
            return Refusal {QStringLiteral("unknown option \"%1\" before the command (try --help)").arg(argument)};
        break;
    }

    if (!wait.isNull()) {
        const auto parsed = secondsValue(wait);
        if (!parsed)
            return Refusal {QStringLiteral("--wait \"%1\": give seconds from 0 to 3600").arg(wait)};
        options.waitWhileHeld = *parsed;
    }
    if (i >= arguments.size())
        return Refusal {QStringLiteral("no command given (try --help)")};

    // The command reads its own options from the rest; a "--" in front keeps it from any.
    QStringList words = arguments.mid(i + 1);
    if (optionsEnded)
        words.prepend(QStringLiteral("--"));
    if (arguments[i] == QLatin1StringView("follow"))
        return parseFollow(options, words);
    words.prepend(arguments[i]);
    // ti's one option.
    if (words.front() == QLatin1StringView("ti") && words.size() > 1 &&
        words[1] == QLatin1StringView("--standard-time")) {
        options.standardTime = true;
        words.removeAt(1);
    }
    if (options.standardTime && words.front() != QLatin1StringView("ti"))
        return Refusal {standardTimeMisplaced};
    return SendRequest {options, words};
}

} // namespace koltar
