#pragma once

#include "uecp/uecp_address.h"

#include <QByteArray>
#include <QByteArrayView>

namespace koltar {

// One frame as the station meant it: its address, its sequence counter (0: not used) and its
// message field, unstuffed, at most 255 bytes.
struct UecpFrame {
    UecpAddress address;
    quint8 sequence = 0;
    QByteArray message;

    friend bool operator==(const UecpFrame &, const UecpFrame &) = default;
};

constexpr char uecpStart = char(0xFE);
constexpr char uecpStop = char(0xFF);
constexpr char uecpEscape = char(0xFD);
constexpr int uecpMaxMessageBytes = 255;
// Address (2), sequence counter, message field length, message field, CRC (2), before stuffing.
constexpr int uecpMaxFrameBytes = 2 + 1 + 1 + uecpMaxMessageBytes + 2;

// The CRC of the unstuffed bytes from the address to the end of the message field.
quint16 uecpCrc(QByteArrayView unstuffed);

// The bytes with each of the three reserved bytes (0xFD, 0xFE, 0xFF) written as 0xFD and its
// low two bits, so that only the frame's own start and stop bytes are 0xFE and 0xFF.
QByteArray uecpStuffed(QByteArrayView bytes);

// The whole frame on the line: start, stuffed address to CRC, stop. A message beyond 255 bytes
// is cut there: the length byte cannot say more.
QByteArray uecpFrameBytes(const UecpFrame &frame);

} // namespace koltar
