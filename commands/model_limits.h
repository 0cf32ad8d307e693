#pragma once

// What each encoder model takes. The window limits its controls by these, and
// koltar-send refuses anything beyond them.

#include <QString>

namespace koltar {

struct ModelLimits {
    int scrollingPsBytes;
    // The rolling form sends a blank and the text's first seven bytes after it.
    int rollingPsBytes;
    int psPages;
    int alternativeFrequencies; // 0: the model takes no AF list
};

// `modelIndex` as in the model list; anything but the first model (-1 for none
// included) gets the second model's limits.
ModelLimits modelLimits(int modelIndex);

// The index of a stored model name in the model list, ignoring case; -1 when
// it is none of them.
int modelIndexOf(const QString &modelName);

// RDS's own lengths, whatever the model: a 2A radiotext and a PS (IEC 62106:2015,
// 6.1.5.3 and 6.1.5.1).
constexpr int radiotextBytes = 64;
constexpr int psPageBytes = 8;

} // namespace koltar
