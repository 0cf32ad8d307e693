#include "tools/koltar_monitor/groups_out.h"

#include "rds/hex_line.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace koltar {

GroupsOut::GroupsOut(Note note, QObject *parent) : QObject(parent), m_note(std::move(note)) {}

GroupsOut::~GroupsOut() = default;

std::optional<QString> GroupsOut::open(const QString &target)
{
    m_output.reset();
    if (target.isEmpty())
        return std::nullopt;
    try {
        m_output = std::make_unique<NonBlockingOutput>(target, queueBound, QStringLiteral("group"));
    } catch (const std::runtime_error &error) {
        return QString::fromStdString(error.what());
    }
    connect(m_output.get(), &NonBlockingOutput::noted, this, [this](const QString &line) { m_note(line); });
    return std::nullopt;
}

void GroupsOut::write(const rds::ReceivedGroup &group)
{
    // A group with every block lost is no group: noise read in sync gives them.
    const bool nothing = std::none_of(group.blocks.begin(), group.blocks.end(), [](const auto &b) { return b.has_value(); });
    if (m_output && !nothing)
        m_output->write(rds::groupHexLine(group) + '\n');
}

} // namespace koltar
