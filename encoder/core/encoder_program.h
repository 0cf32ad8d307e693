#pragma once

// Everything of a running koltar-encoder but its window: the port and its
// link, the encoder, the transmitter and the groups it writes. Headless runs
// need nothing more.

#include "encoder/core/group_stream.h"
#include "encoder/core/mpx_output.h"
#include "encoder/core/program_options.h"
#include "encoder/core/pty_port.h"
#include "encoder/core/symlink_keeper.h"
#include "encoder/core/transmitter.h"
#include "encoder/core/virtual_encoder.h"
#include "platform/non_blocking_output.h"

#include <memory>
#include <optional>
#include <stdexcept>

class QCoreApplication;

namespace koltar::encoder {

// Why the program cannot start, with the exit status that tells it.
class StartFailure : public std::runtime_error
{
public:
    StartFailure(const QString &message, int exitStatus);
    int exitStatus() const { return m_exitStatus; }

private:
    int m_exitStatus;
};

class EncoderProgram
{
public:
    // Opens the port and the files and prints the "port:" line; throws
    // StartFailure when something cannot be had.
    explicit EncoderProgram(const ProgramOptions &options);

    VirtualEncoder &encoder() { return m_encoder; }
    const Transmitter &transmitter() const { return m_transmitter; }
    const QString &portPath() const { return m_port->slavePath(); }

    // One JSON line on standard output per log entry, and the end of the
    // program with the end of a standard input pipe.
    void logAsJsonLines(QCoreApplication &app);
    // Recalls the EEPROM, then goes on air.
    void powerOn();

private:
    std::unique_ptr<PtyPort> m_port;
    std::optional<SymlinkKeeper> m_link;
    std::unique_ptr<NonBlockingOutput> m_groups;
    std::unique_ptr<NonBlockingOutput> m_groupChanges;
    std::unique_ptr<NonBlockingOutput> m_mpxOutput;
    std::unique_ptr<MpxOutput> m_mpx;
    std::unique_ptr<NonBlockingOutput> m_jsonLog;
    VirtualEncoder m_encoder;
    Transmitter m_transmitter;
    GroupStream m_stream {m_transmitter};
};

} // namespace koltar::encoder
