#pragma once

#include <QString>
#include <QtGlobal>

namespace koltar {

// The answer codes of an acknowledgement, numbered as encoders send them.
enum class UecpResponse : quint8 {
    Ok = 0,
    CrcError = 1,
    MessageNotReceived = 2,
    UnknownMessage = 3,
    DataSetError = 4,
    ProgrammeServiceError = 5,
    ParameterOutOfRange = 6,
    ElementLengthError = 7,
    FieldLengthError = 8,
    MessageNotAcceptable = 9,
    EndMissing = 10,
    BufferOverflow = 11,
    BadStuffing = 12,
    UnexpectedEnd = 13,
};

// The code in words, for logs and dry runs: "CRC error".
QString uecpResponseName(UecpResponse code);

} // namespace koltar
