// Frames the UECP reader decodes per CPU second, alone and with their elements read: a
// stream of PI, PS, 64-byte radiotext and AF frames fed in 4 KiB reads, as a TCP client's
// would arrive.

#include "cpu_time.h"

#include "uecp/uecp_elements.h"
#include "uecp/uecp_frame_reader.h"

#include <cstdio>

using namespace koltar;

namespace {

QByteArray stream(int frames)
{
    const QByteArray messages[] = {
        QByteArray::fromHex("01000012ff"),
        QByteArray::fromHex("020000") + "RADIO 5 ",
        QByteArray::fromHex("0a000041") + char(0x05) + QByteArray(63, 'r') + '\r',
        QByteArray::fromHex("130000070000e369747482cd"),
    };
    QByteArray bytes;
    for (int i = 0; i < frames; ++i)
        bytes += uecpFrameBytes(UecpFrame {{1 + i % 3, 2}, quint8(i), messages[i % 4]});
    return bytes;
}

struct Run {
    long frames = 0;
    double seconds = 0;
};

Run run(const QByteArray &bytes, bool readTheElements)
{
    constexpr qsizetype read = 4096;
    UecpFrameReader reader;
    Run result;
    const double start = cpuSeconds();
    for (qsizetype at = 0; at < bytes.size(); at += read) {
        reader.push(QByteArrayView(bytes).sliced(at, std::min(read, bytes.size() - at)), [&](const UecpFrameRead &frame) {
            if (const auto *good = std::get_if<UecpFrame>(&frame)) {
                ++result.frames;
                if (readTheElements && !std::holds_alternative<std::vector<UecpElement>>(readElements(good->message)))
                    --result.frames;
            }
        });
    }
    result.seconds = cpuSeconds() - start;
    return result;
}

} // namespace

int main()
{
    constexpr int frames = 400000;
    const QByteArray bytes = stream(frames);
    for (bool elements : {false, true}) {
        const Run result = run(bytes, elements);
        if (result.frames != frames) {
            std::fprintf(stderr, "%ld of %d frames decoded\n", result.frames, frames);
            return 1;
        }
        std::printf("%-28s %8.0f frames per CPU second (%.1f MB/s of line bytes)\n",
                    elements ? "reader and elements:" : "reader alone:", result.frames / result.seconds,
                    double(bytes.size()) / result.seconds / 1e6);
    }
    return 0;
}
