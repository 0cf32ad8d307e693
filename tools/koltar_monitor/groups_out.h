#pragma once

// Every group decoded, as a hex line, to a file, a named pipe or standard output ("-");
// nowhere when no target is given. Its reader is another program that may never come, stop
// reading or go away: nothing here ever waits on it (see NonBlockingOutput), and what it
// does not take is dropped a whole line at a time and counted in groups.

#include "platform/non_blocking_output.h"
#include "rds/group.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace koltar {

class GroupsOut : public QObject
{
public:
    using Note = std::function<void(const QString &line)>;

    // About five minutes of groups: a reader that has not taken that much is not keeping up.
    static constexpr qsizetype queueBound = 64 * 1024;

    explicit GroupsOut(Note note, QObject *parent = nullptr);
    ~GroupsOut() override;

    // Why the target cannot be written, or nothing. A named pipe without a reader is no
    // failure: its reader gets the groups from when it comes.
    std::optional<QString> open(const QString &target);
    void write(const rds::ReceivedGroup &group);

private:
    Note m_note;
    std::unique_ptr<NonBlockingOutput> m_output;
};

} // namespace koltar
