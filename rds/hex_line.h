#pragma once

// Groups as lines of text, the form RDS decoders write and read:
// "PPPP BBBB CCCC DDDD", each block four hexadecimal digits, a lost one "----".

#include "rds/group.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace koltar::rds {

// Upper-case digits.
QByteArray groupHexLine(const Group &group);
QByteArray groupHexLine(const ReceivedGroup &group);

// A line as redsea's hex output and RDS Spy logs write it: blocks of either
// case apart by single spaces, whitespace around, perhaps followed by a time
// stamp that starts with '@'. Anything else is no group. A line does not tell
// the offset of block 3: block 2's version bit stands for it.
std::optional<ReceivedGroup> parseGroupHexLine(QByteArrayView line);

} // namespace koltar::rds
