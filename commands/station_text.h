#pragma once

// Texts for RT and PS as bytes: in the RDS character set, which receivers read,
// or as UTF-8, for an encoder that converts by itself.

#include "commands/rds_charset.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace koltar {

enum class TextBytes { RdsCharset, Utf8 };

struct EncodedText {
    QByteArray bytes;
    std::vector<RdsReplacement> replacements; // characters the RDS table has no code for
};

EncodedText encodeText(const QString &text, TextBytes form);

// The first `maxBytes` bytes of a text in `form`: UTF-8 is never cut inside a character.
QByteArray textPrefix(const QByteArray &bytes, qsizetype maxBytes, TextBytes form);

// The replacements of one more text of an item whose texts are told as one: each once.
void addReplacements(std::vector<RdsReplacement> &told, const std::vector<RdsReplacement> &more);

// A replacement made for the RDS character set, in one line.
QString replacementLine(const RdsReplacement &replacement);

// A radiotext as bytes. In the RDS character set, where a replaced character
// may leave spaces behind, runs of spaces become one and the ends are trimmed.
EncodedText encodeRadiotext(const QString &text, TextBytes form);

// The first control character of `text` (one that would break a command's
// framing), or a null QChar.
QChar firstControlCharacter(const QString &text);

// What players print between artist and title, alone when nothing plays (" - "):
// white space, dashes and the like, and nothing else. True for an empty text.
bool onlySeparators(const QString &text);

} // namespace koltar
