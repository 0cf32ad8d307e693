#pragma once

// What an RDS receiver shows for a byte of PS or radiotext: receivers read
// every byte through the RDS basic character table (EBU Latin based), never
// as UTF-8, so a UTF-8 character of two bytes shows as two symbols.

#include <QByteArray>
#include <QString>
#include <vector>

namespace koltar {

// The symbol of the table for `byte`; control codes and unassigned positions
// show as a space.
QChar receiverSymbol(unsigned char byte);

// The bytes as a receiver shows them, one symbol per byte.
QString receiverText(const QByteArray &bytes);

// Printable ASCII (0x20 to 0x7E). Anything else reached the encoder either as
// part of a UTF-8 character or as a control code, and is worth a warning.
bool isPlainAscii(unsigned char byte);

int countNotPlainAscii(const QByteArray &bytes);

// A character of a text that the table has no code for, and what stands for it.
struct RdsReplacement {
    QString original;
    QString replacement; // its base letters where Unicode decomposes it, else a space

    bool operator==(const RdsReplacement &) const = default;
};

struct RdsConversion {
    QByteArray bytes; // one byte a symbol, as receivers read it
    std::vector<RdsReplacement> replacements;
};

// `text` in the table's codes, each character that has none replaced and listed.
RdsConversion toRdsCharset(QStringView text);

} // namespace koltar
