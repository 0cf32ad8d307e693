#pragma once

// The values the encoder's commands carry: their limits, and their names as logs show them.

#include <QString>
#include <optional>

namespace koltar {

constexpr int minPsSpeed = 1;
constexpr int maxPsSpeed = 10;
constexpr int maxProgrammeType = 31; // PTY is five bits (EN 50067, section 3)
constexpr int maxDecoderIdChoice = 4;
// The AF codes (EN 50067, 3.2.1.6): 1 to 204 are 87.6 to 107.9 MHz, 0 is not used.
constexpr int afFillerCode = 205;
constexpr int afNoListCode = 224;      // count codes are 224 + number of frequencies
constexpr int afNoneSelectedCode = -1; // what the panel sends for an empty list
constexpr int maxAfFrequencies = 7;    // the encoder's: the local one and six alternatives
constexpr int radiotextOnAirBytes = 64; // a 2A radiotext (IEC 62106:2015, 6.1.5.3)

QString programmeTypeName(int code);
QString decoderIdName(int choice);
// The four DI bits (d3 dynamic PTY, d2 compressed, d1 artificial head, d0 stereo; EN 50067,
// 3.2.1.5) of the panel's DI choice, and the choice that sends `bits`, when one does.
int decoderIdBits(int choice);
std::optional<int> decoderIdChoiceOf(int bits);
// "98.0" for a frequency code, "filler" for 205, "none" for -1.
QString frequencyText(int code);
QString piText(int pi);

} // namespace koltar
