#pragma once

// A real pseudo-terminal whose master side the test holds. A reader thread
// records every byte with its arrival time, and every period during which the
// slave side was open, so tests can check bytes, order, timing and how often
// the program opened the port. The reader sleeps until something happens.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class PseudoTerminal
{
public:
    using Clock = std::chrono::steady_clock;

    struct Chunk {
        Clock::time_point arrival;
        QByteArray bytes;
    };

    // One period between the program opening the slave and closing it.
    struct Opening {
        Clock::time_point opened;
        Clock::time_point closed; // time_point{} while still open
        QByteArray bytes;
    };

    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

    QByteArray received() const;
    std::vector<Chunk> chunks() const;
    std::vector<Opening> openings() const;
    // How often the slave has been opened, each descriptor counted.
    std::size_t opens() const;

    // Waits until `done(received())` holds or the timeout passes; returns whether it held.
    bool waitUntil(const std::function<bool(const QByteArray &)> &done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Waits until `count` openings have been closed again.
    bool waitForClosedOpenings(std::size_t count,
                               std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Waits until opens() reaches `count`: the tries of a program that cannot have the port are
    // seen even while another holds it.
    bool waitForOpens(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Waits until the reader has looked at every open of the slave made before the call: an
    // opening that happened is in openings() by then.
    bool catchUp(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    void readLoop();
    int openedSinceLastLook(bool &anyOpened);

    int m_master = -1;
    int m_watch = -1; // inotify on the slave's opens and closes
    int m_stop = -1;  // eventfd that ends the reader
    int m_catchUp = -1; // eventfd of catchUp()'s requests
    QString m_slavePath;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Chunk> m_chunks;
    std::vector<Opening> m_openings;
    std::size_t m_opens = 0;
    std::uint64_t m_catchUpsAsked = 0;
    std::uint64_t m_catchUpsDone = 0;
};

// Writes to `fd`, a terminal opened without blocking whose other side nobody reads, until its
// line takes no more, raw as a send cycle writes. Returns the bytes it took; nullopt when the
// line could not be set raw or a write failed for another reason than a full line.
std::optional<qint64> fillTheLine(int fd);
