#pragma once

// Groups on the air as an MPX signal, read back by two receivers written apart:
// ours (MpxDemodulator and BlockSync) and GNU Radio's gr-rds, run as a flowgraph
// on a recording of the signal (tests/support/gr_rds_decode.py).

#include "rds/group.h"
#include "rds/signal/mpx_modulator.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace koltar::rds::crosscheck {

// What an encoder sends in turn: the PS, a radiotext and the clock time, `cycles`
// times, each cycle with other texts and its own programme type.
QList<Group> stationCycles(int cycles);

struct Transmission {
    // All groups sent. A receiver spends the first few locking, and the last
    // few are still in its filters when the signal ends; only those between
    // are counted.
    QList<Group> groups;
    qsizetype firstCounted = 0;
    qsizetype counted = 0;
    std::vector<std::int16_t> samples;
};

// The groups between a lead-in and a tail of their own, modulated, with white
// noise at `snrDb` (the data signal against the whole band, as in
// tests/rds_signal/round_trip.h) when given.
Transmission transmit(const QList<Group> &groups, const MpxSettings &settings, std::optional<double> snrDb,
                      std::uint32_t noiseSeed);

// The groups received whole, in order: ours keeps only those whose four blocks
// arrived, intact or corrected; gr-rds hands on only intact ones.
QList<Group> decodeWithLibrary(std::span<const std::int16_t> samples, double sampleRate);
// Runs gr-rds on a raw s16le recording; nothing and `failure` set when the
// flowgraph could not run or wrote anything but whole groups. A group repeated
// at once is taken once. GNU Radio's settings go beside the recording.
std::optional<QList<Group>> decodeWithGrRds(const QString &recording, double sampleRate, QString *failure);

bool writeRecording(const QString &path, std::span<const std::int16_t> samples);

// For each of `sent`, whether it is among `received` in the longest run of
// groups the two share in the same order.
std::vector<bool> foundInOrder(const QList<Group> &sent, const QList<Group> &received);

struct Yield {
    qsizetype counted = 0; // groups sent between lead-in and tail
    qsizetype found = 0;   // of those, received in order
    // Received groups that match nothing sent where they came: wrongly
    // corrected, or out of order.
    qsizetype strays = 0;
    double fraction() const { return counted == 0 ? 0.0 : double(found) / double(counted); }
};

Yield yieldOf(const Transmission &transmission, const QList<Group> &received);

} // namespace koltar::rds::crosscheck
