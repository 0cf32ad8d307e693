#pragma once

// A pseudo-terminal whose master side a thread reads into memory, for the
// benchmarks: the writer never blocks on a full buffer.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

class PtySink
{
public:
    PtySink()
    {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        ::close(slave);
        m_slavePath = QString::fromLocal8Bit(name);
        m_reader = std::thread([this] {
            while (!m_stop) {
                pollfd pfd {m_master, POLLIN, 0};
                // While no one holds the slave the master reports a hang-up: sleep a little.
                if (::poll(&pfd, 1, 10) > 0 && (pfd.revents & POLLIN)) {
                    char buffer[4096];
                    const ssize_t n = ::read(m_master, buffer, sizeof buffer);
                    if (n > 0) {
                        std::lock_guard lock(m_mutex);
                        m_received.append(buffer, n);
                        continue;
                    }
                }
                if (pfd.revents & POLLHUP)
                    ::usleep(1000);
            }
        });
    }
    ~PtySink()
    {
        m_stop = true;
        m_reader.join();
        ::close(m_master);
    }
    PtySink(const PtySink &) = delete;
    PtySink &operator=(const PtySink &) = delete;

    QString slavePath() const { return m_slavePath; }
    QByteArray received() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    int m_master = -1;
    QString m_slavePath;
    std::atomic<bool> m_stop = false;
    mutable std::mutex m_mutex;
    QByteArray m_received;
    std::thread m_reader;
};
