#pragma once

// The follower inside the test: a pseudo-terminal for its port, a temporary folder
// for its files, its notes and log lines kept, and its waits short.

#include "support/pseudo_terminal.h"
#include "tools/follow/follower.h"
#include "tools/follow/now_playing_choice.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// A minute source the test ticks by hand.
class HandMinutes : public koltar::MinuteSource
{
public:
    void tick() { emit newMinute(); }
};

// The follower's minutes, in the test's hands through `minutes` once the follower has started.
inline std::function<std::unique_ptr<koltar::MinuteSource>()> handMinutes(HandMinutes *&minutes)
{
    return [&minutes] {
        auto source = std::make_unique<HandMinutes>();
        minutes = source.get();
        return source;
    };
}

class FollowerFixture : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Standard input for "-", else a file; no least interval and no refresh: each test sets
    // what it looks at.
    static koltar::FollowOptions following(const QString &source)
    {
        koltar::FollowOptions follow;
        follow.source = source == "-" ? koltar::RadiotextSource {koltar::StandardInput {}}
                                      : koltar::RadiotextSource {koltar::NowPlayingFile {source}};
        follow.pacing.leastInterval = std::chrono::milliseconds(0);
        follow.pacing.refresh = std::chrono::milliseconds(0);
        return follow;
    }

    // The source's surroundings: standard input as given, the file's settling short.
    static koltar::SourceContext quickSources(int standardInput = -1)
    {
        return {.standardInput = standardInput, .settling = {.quiet = std::chrono::milliseconds(10)}};
    }

    // The source that `follow` names, made as koltar-send makes it.
    koltar::FollowSetup setup(const koltar::FollowOptions &follow, const koltar::SourceContext &sources = quickSources())
    {
        auto source = koltar::nowPlayingSourceFor(follow, sources);
        EXPECT_TRUE(std::holds_alternative<std::unique_ptr<koltar::NowPlayingSource>>(source));
        koltar::FollowSetup quick {
            .ports = {{pty.slavePath()}},
            .feed = {.follow = follow, .source = std::get<std::unique_ptr<koltar::NowPlayingSource>>(std::move(source))}};
        quick.log = [this](const QByteArray &line) { logLines << line; };
        quick.note = [this](const QString &line) { notes << line; };
        return quick;
    }

    qsizetype notesContaining(const QString &part) const
    {
        return std::count_if(notes.begin(), notes.end(), [&](const QString &note) { return note.contains(part); });
    }

    // Runs the event loop until the pseudo-terminal has received exactly `all`.
    bool arrives(const QByteArray &all) const
    {
        return QTest::qWaitFor([&] { return pty.received() == all; }, 5000);
    }

    QTemporaryDir dir;
    PseudoTerminal pty;
    QStringList notes;
    QList<QByteArray> logLines;
};

inline void write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text);
}
