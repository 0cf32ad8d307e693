#pragma once

#include <QPixmap>

// The panel's logo: a transmitter mast sending waves, over "RDS".
QPixmap drawLogo(int size);
