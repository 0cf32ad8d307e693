// Uses something of every Qt Core layer, so that the linker keeps them all.

#include "commands/command_texts.h"
#include "link/serial_port.h"
#include "settings/station_settings.h"

#include <cstdio>

using namespace koltar;

int main(int argc, char *argv[])
{
    const koltar::SettingsLoad load =
        koltar::loadStationSettings(QString::fromLocal8Bit(argc > 1 ? argv[1] : "koltar.ini"));
    koltar::SerialPort port;
    port.setDevice(load.settings.port);
    std::printf("%s\n", koltar::rtCommand(load.settings.rtText.toUtf8()).constData());
    return port.isOpen() ? 1 : 0;
}
