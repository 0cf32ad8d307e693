// Input bytes are a stream from a UECP client, its first byte saying where it is cut in two
// reads. Whatever they hold, the frame reader must hold no more than a frame, give frames
// that write back to themselves, and the elements of each frame must write and read back to
// themselves and become only whole encoder commands. The stream's first 255 bytes are read as
// a message field too: few mutations keep a frame's CRC right.

#include "commands/command_framing.h"
#include "uecp/uecp_commands.h"
#include "uecp/uecp_elements.h"
#include "uecp/uecp_frame_reader.h"
#include "fuzz_failure.h"

using namespace koltar;

namespace {

void checkElements(const QByteArray &message)
{
    const UecpElementsRead read = readElements(message);
    if (const auto *refused = std::get_if<UecpElementsRefused>(&read)) {
        if (refused->code == UecpResponse::Ok || refused->why.isEmpty())
            fail("a refusal without its code or reason", message);
        return;
    }
    for (const UecpElement &element : std::get<std::vector<UecpElement>>(read)) {
        if (!std::holds_alternative<uecp::Unsupported>(element)) {
            const QByteArray bytes = elementBytes(element);
            const UecpElementsRead again = readElements(bytes);
            const auto *elements = std::get_if<std::vector<UecpElement>>(&again);
            if (!elements || elements->size() != 1 || elements->front() != element)
                fail("an element does not read back from its bytes", bytes);
        }
        for (int model : {0, 1}) {
            const ElementCommands commands = commandsFor(element, model, model == 1);
            if (const auto *refused = std::get_if<ElementRefused>(&commands)) {
                if (refused->code == UecpResponse::Ok || refused->why.isEmpty())
                    fail("an element refused without its code or reason", message);
                continue;
            }
            for (const FieldCommand &field : std::get<std::vector<FieldCommand>>(commands)) {
                for (const TimedCommand &command : field.commands) {
                    if (framingFault(command.bytes))
                        fail("not one whole command", command.bytes);
                }
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray stream(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size - 1));
    const qsizetype cut = std::min<qsizetype>(data[0], stream.size());
    UecpFrameReader reader;
    const auto take = [](const UecpFrameRead &read) {
        if (const auto *frame = std::get_if<UecpFrame>(&read)) {
            if (frame->message.size() > uecpMaxMessageBytes)
                fail("a message longer than a frame carries", frame->message);
            UecpFrameReader again;
            int frames = 0;
            again.push(uecpFrameBytes(*frame), [&](const UecpFrameRead &back) {
                ++frames;
                const auto *same = std::get_if<UecpFrame>(&back);
                if (!same || *same != *frame)
                    fail("a frame does not read back from its bytes", uecpFrameBytes(*frame));
            });
            if (frames != 1)
                fail("a frame written reads as no frame", uecpFrameBytes(*frame));
            checkElements(frame->message);
        } else if (std::get<UecpFrameRefused>(read).why.isEmpty()) {
            fail("a refused frame without its reason", {});
        }
    };
    checkElements(stream.first(std::min<qsizetype>(stream.size(), uecpMaxMessageBytes)));
    reader.push(QByteArrayView(stream).first(cut), take);
    if (reader.heldBytes() > uecpMaxFrameBytes)
        fail("the reader holds more than a frame", {});
    reader.push(QByteArrayView(stream).sliced(cut), take);
    if (reader.heldBytes() > uecpMaxFrameBytes)
        fail("the reader holds more than a frame", {});
    return 0;
}
