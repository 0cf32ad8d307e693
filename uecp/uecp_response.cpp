#include "uecp/uecp_response.h"

namespace koltar {

QString uecpResponseName(UecpResponse code)
{
    switch (code) {
    case UecpResponse::Ok:
        return QStringLiteral("OK");
    case UecpResponse::CrcError:
        return QStringLiteral("CRC error");
    case UecpResponse::MessageNotReceived:
        return QStringLiteral("message not received");
    case UecpResponse::UnknownMessage:
        return QStringLiteral("unknown message");
    case UecpResponse::DataSetError:
        return QStringLiteral("data set number error");
    case UecpResponse::ProgrammeServiceError:
        return QStringLiteral("programme service number error");
    case UecpResponse::ParameterOutOfRange:
        return QStringLiteral("parameter out of range");
    case UecpResponse::ElementLengthError:
        return QStringLiteral("message element length error");
    case UecpResponse::FieldLengthError:
        return QStringLiteral("message field length error");
    case UecpResponse::MessageNotAcceptable:
        return QStringLiteral("message not acceptable");
    case UecpResponse::EndMissing:
        return QStringLiteral("end of frame missing");
    case UecpResponse::BufferOverflow:
        return QStringLiteral("buffer overflow");
    case UecpResponse::BadStuffing:
        return QStringLiteral("bad stuffing");
    case UecpResponse::UnexpectedEnd:
        return QStringLiteral("unexpected end of message");
    }
    return QStringLiteral("code %1").arg(static_cast<int>(code));
}

} // namespace koltar
