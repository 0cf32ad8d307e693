#pragma once

// A sender on loopback that floods a UDP port with kilobyte datagrams of Windows-1252 text,
// numbered, as fast as the system takes them, until it goes.

#include <QtGlobal>
#include <atomic>
#include <thread>

class DatagramFlood
{
public:
    explicit DatagramFlood(quint16 port);
    ~DatagramFlood();
    DatagramFlood(const DatagramFlood &) = delete;
    DatagramFlood &operator=(const DatagramFlood &) = delete;

    int sent() const { return m_sent; }

private:
    std::atomic<bool> m_flooding = true;
    std::atomic<int> m_sent = 0;
    std::thread m_thread;
};
