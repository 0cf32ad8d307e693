#include "uecp/uecp_frame_reader.h"

namespace koltar {

namespace {

constexpr qsizetype lengthAt = 3;
constexpr qsizetype framingBytes = 6; // address, counter, length, CRC

quint16 bigEndianAt(const QByteArray &bytes, qsizetype at)
{
    return static_cast<quint16>((static_cast<quint8>(bytes[at]) << 8) | static_cast<quint8>(bytes[at + 1]));
}

} // namespace

void UecpFrameReader::push(QByteArrayView bytes, const Take &take)
{
    for (char byte : bytes)
        this->take(byte, take);
}

void UecpFrameReader::take(char byte, const Take &take)
{
    switch (state_) {
    case State::Hunting:
    case State::Skipping:
        findFrame(byte);
        return;
    case State::Reading:
        if (byte == uecpStart) {
            if (!body_.isEmpty())
                refuse(UecpResponse::EndMissing, QStringLiteral("a new frame began before this one ended"), take);
            body_.clear();
            state_ = State::Reading;
        } else if (byte == uecpStop) {
            end(take);
        } else if (byte == uecpEscape) {
            state_ = State::Escaped;
        } else {
            addUnstuffed(byte, take);
        }
        return;
    case State::Escaped:
        if (static_cast<quint8>(byte) <= 2) {
            state_ = State::Reading;
            addUnstuffed(char(static_cast<quint8>(uecpEscape) + static_cast<quint8>(byte)), take);
            return;
        }
        refuse(UecpResponse::BadStuffing,
               QStringLiteral("0xFD followed by 0x")
                   + QString::number(static_cast<quint8>(byte), 16).toUpper().rightJustified(2, QLatin1Char('0')),
               take);
        // The start or stop byte after the escape is one all the same.
        findFrame(byte);
        return;
    }
}

void UecpFrameReader::findFrame(char byte)
{
    if (byte == uecpStart) {
        body_.clear();
        state_ = State::Reading;
    } else if (byte == uecpStop) {
        state_ = State::Hunting;
    }
}

void UecpFrameReader::addUnstuffed(char byte, const Take &take)
{
    body_ += byte;
    if (body_.size() <= lengthAt)
        return;
    const qsizetype whole = static_cast<quint8>(body_[lengthAt]) + framingBytes;
    if (body_.size() > whole) {
        refuse(UecpResponse::FieldLengthError,
               QStringLiteral("the frame runs past the %1 bytes its length gives").arg(whole), take);
    }
}

void UecpFrameReader::end(const Take &take)
{
    state_ = State::Hunting;
    if (body_.size() <= lengthAt) {
        refuse(UecpResponse::UnexpectedEnd,
               QStringLiteral("the frame ends after %1 bytes, before its length").arg(body_.size()), take);
        state_ = State::Hunting;
        return;
    }
    const qsizetype whole = static_cast<quint8>(body_[lengthAt]) + framingBytes;
    if (body_.size() != whole) {
        refuse(UecpResponse::FieldLengthError,
               QStringLiteral("the frame holds %1 bytes where its length gives %2").arg(body_.size()).arg(whole),
               take);
        state_ = State::Hunting;
        return;
    }
    const QByteArrayView covered = QByteArrayView(body_).first(whole - 2);
    const quint16 carried = bigEndianAt(body_, whole - 2);
    const quint16 computed = uecpCrc(covered);
    if (carried != computed) {
        refuse(UecpResponse::CrcError,
               QStringLiteral("CRC 0x%1 where the bytes give 0x%2")
                   .arg(carried, 4, 16, QLatin1Char('0'))
                   .arg(computed, 4, 16, QLatin1Char('0')),
               take);
        state_ = State::Hunting;
        return;
    }
    UecpFrame frame;
    frame.address = uecpAddressFromField(bigEndianAt(body_, 0));
    frame.sequence = static_cast<quint8>(body_[2]);
    frame.message = body_.sliced(lengthAt + 1, whole - framingBytes);
    body_.clear();
    take(UecpFrameRead {std::move(frame)});
}

void UecpFrameReader::refuse(UecpResponse code, QString why, const Take &take)
{
    UecpFrameRefused refused;
    refused.code = code;
    if (body_.size() >= 2)
        refused.address = uecpAddressFromField(bigEndianAt(body_, 0));
    if (body_.size() >= 3)
        refused.sequence = static_cast<quint8>(body_[2]);
    refused.why = std::move(why);
    body_.clear();
    state_ = State::Skipping;
    take(UecpFrameRead {std::move(refused)});
}

} // namespace koltar
