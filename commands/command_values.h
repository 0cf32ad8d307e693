#pragma once

// The values the encoder's commands carry: their limits, and their names as logs show them.

#include <QString>
#include <optional>

namespace koltar {

constexpr int minPsSpeed = 1;
constexpr int maxPsSpeed = 10;
constexpr int maxProgrammeType = 31;
constexpr int maxDecoderIdChoice = 4;
constexpr int afFillerCode = 205;      // 0 to 204 are frequencies
constexpr int afNoListCode = 224;      // count codes are 224 + number of frequencies
constexpr int afNoneSelectedCode = -1; // what the panel sends for an empty list
constexpr int maxAfFrequencies = 7;    // the local one and six alternatives
constexpr int radiotextOnAirBytes = 64; // what receivers show of a radiotext

QString programmeTypeName(int code);
QString decoderIdName(int choice);
// The four DI bits (d3 dynamic PTY, d2 compressed, d1 artificial head, d0 stereo) of the
// panel's DI choice, and the choice that sends `bits`, when one does.
int decoderIdBits(int choice);
std::optional<int> decoderIdChoiceOf(int bits);
// "98.0" for a frequency code, "filler" for 205, "none" for -1.
QString frequencyText(int code);
QString piText(int pi);

} // namespace koltar
