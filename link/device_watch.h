#pragma once

#include "platform/file_descriptor.h"

#include <QString>

namespace koltar {

// What other programs do with a device node while a send cycle holds it: open it, close it,
// write to it. A terminal's exclusive mode and its output queue are one for every program
// that has it open, and which of them set the one or filled the other is nowhere recorded;
// this is what tells whether anyone else can have. It watches the node through inotify, so
// a program that reaches the same device through another node goes unseen.
class DeviceWatch
{
public:
    // Starts watching `node`, forgetting what was seen before; false when the system has no
    // watch to give, and then nothing is ever seen.
    bool start(const QString &node);
    void stop();

    // Runs `write`, a write of our own to the device, whose modification is then not taken
    // for another program's.
    template<typename Write>
    auto ownWrite(Write &&write)
    {
        look();
        auto result = write();
        look(true);
        return result;
    }

    // Whether a program that opened the node since the start has it open still, as far as its
    // opens and closes tell: the kernel folds events in a row into one.
    bool anotherProgramOpenedItAndHasItStill();
    // Whether another program may have written to the node since the start (always, when
    // nothing can be seen).
    bool anotherProgramMayHaveWritten();

private:
    void look(bool duringOwnWrite = false);

    FileDescriptor m_inotify;
    int m_openedByOthers = 0; // opens seen less closes seen, never below none
    bool m_writtenByOthers = false;
};

} // namespace koltar
