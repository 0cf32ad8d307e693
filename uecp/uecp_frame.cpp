#include "uecp/uecp_frame.h"

#include <array>

namespace koltar {

namespace {

// CRC-16 with the polynomial x^16 + x^12 + x^5 + 1, most significant bit first, a byte at a
// time from a table made once.
constexpr std::array<quint16, 256> crcTable = [] {
    std::array<quint16, 256> table {};
    for (int byte = 0; byte < 256; ++byte) {
        quint16 crc = static_cast<quint16>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<quint16>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[static_cast<std::size_t>(byte)] = crc;
    }
    return table;
}();

} // namespace

quint16 uecpCrc(QByteArrayView unstuffed)
{
    quint16 crc = 0xFFFF;
    for (char c : unstuffed) {
        const auto index = static_cast<std::size_t>(((crc >> 8) ^ static_cast<quint8>(c)) & 0xFF);
        crc = static_cast<quint16>((crc << 8) ^ crcTable[index]);
    }
    return static_cast<quint16>(crc ^ 0xFFFF);
}

QByteArray uecpStuffed(QByteArrayView bytes)
{
    QByteArray stuffed;
    stuffed.reserve(bytes.size() + 8);
    for (char c : bytes) {
        const auto byte = static_cast<quint8>(c);
        if (byte >= 0xFD) {
            stuffed += uecpEscape;
            stuffed += char(byte - 0xFD);
        } else {
            stuffed += c;
        }
    }
    return stuffed;
}

QByteArray uecpFrameBytes(const UecpFrame &frame)
{
    const QByteArray message = frame.message.left(uecpMaxMessageBytes);
    const quint16 address = uecpAddressField(frame.address);
    QByteArray body;
    body.reserve(message.size() + 6);
    body += char(address >> 8);
    body += char(address & 0xFF);
    body += char(frame.sequence);
    body += char(message.size());
    body += message;
    const quint16 crc = uecpCrc(body);
    body += char(crc >> 8);
    body += char(crc & 0xFF);
    QByteArray line(1, uecpStart);
    line += uecpStuffed(body);
    line += uecpStop;
    return line;
}

} // namespace koltar
