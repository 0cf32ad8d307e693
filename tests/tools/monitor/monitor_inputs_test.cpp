// Where groups and MPX samples come from: hex lines from a file, a named pipe or a TCP peer,
// whatever they hold; MPX from raw files, pipes cut at odd bytes, WAV and FLAC.

#include "support/case_name.h"
#include "support/wait_for.h"
#include "tools/koltar_monitor/group_line_input.h"
#include "tools/koltar_monitor/mpx_input.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace koltar;

namespace {

// Lines as decoders and logs write them, with every way one can be wrong.
const QByteArray mixedLines = "D3C3 0548 E20A 5241\n"
                              "D3C3 ---- E20A 5241\r\n"
                              "d3c3 2540 4d6f 726e @2026-12-15T10:00:00Z\r"
                              "\n"
                              "not a group at all\n"
                              "D3C3 0548 E20A\n"
                              "---- ---- ---- ----\n"
                              + QByteArray(100000, 'A') + "\n"
                              "D3C3 0549 E20A 4449";

struct Groups {
    QList<rds::ReceivedGroup> received;
    GroupLineInput::Sink sink()
    {
        return [this](const rds::ReceivedGroup &group) { received.append(group); };
    }
};

void expectMixedLinesRead(const Groups &groups, const GroupLineInput &input)
{
    ASSERT_EQ(groups.received.size(), 5);
    EXPECT_EQ(groups.received[0].blocks[1], 0x0548);
    EXPECT_FALSE(groups.received[1].blocks[1].has_value());
    EXPECT_EQ(groups.received[1].blocks[3], 0x5241);
    EXPECT_EQ(groups.received[2].blocks[3], 0x726E);
    EXPECT_FALSE(groups.received[3].blocks[0].has_value());
    EXPECT_EQ(groups.received[4].blocks[1], 0x0549); // the last line has no line feed
    EXPECT_EQ(input.linesIgnored(), 3);
}

TEST(GroupLines, FromAFileWithLostBlocksGarbageAndAnEndlessLine)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("groups.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(mixedLines);
    file.close();
    Groups groups;
    GroupLineInput input(file.fileName(), groups.sink());
    QSignalSpy notes(&input, &GroupLineInput::note);
    QSignalSpy ended(&input, &GroupLineInput::ended);

    ASSERT_EQ(input.start(), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return !ended.isEmpty(); }));

    expectMixedLinesRead(groups, input);
    EXPECT_EQ(notes.size(), 1);
    EXPECT_EQ(ended[0][1].toBool(), false);
    EXPECT_EQ(ended[0][0].toString(), "the end of \"" + file.fileName() + "\"");
}

// What it cannot open is refused in the system's words, as the program says it.
TEST(GroupLines, RefusesWhatItCannotOpenWithItsReason)
{
    const struct {
        QString source;
        QString reason;
    } cases[] = {
        {"/nonexistent/groups.txt", "cannot read \"/nonexistent/groups.txt\": No such file or directory"},
        {"tcp://localhost", "\"tcp://localhost\" is no tcp://HOST:PORT"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        Groups groups;
        GroupLineInput input(c.source, groups.sink());
        QSignalSpy notes(&input, &GroupLineInput::note);
        EXPECT_EQ(input.start(), c.reason);
        EXPECT_EQ(notes.size(), 0);
    }
}

// A named pipe without a writer must not hold the program: it waits in the event loop.
TEST(GroupLines, FromANamedPipeWithoutWaitingForItsWriter)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("groups.fifo"));
    ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
    Groups groups;
    GroupLineInput input(QString::fromLocal8Bit(path), groups.sink());
    QSignalSpy ended(&input, &GroupLineInput::ended);

    ASSERT_EQ(input.start(), std::nullopt);
    // More than a pipe holds: written beside the event loop that reads it.
    ssize_t written = -1;
    std::thread writer([&] {
        FileDescriptor pipe(::open(path.constData(), O_WRONLY | O_CLOEXEC));
        written = ::write(pipe.get(), mixedLines.constData(), size_t(mixedLines.size()));
    });
    const bool done = waitFor([&] { return !ended.isEmpty(); });
    writer.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(written, mixedLines.size());

    expectMixedLinesRead(groups, input);
    EXPECT_EQ(ended.size(), 1);
}

// A peer on loopback that sends a line without end, then groups, and closes: every group after
// the endless line read, no more kept of that line than a line's worth, and no end: the peer
// is connected to again, its loss said once.
TEST(GroupLines, FromATcpPeerThatNeverEndsALineClosesAndIsConnectedToAgain)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString source = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
    Groups groups;
    GroupLineInput input(source, groups.sink());
    QSignalSpy ended(&input, &GroupLineInput::ended);
    QSignalSpy notes(&input, &GroupLineInput::note);
    ASSERT_EQ(input.start(), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return server.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());

    const QByteArray endless(256 * 1024, '7');
    for (int i = 0; i < 16; ++i) {
        peer->write(endless);
        ASSERT_TRUE(waitFor([&] { return peer->bytesToWrite() == 0; }));
    }
    peer->write("\nD3C3 0548 E20A 5241\nD3C3 0549 E20A 4449");
    peer->disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return server.hasPendingConnections(); }));
    peer.reset(server.nextPendingConnection());
    peer->write("D3C3 054A E20A 2020\n");

    ASSERT_TRUE(waitFor([&] { return groups.received.size() == 3; }));
    EXPECT_EQ(groups.received[1].blocks[1], 0x0549);
    EXPECT_EQ(groups.received[2].blocks[1], 0x054A);
    EXPECT_EQ(input.linesIgnored(), 1);
    EXPECT_TRUE(ended.isEmpty());
    ASSERT_EQ(notes.size(), 3);
    EXPECT_EQ(notes[0][0].toString(), "lines that are no group are ignored");
    EXPECT_EQ(notes[1][0].toString(), source + " closed the connection; trying again, at most a minute apart");
    EXPECT_TRUE(notes[2][0].toString().startsWith(source + " is back after ")) << notes[2][0].toString().toStdString();
}

