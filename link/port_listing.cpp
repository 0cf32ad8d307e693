#include "link/port_listing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <dirent.h>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace koltar {

namespace {

bool isSerialPort(const QDir &entry)
{
    // Virtual consoles, tty, ptmx and console have no device behind them.
    if (!QFileInfo::exists(entry.filePath(QStringLiteral("device"))))
        return false;
    // Every possible legacy 8250 port is listed whether a UART answers or not; its type
    // is then 0 (PORT_UNKNOWN). USB adapters have no type at all.
    QFile type(entry.filePath(QStringLiteral("type")));
    if (!type.open(QIODevice::ReadOnly))
        return true;
    bool isNumber = false;
    const int value = type.readAll().trimmed().toInt(&isNumber);
    return !(isNumber && value == 0);
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

QStringView digitRun(QStringView text, qsizetype &position)
{
    const qsizetype start = position;
    while (position < text.size() && isAsciiDigit(text[position]))
        ++position;
    QStringView run = text.sliced(start, position - start);
    while (run.size() > 1 && run.front() == QLatin1Char('0'))
        run = run.sliced(1);
    return run;
}

// Name order with digit runs compared as numbers: ttyS2 before ttyS10.
bool naturalLess(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isAsciiDigit(a[i]) && isAsciiDigit(b[j])) {
            const QStringView numberA = digitRun(a, i);
            const QStringView numberB = digitRun(b, j);
            if (numberA.size() != numberB.size())
                return numberA.size() < numberB.size();
            if (numberA != numberB)
                return numberA < numberB;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

bool isAdapter(QStringView name)
{
    return name.startsWith(u"ttyUSB") || name.startsWith(u"ttyACM");
}

// The stable names that lead to `kernelName`, in name order.
QStringList stableNames(const QString &serialById, const QString &kernelName)
{
    const QDir folder(serialById);
    QStringList names;
    for (const QString &entry :
         folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QFileInfo link(folder.filePath(entry));
        if (link.isSymLink() && QFileInfo(link.symLinkTarget()).fileName() == kernelName)
            names.append(link.filePath());
    }
    return names;
}

} // namespace

QString encoderLinkPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/koltar-encoder/port");
    // The same user name as `id -un` in scripts/run.sh.
    const passwd *user = ::getpwuid(::geteuid());
    const QString name = user ? QFile::decodeName(user->pw_name) : QString::number(::geteuid());
    return QStringLiteral("/tmp/koltar-encoder-") + name + QStringLiteral("/port");
}

QStringList ListSerialPorts(const PortSources &sources)
{
    const std::unique_ptr<DIR, int (*)(DIR *)> directory(
        ::opendir(QFile::encodeName(sources.sysClassTty).constData()), &::closedir);
    if (!directory)
        throw PortListingError("erreur d'ouverture");

    const QDir root(sources.sysClassTty);
    QStringList names;
    while (const dirent *entry = ::readdir(directory.get())) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!name.startsWith(QLatin1Char('.')) && isSerialPort(QDir(root.filePath(name))))
            names.append(name);
    }
    // sysfs lists in hash order; the kernel's numbering gives an order that stays put.
    std::sort(names.begin(), names.end(), naturalLess);

    QStringList ports;
    for (const QString &name : names) {
        if (isAdapter(name))
            ports << stableNames(sources.serialById, name) << QStringLiteral("/dev/") + name;
    }
    if (QFileInfo::exists(sources.encoderLink))
        ports.append(sources.encoderLink);
    for (const QString &name : names) {
        if (!isAdapter(name))
            ports.append(QStringLiteral("/dev/") + name);
    }
    return ports;
}

} // namespace koltar
