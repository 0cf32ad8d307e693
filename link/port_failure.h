#pragma once

#include <QString>
#include <optional>

namespace koltar {

enum class PortFailureKind {
    NoSuchDevice,
    PermissionDenied,
    HeldByAnotherProgram,
    NotASerialDevice,
    GaveUpDraining, // the bytes did not leave in time and were discarded
    Other,
};

struct PortFailure {
    PortFailureKind kind;
    QString message; // names the device and the reason, for the operator

    bool operator==(const PortFailure &) const = default;
};

// What an open or a close of a port came to: true when it worked. A success may carry a note
// for the operator about something done on the way (a stale lock file removed).
class PortResult
{
public:
    PortResult() = default;
    PortResult(PortFailure failure) : m_failure(std::move(failure)) {}
    static PortResult succeededWith(QString note)
    {
        PortResult result;
        result.m_note = std::move(note);
        return result;
    }

    explicit operator bool() const { return !m_failure; }
    const std::optional<PortFailure> &failure() const { return m_failure; }
    const QString &note() const { return m_note; } // empty when there is nothing to tell

private:
    std::optional<PortFailure> m_failure;
    QString m_note;
};

} // namespace koltar
