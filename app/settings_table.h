#pragma once

#include "settings/settings_load_save.h"

class TForm1;

// Every stored setting of the window, in the order of load and save.
std::vector<SettingsRow> settingsTable(TForm1 &form);
