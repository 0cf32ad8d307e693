#include "tools/uecp/radiotext_rotation.h"

#include <algorithm>

namespace koltar {

namespace {

// Every other group of 1187.5 / 104 groups a second is a 2A group.
constexpr double radiotextGroupsPerSecond = 1187.5 / 104 / 2;
constexpr int leastTransmissions = 2;

} // namespace

std::chrono::milliseconds radiotextDwell(qsizetype bytes, int transmissions)
{
    const qsizetype segments = std::clamp<qsizetype>((bytes + 3) / 4, 1, 16);
    const int times = std::max(transmissions, leastTransmissions);
    return std::chrono::milliseconds(qint64(1000.0 * double(segments * times) / radiotextGroupsPerSecond + 0.999));
}

bool RadiotextRotation::append(Entry entry)
{
    if (m_entries.size() == mostTexts) {
        m_entries.erase(m_entries.begin());
        m_current = m_current == 0 ? m_entries.size() - 1 : m_current - 1;
    }
    m_entries.push_back(std::move(entry));
    m_entries.back().turnedBefore = false;
    if (m_entries.size() == 1) {
        m_entries.back().turnedBefore = true; // on air at once
        return true;
    }
    return false;
}

std::optional<RadiotextRotation::Entry> RadiotextRotation::next()
{
    if (m_entries.size() < 2)
        return std::nullopt;
    m_current = (m_current + 1) % m_entries.size();
    Entry next = m_entries[m_current];
    m_entries[m_current].turnedBefore = true;
    return next;
}

std::optional<RadiotextRotation::Entry> RadiotextRotation::current() const
{
    if (m_entries.empty())
        return std::nullopt;
    return m_entries[m_current];
}

} // namespace koltar
