#pragma once

// The radiotext buffer in its append mode: the texts a station put in it, on air in turn, each
// long enough for receivers to show it whole. These encoders send 0A and 2A groups in turn,
// 11.4 groups a second, so a 2A group carries four bytes of radiotext every 175 ms; a text is
// kept on air for at least two whole transmissions (a receiver that tuned in half-way through
// the first has then seen every segment), or for as many as the station asked for if more.

#include "uecp/uecp_commands.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace koltar {

// How long a radiotext of `bytes` bytes (up to its end mark) stays on air before the next one.
std::chrono::milliseconds radiotextDwell(qsizetype bytes, int transmissions);

class RadiotextRotation
{
public:
    static constexpr std::size_t mostTexts = 16;

    struct Entry {
        FieldCommand command;
        std::chrono::milliseconds dwell;
        bool turnedBefore = false; // it has had its turn: another is no news for the log
    };

    // Empties the buffer: a text that replaces what it held is no rotation.
    void clear() { m_entries.clear(); m_current = 0; }
    // Adds a text at the end; the oldest gives way beyond `mostTexts`. True when it is the only
    // one, and so on air at once.
    bool append(Entry entry);
    // The next text in turn, when there are two or more to turn between; the last one's
    // turnedBefore says whether it had a turn before this one.
    std::optional<Entry> next();
    std::optional<Entry> current() const;
    std::size_t size() const { return m_entries.size(); }

private:
    std::vector<Entry> m_entries;
    std::size_t m_current = 0;
};

} // namespace koltar
