#pragma once

// What a monitor last saw on air for a port, beside the record of what was sent: the
// station's PI and each field's verdict, in a small file that the panel reads while it is
// fresh. The monitor writes it; nothing else does.

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace koltar {

struct OnAirField {
    QString field;   // "PI", "PS", "RT", ...
    QString sent;    // as receivers would show it
    QString onAir;   // the same; empty while nothing is complete
    QString verdict; // "matches", "differs", "not complete", "taken from the air"
    bool operator==(const OnAirField &) const = default;
};

struct OnAirState {
    QDateTime written;
    bool rds = false;          // good groups came in the last seconds
    bool otherStation = false; // another PI than the one sent
    QList<OnAirField> fields;
    bool operator==(const OnAirState &) const = default;
};

// Beside the record: "<port>.on-air.json".
QString onAirPath(const QString &recordPath);

// Replaces the file whole and durably, a link at its path as well (never what the link
// leads to); nothing, or why it could not.
std::optional<QString> writeOnAirState(const QString &path, const OnAirState &state);
// Nothing when there is no such file or it is no state; never waits on what is there.
std::optional<OnAirState> loadOnAirState(const QString &path);

} // namespace koltar
