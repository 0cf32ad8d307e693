/*
 * Feeds chunks of bytes to the framer and compares the lines it hands back. A carriage return ends
 * a line, which may be spread over several feed() calls; the framer holds the beginning until the
 * rest comes or dropUnfinished() gives it up. Lines that were given up or grew too long come back
 * with an error text. After such a line the tests feed a good command, to see that the framer is
 * in step again.
 */
#include "encoder/core/line_framer.h"

#include <gtest/gtest.h>

namespace {

using koltar::encoder::FramedLine;
using koltar::encoder::LineFramer;
using koltar::encoder::maxLineBytes;

QList<QByteArray> completeLines(const QList<FramedLine> &lines)
{
    QList<QByteArray> complete;
    for (const FramedLine &line : lines) {
        // A line with an error fails the calling test, so this helper suits only input expected to
        // give complete lines.
        EXPECT_TRUE(line.error.isEmpty()) << line.error.toStdString();
        complete.append(line.bytes);
    }
    return complete;
}

TEST(LineFramer, CutsAtEachCarriageReturnWhateverTheChunks)
{
    const QByteArray stream = "PSHELLO WORLD\rDS4,1\r\rPI240,0\r";
    // A carriage return right after another makes a line of its own, hence the bare one in this
    // list.
    const QList<QByteArray> expected = {"PSHELLO WORLD\r", "DS4,1\r", "\r", "PI240,0\r"};
    // Every way of splitting the stream in two, and byte by byte.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        LineFramer framer;
        QList<FramedLine> lines = framer.feed(stream.left(cut));
        lines += framer.feed(stream.mid(cut));
        EXPECT_EQ(completeLines(lines), expected) << "cut at " << cut;
        EXPECT_TRUE(framer.dropUnfinished().isEmpty()) << "cut at " << cut;
    }
    LineFramer framer;
    QList<FramedLine> lines;
    for (char byte : stream)
        lines += framer.feed(QByteArray(1, byte));
    EXPECT_EQ(completeLines(lines), expected);
}

TEST(LineFramer, LineFeedIsNoTerminator)
{
    LineFramer framer;
    EXPECT_EQ(completeLines(framer.feed("TA1\r\nTP1\r")), (QList<QByteArray> {"TA1\r", "\nTP1\r"}));
}

TEST(LineFramer, AnUnfinishedLineIsGivenUpAsAnError)
{
    LineFramer framer;
    EXPECT_TRUE(framer.feed("PSHELLO").isEmpty());
    const QList<FramedLine> dropped = framer.dropUnfinished();
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped[0].bytes, "PSHELLO");
    EXPECT_TRUE(dropped[0].error.contains("no carriage return"));
    // Giving up also empties the framer, so a second call has nothing to report and DS4 does not
    // get PSHELLO in front of it.
    EXPECT_TRUE(framer.dropUnfinished().isEmpty());
    EXPECT_EQ(completeLines(framer.feed("DS4,1\r")), QList<QByteArray> {"DS4,1\r"});
}

TEST(LineFramer, OverlongLineIsReportedOnceAndSkippedToItsCarriageReturn)
{
    LineFramer framer;
    // Exactly the bound still makes a line.
    const QByteArray longest = "RT" + QByteArray(maxLineBytes - 2, 'x') + '\r';
    // The bound does not count the carriage return: maxLineBytes bytes may come before it.
    EXPECT_EQ(completeLines(framer.feed(longest)), QList<QByteArray> {longest});

    QList<FramedLine> lines = framer.feed("RT" + QByteArray(maxLineBytes, 'y'));
    lines += framer.feed(QByteArray(3000, 'z'));
    lines += framer.feed("zz\rTA1\r");
    // The two are the overlong line, cut to its first maxLineBytes bytes, and TA1. What follows
    // the cut, up to and including the carriage return after zz, gives no line.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].bytes, "RT" + QByteArray(maxLineBytes - 2, 'y'));
    EXPECT_TRUE(lines[0].error.contains("longer than 512 bytes"));
    EXPECT_EQ(lines[1].bytes, "TA1\r");
    EXPECT_TRUE(lines[1].error.isEmpty());
}

TEST(LineFramer, GivingUpEndsTheSkippingOfAnOverlongLine)
{
    LineFramer framer;
    EXPECT_EQ(framer.feed(QByteArray(maxLineBytes + 10, 'x')).size(), 1);
    // Nothing pending to report: the line was reported when it overflowed.
    EXPECT_TRUE(framer.dropUnfinished().isEmpty());
    // If the framer were still skipping, TP1 would be swallowed as the tail of the long line.
    EXPECT_EQ(completeLines(framer.feed("TP1\r")), QList<QByteArray> {"TP1\r"});
}

} // namespace
