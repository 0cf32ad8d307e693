#pragma once

#include <QString>
#include <optional>

namespace koltar {

enum class PortFailureKind {
    NoSuchDevice,
    PermissionDenied,
    HeldByAnotherProgram,
    StaleLockFile, // a lock file naming no live process that this user may not remove
    NotASerialDevice,
    GaveUpDraining, // the bytes did not leave in time and were discarded
    // Remote ports, reached over the network.
    NameNotFound,
    ConnectionRefused,
    HostUnreachable,
    TimedOut,
    ConnectionClosed, // by the server, before every byte had left
    PortSettingsRefused,
    Other,
};

// Why a port could not be used, as separate values; describePortFailure and
// portFailureRemedy put them into words, the same for every program.
struct PortFailure {
    PortFailureKind kind;
    QString device; // as the operator named it
    QString reason; // the system's reason, or ours for the kind ("held by another program")

    bool operator==(const PortFailure &) const = default;
};

// The words of a kind, where the failure has no reason of the system's to give.
QString portFailureWords(PortFailureKind kind);

// A failure of a remote port: the words of its kind, with `detail` after them in brackets when
// given ("the server refused the port settings (baud rate: asked 9600, answered 115200)").
PortFailure remotePortFailure(PortFailureKind kind, const QString &device, const QString &detail = {});

// At the end of a cycle: whether the failure means that bytes did not all leave, rather than a
// port that did not close properly.
bool meansBytesLost(PortFailureKind kind);

// What to do about it, where the operator can do something: empty otherwise.
QString portFailureRemedy(const PortFailure &failure);

// The reason, with the remedy after it when there is one; for a text that names the port itself.
QString portFailureReason(const PortFailure &failure);

// The port and the reason in one line: "\"/dev/ttyUSB0\": no such device".
QString describePortFailure(const PortFailure &failure);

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
