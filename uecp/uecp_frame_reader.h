#pragma once

#include "uecp/uecp_frame.h"
#include "uecp/uecp_response.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>
#include <variant>

namespace koltar {

// A frame that could not be taken: the code to answer with, and its address and sequence
// counter when they were read before the fault (they may be as damaged as the rest).
struct UecpFrameRefused {
    UecpResponse code = UecpResponse::Ok;
    std::optional<UecpAddress> address;
    std::optional<quint8> sequence;
    QString why;
};

using UecpFrameRead = std::variant<UecpFrame, UecpFrameRefused>;

// Frames out of a byte stream cut anywhere: one reader per TCP client, serial line or
// datagram source. Bytes before a start byte are skipped; a start byte inside a frame starts
// a new one. It holds at most one frame's unstuffed bytes, whatever it is fed: a frame that
// runs past its stated length is refused at once and skipped to its end.
class UecpFrameReader {
public:
    using Take = std::function<void(const UecpFrameRead &)>;

    // Hands each frame completed or refused by `bytes` to `take`, in order.
    void push(QByteArrayView bytes, const Take &take);

    // Whether a frame has begun and not yet ended.
    bool inFrame() const { return state_ == State::Reading || state_ == State::Escaped; }
    // The unstuffed bytes of the frame begun: never more than uecpMaxFrameBytes.
    qsizetype heldBytes() const { return body_.size(); }

private:
    enum class State { Hunting, Reading, Escaped, Skipping };

    void take(char byte, const Take &take);
    // Between frames: a start byte begins one.
    void findFrame(char byte);
    void end(const Take &take);
    void refuse(UecpResponse code, QString why, const Take &take);
    void addUnstuffed(char byte, const Take &take);

    State state_ = State::Hunting;
    QByteArray body_; // address to CRC, unstuffed
};

} // namespace koltar
