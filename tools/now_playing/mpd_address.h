#pragma once

// Where mpd listens, read as mpc reads it: HOST[:PORT] or PASSWORD@HOST[:PORT],
// else MPD_HOST and MPD_PORT, else localhost:6600.

#include <QString>
#include <variant>

namespace koltar {

struct MpdAddress {
    QString host;
    quint16 port = 6600;
    QString password;

    bool operator==(const MpdAddress &) const = default;
};

// `argument` empty: the environment's. An error names what is wrong.
std::variant<MpdAddress, QString> mpdAddress(const QString &argument, const QString &mpdHost,
                                             const QString &mpdPort);

} // namespace koltar
