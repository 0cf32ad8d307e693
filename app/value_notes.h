#pragma once

// Notes for the send line on values the encoder will take otherwise than the
// operator may think. The values are sent as they are all the same.

#include "commands/rds_charset.h"

#include <QString>
#include <optional>
#include <vector>

namespace koltar {

// A list whose text matches none of its entries sends -1: `item` names the list
// ("PT"), `kind` its entries ("programme type"), `sent` what went out ("PT-1").
QString unmatchedEntryNote(const QString &item, const QString &text, const QString &kind,
                           const QString &sent);

// The characters of `text` that receivers show wrongly, since the text goes out as
// UTF-8 and receivers read the RDS character table; nothing when there are none.
std::optional<QString> charsetNote(const QString &item, const QString &text);

// The characters that the RDS character table has no code for, and what went instead;
// nothing when there are none.
std::optional<QString> replacementNote(const QString &item, const std::vector<RdsReplacement> &replacements);

} // namespace koltar
