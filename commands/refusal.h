#pragma once

#include <QString>

namespace koltar {

// What was asked for cannot be done as asked: the message says why, for the operator.
struct Refusal {
    QString message;
};

} // namespace koltar
