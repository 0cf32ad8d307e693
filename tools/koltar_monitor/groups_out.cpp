#include "tools/koltar_monitor/groups_out.h"

#include "rds/hex_line.h"

#include <algorithm>
#include <cstdio>

namespace koltar {

bool GroupsOut::open(const QString &target)
{
    if (target.isEmpty())
        return true;
    m_file = std::make_unique<QFile>();
    if (target == QLatin1StringView("-"))
        return m_file->open(stdout, QIODevice::WriteOnly);
    m_file->setFileName(target);
    return m_file->open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void GroupsOut::write(const rds::ReceivedGroup &group)
{
    // A group with every block lost is no group: noise read in sync gives them.
    const bool nothing = std::none_of(group.blocks.begin(), group.blocks.end(), [](const auto &b) { return b.has_value(); });
    if (!m_file || nothing)
        return;
    m_file->write(rds::groupHexLine(group) + '\n');
    m_file->flush();
}

} // namespace koltar
