#pragma once

// Lines on standard input, as a playout system pipes them in: each line is a text as soon
// as it ends, whether with CR, LF or CR LF; a line is cut at a bound, with one note; a flood
// is read with pauses; and the input's end is the source's.

#include "platform/line_splitter.h"
#include "platform/non_blocking_input.h"
#include "tools/now_playing/now_playing_source.h"

#include <memory>

namespace koltar {

class StandardInputSource : public NowPlayingSource
{
    Q_OBJECT
public:
    // `descriptor` is borrowed: it stays open, with its flags.
    explicit StandardInputSource(int descriptor, QObject *parent = nullptr);
    ~StandardInputSource() override;

    bool start() override;
    bool hasFields() const override { return false; }

private:
    void take(QByteArrayView bytes);
    void noteCut();
    void inputEnded(int error, const QString &words);

    int m_descriptor;
    std::unique_ptr<NonBlockingInput> m_input;
    LineSplitter m_lines;
    bool m_cutNoted = false; // of the line begun
};

} // namespace koltar
