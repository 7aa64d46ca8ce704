// Leaving the program: the quit command and its clean-up, the one fatal-error exit, the writer of "init.cfg" and deferred settings.
#include "engine/model/model.h"
#include "engine/shell/serverbrowser.h"
#include "engine/shell/shell.h"
#include "engine/shell/sound.h"

#include <SDL.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "base/paths.h"
#include "base/stream.h"
#include "engine/core/fatal.h"
#include "engine/core/screen.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/serverhost.h"
#include "engine/movie/moviecapture.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/keymap.h"
#include "engine/script/serverlog.h"
#include "engine/script/writecfg.h"
#include "engine/shell/video.h"
#include "engine/ui/menus.h"
#include "engine/world/world.h"

static void quitcommand()
{
    quit();
}
SCRIPTCOMMANDN(quit, quitcommand, "");

int32_t fatalcount = 0;
bool keepconfigfile = false;

void (*restoredisplayhook)() = nullptr;

void fatalerror(const char *format, ...)
{
    fatalcount++;
    // a fatal error inside the handling of a fatal error inside the handling
    // of another: nothing more can be trusted
    if(fatalcount > 2)
        _exit(1);
    fixedtext message;
    va_list args;
    va_start(args, format);
    formattextva(message, format, args);
    va_end(args);
    serverlog("%s", message);
    if(fatalcount == 1)
    {
        if(restoredisplayhook)
            restoredisplayhook();
        SDL_Quit();
    }
    exit(1);
}

bool saveinitcfg()
{
    const char *name = "init.cfg";
    fixedtext target, temp;
    copytext(target, resolvepath(name, "w"));
    // written beside the old file and renamed over it once complete, so a
    // failed write leaves the previous settings in place
    bool ok = formattext(temp, "%s.tmp", target) < FIXEDTEXT_SIZE;
    stdiostream file;
    if(ok)
        ok = file.openfile(temp, "w");
    if(ok)
    {
        file.writetext("// automatically written on exit, DO NOT MODIFY\n"
                       "// modify settings in game\n");
        file.writeformatted("fullscreen %d\n", fullscreen);
        file.writeformatted("scr_w %d\n", scr_w);
        file.writeformatted("scr_h %d\n", scr_h);
        file.writeformatted("colorbits %d\n", colorbits);
        file.writeformatted("depthbits %d\n", depthbits);
        file.writeformatted("stencilbits %d\n", stencilbits);
        file.writeformatted("fsaa %d\n", fsaa);
        file.writeformatted("vsync %d\n", vsync);
        file.writeformatted("shaders %d\n", getivarbyname("shaders"));
        file.writeformatted("shaderprecision %d\n", getivarbyname("shaderprecision"));
        file.writeformatted("forceglsl %d\n", getivarbyname("forceglsl"));
        file.writeformatted("soundchans %d\n", getivarbyname("soundchans"));
        file.writeformatted("soundfreq %d\n", getivarbyname("soundfreq"));
        file.writeformatted("soundbufferlen %d\n", getivarbyname("soundbufferlen"));
        ok = file.file && !ferror(file.file) && fflush(file.file) == 0;
        file.closestream();
        if(!ok || rename(temp, target) != 0)
        {
            ok = false;
            remove(temp);
        }
    }
    if(!ok)
        consoleprinttype(CON_ERROR, "could not write \"%s\"", name);
    return ok;
}

void shutdownclient()
{
    stopmovie();
    closeserverhost();
    if(SDL_WasInit(SDL_INIT_VIDEO))
        restorevideostate();
    if(octreeroot)
    {
        freecubes(octreeroot);
        octreeroot = nullptr;
    }
    freealiases();
    clearkeymap();
    deleteallmodels();
    closesounddevice();
    stoplogfile();
    SDL_Quit();
}

void quit()
{
    saveinitcfg();
    writeservers();
    cancelconnect();
    dropconnection(false, true);
    removelocalclient(true);
    // a configuration that exists but could not be read at start-up would be
    // replaced by defaults the user never chose
    if(keepconfigfile)
        consoleprinttype(CON_WARN, "not overwriting \"%s\", which could not be read", "config.cfg");
    else
        writecfg("");
    shutdownclient();
    exit(0);
}
