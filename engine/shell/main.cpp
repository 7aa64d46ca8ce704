// The client program's entry point: the command line, the start-up sequence and the way into the frame loop.
#include <SDL.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <enet/enet.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/dynarray.h"
#include "base/paths.h"
#include "base/random.h"
#include "engine/core/fatal.h"
#include "engine/core/screen.h"
#include "engine/core/worktasks.h"
#include "engine/gameseam.h"
#include "engine/hosting/gameident.h"
#include "engine/hosting/serverhost.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/render/text.h"
#include "engine/script/assign.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/script/serverlog.h"
#include "engine/script/value.h"
#include "engine/script/writecfg.h"
#include "engine/shader/shader.h"
#include "engine/shell/frameclock.h"
#include "engine/shell/shell.h"
#include "engine/shell/sound.h"
#include "engine/shell/video.h"
#include "engine/shell/voicelink.h"
#include "engine/texture/texture.h"
#include "engine/world/worldlife.h"

// ---- what the command line asks for (start-up only) ---------------------------------

static int dedicatedmode = 0;
// Pointers into the argument vector, in command-line order.
static dynarray<const char *> gameoptionlist;
// Points into an argument, or past its "packages/" part, and is never freed. When -l is repeated,
// the last one counts.
static const char *initialmap = nullptr;
static const char *initialscript = nullptr;

static int clampoption(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}

// The letters of -f act in order: 0/f off, a/g on, a digit on unless decided
// already; the last digit sets the precision.
static void shaderoption(const char *letters)
{
    // -1 means undecided, which lets a digit switch shaders on but not overrule an earlier letter:
    // "f2" leaves them off, yet still sets the precision to 1.
    int decided = -1, precision = getivarbyname("shaderprecision");
    for(const char *c = letters; *c; c++)
        switch(*c)
        {
        case '0':
        case 'f':
        case 'F':
            decided = 0;
            break;
        case '1':
        case '2':
        case '3':
            precision = *c - '1';
            if(decided < 0)
                decided = 1;
            break;
        case 'a':
        case 'A':
            setivarbyname("forceglsl", 0, false, false);
            decided = 1;
            break;
        case 'g':
        case 'G':
            setivarbyname("forceglsl", 1, false, false);
            decided = 1;
            break;
        default:
            break;
        }
    // Still undecided counts as off, so -f without a known letter or digit disables shaders.
    setivarbyname("shaders", decided > 0 ? 1 : 0, false, false);
    setivarbyname("shaderprecision", precision, false, false);
}

static void parseoption(char *arg, bool anywidth, bool anyheight)
{
    // Anything but a dash and a lower-case letter goes to the game's options, though hostoption
    // gets first refusal on arguments starting with a dash.
    if(arg[0] != '-' || arg[1] < 'a' || arg[1] > 'z')
    {
        if(arg[0] != '-' || !hostoption(arg))
            dynarrayadd(gameoptionlist, (const char *)arg);
        return;
    }
    char *value = arg + 2;
    switch(arg[1])
    {
    // Accepted without effect here: readcommandline has already acted on -q, which must come
    // before init.cfg is read.
    case 'q':
    case 'r':
        break;
    case 'k':
    {
        const char *dir = addpackagedirectory(value);
        if(dir)
            serverlog("Adding package directory: %s", dir);
        break;
    }
    case 'g':
        serverlog("Setting log file: %s", value);
        startlogfile(value);
        break;
    case 'd':
        // Values below 1 become 2. With 1 the client still starts; from 2 up main skips SDL's
        // initialisation.
        dedicatedmode = parsedecimaltext(value) < 1 ? 2 : parsedecimaltext(value);
        break;
    case 'w':
        scr_w = clampoption(parsedecimaltext(value), 320, 10000);
        // init.cfg has already set both sides, so a lone -w clears the height rather than pair the
        // new width with an old one. The flag covers the whole command line, so -h before -w is
        // not undone.
        if(!anyheight)
            scr_h = -1;
        break;
    case 'h':
        scr_h = clampoption(parsedecimaltext(value), 200, 10000);
        if(!anywidth)
            scr_w = -1;
        break;
    case 'z':
        depthbits = parsedecimaltext(value);
        break;
    case 'b':
        colorbits = parsedecimaltext(value);
        break;
    case 'a':
        fsaa = parsedecimaltext(value);
        break;
    case 'v':
        vsync = parsedecimaltext(value);
        break;
    case 't':
        fullscreen = parsedecimaltext(value);
        break;
    case 's':
        stencilbits = parsedecimaltext(value);
        break;
    case 'f':
        shaderoption(value);
        break;
    case 'l':
    {
        normalisepath(value);
        const char *packages = strstr(value, "packages/");
        // Keeps what follows "packages/", so "-lpackages/base/x" opens "base/x"; other paths are
        // used as they are.
        initialmap = packages ? packages + strlen("packages/") : value;
        break;
    }
    case 'x':
        initialscript = value;
        break;
    default:
        // An unknown letter is offered to hostoption, and only what that turns down is left for
        // the game.
        if(!hostoption(arg))
            dynarrayadd(gameoptionlist, (const char *)arg);
        break;
    }
}

