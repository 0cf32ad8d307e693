#include "tools/koltar_send/command_line.h"

#include "tools/koltar_send/printable_bytes.h"

#include <QStringBuilder>
#include <cmath>

namespace koltar {

const char usageText[] =
    "Usage: koltar-send [--port PORT]... [--settings FILE] [--dry-run] [--raw] [--wait SECONDS]\n"
    "                   [--verbose] COMMAND ...\n"
    "Sends one command of the KOLTAR panel to the encoder, in one send cycle.\n"
    "\n"
    "  rt TEXT\n"
    "  ps TEXT [--speed SECONDS] [--rolling]      scrolling form, or the rolling form\n"
    "  ps --pages PAGE... [--speed SECONDS]       paged form, 1 to 10 pages\n"
    "  pi HEX          pt CODE|NAME     di CODE|NAME\n"
    "  ta on|off       tp on|off        ms on|off\n"
    "  af off | af [--local MHZ] MHZ...           0 to 6 alternative frequencies\n"
    "  ti                                         the local clock, now\n"
    "  store           recall\n"
    "\n"
    "  koltar-send follow [--rt FILE|-] [--idle TEXT] [--prefix TEXT] [--suffix TEXT] [--clock]\n"
    "      keeps RT on the file's text (or on each line of standard input) and, with\n"
    "      --clock, sends TI at the start of every minute, until SIGINT or SIGTERM.\n"
    "\n"
    "--port        the serial port: a device, rfc2217://HOST:PORT or tcp://HOST:PORT; once for\n"
    "              each encoder (default: the ports of [Serial] Port of the settings file)\n"
    "--settings    the panel's settings file (default: koltar.ini); [Device] Type sets the limits\n"
    "--dry-run     print the bytes, open nothing\n"
    "--raw         send texts as UTF-8 bytes, as the panel does (default: RDS character set)\n"
    "--wait        how long to try again a port another program holds (default: 2 s)\n"
    "--speed       PS speed in seconds: 1, 1.5, 2, ... 5 (default: 1)\n"
    "\n"
    "Exit status: 0 sent; 1 usage or a refused value (nothing opened); 2 the port could\n"
    "not be opened; 3 the bytes could not leave in time; with several ports, the highest.\n";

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

Invocation parseWords(const QStringList &arguments)
{
    CommonOptions options;
    FollowOptions follow;
    QString wait;
    QString port;
    QString rtSource;
    bool rtGiven = false;
    QStringList words;
    bool wordsOnly = false;
    bool followOptionSeen = false;

    const std::initializer_list<std::pair<const char *, bool *>> flags = {
        {"--dry-run", &options.dryRun}, {"--raw", &options.raw}, {"--verbose", &options.verbose}};
    const std::initializer_list<std::pair<const char *, QString *>> valued = {
        {"--port", &port},             {"--settings", &options.settingsPath}, {"--wait", &wait},
        {"--rt", &rtSource},           {"--idle", &follow.idle},              {"--prefix", &follow.prefix},
        {"--suffix", &follow.suffix}};

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (wordsOnly) {
            words << argument;
            continue;
        }
        if (argument == QLatin1StringView("--")) {
            wordsOnly = true;
            continue;
        }
        if (argument == QLatin1StringView("--help") || argument == QLatin1StringView("-h"))
            return HelpRequest {};
        if (argument == QLatin1StringView("--clock")) {
            follow.clock = true;
            followOptionSeen = true;
            continue;
        }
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
            if (value == &port)
                options.ports << port;
            if (value == &rtSource)
                rtGiven = true;
            if (value == &rtSource || value == &follow.idle || value == &follow.prefix ||
                value == &follow.suffix)
                followOptionSeen = true;
        }
        if (!taken)
            words << argument;
    }

    if (!wait.isNull()) {
        const auto parsed = secondsValue(wait);
        if (!parsed)
            return Refusal {QStringLiteral("--wait \"%1\": give seconds from 0 to 3600").arg(wait)};
        options.waitWhileHeld = *parsed;
    }
    if (words.isEmpty())
        return Refusal {QStringLiteral("no command given (try --help)")};

    if (words.front() == QLatin1StringView("follow")) {
        if (words.size() > 1)
            return Refusal {QStringLiteral("follow: unexpected \"%1\" (try --help)").arg(words[1])};
        if (options.dryRun)
            return Refusal {QStringLiteral("follow sends for real: --dry-run does not apply")};
        if (rtGiven)
            follow.radiotextSource = rtSource;
        if (!follow.radiotextSource && !follow.clock)
            return Refusal {QStringLiteral("follow needs --rt FILE, --rt - or --clock")};
        return FollowRequest {options, follow};
    }
    if (followOptionSeen)
        return Refusal {QStringLiteral("--rt, --idle, --prefix, --suffix and --clock belong to follow")};
    return SendRequest {options, words};
}

} // namespace

Invocation parseCommandLine(const QStringList &arguments)
{
    Invocation invocation = parseWords(arguments);
    // Arguments may hold line breaks; the message stays one line.
    if (auto *refusal = std::get_if<Refusal>(&invocation))
        refusal->message = withControlsShown(refusal->message);
    return invocation;
}

} // namespace koltar
