#pragma once

// The operator's template for RT, "{artist} - {title}": fields of what plays
// between fixed text. Fields that are empty take the fixed text between them
// along; cutting to 64 bytes shortens the fields, never the text before the
// first field and after the last.

#include "commands/station_text.h"
#include "tools/now_playing/now_playing_source.h"

#include <QString>
#include <QStringList>
#include <variant>
#include <vector>

namespace koltar {

class RadiotextTemplate
{
public:
    // An error names a field that does not exist.
    static std::variant<RadiotextTemplate, QString> parse(const QString &format);
    // "{artist} - {title}" for sources with fields, "{text}" for those without.
    static RadiotextTemplate standard(bool withFields);

    // The fields used, by name ("artist", ...).
    QStringList fields() const;
    // --prefix and --suffix: fixed text that stays whole.
    RadiotextTemplate surroundedBy(const QString &prefix, const QString &suffix) const;

    // The RT for `now`, or `idle` when nothing plays, every field used is empty
    // or holds only separators. Empty when there is nothing to send.
    EncodedText render(const NowPlaying &now, const QString &idle, TextBytes form) const;

private:
    struct Piece {
        bool isField = false;
        QString text; // the fixed text, or the field's name
    };

    std::vector<Piece> m_pieces;
};

} // namespace koltar
