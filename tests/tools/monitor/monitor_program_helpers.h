#pragma once

// What the monitor's process tests feed it: a station's groups as hex lines or as the MPX an
// encoder's output carries, and a wait that keeps the test's own servers answering.

#include "rds/block_sync.h"
#include "rds/group_builder.h"
#include "rds/hex_line.h"
#include "rds/signal/mpx_modulator.h"
#include "support/wait_for.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <deque>
#include <functional>
#include <vector>

namespace monitor_test {

using namespace koltar;

// The environment the monitor runs in under `dir`: its records and runtime folder there, and
// no service manager to tell.
inline QProcessEnvironment monitorEnvironment(const QTemporaryDir &dir)
{
    QDir(dir.path()).mkpath(QStringLiteral("state"));
    QDir(dir.path()).mkpath(QStringLiteral("runtime"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    environment.remove(QStringLiteral("NOTIFY_SOCKET"));
    environment.remove(QStringLiteral("WATCHDOG_USEC"));
    return environment;
}

// The station's groups for `rounds` rounds: PS, radiotext and, each fourth round, a 4A-free rest.
inline QList<rds::Group> stationGroups(std::uint16_t pi, const QByteArray &ps, const QByteArray &radiotext, int rounds)
{
    const rds::GroupHeader header {pi, 10, false};
    QList<rds::Group> groups;
    for (int round = 0; round < rounds; ++round) {
        groups += rds::psGroups(header, {}, ps);
        groups += rds::radiotextGroups(header, radiotext, false);
    }
    return groups;
}

inline QByteArray hexLines(const QList<rds::Group> &groups)
{
    QByteArray lines;
    for (const rds::Group &group : groups)
        lines += rds::groupHexLine(group) + '\n';
    return lines;
}

// What an encoder's output would carry of `groups`, at `sampleRate`, with a programme's tone
// at `toneLevel` beside the pilot and the data.
inline std::vector<std::int16_t> mpxSamples(const QList<rds::Group> &groups, double sampleRate, double toneLevel = 0)
{
    std::deque<bool> bits;
    for (const rds::Group &group : groups) {
        const auto groupBits = rds::groupBits(group);
        bits.insert(bits.end(), groupBits.begin(), groupBits.end());
    }
    const auto count = std::size_t(double(bits.size()) * sampleRate / rds::BitRate);
    rds::MpxSettings settings;
    settings.sampleRate = sampleRate;
    settings.toneLevel = toneLevel;
    rds::MpxModulator modulator(
        [&] {
            if (bits.empty())
                return false;
            const bool bit = bits.front();
            bits.pop_front();
            return bit;
        },
        settings);
    std::vector<std::int16_t> samples(count);
    modulator.render(samples);
    return samples;
}

// Raw signed 16-bit samples at 171 kHz.
inline QByteArray mpxOf(const QList<rds::Group> &groups)
{
    const std::vector<std::int16_t> samples = mpxSamples(groups, 171000);
    return QByteArray(reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size() * 2));
}

} // namespace monitor_test
