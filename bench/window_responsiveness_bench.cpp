// How long the window's event loop stands still while it sends: the real window sends PS and
// RT to a pseudo-terminal whose far end reads at the pace of a 9600-baud line, then once to
// one whose output another program has stopped. A 1 ms timer on the window's thread records
// the longest gap between its ticks.
//
//   window_responsiveness_bench [rounds]      runs on the offscreen platform

#include "app/typing_limited_edit.h"
#include "app/unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The far end of a line: reads what arrives at 960 bytes a second, or not at all while
// another program holding the line has stopped its output.
class PacedLine
{
public:
    explicit PacedLine(bool stopped)
    {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        m_holder = slave; // another program keeps the line open
        if (stopped && ::tcflow(m_holder, TCOOFF) != 0)
            throw std::runtime_error("tcflow failed");
        m_slavePath = QString::fromLocal8Bit(name);
        m_reader = std::thread([this] {
            while (!m_stop) {
                pollfd pfd {m_master, POLLIN, 0};
                if (::poll(&pfd, 1, 10) > 0 && (pfd.revents & POLLIN)) {
                    char byte;
                    if (::read(m_master, &byte, 1) == 1)
                        std::this_thread::sleep_for(std::chrono::microseconds(1042));
                }
            }
        });
    }
    ~PacedLine()
    {
        m_stop = true;
        m_reader.join();
        ::close(m_holder);
        ::close(m_master);
    }
    QString slavePath() const { return m_slavePath; }

private:
    int m_master = -1;
    int m_holder = -1;
    QString m_slavePath;
    std::atomic<bool> m_stop = false;
    std::thread m_reader;
};

// The longest gap of the window's event loop while `send` runs and until every cycle has run.
qint64 longestGapWhile(TForm1 &window, const std::function<void()> &send)
{
    QElapsedTimer sinceLastTick;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, sinceLastTick.restart()); });
    sinceLastTick.start();
    ticker.start(1);
    send();
    longest = std::max(longest, sinceLastTick.restart());
    while (!window.SdpoSerial1.isIdle())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return longest;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    QTemporaryDir dir;
    TForm1::Environment environment = TForm1::defaultEnvironment();
    environment.settingsPath = dir.filePath(QStringLiteral("koltar.ini"));
    environment.listSerialPorts = [] { return QStringList(); };
    environment.warn = [](QWidget *, const QString &, const QString &) -> QObject * { return nullptr; };
    TForm1 window(environment);
    window.FormCreate();
    window.show();
    window.Edit_Scrolling_PS->setText(QStringLiteral("RADIO KOLTAR FM"));
    window.Edit_RT->setText(QString(64, QLatin1Char('x')));

    {
        PacedLine line(false);
        window.ComboBox_ComPort->setEditText(line.slavePath());
        qint64 ps = 0;
        qint64 rt = 0;
        for (int i = 0; i < rounds; ++i) {
            ps = std::max(ps, longestGapWhile(window, [&] { window.Button_Send_PS->click(); }));
            rt = std::max(rt, longestGapWhile(window, [&] { window.Button_Send_RT->click(); }));
        }
        std::printf("9600-baud line, %d rounds: longest gap %lld ms (Send PS), %lld ms (Send RT)\n", rounds,
                    static_cast<long long>(ps), static_cast<long long>(rt));
    }
    {
        PacedLine line(true);
        window.ComboBox_ComPort->setEditText(line.slavePath());
        const qint64 stopped = longestGapWhile(window, [&] { window.Button_Send_RT->click(); });
        std::printf("stopped line: longest gap %lld ms (Send RT)\n", static_cast<long long>(stopped));
    }
    return 0;
}
