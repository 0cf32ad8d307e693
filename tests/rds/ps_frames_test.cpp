#include "commands/command_texts.h"
#include "rds/ps_frames.h"

#include <gtest/gtest.h>

using namespace koltar;

namespace {

using koltar::rds::psFrames;

struct FramesCase {
    const char *name;
    QByteArray text;
    int step;
    QList<QByteArray> frames;
};

TEST(PsFrames, OfEachForm)
{
    const FramesCase cases[] = {
        {"scrolling moves one character per step", "HELLO WORLD", 1,
         {"HELLO WO", "ELLO WOR", "LLO WORL", "LO WORLD"}},
        {"paged shows eight at a time", "RADIO   FM      ", 8, {"RADIO   ", "FM      "}},
        {"last page filled with spaces", "HELLO WORLD", 8, {"HELLO WO", "RLD     "}},
        {"short text filled, standing still", "ABC", 1, {"ABC     "}},
        {"eight characters stand still", "ABCDEFGH", 1, {"ABCDEFGH"}},
        {"empty text is a blank display", "", 8, {"        "}},
        {"UTF-8 counts in bytes", "gr\xC3\xBC\xC3\x9F ABC", 1,
         {"gr\xC3\xBC\xC3\x9F A", "r\xC3\xBC\xC3\x9F AB", "\xC3\xBC\xC3\x9F ABC"}},
    };
    for (const FramesCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(psFrames(c.text, c.step), c.frames);
    }
}

TEST(PsFrames, RollingFormLoopsWithoutAJump)
{
    // The panel's rolling form repeats the first seven characters, so the
    // display runs on from the last frame to the first as if the text went round.
    const QByteArray text = "HELLO WORLD";
    const QByteArray rolling = psRollingCommand(text).mid(2).chopped(1);
    const QList<QByteArray> frames = psFrames(rolling, 1);
    ASSERT_EQ(frames.size(), text.size() + 1);
    const QByteArray loop = text + ' ' + text + ' ';
    for (qsizetype i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i], loop.mid(i, 8)) << i;
    EXPECT_EQ(frames.last().mid(1) + frames.first().right(1), frames.first());
}

} // namespace
