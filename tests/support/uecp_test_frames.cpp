#include "support/uecp_test_frames.h"

namespace uecptest {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int value : values)
        out.append(char(value));
    return out;
}

quint16 crcBitByBit(QByteArrayView bytes)
{
    quint32 reg = 0xFFFF;
    for (char c : bytes) {
        const auto byte = static_cast<quint8>(c);
        for (int bit = 7; bit >= 0; --bit) {
            const quint32 in = (byte >> bit) & 1u;
            const quint32 top = (reg >> 15) & 1u;
            reg = (reg << 1) & 0xFFFF;
            if (top ^ in)
                reg ^= 0x1021;
        }
    }
    return static_cast<quint16>(reg ^ 0xFFFF);
}

QByteArray stuffed(QByteArrayView bytes)
{
    QByteArray out;
    for (char c : bytes) {
        switch (static_cast<quint8>(c)) {
        case 0xFD:
            out.append("\xFD\x00", 2);
            break;
        case 0xFE:
            out.append("\xFD\x01", 2);
            break;
        case 0xFF:
            out.append("\xFD\x02", 2);
            break;
        default:
            out.append(c);
        }
    }
    return out;
}

QByteArray crcCovered(Header header, quint8 length, const QByteArray &message)
{
    const int address = header.site * 64 + header.encoder;
    QByteArray bytes;
    bytes.append(char(address / 256));
    bytes.append(char(address % 256));
    bytes.append(char(header.sequence));
    bytes.append(char(length));
    bytes.append(message);
    return bytes;
}

QByteArray frameWith(Header header, const QByteArray &message, quint8 length, quint16 crc)
{
    QByteArray bytes = crcCovered(header, length, message);
    bytes.append(char(crc / 256));
    bytes.append(char(crc % 256));
    return QByteArray(1, char(0xFE)) + stuffed(bytes) + QByteArray(1, char(0xFF));
}

QByteArray frame(Header header, const QByteArray &message)
{
    const auto length = static_cast<quint8>(message.size());
    return frameWith(header, message, length, crcBitByBit(crcCovered(header, length, message)));
}

std::optional<ReadFrame> readFrame(QByteArrayView bytes)
{
    if (bytes.size() < 2 || static_cast<quint8>(bytes.front()) != 0xFE || static_cast<quint8>(bytes.back()) != 0xFF)
        return std::nullopt;
    QByteArray plain;
    for (qsizetype i = 1; i + 1 < bytes.size(); ++i) {
        const auto byte = static_cast<quint8>(bytes[i]);
        if (byte == 0xFE || byte == 0xFF)
            return std::nullopt;
        if (byte != 0xFD) {
            plain.append(char(byte));
            continue;
        }
        if (i + 2 >= bytes.size())
            return std::nullopt;
        const auto next = static_cast<quint8>(bytes[++i]);
        if (next > 2)
            return std::nullopt;
        plain.append(char(0xFD + next));
    }
    if (plain.size() < 6)
        return std::nullopt;
    const int length = static_cast<quint8>(plain[3]);
    if (plain.size() != length + 6)
        return std::nullopt;
    const quint16 crc = static_cast<quint16>(static_cast<quint8>(plain[length + 4]) * 256
                                             + static_cast<quint8>(plain[length + 5]));
    if (crc != crcBitByBit(QByteArrayView(plain).first(length + 4)))
        return std::nullopt;
    const int address = static_cast<quint8>(plain[0]) * 256 + static_cast<quint8>(plain[1]);
    ReadFrame read;
    read.header = Header {address / 64, address % 64, static_cast<quint8>(plain[2])};
    read.message = plain.mid(4, length);
    return read;
}

std::vector<ReadFrame> readFrames(QByteArrayView bytes)
{
    std::vector<ReadFrame> frames;
    qsizetype start = -1;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<quint8>(bytes[i]);
        if (byte == 0xFE) {
            start = i;
        } else if (byte == 0xFF && start >= 0) {
            if (auto read = readFrame(bytes.sliced(start, i - start + 1)))
                frames.push_back(*read);
            start = -1;
        }
    }
    return frames;
}

QByteArray piElement(quint16 pi, quint8 dsn, quint8 psn)
{
    return bytes({0x01, dsn, psn, pi / 256, pi % 256});
}

QByteArray psElement(const QByteArray &eightBytes, quint8 dsn, quint8 psn)
{
    return bytes({0x02, dsn, psn}) + eightBytes;
}

QByteArray trafficElement(bool announcement, bool programme, quint8 dsn, quint8 psn)
{
    return bytes({0x03, dsn, psn, (programme ? 2 : 0) + (announcement ? 1 : 0)});
}

QByteArray decoderIdElement(quint8 bits, quint8 dsn, quint8 psn)
{
    return bytes({0x04, dsn, psn, bits});
}

QByteArray musicSpeechElement(bool music, quint8 dsn, quint8 psn)
{
    return bytes({0x05, dsn, psn, music ? 1 : 0});
}

QByteArray programmeTypeElement(quint8 type, quint8 dsn, quint8 psn)
{
    return bytes({0x07, dsn, psn, type});
}

QByteArray radiotextElement(const QByteArray &text, RadiotextOptions options)
{
    // Configuration: bit 0 the A/B flag, bits 1 to 4 the transmissions, bits 5 and 6 the buffer.
    const int configuration = (options.abFlag ? 1 : 0) + options.transmissions * 2 + options.buffer * 32;
    return bytes({0x0A, options.dsn, options.psn, int(text.size()) + 1, configuration}) + text;
}

QByteArray radiotextFlushElement(quint8 dsn, quint8 psn)
{
    return bytes({0x0A, dsn, psn, 0});
}

QByteArray afElement(const QByteArray &onAir, quint8 dsn, quint8 psn)
{
    return bytes({0x13, dsn, psn, int(onAir.size()) + 2, 0, 0}) + onAir;
}

QByteArray realTimeClockElement(Clock clock)
{
    // The offset as group 4A has it: bit 5 the sign (set west of Greenwich), bits 0 to 4 the
    // half-hours.
    const int offset = clock.offsetHalfHours < 0 ? 32 + -clock.offsetHalfHours : clock.offsetHalfHours;
    return bytes({0x0D, clock.year - 2000, clock.month, clock.day, clock.hour, clock.minute, clock.second,
                    clock.centisecond, offset});
}

QByteArray clockTimeOnOffElement(bool on)
{
    return bytes({0x19, on ? 1 : 0});
}

QByteArray dataSetSelectElement(quint8 dataSet)
{
    return bytes({0x1C, dataSet});
}

QByteArray communicationModeElement(quint8 mode)
{
    return bytes({0x2C, mode});
}

QByteArray requestElement(const QByteArray &asked)
{
    return bytes({0x17, int(asked.size())}) + asked;
}

QByteArray acknowledgementElement(quint8 code, quint8 sequence)
{
    if (code == 0)
        return bytes({0x18, 0});
    return bytes({0x18, code, sequence});
}

} // namespace uecptest
