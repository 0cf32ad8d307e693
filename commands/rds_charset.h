#pragma once

// What an RDS receiver shows for a byte of PS or radiotext: receivers read
// every byte through the RDS basic character table (EBU Latin based; IEC 62106,
// Annex E), never as UTF-8, so a UTF-8 character of two bytes shows as two
// symbols.

#include <QByteArray>
#include <QString>
#include <vector>

namespace koltar {

// The symbol of the table for `byte`; control codes and unassigned positions
// show as a space.
QChar receiverSymbol(unsigned char byte);

// The bytes as a receiver shows them, one symbol per byte.
QString receiverText(const QByteArray &bytes);

// Whether the table has a character at `byte`: printable ASCII (0x20 to 0x7E)
// and every assigned position of the upper half. Control codes, 0x7F and 0xFF
// are none: a receiver shows a space, and the sender made a mistake.
bool inRdsCharset(unsigned char byte);

int countNotInRdsCharset(const QByteArray &bytes);

// Characters of a text that the table has no code for, and what stands for them.
struct RdsReplacement {
    QString original; // one character, or a run of them, such as a word of another script
    QString replacement; // as receivers show it; empty when the original simply goes

    bool operator==(const RdsReplacement &) const = default;
};

struct RdsConversion {
    QByteArray bytes; // one byte a symbol, as receivers read it
    std::vector<RdsReplacement> replacements; // each original once, in order of appearance
};

// `text` in the table's codes. The text is composed (NFC) first, so that an
// accent stored apart from its letter finds the table's accented letter. Every
// character the table has is kept; what it lacks is folded: typographic
// punctuation to its plain form, letters with a stroke or a hook or an accent
// the table lacks to their base, other scripts to Latin (ICU's "Any-Latin;
// Latin-ASCII"), a word of another script as a whole. What folds to nothing
// the table has becomes a space.
RdsConversion toRdsCharset(QStringView text);

} // namespace koltar
