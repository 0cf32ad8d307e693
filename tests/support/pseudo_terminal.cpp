#include "support/pseudo_terminal.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal()
{
    int slave = -1;
    char name[256] = {};
    if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    m_slavePath = QString::fromLocal8Bit(name);
    // Start from settings the program must change, so that an open that skips
    // configuring the line shows up.
    termios settings {};
    ::tcgetattr(slave, &settings);
    ::cfsetispeed(&settings, B38400);
    ::cfsetospeed(&settings, B38400);
    ::tcsetattr(slave, TCSANOW, &settings);
    ::close(slave);
    m_reader = std::thread([this] { readLoop(); });
}

PseudoTerminal::~PseudoTerminal()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_reader.join();
    ::close(m_master);
}

void PseudoTerminal::readLoop()
{
    bool slaveOpen = false;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
        }
        pollfd pfd {m_master, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, 1);
        if (ready < 0 && errno != EINTR)
            return;
        const bool hungUp = (pfd.revents & POLLHUP) != 0;
        const auto now = Clock::now();
        if (pfd.revents & POLLIN) {
            char buffer[4096];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                std::lock_guard lock(m_mutex);
                if (!slaveOpen) {
                    // Bytes before a hang-up was seen: the opening was too short to notice.
                    m_openings.push_back({now, {}, {}});
                    slaveOpen = true;
                }
                m_chunks.push_back({now, QByteArray(buffer, n)});
                m_openings.back().bytes.append(buffer, n);
                m_changed.notify_all();
                continue; // drain everything before looking at the hang-up
            }
        }
        std::lock_guard lock(m_mutex);
        if (hungUp && slaveOpen) {
            m_openings.back().closed = now;
            slaveOpen = false;
            m_changed.notify_all();
        } else if (!hungUp && !slaveOpen && ready >= 0) {
            m_openings.push_back({now, {}, {}});
            slaveOpen = true;
            m_changed.notify_all();
        }
        if (hungUp) {
            m_mutex.unlock();
            ::usleep(200);
            m_mutex.lock();
        }
    }
}

QByteArray PseudoTerminal::received() const
{
    std::lock_guard lock(m_mutex);
    QByteArray all;
    for (const Chunk &chunk : m_chunks)
        all += chunk.bytes;
    return all;
}

std::vector<PseudoTerminal::Chunk> PseudoTerminal::chunks() const
{
    std::lock_guard lock(m_mutex);
    return m_chunks;
}

std::vector<PseudoTerminal::Opening> PseudoTerminal::openings() const
{
    std::lock_guard lock(m_mutex);
    return m_openings;
}

bool PseudoTerminal::waitUntil(const std::function<bool(const QByteArray &)> &done,
                               std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        QByteArray all;
        for (const Chunk &chunk : m_chunks)
            all += chunk.bytes;
        return done(all);
    });
}

bool PseudoTerminal::waitForClosedOpenings(std::size_t count,
                                           std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        std::size_t closed = 0;
        for (const Opening &opening : m_openings)
            closed += opening.closed != Clock::time_point {} ? 1 : 0;
        return closed >= count;
    });
}
