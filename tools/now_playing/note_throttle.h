#pragma once

// A note that may come with every text (a character replaced, a charset guessed, a sender
// turned away) is said at most once a minute for its kind; how many were held back meanwhile,
// and the first of them in full, is said with the next one: no case goes unnamed.

#include <QDateTime>
#include <QString>
#include <map>
#include <optional>

namespace koltar {

class NoteThrottle
{
public:
    // The line to say now, or nothing. `kind` is one of a few fixed by the caller.
    std::optional<QString> pass(const QString &kind, const QString &line, const QDateTime &now);

private:
    struct Kind {
        QDateTime saidAt;
        int heldBack = 0;
        QString firstHeldBack;
    };
    std::map<QString, Kind> m_kinds;
};

} // namespace koltar
