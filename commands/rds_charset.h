#pragma once

// What an RDS receiver shows for a byte of PS or radiotext: receivers read
// every byte through the RDS basic character table (EBU Latin based), never
// as UTF-8, so a UTF-8 character of two bytes shows as two symbols.

#include <QByteArray>
#include <QString>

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

} // namespace koltar
