// The panel and two koltar-send loops on one pseudo-terminal at the same time:
// each send cycle holds the port alone, so the encoder sees whole lines only,
// each exactly once.

#include "support/pseudo_terminal.h"
#include "support/window_fixture.h"
#include "tools/send_program.h"

#include "app/typing_limited_edit.h"

#include <QPushButton>
#include <QSet>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

constexpr int commandsPerTool = 500;

// A shell loop running koltar-send once per command, as station scripts do.
void startTool(QProcess &tool, const QString &port, const QString &mark)
{
    const QString loop = QStringLiteral("i=0; while [ $i -lt %1 ]; do i=$((i+1)); "
                                        "\"$0\" --wait 30 --port \"$1\" rt \"%2$i\" || exit 1; done")
                             .arg(commandsPerTool)
                             .arg(mark);
    // A thousand runs: the leak check at each exit is left to the tool's own tests.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
    tool.setProcessEnvironment(environment);
    endsWithTheTest(tool);
    tool.start("sh", {"-c", loop, sendProgramPath(), port});
    ASSERT_TRUE(tool.waitForStarted());
}

TEST(SharedPort, ThePanelAndTwoToolsNeverMixTheirBytes)
{
    PseudoTerminal pty;
    WindowUnderTest window;
    window.usePort(pty.slavePath());

    QProcess toolA;
    QProcess toolB;
    startTool(toolA, pty.slavePath(), "A");
    startTool(toolB, pty.slavePath(), "B");

    int windowSends = 0;
    while (toolA.state() != QProcess::NotRunning || toolB.state() != QProcess::NotRunning) {
        window->Edit_RT->setText(QStringLiteral("W%1").arg(++windowSends));
        window->Button_Send_RT->click();
        // An operator clicks again once the send line has shown the last one.
        ASSERT_TRUE(window.waitForSends(30s));
    }
    ASSERT_EQ(toolA.exitCode(), 0) << toolA.readAllStandardError().constData();
    ASSERT_EQ(toolB.exitCode(), 0) << toolB.readAllStandardError().constData();

    // The panel's own failures to open (the port held by a tool) send nothing.
    const int windowRefused = static_cast<int>(window.boxes.texts.size());
    for (const QString &text : window.boxes.texts)
        ASSERT_TRUE(text.startsWith("Can't open specified port! ")) << text.toStdString();
    const int windowSent = windowSends - windowRefused;
    const int lines = 2 * commandsPerTool + windowSent;
    ASSERT_TRUE(pty.waitUntil([&](const QByteArray &r) { return r.count('\r') >= lines; }, 10s));

    QList<QByteArray> received = pty.received().split('\r');
    ASSERT_TRUE(received.takeLast().isEmpty()) << "the last line is whole";
    QSet<QByteArray> expected;
    for (int i = 1; i <= commandsPerTool; ++i)
        expected << "RTA" + QByteArray::number(i) << "RTB" + QByteArray::number(i);
    QSet<QByteArray> seen;
    int fromWindow = 0;
    for (const QByteArray &line : received) {
        const bool fromTool = expected.contains(line);
        const bool panelLine = line.startsWith("RTW") && line.mid(3).toInt() >= 1 && line.mid(3).toInt() <= windowSends;
        EXPECT_TRUE(fromTool || panelLine) << "mixed or broken line: " << line.constData();
        EXPECT_FALSE(seen.contains(line)) << "sent twice: " << line.constData();
        seen << line;
        fromWindow += panelLine ? 1 : 0;
    }
    EXPECT_TRUE(expected.subtract(seen).isEmpty()) << "every tool command arrives";
    EXPECT_EQ(fromWindow, windowSent);
    EXPECT_GT(windowSent, 0) << "the panel got the port at times";
}

} // namespace
