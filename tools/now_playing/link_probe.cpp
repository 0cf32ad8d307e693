// Makes every source of the library, so that the linker keeps them all.

#include "tools/now_playing/icecast_source.h"
#include "tools/now_playing/listen_source.h"
#include "tools/now_playing/mpd_source.h"
#include "tools/now_playing/mpris_source.h"
#include "tools/now_playing/now_playing_file_source.h"
#include "tools/now_playing/standard_input_source.h"

#include <QCoreApplication>

using namespace koltar;

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    MpdSource mpd({});
    MprisSource mpris(MprisSetup {});
    IcecastSource icecast({});
    ListenSource listen({});
    NowPlayingFileSource file({}, {});
    StandardInputSource input(0);
    return mpd.hasFields() && mpris.hasFields() && icecast.hasFields() && !listen.hasFields() && !file.hasFields() &&
                   !input.hasFields()
               ? 0
               : 1;
}
