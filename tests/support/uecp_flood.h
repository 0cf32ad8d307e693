#pragma once

// A station that floods its TCP connection to a UECP server on loopback: frame after frame, as
// fast as the kernel takes them, from a thread of its own, until stopped. It never reads.

#include <QByteArray>
#include <atomic>
#include <functional>
#include <thread>

class UecpFlood
{
public:
    // `frameOf(n)` gives the n-th frame's bytes, n from 1.
    UecpFlood(quint16 port, std::function<QByteArray(int)> frameOf);
    ~UecpFlood();
    UecpFlood(const UecpFlood &) = delete;
    UecpFlood &operator=(const UecpFlood &) = delete;

    bool connected() const { return m_socket >= 0; }
    // How many frames have left whole so far.
    int framesSent() const { return m_framesSent; }
    // The server closed the connection or refused a write.
    bool failed() const { return m_failed; }
    // Ends the flood and the connection; a frame cut by the end is not counted.
    void stop();

private:
    void run(const std::function<QByteArray(int)> &frameOf);

    int m_socket = -1;
    std::atomic<bool> m_flooding {true};
    std::atomic<bool> m_failed {false};
    std::atomic<int> m_framesSent {0};
    std::thread m_thread;
};
