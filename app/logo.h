#pragma once

#include <QPixmap>

namespace koltar {

// The panel's logo: a transmitter mast sending waves, over "RDS".
QPixmap drawLogo(int size);

} // namespace koltar
