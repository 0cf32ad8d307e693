#pragma once

// Builds the station on air from received groups, as a receiver does: 0A/0B
// (PS, TA, MS, DI, AF method A), 1A (ECC), 2A/2B (radiotext), 4A (clock
// time), 10A (PTYN) and 14A (EON names); other types give PTY and TP only.
// The layouts: IEC 62106:2015, 6.1.5 (0A/0B 6.1.5.1, 1A 6.1.5.2, 2A/2B
// 6.1.5.3, 4A 6.1.5.6); DI's bits EN 50067 3.2.1.5, the AF codes 3.2.1.6.
//
// A group whose block 2 is lost tells nothing; a lost block 3 or 4 loses only
// what it carried. A group counts only under the station's PI (block 1, or
// block 3 with offset C′). A different PI in two groups in a row is a new
// station: what was built is dropped; in one group alone it is taken for an
// error and the group is left out.
//
// Each field also counts its readings, each one from blocks received after the last: a value
// read twice came from more than one block, so not from a single one that was wrongly
// corrected.

#include "rds/group.h"
#include "rds/on_air_station.h"

#include <QByteArray>
#include <QList>
#include <QMap>

namespace koltar::rds {

// How many times each field was read whole.
struct FieldReadings {
    qint64 pi = 0;          // PI, PTY and TP: every group taken
    qint64 basicTuning = 0; // TA and MS: every 0A or 0B group
    qint64 decoderId = 0;
    qint64 ps = 0;          // each frame completed
    qint64 radiotext = 0;
    qint64 alternativeFrequencies = 0;
    qint64 clockTime = 0;

    bool operator==(const FieldReadings &) const = default;
};

class StationReceiver
{
public:
    void receive(const ReceivedGroup &group);

    const OnAirStation &station() const { return m_station; }
    const ReceptionCounts &counts() const { return m_counts; }
    const FieldReadings &readings() const { return m_readings; }

private:
    // Text filled in halves of a block: two bytes each, with a mark of those received.
    struct Halves {
        QByteArray bytes;
        quint64 received = 0;
        quint64 sinceRead = 0; // the halves received since the text was last read whole

        Halves() = default;
        explicit Halves(qsizetype size) : bytes(size, ' ') {}
        void set(int half, std::uint16_t block);
        bool has(int half) const { return (received >> half) & 1; }
    };

    // What is being put together, for the station's PI.
    struct Partial {
        QByteArray psFrame = QByteArray(psBytes, ' ');
        int psNextSegment = -1; // in order from segment 0, else -1
        int decoderIdBits = 0;
        int decoderIdSeen = 0;
        int decoderIdSinceRead = 0;
        int afCount = -1; // from the count code, -1 when none is being counted
        QList<int> afCodes;
        Halves radiotext;
        bool radiotextVersionB = false;
        Halves programmeTypeName {psBytes};
        std::optional<bool> programmeTypeNameAb;
        QMap<std::uint16_t, Halves> otherNetworks;
    };

    bool acceptPi(std::uint16_t pi);
    void receiveBasicTuning(const ReceivedGroup &group, bool versionB);
    void receivePsSegment(int address, const std::optional<std::uint16_t> &block);
    void receiveAfPair(const std::optional<std::uint16_t> &block);
    void receiveRadiotext(const ReceivedGroup &group, bool versionB);
    void receiveClockTime(const ReceivedGroup &group);
    void receiveCountryCode(const ReceivedGroup &group);
    void receiveProgrammeTypeName(const ReceivedGroup &group);
    void receiveOtherNetwork(const ReceivedGroup &group);

    OnAirStation m_station;
    ReceptionCounts m_counts;
    FieldReadings m_readings;
    Partial m_partial;
    std::optional<std::uint16_t> m_newPi; // seen once, not yet taken
};

} // namespace koltar::rds
