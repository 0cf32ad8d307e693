#pragma once

#include "rds/group.h"

#include <QFile>
#include <QString>
#include <memory>

namespace koltar {

// Every group decoded, as a hex line, to a file or standard output ("-"); nowhere when no
// target is given.
class GroupsOut
{
public:
    bool open(const QString &target);
    void write(const rds::ReceivedGroup &group);

private:
    std::unique_ptr<QFile> m_file;
};

} // namespace koltar
