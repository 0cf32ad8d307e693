// What the manual pages and the READMEs say against what the programs do, where a
// sentence of a page makes a claim a program can be held to.

#include "support/beside_test_program.h"
#include "support/pseudo_terminal.h"
#include "tools/koltar_monitor/check_report.h"
#include "tools/send_program.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A page's text with every run of white space one space, so that a sentence is
// found however the page wraps it.
QString page(const char *path)
{
    QFile file(besideTestProgram(KOLTAR_SOURCE_DIR) + u'/' + QLatin1String(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QString::fromUtf8(file.readAll()).simplified();
}

// The first capture of `pattern` in the page, or an empty text.
QString claim(const char *path, const char *pattern)
{
    const QRegularExpressionMatch found = QRegularExpression(QString::fromUtf8(pattern)).match(page(path));
    EXPECT_TRUE(found.hasMatch()) << path << " no longer says " << pattern;
    return found.captured(1);
}

// What koltar-send puts on the line for an RT, with the settings file given.
QByteArray sentRadiotext(const char *text, const QByteArray &settings)
{
    PseudoTerminal pty;
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    QFile ini(dir.filePath("koltar.ini"));
    EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(settings);
    ini.close();
    const ProgramRun run = runSendProgram({"--port", pty.slavePath(), "rt", QString::fromUtf8(text)}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.standardError.constData();
    EXPECT_TRUE(pty.waitForClosedOpenings(1));
    return pty.received();
}

const char *const textPages[] = {"README.md", "encoder/README.md", "man/koltar.1.scd", "man/koltar-send.1.scd",
                                 "man/koltar-encoder.1.scd"};

TEST(Pages, SayTheCharacterSetThatASendPutsOnTheLine)
{
    // The byte that the encoder's README gives for "é" is the one koltar-send sends.
    const QString byte = claim("encoder/README.md", "\"é\" goes as the one byte ([0-9A-F]{2})\\b");
    EXPECT_EQ(sentRadiotext("Café", {}), "RTCaf" + QByteArray::fromHex(byte.toLatin1()) + "\r");

    // Each page says the default where a user looks for it, and the key that changes it.
    const struct {
        const char *path;
        const char *sentence;
    } defaults[] = {
        {"README.md", "PS and RT go to the encoder in the RDS character set"},
        {"README.md", "`[Device] Charset=UTF-8` sends UTF-8"},
        {"man/koltar.1.scd", "The panel sends PS and RT in the RDS character set unless \"[Device] Charset=UTF-8\" is set"},
        {"man/koltar-send.1.scd", "Without either, texts go in the RDS character set"},
        {"man/koltar-encoder.1.scd", "PS and RT are read through the RDS character set"},
    };
    for (const auto &d : defaults)
        EXPECT_TRUE(page(d.path).contains(QString::fromUtf8(d.sentence))) << d.path << " no longer says: " << d.sentence;
    EXPECT_EQ(sentRadiotext("Café", "[Device]\r\nCharset=UTF-8\r\n"), "RTCaf\xC3\xA9\r");

    // How the pages once put it, when the panel sent UTF-8 by default.
    const char *const utf8ByDefault[] = {"the panel sends UTF-8", "sends its text as UTF-8", "sends UTF-8 unchanged",
                                         "UTF-8 as the window does", "the line as UTF-8"};
    for (const char *path : textPages) {
        const QString text = page(path);
        for (const char *words : utf8ByDefault)
            EXPECT_FALSE(text.contains(QLatin1String(words), Qt::CaseInsensitive)) << path << " says: " << words;
    }
}

koltar::CheckReport checkWithLost(qint64 lostBlocks, qint64 blocks)
{
    const koltar::FieldCheck pi {QStringLiteral("PI"), QStringLiteral("D3C3"), QStringLiteral("D3C3"),
                                 koltar::Verdict::Matches};
    const koltar::Reception reception {blocks / 4, blocks - lostBlocks, lostBlocks, 30, 0};
    return koltar::reportCheck({false, {pi}}, reception);
}

TEST(Pages, GiveTheLostBlockSharesThatTheCheckJudgesBy)
{
    const struct {
        const char *path;
        const char *warning;
        const char *critical;
    } pages[] = {
        {"man/koltar-monitor.1.scd", "WARNING: [^*]*?, or (\\d+)% or more of the blocks were lost",
         "CRITICAL: [^*]*?, or (\\d+)% or more of the blocks were lost"},
        {"README.md", "\\| WARNING \\| [^|]*?, or (\\d+)% or more of the blocks were lost \\|",
         "\\| CRITICAL \\| [^|]*?, or (\\d+)% or more of the blocks were lost \\|"},
    };
    for (const auto &p : pages) {
        const int warning = claim(p.path, p.warning).toInt();
        const int critical = claim(p.path, p.critical).toInt();
        ASSERT_GT(warning, 0) << p.path;
        ASSERT_GT(critical, warning) << p.path;
        // A thousand blocks: a tenth of a percent a block.
        const qint64 blocks = 1000;
        EXPECT_EQ(int(checkWithLost(warning * 10 - 1, blocks).status), int(koltar::CheckStatus::Ok)) << p.path;
        EXPECT_EQ(int(checkWithLost(warning * 10, blocks).status), int(koltar::CheckStatus::Warning)) << p.path;
        EXPECT_EQ(int(checkWithLost(critical * 10 - 1, blocks).status), int(koltar::CheckStatus::Warning)) << p.path;
        EXPECT_EQ(int(checkWithLost(critical * 10, blocks).status), int(koltar::CheckStatus::Critical)) << p.path;
        // The performance data carries the same two figures.
        EXPECT_TRUE(checkWithLost(0, blocks).text.contains(QStringLiteral(";%1;%2 ").arg(warning).arg(critical)))
            << checkWithLost(0, blocks).text.toStdString();
    }
    const QString stated = claim("man/koltar-monitor.1.scd", "\"lost_blocks=_share_%;(\\d+;\\d+)\"");
    EXPECT_TRUE(checkWithLost(0, 1000).text.contains(QStringLiteral("lost_blocks=0.0%;") + stated + ' '))
        << "the manual page gives " << stated.toStdString();
}

} // namespace