static void readcommandline(int argc, char **argv)
{
    if(argc <= 1)
    {
        runcfgfile("init.cfg", false);
        return;
    }
    // A pass of its own, since the home directory affects where init.cfg is found, and init.cfg
    // must run before the other options so that they override it.
    for(int i = 1; i < argc; i++)
        if(!strncmp(argv[i], "-q", 2))
        {
            const char *dir = sethomedirectory(argv[i] + 2);
            if(dir)
                serverlog("Using home directory: %s", dir);
        }
    runcfgfile("init.cfg", false);
    bool anywidth = false, anyheight = false;
    for(int i = 1; i < argc; i++)
    {
        // Collected before any option is handled, because parseoption needs to know of a size
        // given later on the line.
        anywidth = anywidth || !strncmp(argv[i], "-w", 2);
        anyheight = anyheight || !strncmp(argv[i], "-h", 2);
    }
    for(int i = 1; i < argc; i++)
        parseoption(argv[i], anywidth, anyheight);
}

// ---- the configuration chain --------------------------------------------------------

// There, but not a file that can be read (permissions, a directory).
static bool fileunreadable(const char *name)
{
    const char *path = resolvepath(name, "rb");
    struct stat info;
    // A missing file is not unreadable: it is the normal first start, after which a configuration
    // may be written.
    if(stat(path, &info) != 0)
        return false;
    if(!S_ISREG(info.st_mode))
        return true;
    FILE *f = fopen(path, "rb");
    if(!f)
        return true;
    fclose(f);
    return false;
}

