#include "commands/command_parser.h"
#include "rds/ps_display.h"
#include "encoder/core/station_groups.h"
#include "encoder/core/state_json.h"
#include "encoder/core/virtual_encoder.h"
#include "support/hand_steady_clock.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

namespace {

using koltar::encoder::LogEntry;
using koltar::encoder::StationState;

// Whatever came in, the state stays one that the encoder can put on air.
void expectValid(const StationState &state)
{
    EXPECT_GE(state.psSpeed, koltar::minPsSpeed);
    EXPECT_LE(state.psSpeed, koltar::maxPsSpeed);
    EXPECT_TRUE(state.psStep == 1 || state.psStep == 8);
    EXPECT_GE(state.pi, 0);
    EXPECT_LE(state.pi, 0xFFFF);
    EXPECT_GE(state.programmeType, 0);
    EXPECT_LE(state.programmeType, koltar::maxProgrammeType);
    EXPECT_GE(state.decoderId, 0);
    EXPECT_LE(state.decoderId, koltar::maxDecoderIdChoice);
    EXPECT_LE(state.alternativeFrequencies.size(), koltar::maxAfFrequencies);
    for (int code : state.alternativeFrequencies) {
        EXPECT_GE(code, koltar::afNoneSelectedCode);
        EXPECT_LE(code, koltar::afFillerCode);
    }
    if (state.clock) {
        const koltar::rds::ClockTime time = koltar::rds::decodeClockBytes(*state.clock);
        EXPECT_LE(time.hour, 23);
        EXPECT_LE(time.minute, 59);
    }
    for (const QByteArray &frame : koltar::rds::psFrames(state.ps, state.psStep)) {
        EXPECT_EQ(frame.size(), koltar::rds::psBytes);
        EXPECT_EQ(koltar::encoder::psGroups(state, frame).size(), 4);
    }
    EXPECT_LE(koltar::encoder::radiotextGroups(state).size(), 16);
}

class RandomInput
{
public:
    explicit RandomInput(unsigned seed) : m_random(seed) {}

    // Random bytes rich in what commands are made of, or a real command with
    // a few bytes changed, so that the deep paths of the parser are reached.
    QByteArray chunk()
    {
        static const QList<QByteArray> commands = {
            "PSHELLO WORLD\r", "DS4,1\r", "DS10,8\r", "RTgr\xC3\xBC\xC3\x9F\r", "PI240,0\r",
            "PT31\r", "DI4\r", "TA1\r", "TP0\r", "MS1\r", "AF0\r",
            "AF227,105,116,130,205,205,205,205\r", "AF226,5,25,-1,-1,-1,-1,-1\r",
            "TI1,215,163,126,192\r", "SM\r", "RM\r",
        };
        static const QByteArray alphabet = "PSDRTIAFMCR0123456789,-\r\r\r ";
        QByteArray bytes;
        if (pick(2) == 0) {
            bytes = commands[pick(commands.size())];
            for (int i = pick(4); i > 0; --i) {
                const int at = pick(int(bytes.size()) + 1);
                switch (pick(3)) {
                case 0:
                    bytes.insert(at, anyByte());
                    break;
                case 1:
                    bytes.remove(at, 1);
                    break;
                default:
                    if (at < bytes.size())
                        bytes[at] = anyByte();
                }
            }
        } else {
            for (int i = pick(40); i > 0; --i)
                bytes += pick(2) == 0 ? anyByte() : alphabet[pick(int(alphabet.size()))];
        }
        return bytes;
    }

private:
    int pick(qsizetype bound) { return int(std::uniform_int_distribution<qsizetype>(0, bound - 1)(m_random)); }
    char anyByte() { return char(pick(256)); }

    std::mt19937 m_random;
};

TEST(RandomInput, NeverBreaksTheEncoder)
{
    QTemporaryDir folder;
    // A millisecond a chunk, so that the log's seconds of summaries go by too.
    auto *clock = new HandSteadyClock; // the device's
    koltar::encoder::VirtualEncoder device(folder.filePath("eeprom.json"), std::unique_ptr<koltar::SteadyClock>(clock));
    int accepted = 0;
    qint64 refused = 0; // one by one or in summaries
    QObject::connect(&device, &koltar::encoder::VirtualEncoder::logged, [&](const LogEntry &entry) {
        accepted += entry.ok ? 1 : 0;
        refused += entry.ok ? 0 : entry.kind == LogEntry::Kind::Summary ? entry.heldBack : 1;
        EXPECT_FALSE(entry.message.isEmpty());
        expectValid(entry.state);
        const QJsonDocument json = QJsonDocument::fromJson(koltar::encoder::logEntryJsonLine(entry));
        EXPECT_TRUE(json.isObject());
    });
    RandomInput input(20240229);
    for (int round = 0; round < 20000 && !::testing::Test::HasFailure(); ++round) {
        const QByteArray chunk = input.chunk();
        device.receive(chunk);
        koltar::parseCommandLine(chunk);
        clock->advance(std::chrono::milliseconds(1));
    }
    // The loop must have reached both outcomes, or it proved little.
    EXPECT_GT(accepted, 1000);
    EXPECT_GT(refused, 1000);
}

} // namespace
