#pragma once

// ser2net, the Debian program, started by the test on loopback in front of a device the test
// owns (a pseudo-terminal), with a configuration of the test's own: nothing else of the
// machine's is served, and nothing listens beyond loopback.

#include <QProcess>
#include <QString>
#include <string>

class Ser2net
{
public:
    enum class Mode { Raw, Rfc2217 };
    // A table's case named by its mode, for the tests that run in both: "Raw", "Rfc2217".
    struct ModeName {
        template <typename ParamInfo>
        std::string operator()(const ParamInfo &info) const
        {
            return info.param == Mode::Raw ? "Raw" : "Rfc2217";
        }
    };

    // `lineSettings` as ser2net writes them: "9600n81", "115200e72,rtscts".
    Ser2net(const QString &device, Mode mode, const QString &lineSettings = QStringLiteral("9600n81"));
    ~Ser2net();
    Ser2net(const Ser2net &) = delete;
    Ser2net &operator=(const Ser2net &) = delete;

    // Empty once it serves; otherwise why not, naming the package when the program is missing.
    QString failure() const { return m_failure; }
    // "rfc2217://127.0.0.1:PORT" or "tcp://127.0.0.1:PORT".
    QString url() const;
    quint16 port() const { return m_port; }

    // The site goes down, and comes back on the same port (false, with failure() saying why,
    // when the port was taken meanwhile).
    void stop();
    bool startAgain();

private:
    bool start(quint16 port);

    Mode m_mode;
    QString m_program;
    QString m_device;
    QString m_lineSettings;
    quint16 m_port = 0;
    QProcess m_process;
    QString m_failure;
};

// A loopback port that was free a moment ago and that nothing listens on now.
quint16 unusedLoopbackPort();