// An emptied config.cfg holds no settings, not even the controls: it counts
// as none, so the defaults run and the file is written again at the end.
static bool fileempty(const char *name)
{
    // False for a missing file too; the caller then finds out from runcfgfile failing.
    const char *path = resolvepath(name, "rb");
    struct stat info;
    return path && stat(path, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
}

static void runconfiguration()
{
    serverlog("init: cfg");
    runcfgfile("data/keymap.cfg", true);
    runcfgfile("data/stdedit.cfg", true);
    runcfgfile("data/menus.cfg", true);
    runcfgfile("data/sounds.cfg", true);
    runcfgfile("data/brush.cfg", true);
    runcfgfile("mybrushes.cfg", false);
    if(serversfilename())
        runcfgfile(serversfilename(), false);

    // Set for the user's configuration, defaults and autoexec, cleared for the game script and
    // auth file, then set again for once.cfg and left set on return. Moving a script across these
    // lines changes the flag it runs under.
    identflagword |= IDF_PERSIST;
    startupphase = 1;
    if(fileempty(configfilename()) || !runcfgfile(configfilename(), false))
    {
        // Tells a file that exists but cannot be read from a missing one. keepconfigfile then
        // stops quit from replacing it with the defaults run below.
        if(fileunreadable(configfilename()))
        {
            consoleprinttype(CON_ERROR, "could not read \"%s\"", configfilename());
            keepconfigfile = true;
        }
        runcfgfile(defaultsfilename(), true);
        // Written before autoexec runs, so that its changes do not end up in the restore file.
        writecfg(restorefilename());
    }
    runcfgfile(autoexecfilename(), false);

    identflagword &= ~IDF_PERSIST;
    startupphase = 0;
    fixedtext gamescript = "";
    appendtext(gamescript, "data/game_", FIXEDTEXT_SIZE);
    appendtext(gamescript, gameidstring(), FIXEDTEXT_SIZE);
    appendtext(gamescript, ".cfg", FIXEDTEXT_SIZE);
    runcfgfile(gamescript, true);
    execauthfile();

    identflagword |= IDF_PERSIST;
    // only the user's own copy goes: a "once.cfg" shipped with the data stays
    fixedtext homeonce;
    copytext(homeonce, resolvepath("once.cfg", "w"));
    // Checked before the script runs, so nothing the script does to the file can change the
    // answer.
    bool inhome = access(homeonce, F_OK) == 0;
    // Removed only after a successful run, so a file that could not be run is still there for the
    // next start.
    if(runcfgfile("once.cfg", false) && inhome)
        remove(homeonce);
}

int main(int argc, char **argv)
{
    // Past a file size limit a write fails as on a full disk, which every
    // writer (a movie above all) reports and recovers from, rather than the
    // signal ending the program with the recording and the unsaved settings.
    signal(SIGXFSZ, SIG_IGN);
    startlogfile(nullptr);
    startupphase = 2;
    readcommandline(argc, argv);
    startupphase = 0;
    // Follows init.cfg, so the detected count wins, and is clamped to the range numcpus is
    // registered with.
    numcpus = clampoption(cpucount(), 1, 16);

    // From mode 2 up SDL is not initialised here, although the video steps further down rely on
    // it.
    if(dedicatedmode <= 1)
    {
        serverlog("init: sdl");
        if(SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO) < 0)
            fatalerror("Unable to initialize SDL: %s", SDL_GetError());
        const SDL_version *v = SDL_Linked_Version();
        consoleprinttype(CON_INIT, "Library: SDL %u.%u.%u", v->major, v->minor, v->patch);
    }

    serverlog("init: net");
    if(enet_initialize() < 0)
        fatalerror("Unable to initialise network module");
    // Registered only once initialisation has succeeded, so the failure exit above does not shut
    // down a library that never started.
    atexit(enet_deinitialize);
    enet_time_set(0);

    serverlog("init: game");
    gameoptions(gameoptionlist.buf, gameoptionlist.count);
    startserver(dedicatedmode > 0, dedicatedmode > 1);
    setupgameclient();

    serverlog("init: video: mode");
    // Must precede openvideomode: before a mode is set SDL reports the desktop's size, afterwards
    // the window's.
    const SDL_VideoInfo *info = SDL_GetVideoInfo();
    if(info)
    {
        desktopwidth = info->current_w;
        desktopheight = info->current_h;
    }
    int colourbits = 0, depth = 0, samples = 0;
    openvideomode(colourbits, depth, samples);

    serverlog("init: video: misc");
    SDL_WM_SetCaption("Vosk 2: Kelvorandix", nullptr);
    setkeyrepeat(false);
    // typed characters come with the key events
    SDL_EnableUNICODE(1);
    SDL_ShowCursor(SDL_DISABLE);

    serverlog("init: gl");
    // GL can be asked about its capabilities only now that openvideomode has created a context.
    detectglcaps();
    initglstate(scr_w, scr_h, colourbits, depth, samples);
    // Opens the gate in drawloadingbackground and showprogress, which return without drawing until
    // this is set.
    texturesready = true;
    if(!loadfallbacktexture())
        fatalerror("could not find core textures");

    serverlog("init: console");
    if(!runcfgfile("data/stdlib.cfg", false))
        fatalerror("cannot find data files (you are running from the wrong folder, try .bat file in the main folder)");
    if(!runcfgfile("data/font.cfg", false))
        fatalerror("cannot find font definitions");
    // A font has to be selected before the first background, whose caption is measured and painted
    // with it.
    if(!selectfont("default"))
        fatalerror("no default font specified");

    // Lets progress screens draw during the rest of the start-up; from then on runframe switches
    // it around each frame it draws.
    outsideframe = true;
    drawbackground("initializing...", false);

    serverlog("init: gl: effects");
    readshaderdefs();
    setupparticles();
    setupdecals();

    serverlog("init: world");
    // Entity 0 is the local player and the first camera; both pointers are set before the empty
    // map is made.
    localplayer = camerabody = dynentat(0);
    makeemptymap(0, true, nullptr, true);

    serverlog("init: sound");
    opensounddevice();

    runconfiguration();

    // Comes after the configuration, so the user's settings are in force when the map is loaded;
    // the script from -x follows, and can act on that map.
    if(initialmap)
    {
        serverlog("init: localconnect");
        gotomap(initialmap);
    }
    if(initialscript)
        runscript(initialscript);

    serverlog("init: mainloop");
    openvoicelink();

    resetfpshistory();
    mousegrabbed = true;
    setinputgrab(true);
    // the first frame must not turn the view by motions from before it
    SDL_PumpEvents();
    SDL_Event motions[16];
    // SDL_PeepEvents does not pump by itself, hence the call before it. Motions are taken out in
    // batches of 16 until none is left or an error is returned; the mask leaves keys and other
    // events queued.
    while(SDL_PeepEvents(motions, 16, SDL_GETEVENT, SDL_MOUSEMOTIONMASK) > 0)
        ;
    // gameoptions has had its use of the list, and the loop below never returns, so it is released
    // here. The program ends through exit() in quit or fatalerror.
    dynarrayfree(gameoptionlist);

    runframeloop();
}