// What came, at the demodulator's full scale of ±1 whichever way it came.
struct Samples {
    std::vector<float> received;
    MpxInput::Sink sink()
    {
        return [this](MpxInput::Samples samples) {
            std::visit([this](auto stretch) {
                for (const auto sample : stretch)
                    received.push_back(std::is_floating_point_v<decltype(sample)> ? float(sample) : sample / 32768.0f);
            }, samples);
        };
    }
};

std::vector<float> fullScale(const std::vector<std::int16_t> &samples)
{
    std::vector<float> scaled;
    for (const std::int16_t sample : samples)
        scaled.push_back(sample / 32768.0f);
    return scaled;
}

std::vector<std::int16_t> ramp(int count)
{
    std::vector<std::int16_t> samples;
    for (int i = 0; i < count; ++i)
        samples.push_back(std::int16_t(i * 37 - 20000));
    return samples;
}

QByteArray littleEndian(const std::vector<std::int16_t> &samples)
{
    QByteArray bytes;
    for (const std::int16_t sample : samples) {
        bytes.append(char(sample & 0xFF));
        bytes.append(char((sample >> 8) & 0xFF));
    }
    return bytes;
}

void readToTheEnd(MpxInput &input)
{
    QSignalSpy ended(&input, &MpxInput::ended);
    ASSERT_TRUE(waitFor([&] { return !ended.isEmpty(); }));
    EXPECT_FALSE(ended[0][1].toBool()) << ended[0][0].toString().toStdString();
}

TEST(MpxFiles, RawWithAnOddByteCountDropsTheHalfSample)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("mpx.raw"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::vector<std::int16_t> samples = ramp(40000);
    file.write(littleEndian(samples) + '\x7F');
    file.close();
    Samples read;
    SoundFileInput input(file.fileName(), 192000, read.sink());
    ASSERT_EQ(input.error(), "");
    EXPECT_EQ(input.sampleRate(), 192000);

    input.start();
    readToTheEnd(input);

    EXPECT_EQ(read.received, fullScale(samples));
}

// A WAV or FLAC capture in stereo: the MPX is its first channel, at the file's own rate.
struct SoundFormat {
    const char *name;
    int format;
    int rate;
};

class MpxSoundFile : public ::testing::TestWithParam<SoundFormat> {};

TEST_P(MpxSoundFile, GivesItsFirstChannelAtItsRate)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(GetParam().name));
    SF_INFO info {};
    info.samplerate = GetParam().rate;
    info.channels = 2;
    info.format = GetParam().format;
    SNDFILE *file = sf_open(path.constData(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const std::vector<std::int16_t> first = ramp(50000);
    std::vector<std::int16_t> frames;
    for (const std::int16_t sample : first) {
        frames.push_back(sample);
        frames.push_back(12345);
    }
    ASSERT_EQ(sf_writef_short(file, frames.data(), sf_count_t(first.size())), sf_count_t(first.size()));
    sf_close(file);
    Samples read;
    SoundFileInput input(QString::fromLocal8Bit(path), 171000, read.sink());
    ASSERT_EQ(input.error(), "");
    EXPECT_EQ(input.sampleRate(), GetParam().rate);
    EXPECT_TRUE(input.description().contains("2 channels")) << input.description().toStdString();

    input.start();
    readToTheEnd(input);

    EXPECT_EQ(read.received, fullScale(first));
}

INSTANTIATE_TEST_SUITE_P(Formats, MpxSoundFile,
                         ::testing::Values(SoundFormat {"capture.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 192000},
                                           SoundFormat {"capture.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 171000},
                                           SoundFormat {"low.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 96000}),
                         caseName);

TEST(MpxFiles, MissingFileHasItsReason)
{
    Samples read;
    SoundFileInput input("/nonexistent/mpx.wav", 171000, read.sink());
    EXPECT_EQ(input.error(), "cannot read \"/nonexistent/mpx.wav\": No such file or directory");
}

// A pipe hands out what came: a sample cut between two reads is put together again.
TEST(MpxStream, PutsSamplesCutAtOddBytesTogether)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    FileDescriptor writer(pipeEnds[1]);
    Samples read;
    RawStreamInput input(FileDescriptor {pipeEnds[0]}, "the pipe", 171000, read.sink());
    QSignalSpy ended(&input, &MpxInput::ended);
    const std::vector<std::int16_t> samples = ramp(1000);
    const QByteArray bytes = littleEndian(samples);

    qsizetype at = 0;
    for (const qsizetype piece : {3, 5, 1, 1, 991, 999}) {
        ASSERT_EQ(::write(writer.get(), bytes.constData() + at, size_t(piece)), piece);
        at += piece;
        ASSERT_TRUE(waitFor([&] { return qsizetype(read.received.size()) == at / 2; })) << at;
    }
    ASSERT_EQ(::write(writer.get(), bytes.constData() + at, size_t(bytes.size() - at)), bytes.size() - at);
    ASSERT_EQ(::write(writer.get(), "\x01", 1), 1);
    writer.reset();
    ASSERT_TRUE(waitFor([&] { return !ended.isEmpty(); }));

    EXPECT_EQ(read.received, fullScale(samples));
    EXPECT_EQ(ended[0][0].toString(), "the pipe ended");
    EXPECT_FALSE(ended[0][1].toBool());
}

} // namespace
