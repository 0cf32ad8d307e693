#include "tools/send/command_line.h"

#include "tools/send/uecp_command_line.h"

#include <QStringBuilder>
#include <cmath>
#include <tuple>
#include <vector>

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
    "  af off | af [--local MHZ] MHZ...           the local frequency and up to 6 others,\n"
    "                                             87.6 to 107.9; without --local the first\n"
    "                                             MHZ is the local one\n"
    "  ti [--standard-time]                       the clock, now\n"
    "  store           recall\n"
    "\n"
    "  koltar-send follow [SOURCE] [--format TEMPLATE] [--idle TEXT] [--prefix TEXT]\n"
    "                     [--suffix TEXT] [--clock [--standard-time]] [--min-interval SECONDS]\n"
    "                     [--refresh SECONDS]\n"
    "      keeps RT on what plays and, with --clock, sends TI at the start of every\n"
    "      minute, until SIGINT or SIGTERM. One follower a port. Each send is one line:\n"
    "      time, command, text, result. One SOURCE:\n"
    "      --rt FILE|-               the file's text, or each line of standard input\n"
    "      --mpd [HOST[:PORT]]       mpd (default: MPD_HOST, MPD_PORT, localhost:6600;\n"
    "                                PASSWORD@HOST as mpc takes it)\n"
    "      --mpris [PLAYER]          a desktop player on the session bus (default: the\n"
    "                                first one playing; mpv, vlc, ... picks one)\n"
    "      --icecast URL [--poll SECONDS]  an Icecast mount, http://HOST:PORT/MOUNT, read\n"
    "                                every 5 s unless told\n"
    "      --listen udp://ADDRESS:PORT|tcp://ADDRESS:PORT [--allow-from CIDR,...]\n"
    "                                a line per datagram or per line, as playout systems\n"
    "                                send; an address beyond loopback needs --allow-from\n"
    "      --format TEMPLATE  {artist} {title} {album} {name} between fixed text (default\n"
    "                         \"{artist} - {title}\"), or {text} for --rt and --listen\n"
    "      --min-interval  at most one RT in this time, the latest text wins (default: 2 s)\n"
    "      --refresh       the current RT again after this time, 0 never (default: 60 s)\n"
    "      --dry-run       log what would be sent, open nothing; --verbose adds the bytes\n"
    "\n"
    "  koltar-send uecp [--tcp [HOST:]PORT] [--udp [HOST:]PORT] [--serial DEVICE\n"
    "                   [--serial-speed BAUD]] [--allow-from CIDR,...]\n"
    "                   [--address SITE.ENCODER=PORT]... [--standard-time] [--dry-run]\n"
    "      takes UECP frames from a playout system and sets every port they address, the\n"
    "      latest value of each field winning, until SIGINT or SIGTERM; answers as an\n"
    "      encoder does once the station asks for a bi-directional mode. Inputs, any of\n"
    "      them at once:\n"
    "      --tcp, --udp    a server on this port (HOST: loopback unless told; beyond it\n"
    "                      --allow-from names the senders)\n"
    "      --serial        a second serial line, 8N1 at --serial-speed (default: 9600)\n"
    "      --address       the port's site (1-1023) and encoder (1-63); a port without one\n"
    "                      answers to every address\n"
    "      --dry-run       print the encoder commands each frame becomes, open no port\n"
    "\n"
    "--port        the serial port: a device, rfc2217://HOST:PORT or tcp://HOST:PORT; once for\n"
    "              each encoder (default: the ports of [Serial] Port of the settings file)\n"
    "--settings    the panel's settings file (default: koltar.ini); [Device] Type sets the limits\n"
    "--dry-run     print the bytes, open nothing\n"
    "--raw         send texts as UTF-8 bytes, for an encoder that converts them (default: RDS\n"
    "              character set, as the panel; [Device] Charset=UTF-8 of the settings file too)\n"
    "--rbds        programme types by their North American (RBDS) names, as pt takes them\n"
    "              ([Device] ProgrammeTypes=RBDS of the settings file too)\n"
    "--wait        how long to try again a port another program holds (default: 2 s)\n"
    "--speed       PS speed in seconds: 1, 1.5, 2, ... 5 (default: 1)\n"
    "--standard-time  clock time in UTC with the local offset, for receivers that apply\n"
    "              the offset (default: the local time with a zero offset, as the panel)\n"
    "--help, --version  this text, or the program's version, and nothing else\n"
    "\n"
    "The options above stand before the command word. After it only the command's own options\n"
    "count, and every other argument is its text; after \"--\" nothing is an option:\n"
    "koltar-send ps -- --rolling sends the text \"--rolling\".\n"
    "\n"
    "Exit status: 0 sent; 1 usage or a refused value (nothing opened); 2 the port could\n"
    "not be opened, another follower follows it, or a uecp input cannot be had; 3 the\n"
    "bytes could not leave in time, or a remote connection ended before they had; with\n"
    "several ports, the highest.\n";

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
    QString icecast;
    QString poll;
    QString listen;
    QStringList allowFrom;
    QString format;
    QString minInterval;
    QString refresh;
    QString wait;
    const std::initializer_list<std::pair<const char *, QString *>> valued = {
        {"--rt", &rtSource},          {"--idle", &follow.idle},         {"--prefix", &follow.prefix},
        {"--suffix", &follow.suffix}, {"--min-interval", &minInterval}, {"--refresh", &refresh},
        {"--wait", &wait},            {"--icecast", &icecast},          {"--poll", &poll},
        {"--listen", &listen},        {"--format", &format}};
    std::optional<QString> mpd;
    std::optional<QString> mpris;
    const std::initializer_list<std::pair<const char *, std::optional<QString> *>> optionallyValued = {
        {"--mpd", &mpd}, {"--mpris", &mpris}};
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        QString *value = nullptr;
        for (const auto &[name, field] : valued) {
            if (argument == QLatin1StringView(name))
                value = field;
        }
        std::optional<QString> *optionalValue = nullptr;
        for (const auto &[name, field] : optionallyValued) {
            if (argument == QLatin1StringView(name))
                optionalValue = field;
        }
        if (!optionsEnded && optionalValue) {
            // follow takes no words: an argument after it that is no option is its value.
            const bool valueFollows = i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1Char('-'));
            *optionalValue = valueFollows ? arguments[++i] : QString();
        } else if (!optionsEnded && argument == QLatin1StringView("--allow-from")) {
            if (i + 1 >= arguments.size())
                return Refusal {QStringLiteral("%1 needs a value (try --help)").arg(argument)};
            allowFrom += arguments[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else if (!optionsEnded && argument == QLatin1StringView("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && argument == QLatin1StringView("--clock")) {
            follow.clock = true;
        } else if (!optionsEnded && argument == QLatin1StringView("--standard-time")) {
            options.standardTime = true;
        } else if (!optionsEnded && argument == QLatin1StringView("--raw")) {
            options.raw = true;
        } else if (!optionsEnded && argument == QLatin1StringView("--dry-run")) {
            options.dryRun = true;
        } else if (!optionsEnded && argument == QLatin1StringView("--verbose")) {
            options.verbose = true;
        } else if (!optionsEnded && value) {
            if (i + 1 >= arguments.size())
                return Refusal {QStringLiteral("%1 needs a value (try --help)").arg(argument)};
            *value = arguments[++i];
        } else {
            return Refusal {QStringLiteral("follow: unexpected \"%1\" (try --help)").arg(argument)};
        }
    }
    for (const auto &[name, text, into] : {std::tuple {"--min-interval", &minInterval, &follow.minInterval},
                                           std::tuple {"--refresh", &refresh, &follow.refresh},
                                           std::tuple {"--wait", &wait, &options.waitWhileHeld}}) {
        if (text->isNull())
            continue;
        const auto parsed = secondsValue(*text);
        if (!parsed)
            return Refusal {QStringLiteral("%1 \"%2\": give seconds from 0 to 3600").arg(QLatin1StringView(name), *text)};
        *into = *parsed;
    }
    std::vector<RadiotextSource> sources;
    if (!rtSource.isNull()) {
        sources.push_back(rtSource == QLatin1StringView("-") ? RadiotextSource {StandardInput {}}
                                                             : RadiotextSource {NowPlayingFile {rtSource}});
    }
    if (mpd)
        sources.push_back(MpdPlayer {*mpd});
    if (mpris)
        sources.push_back(MprisPlayer {*mpris});
    if (!icecast.isNull()) {
        const auto mount = icecastMount(icecast);
        if (const auto *refusal = std::get_if<QString>(&mount))
            return Refusal {*refusal};
        sources.push_back(std::get<IcecastMount>(mount));
    }
    if (!listen.isNull()) {
        const auto setup = listenSetup(listen, allowFrom);
        if (const auto *refusal = std::get_if<QString>(&setup))
            return Refusal {*refusal};
        sources.push_back(std::get<ListenSetup>(setup));
    }
    if (sources.size() > 1)
        return Refusal {QStringLiteral("follow takes one RT source: --rt, --mpd, --mpris, --icecast or --listen")};
    if (sources.empty() && !follow.clock)
        return Refusal {QStringLiteral("follow needs an RT source (--rt, --mpd, --mpris, --icecast, --listen) "
                                       "or --clock")};
    if (!sources.empty())
        follow.source = sources.front();
    if (!poll.isNull()) {
        const auto every = secondsValue(poll);
        if (!std::holds_alternative<IcecastMount>(follow.source))
            return Refusal {QStringLiteral("--poll belongs to --icecast")};
        if (!every || *every < std::chrono::seconds(1))
            return Refusal {QStringLiteral("--poll \"%1\": give seconds from 1 to 3600").arg(poll)};
        follow.pollEvery = *every;
    }
    if (!allowFrom.isEmpty() && !std::holds_alternative<ListenSetup>(follow.source))
        return Refusal {QStringLiteral("--allow-from belongs to --listen")};
    if (!format.isNull()) {
        auto parsed = RadiotextTemplate::parse(format);
        if (const auto *refusal = std::get_if<QString>(&parsed))
            return Refusal {*refusal};
        follow.format = std::get<RadiotextTemplate>(std::move(parsed));
        if (sources.empty())
            return Refusal {QStringLiteral("--format belongs to an RT source")};
        if (follow.format->fields().isEmpty())
            return Refusal {QStringLiteral("--format \"%1\": no field; the fixed text goes in --idle").arg(format)};
        // A field the source never fills would leave the idle text on air for ever.
        const bool textOnly = std::holds_alternative<NowPlayingFile>(follow.source) ||
                              std::holds_alternative<StandardInput>(follow.source) ||
                              std::holds_alternative<ListenSetup>(follow.source);
        const QStringList fields = follow.format->fields();
        if (textOnly && fields != QStringList {QStringLiteral("text")})
            return Refusal {QStringLiteral("--format \"%1\": --rt and --listen give {text} alone").arg(format)};
        if (!textOnly && fields.contains(QStringLiteral("text")))
            return Refusal {QStringLiteral("--format \"%1\": players give {artist} {title} {album} {name}, "
                                           "not {text}").arg(format)};
    }
    if (options.standardTime && !follow.clock)
        return Refusal {standardTimeMisplaced};
    return FollowRequest {options, follow};
}

} // namespace

Invocation parseCommandLine(const QStringList &arguments)
{
    CommonOptions options;
    QString wait;
    QString port;

    const std::initializer_list<std::pair<const char *, bool *>> flags = {
        {"--dry-run", &options.dryRun}, {"--raw", &options.raw}, {"--rbds", &options.rbds}, {"--verbose", &options.verbose},
        {"--standard-time", &options.standardTime}};
    const std::initializer_list<std::pair<const char *, QString *>> valued = {
        {"--port", &port}, {"--settings", &options.settingsPath}, {"--wait", &wait}};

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
        if (argument == QLatin1StringView("--version"))
            return VersionRequest {};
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
            if (value == &port && port.isEmpty())
                return Refusal {QStringLiteral("--port \"\": give a device, such as /dev/ttyUSB0")};
            if (value == &port)
                options.ports << port;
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
    if (arguments[i] == QLatin1StringView("uecp")) {
        auto uecp = parseUecpOptions(options, words);
        if (const auto *refused = std::get_if<Refusal>(&uecp))
            return *refused;
        return UecpRequest {options, std::get<UecpOptions>(std::move(uecp))};
    }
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
