#pragma once

#include <stdexcept>

namespace koltar {

// A settings file that cannot be read or written, or a stored value of the wrong form.
class SettingsError : public std::runtime_error
{
    using std::runtime_error::runtime_error;
};

} // namespace koltar
