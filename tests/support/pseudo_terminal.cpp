#include "support/pseudo_terminal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/inotify.h>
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
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // Programs the test starts must not hold the master: a port the test closes is gone.
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);

    // The slave's opens and closes are seen through inotify: while nobody holds the slave,
    // the master only ever reports a hang-up, which cannot be waited on.
    m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_stop = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_catchUp = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_watch < 0 || m_stop < 0 || m_catchUp < 0 ||
        ::inotify_add_watch(m_watch, name, IN_OPEN | IN_CLOSE) < 0)
        throw std::runtime_error("cannot watch the pseudo-terminal");
    m_reader = std::thread([this] { readLoop(); });
}

PseudoTerminal::~PseudoTerminal()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_stop, &one, sizeof one);
    m_reader.join();
    ::close(m_watch);
    ::close(m_stop);
    ::close(m_catchUp);
    ::close(m_master);
}

// The number of descriptors on the slave opened minus those closed since the last call.
int PseudoTerminal::openedSinceLastLook(bool &anyOpened)
{
    int change = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_watch, buffer, sizeof buffer);
        if (n <= 0)
            return change;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->mask & IN_OPEN) {
                ++change;
                ++m_opens;
                anyOpened = true;
            }
            if (event->mask & IN_CLOSE)
                --change;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void PseudoTerminal::readLoop()
{
    bool slaveOpen = false;
    int descriptorsOpen = 0;
    for (;;) {
        pollfd fds[4] = {{m_stop, POLLIN, 0}, {m_catchUp, POLLIN, 0}, {m_watch, POLLIN, 0}, {m_master, POLLIN, 0}};
        // The master is watched only while the slave is open: closed, it reports a hang-up
        // at once, every time.
        if (::poll(fds, slaveOpen ? 4 : 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents)
            return;
        const auto now = Clock::now();
        std::lock_guard lock(m_mutex);
        // Taken before the opens are read, so that each request counts every open made before it.
        std::uint64_t catchUps = 0;
        if (::read(m_catchUp, &catchUps, sizeof catchUps) != sizeof catchUps)
            catchUps = 0;
        bool anyOpened = false;
        // A hang-up below settles the count, so closes of an opening already over are dropped.
        descriptorsOpen = std::max(0, descriptorsOpen + openedSinceLastLook(anyOpened));
        if (!slaveOpen && (descriptorsOpen > 0 || anyOpened)) {
            m_openings.push_back({now, {}, {}});
            slaveOpen = true;
        }
        m_catchUpsDone += catchUps;
        if (slaveOpen && (fds[3].revents & POLLIN)) {
            char buffer[4096];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                m_chunks.push_back({now, QByteArray(buffer, n)});
                m_openings.back().bytes.append(buffer, n);
                m_changed.notify_all();
                continue; // every byte is read before a hang-up counts
            }
        }
        if (slaveOpen && (fds[3].revents & POLLHUP)) {
            m_openings.back().closed = now;
            slaveOpen = false;
            descriptorsOpen = 0;
        }
        m_changed.notify_all();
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

std::size_t PseudoTerminal::opens() const
{
    std::lock_guard lock(m_mutex);
    return m_opens;
}

bool PseudoTerminal::waitForOpens(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_opens >= count; });
}

bool PseudoTerminal::catchUp(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t asked = ++m_catchUpsAsked;
    const std::uint64_t one = 1;
    if (::write(m_catchUp, &one, sizeof one) != sizeof one)
        return false;
    return m_changed.wait_for(lock, timeout, [&] { return m_catchUpsDone >= asked; });
}

std::optional<qint64> fillTheLine(int fd)
{
    // Output processing would leave room that a raw write still takes.
    termios line {};
    if (::tcgetattr(fd, &line) != 0)
        return std::nullopt;
    ::cfmakeraw(&line);
    if (::tcsetattr(fd, TCSANOW, &line) != 0)
        return std::nullopt;
    qint64 written = 0;
    // The kernel moves written bytes on to the other side a moment later, which makes room
    // again: the line is full once no room comes within a quiet spell, or what came takes
    // nothing, not even one byte.
    for (const qsizetype blockSize : {4096, 1}) {
        const QByteArray block(blockSize, 'o');
        for (bool tookSome = true; tookSome;) {
            tookSome = false;
            for (ssize_t n; (n = ::write(fd, block.constData(), size_t(block.size()))) > 0;) {
                written += n;
                tookSome = true;
            }
            if (errno != EAGAIN)
                return std::nullopt;
            pollfd room {fd, POLLOUT, 0};
            if (::poll(&room, 1, 50) <= 0)
                break;
        }
    }
    return written;
}
