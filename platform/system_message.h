#pragma once

#include <QString>

namespace koltar {

// The system's own words for an errno value, in the user's language.
QString systemMessage(int error);

} // namespace koltar
