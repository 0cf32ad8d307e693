#include "cross_check.h"

#include "round_trip.h"

#include "rds/block_sync.h"
#include "rds/group_builder.h"
#include "rds/hex_line.h"
#include "rds/signal/mpx_demodulator.h"
#include "support/beside_test_program.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>
#include <algorithm>

namespace koltar::rds::crosscheck {

namespace {

constexpr std::uint16_t Pi = 0xC201;
// Enough for the decoders to lock before the first counted group, and for the
// last counted one to clear their filters and gr-rds's 104-bit batches.
constexpr qsizetype LeadInGroups = 2;
constexpr qsizetype TailGroups = 2;
// Guards against a flowgraph that hangs: a few hundred groups take seconds.
constexpr int GrRdsLimitMs = 300'000;

std::vector<bool> bitsOf(const QList<Group> &groups)
{
    std::vector<bool> bits;
    bits.reserve(std::size_t(groups.size()) * groupBitCount);
    for (const Group &group : groups) {
        for (const bool bit : groupBits(group))
            bits.push_back(bit);
    }
    return bits;
}

std::optional<Group> whole(const ReceivedGroup &received)
{
    Group group;
    for (int block = 0; block < blocksPerGroup; ++block) {
        if (!received.blocks[block])
            return std::nullopt;
        group.blocks[block] = *received.blocks[block];
    }
    return group;
}

} // namespace

QList<Group> stationCycles(int cycles)
{
    QList<Group> groups;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const QByteArray number = QByteArray::number(cycle);
        // With block 2 differing from cycle to cycle, no two groups are alike
        // (up to 32 cycles), and a group found out of place cannot pass for another.
        const GroupHeader header {Pi, cycle % 32, cycle % 2 == 1};
        PsGroupFields fields;
        fields.music = true;
        fields.afCodes = {1 + cycle % 200, 64, 128};
        groups += psGroups(header, fields, "CYCLE " + number);
        groups += radiotextGroups(header, "Radiotext of cycle " + number + ", read by two receivers",
                                  cycle % 2 == 1);
        groups.append(clockTimeGroup(header, {1, 0xC3, 0xEF, std::uint8_t(cycle), 0xC4}));
    }
    return groups;
}

Transmission transmit(const QList<Group> &groups, const MpxSettings &settings, std::optional<double> snrDb,
                      std::uint32_t noiseSeed)
{
    const QList<Group> edges = psGroups({Pi, 31, false}, {}, "EDGES");
    Transmission transmission;
    transmission.groups = edges.first(LeadInGroups) + groups + edges.last(TailGroups);
    transmission.firstCounted = LeadInGroups;
    transmission.counted = groups.size();
    const std::vector<bool> bits = bitsOf(transmission.groups);
    transmission.samples = trial::modulate(bits, settings);
    if (snrDb)
        trial::addNoise(transmission.samples, trial::noisePowerFor(bits, settings, *snrDb), noiseSeed);
    return transmission;
}

QList<Group> decodeWithLibrary(std::span<const std::int16_t> samples, double sampleRate)
{
    QList<Group> groups;
    BlockSync sync([&groups](const ReceivedGroup &received) {
        if (const std::optional<Group> group = whole(received))
            groups.append(*group);
    });
    MpxDemodulator demodulator([&sync](bool bit, float confidence) { sync.push(bit, confidence); }, sampleRate);
    demodulator.feed(samples);
    demodulator.finish();
    sync.flush();
    return groups;
}

std::optional<QList<Group>> decodeWithGrRds(const QString &recording, double sampleRate, QString *failure)
{
    QProcess flowgraph;
    // GNU Radio writes its settings into $HOME/.gnuradio: the recording's folder stands in.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QFileInfo(recording).absolutePath());
    flowgraph.setProcessEnvironment(environment);
    flowgraph.setProgram(QStringLiteral(KOLTAR_DEBIAN_PYTHON));
    flowgraph.setArguments({besideTestProgram(KOLTAR_GR_RDS_DECODE), recording, QStringLiteral("--rate"),
                            QString::number(sampleRate, 'f', 0)});
    flowgraph.start();
    if (!flowgraph.waitForFinished(GrRdsLimitMs) || flowgraph.exitStatus() != QProcess::NormalExit
        || flowgraph.exitCode() != 0) {
        flowgraph.kill();
        flowgraph.waitForFinished();
        *failure = QStringLiteral("%1 %2 did not finish well (%3; Debian's gr-rds installed?): %4")
                       .arg(flowgraph.program(), flowgraph.arguments().join(QLatin1Char(' ')),
                            flowgraph.errorString(), QString::fromLocal8Bit(flowgraph.readAllStandardError()));
        return std::nullopt;
    }
    QList<Group> groups;
    const QByteArray output = flowgraph.readAllStandardOutput();
    for (const QByteArray &line : output.split('\n')) {
        if (line.isEmpty())
            continue;
        const std::optional<ReceivedGroup> received = parseGroupHexLine(line);
        const std::optional<Group> group = received ? whole(*received) : std::nullopt;
        if (!group) {
            *failure = QStringLiteral("gr-rds wrote \"%1\", not a whole group").arg(QString::fromLatin1(line));
            return std::nullopt;
        }
        // gr-rds's decoder hands a group on a second time when the block 1 after it
        // fails its check; no group is sent twice in a row here.
        if (groups.isEmpty() || groups.last() != *group)
            groups.append(*group);
    }
    return groups;
}

bool writeRecording(const QString &path, std::span<const std::int16_t> samples)
{
    std::vector<std::int16_t> littleEndian(samples.size());
    qToLittleEndian<std::int16_t>(samples.data(), qsizetype(samples.size()), littleEndian.data());
    QFile file(path);
    const auto size = qint64(littleEndian.size() * sizeof(std::int16_t));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(reinterpret_cast<const char *>(littleEndian.data()), size) == size;
}

std::vector<bool> foundInOrder(const QList<Group> &sent, const QList<Group> &received)
{
    // The longest common subsequence, from the ends backwards, so that the
    // walk forward afterwards picks the matches.
    const auto rows = std::size_t(sent.size()) + 1;
    const auto columns = std::size_t(received.size()) + 1;
    std::vector<std::uint32_t> longest(rows * columns, 0);
    const auto at = [columns](std::size_t row, std::size_t column) { return row * columns + column; };
    for (std::size_t row = rows - 1; row-- > 0;) {
        for (std::size_t column = columns - 1; column-- > 0;) {
            longest[at(row, column)] = sent[qsizetype(row)] == received[qsizetype(column)]
                                           ? longest[at(row + 1, column + 1)] + 1
                                           : std::max(longest[at(row + 1, column)], longest[at(row, column + 1)]);
        }
    }
    std::vector<bool> found(std::size_t(sent.size()), false);
    for (std::size_t row = 0, column = 0; row + 1 < rows && column + 1 < columns;) {
        if (sent[qsizetype(row)] == received[qsizetype(column)]) {
            found[row++] = true;
            ++column;
        } else if (longest[at(row + 1, column)] >= longest[at(row, column + 1)]) {
            ++row;
        } else {
            ++column;
        }
    }
    return found;
}

Yield yieldOf(const Transmission &transmission, const QList<Group> &received)
{
    const std::vector<bool> found = foundInOrder(transmission.groups, received);
    Yield yield;
    yield.counted = transmission.counted;
    const auto first = found.begin() + transmission.firstCounted;
    yield.found = std::count(first, first + transmission.counted, true);
    yield.strays = received.size() - std::count(found.begin(), found.end(), true);
    return yield;
}

} // namespace koltar::rds::crosscheck
