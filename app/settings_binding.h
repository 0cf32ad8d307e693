#pragma once

// The binding of the station's settings to the window's controls.

#include "settings/station_settings.h"

#include <cstddef>

class TForm1;

namespace koltar {

// Shows the first `keyCount` keys of `settings`, in the order of the key
// table, in their controls. A tick runs its box's change handler, as a click
// would.
void showSettings(TForm1 &form, const StationSettings &settings, std::size_t keyCount);

// What the controls hold now.
StationSettings settingsShown(const TForm1 &form);

} // namespace koltar
