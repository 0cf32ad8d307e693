// What the panel sends is recorded as what the encoder now holds, and a monitor that reads the
// encoder's signal back finds it on air: the panel, the virtual encoder and koltar-monitor,
// each as its real program but the panel, which runs in the test.

#include "app/typing_limited_edit.h"
#include "headless_encoder.h"
#include "link/sent_record_file.h"
#include "support/beside_test_program.h"
#include "support/window_fixture.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTabWidget>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace koltar;

namespace {

TEST(PanelOnAir, WhatThePanelSentIsRecordedAndAMonitorFindsItOnAir)
{
    EncoderOnLink onLink(EncoderOnLink::Signal::ToFile);
    const QTemporaryDir &folder = onLink.folder;
    const QString &link = onLink.link;
    const QString signal = onLink.signalPath();
    HeadlessEncoder &encoder = onLink.encoder;
    qputenv("XDG_STATE_HOME", QFile::encodeName(folder.filePath("state")));
    ASSERT_TRUE(onLink.poweredOn());

    WindowUnderTest window {WindowSetup {}};
    window.form().Timer1->stop();
    window.usePort(link);
    TForm1 &f = window.form();
    f.Edit_PI->setText("D3C3");
    click(f.Button_Send_PI);
    f.PageControl_PS->setCurrentIndex(0);
    f.CheckBox_PS_Rolling->setChecked(false);
    f.Edit_Scrolling_PS->setText("RADIO X");
    click(f.Button_Send_PS);
    f.Edit_RT->setText(QStringLiteral("Beyonc\u00e9 - Halo"));
    click(f.Button_Send_RT);
    for (const char *command : {"PI", "PS", "DS", "RT"})
        ASSERT_TRUE(encoder.nextEntry()) << "nothing decoded for " << command;
    // The record is written when a cycle ends, after its bytes' line time.
    ASSERT_TRUE(window.waitForSends());

    const LoadedSentRecord loaded = loadSentRecord(sentRecordPath(sentRecordFolder(), link));
    ASSERT_TRUE(loaded.exists) << loaded.problem.toStdString();
    const SentRecord &record = loaded.record;
    ASSERT_TRUE(record.pi && record.ps && record.radiotext);
    EXPECT_EQ(record.pi->value, 0xD3C3);
    EXPECT_EQ(record.ps->value.text, "RADIO X");
    EXPECT_EQ(record.radiotext->value, "Beyonc\x82 - Halo") << "the RDS bytes the panel sent";

    // Four seconds of the signal from now on, as a receiver would record it.
    const qint64 from = QFileInfo(signal).size() / 2 * 2;
    constexpr qint64 fourSeconds = 171000 * 2 * 4;
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(signal).size() >= from + fourSeconds; }, 20000));
    QFile whole(signal);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    whole.seek(from);
    QFile recording(folder.filePath("recording.raw"));
    ASSERT_TRUE(recording.open(QIODevice::WriteOnly));
    recording.write(whole.read(fourSeconds));
    recording.close();

    // The monitor told of the encoder by a name of the user's own, a link to its link.
    const QString ownName = folder.filePath("my-encoder");
    ASSERT_TRUE(QFile::link(link, ownName));
    QProcess monitor;
    monitor.start(besideTestProgram(KOLTAR_MONITOR_PATH), {"--mpx", recording.fileName(), "--port", ownName, "--check"});
    ASSERT_TRUE(monitor.waitForFinished(60000));
    const QByteArray answer = monitor.readAllStandardOutput();
    EXPECT_EQ(monitor.exitCode(), 0) << answer.toStdString() << monitor.readAllStandardError().toStdString();
    EXPECT_TRUE(answer.startsWith("RDS OK - on air as sent: PI, PS, RT | ")) << answer.toStdString();
    qunsetenv("XDG_STATE_HOME");
}

} // namespace
