#pragma once

// A failure that may come again at each try (a file that cannot be written, a program that
// cannot be started): said once, and said again only once it worked in between, so that a
// second outage is not silent and a lasting one does not fill the log.

#include <QString>
#include <optional>

namespace koltar {

class FailureNote
{
public:
    // The line to say now, or nothing.
    std::optional<QString> failed(const QString &line)
    {
        if (m_said)
            return std::nullopt;
        m_said = true;
        return line;
    }
    void worked() { m_said = false; }

private:
    bool m_said = false;
};

} // namespace koltar
