#include "tools/send/uecp_command_line.h"

#include "tools/send/command_line.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>

namespace koltar {

namespace {

Refusal refusal(const QString &message)
{
    return Refusal {message};
}

// --tcp and --udp take [HOST:]PORT; the listening rules (loopback unless the senders are
// named) are those of follow --listen.
std::variant<ListenSetup, Refusal> listenerFor(const char *option, const char *scheme, const QString &value,
                                               const QStringList &allowFrom)
{
    const bool hostGiven = value.contains(QLatin1Char(':'));
    const QString url = QLatin1StringView(scheme) + (hostGiven ? value : QLatin1Char(':') + value);
    auto setup = listenSetup(url, allowFrom);
    if (auto *listening = std::get_if<ListenSetup>(&setup))
        return *listening;
    QString why = std::get<QString>(setup);
    const QString listenPrefix = QStringLiteral("--listen \"%1\"").arg(url);
    if (why.startsWith(listenPrefix))
        why = QStringLiteral("%1 \"%2\"").arg(QLatin1StringView(option), value) + why.mid(listenPrefix.size());
    return refusal(why);
}

std::variant<UecpPortAddress, Refusal> portAddress(const QString &value, const QStringList &ports)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{1,4})\\.(\\d{1,2})=(.+)$"));
    const QRegularExpressionMatch match = form.match(value);
    if (!match.hasMatch())
        return refusal(QStringLiteral("--address \"%1\": give SITE.ENCODER=PORT, such as 1.2=/dev/ttyUSB0").arg(value));
    const int site = match.captured(1).toInt();
    const int encoder = match.captured(2).toInt();
    const QString port = match.captured(3);
    // 0 in a frame means every site or every encoder: a port's own address is never 0.
    if (site < 1 || site > uecpMaxSite)
        return refusal(QStringLiteral("--address \"%1\": the site is 1 to %2").arg(value).arg(uecpMaxSite));
    if (encoder < 1 || encoder > uecpMaxEncoder)
        return refusal(QStringLiteral("--address \"%1\": the encoder is 1 to %2").arg(value).arg(uecpMaxEncoder));
    if (!ports.contains(port))
        return refusal(QStringLiteral("--address \"%1\": \"%2\" is none of the --port values").arg(value, port));
    return UecpPortAddress {port, {site, encoder}};
}

constexpr std::array serialSpeeds {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};

} // namespace

std::variant<UecpOptions, Refusal> parseUecpOptions(CommonOptions &options, const QStringList &arguments)
{
    // The station's bytes are already the RDS character set, and programme types numbers.
    if (options.raw)
        return refusal(QStringLiteral("--raw does not go with uecp: its texts are RDS bytes already"));
    if (options.rbds)
        return refusal(QStringLiteral("--rbds does not go with uecp: its programme types are numbers"));
    UecpOptions uecp;
    QString tcp;
    QString udp;
    QString speed;
    QStringList allowFrom;
    QStringList addresses;
    const std::initializer_list<std::pair<const char *, QString *>> valuedOnce = {
        {"--tcp", &tcp}, {"--udp", &udp}, {"--serial", &uecp.serial}, {"--serial-speed", &speed}};
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1StringView("--dry-run")) {
            options.dryRun = true;
            continue;
        }
        if (argument == QLatin1StringView("--verbose")) {
            options.verbose = true;
            continue;
        }
        if (argument == QLatin1StringView("--standard-time")) {
            options.standardTime = true;
            continue;
        }
        QString *once = nullptr;
        for (const auto &[name, field] : valuedOnce) {
            if (argument == QLatin1StringView(name))
                once = field;
        }
        const bool repeatable =
            argument == QLatin1StringView("--allow-from") || argument == QLatin1StringView("--address");
        if (!once && !repeatable)
            return refusal(QStringLiteral("uecp: unexpected \"%1\" (try --help)").arg(argument));
        if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty())
            return refusal(QStringLiteral("%1 needs a value (try --help)").arg(argument));
        const QString value = arguments[++i];
        if (once && !once->isNull())
            return refusal(QStringLiteral("%1 is given twice").arg(argument));
        if (once)
            *once = value;
        else if (argument == QLatin1StringView("--allow-from"))
            allowFrom += value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        else
            addresses << value;
    }

    if (tcp.isNull() && udp.isNull() && uecp.serial.isNull())
        return refusal(QStringLiteral("uecp needs an input: --tcp [HOST:]PORT, --udp [HOST:]PORT or --serial DEVICE"));
    if (!allowFrom.isEmpty() && tcp.isNull() && udp.isNull())
        return refusal(QStringLiteral("--allow-from belongs to --tcp and --udp"));
    for (const auto &[option, scheme, value, into] :
         {std::tuple {"--tcp", "tcp://", &tcp, &uecp.tcp}, std::tuple {"--udp", "udp://", &udp, &uecp.udp}}) {
        if (value->isNull())
            continue;
        auto listener = listenerFor(option, scheme, *value, allowFrom);
        if (auto *refused = std::get_if<Refusal>(&listener))
            return *refused;
        *into = std::get<ListenSetup>(listener);
    }
    if (!speed.isNull()) {
        if (uecp.serial.isNull())
            return refusal(QStringLiteral("--serial-speed belongs to --serial"));
        bool ok = false;
        uecp.serialSpeed = speed.toInt(&ok);
        if (!ok || std::find(serialSpeeds.begin(), serialSpeeds.end(), uecp.serialSpeed) == serialSpeeds.end())
            return refusal(QStringLiteral("--serial-speed \"%1\": give 1200, 2400, 4800, 9600, 19200, 38400, 57600, "
                                          "115200 or 230400").arg(speed));
    }
    if (!uecp.serial.isNull() && options.ports.contains(uecp.serial))
        return refusal(QStringLiteral("--serial \"%1\" is also a --port: the station's line and an encoder's are two")
                           .arg(uecp.serial));
    if (!addresses.isEmpty() && options.ports.isEmpty())
        return refusal(QStringLiteral("--address names a port given with --port; give the ports with --port"));
    for (const QString &value : std::as_const(addresses)) {
        auto parsed = portAddress(value, options.ports);
        if (auto *refused = std::get_if<Refusal>(&parsed))
            return *refused;
        const UecpPortAddress address = std::get<UecpPortAddress>(parsed);
        const bool again = std::any_of(uecp.addresses.begin(), uecp.addresses.end(),
                                       [&](const UecpPortAddress &given) { return given.port == address.port; });
        if (again)
            return refusal(QStringLiteral("--address: \"%1\" has an address already").arg(address.port));
        uecp.addresses.push_back(address);
    }
    return uecp;
}

} // namespace koltar
