// The window: choosing the video mode, opening the GL window, the video settings, fullscreen, gamma, resizing and the GL reset.
#include "engine/model/model.h"
#include "engine/shell/video.h"

#include <GL/gl.h>

#include "base/dynarray.h"
#include "engine/core/fatal.h"
#include "engine/core/screen.h"
#include "engine/edit/blendbrush.h"
#include "engine/lighting/lighting.h"
#include "engine/movie/moviecapture.h"
#include "engine/particles/particles.h"
#include "engine/render/render.h"
#include "engine/render/text.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"
#include "engine/shell/shell.h"
#include "engine/texture/glupload.h"
#include "engine/texture/texture.h"
#include "engine/ui/menus.h"
#include "engine/water/sky.h"

// Turns the video settings into an SDL window with a GL context and keeps the two in step with
// later changes. openvideomode reads the display's mode list, has choosevideosize settle the size,
// then tries sets of depth, stencil and multisampling until SDL opens one, and writes the real
// size back to scr_w and scr_h. The callbacks for size, precision, anti-aliasing and vsync only
// queue a change, while fullscreen, gamma and screenres act on the live surface. resetgl depends
// on its order: release the GL objects, reopen the window, then rebuild state, shaders, core
// images, other textures and geometry.
static void scrwchanged();
static void scrhchanged();
static void colorbitschanged();
static void depthbitschanged();
static void stencilbitschanged();
static void fsaachanged();
static void vsyncchanged();
static void fullscreenchanged();
static void gammachanged();

// the window size's storage is the core's (core/screen.h), which every
// drawing room reads; the variables are the shell's settings
[[maybe_unused]] static const int32_t scrwregistered = scr_w = registerintvar("scr_w", 320, -1, 10000, &scr_w, scrwchanged, 0);
// The default of -1 lies below the minimum of 200 and marks the side as unset, for choosevideosize
// to fill in. Once the window is open the variable holds the real height.
[[maybe_unused]] static const int32_t scrhregistered = scr_h = registerintvar("scr_h", 200, -1, 10000, &scr_h, scrhchanged, 0);
INTVARF(colorbits, 0, 0, 32, colorbitschanged);
INTVARF(depthbits, 0, 0, 32, depthbitschanged);
INTVARF(stencilbits, 0, 0, 32, stencilbitschanged);
// At -1 the multisample attributes are left untouched, 0 sets them to zero, and a positive value
// is the sample count to try for.
INTVARF(fsaa, -1, -1, 16, fsaachanged);
// At -1 the swap control is left as SDL has it; 0 and 1 are passed on.
INTVARF(vsync, -1, -1, 1, vsyncchanged);
INTVARF(fullscreen, 0, 1, 1, fullscreenchanged);
// `gamma` itself would clash with the C library's function of that name
int32_t gammasetting = registerintvar("gamma", 30, 100, 300, &gammasetting, gammachanged, IDF_PERSIST);
INTVAR(dbgmodes, 0, 0, 1);

// ---- window state (from start-up until SDL shuts down) ---------------------------

int32_t desktopwidth = 0, desktopheight = 0;
// The gamma last asked of SDL, in percent. While it is 100, restorevideostate and resetgl leave
// the display's gamma alone.
int32_t appliedgamma = 100;
bool mousegrabbed = false;

static int sdlsetattribute(SDL_GLattr attr, int value)
{
    return SDL_GL_SetAttribute(attr, value);
}

videoapi video = {SDL_ListModes, SDL_VideoModeOK, sdlsetattribute, SDL_SetVideoMode};

// The window opens only after the command line and "init.cfg", so changes
// before that (phase 2) are simply read then.
static void queuevideochange(const char *label)
{
    // Kind 1 is the video group, which resetgl drops from the queue because reopening the window
    // applies those settings anyway.
    deferchange(label, 2, 1);
}

static void scrwchanged()
{
    queuevideochange("screen resolution");
}

static void scrhchanged()
{
    queuevideochange("screen resolution");
}

static void colorbitschanged()
{
    queuevideochange("color depth");
}

static void depthbitschanged()
{
    queuevideochange("depth-buffer precision");
}

static void stencilbitschanged()
{
    queuevideochange("stencil-buffer precision");
}

static void fsaachanged()
{
    queuevideochange("anti-aliasing");
}

static void vsyncchanged()
{
    queuevideochange("vertical sync");
}

// ---- the mode choice ----------------------------------------------------------------

struct modechoice
{
    // Borrowed from the caller, and needed only while the choice is being made.
    const videomodesize *modes;
    int count;
    bool full;
    int32_t desktopw, desktoph;
    // True for a side the caller asked for (0 or more); a negative side is still to be derived.
    bool wset, hset;
    // The widest mode, with height deciding only between equal widths, so a narrower mode in the
    // list may be taller.
    videomodesize largest;
};

// The smallest listed mode at least minw x minh: fullscreen takes it, a
// window keeps the asked size; with none the size is fitted to the display.
static void searchmode(const modechoice &c, int32_t minw, int32_t minh, int32_t &w, int32_t &h)
{
    int best = -1;
    for(int i = 0; i < c.count; i++)
    {
        const videomodesize &m = c.modes[i];
        if(m.w < minw || m.h < minh)
            continue;
        // Width decides and height only breaks ties: for at least 1000 x 700, 1024 x 768 beats
        // 1280 x 720.
        if(best < 0 || m.w < c.modes[best].w || (m.w == c.modes[best].w && m.h < c.modes[best].h))
            best = i;
    }
    if(best >= 0)
    {
        // For a window w and h stay as they came, so a side still at -1 is filled in at the end of
        // choosevideosize.
        if(c.full)
        {
            w = c.modes[best].w;
            h = c.modes[best].h;
        }
        return;
    }
    if(c.full)
    {
        // No mode is large enough, so fullscreen falls back to the desktop size, or to the largest
        // mode when the desktop size is unknown.
        if(c.desktopw > 0 && c.desktoph > 0)
        {
            w = c.desktopw;
            h = c.desktoph;
        }
        else
        {
            w = c.largest.w;
            h = c.largest.h;
        }
        return;
    }
    if(c.wset)
    {
        // Example: only a width of 1600 is asked and the largest mode is 1280 x 1024. The width
        // drops to 1280 and the height becomes 1280 * 768 / 1024 = 960.
        w = w < c.largest.w ? w : c.largest.w;
        if(!c.hset)
            h = w * 768 / 1024;
    }
    else if(!c.hset)
    {
        w = c.largest.w < 1024 ? c.largest.w : 1024;
        h = w * 768 / 1024;
    }
    else
    {
        // Example with the same largest mode and only a height of 1200 asked: fit is 1600, the
        // width is cut to 1280, and the check below cuts the height to 1024. The 4:3 shape is not
        // kept then.
        int32_t fit = h * 1024 / 768;
        w = c.largest.w < fit ? c.largest.w : fit;
    }
    if(h > c.largest.h)
        h = c.largest.h;
}

// Works in two stages. With a usable list, a request with an unset side first looks for a mode of
// the desktop's shape and then falls back to searchmode. Afterwards any side still negative is
// derived at 4:3, which also serves a missing list, "any size" and windows.
void choosevideosize(const videomodesize *modes, int count, bool anysize, bool full, int32_t desktopw, int32_t desktoph, int32_t &w, int32_t &h)
{
    if(modes && count > 0 && !anysize)
    {
        modechoice c = {modes, count, full, desktopw, desktoph, w >= 0, h >= 0, modes[0]};
        for(int i = 1; i < count; i++)
            if(modes[i].w > c.largest.w || (modes[i].w == c.largest.w && modes[i].h > c.largest.h))
                c.largest = modes[i];
        // With both sides given the desktop's shape plays no part. The limits are passed by value,
        // so searchmode can write w and h without disturbing them.
        if(c.wset && c.hset)
            searchmode(c, w, h, w, h);
        else
        {
            int32_t refw = c.largest.w, refh = c.largest.h;
            if(desktopw > 0 && desktoph > 0)
            {
                refw = desktopw;
                refh = desktoph;
            }
            // A given side alone sets the lower limit; 1024 x 768 is the limit only when neither
            // side is given.
            int32_t minw = c.wset ? w : (c.hset ? 0 : 1024);
            int32_t minh = c.hset ? h : (c.wset ? 0 : 768);
            int best = -1;
            for(int i = 0; i < count; i++)
            {
                const videomodesize &m = modes[i];
                // Shapes are compared by cross-multiplying, which avoids rounding: 1280 x 720
                // matches a 1920 x 1080 desktop because 1280 * 1080 = 1920 * 720. The 64-bit
                // products cannot overflow.
                if(int64_t(m.w) * refh != int64_t(refw) * m.h || m.w < minw || m.h < minh)
                    continue;
                // The candidates all have the same shape, so the narrowest is also the lowest.
                if(best < 0 || m.w < modes[best].w)
                    best = i;
            }
            if(best >= 0)
            {
                // For a window, finding such a mode only means that the request fits the display;
                // the size itself comes from the 4:3 rules below.
                if(full)
                {
                    w = modes[best].w;
                    h = modes[best].h;
                }
            }
            else if(!c.wset && !c.hset)
                searchmode(c, 1024, 768, w, h);
            else if(c.wset)
                searchmode(c, w, w * 768 / 1024, w, h);
            else
                searchmode(c, h * 1024 / 768, h, w, h);
        }
    }
    // Example: a height of 600 alone gives a width of 600 * 1024 / 768 = 800.
    if(w < 0 && h < 0)
    {
        w = 1024;
        h = 768;
    }
    else if(w < 0)
        w = h * 1024 / 768;
    else if(h < 0)
        h = w * 768 / 1024;
}

// ---- opening the window ----------------------------------------------------------------

void openvideomode(int &colourbits, int &depth, int &samples)
{
    uint32_t flags = SDL_OPENGL | (fullscreen ? SDL_FULLSCREEN : SDL_RESIZABLE);
    SDL_Rect **list = video.listmodes(nullptr, flags);
    // SDL answers -1 when any size will do and null when no mode is available, so neither may be
    // walked as an array. A real list ends with a null entry.
    bool anysize = list == (SDL_Rect **)-1;
    dynarray<videomodesize> modes;
    if(list && !anysize)
        for(int i = 0; list[i]; i++)
        {
            videomodesize m = {list[i]->w, list[i]->h};
            dynarrayadd(modes, m);
            if(dbgmodes)
                consoleprinttype(CON_DEBUG, "mode[%d]: %d x %d", i, m.w, m.h);
        }
    int32_t w = scr_w, h = scr_h;
    choosevideosize(modes.count ? &modes[0] : nullptr, modes.count, anysize, fullscreen != 0, desktopwidth, desktopheight, w, h);
    if(dbgmodes && modes.count)
        consoleprinttype(CON_DEBUG, "selected %d x %d", w, h);
    dynarrayfree(modes);
    scr_w = w;
    scr_h = h;

    int colourrequest = colorbits;
    bool colourdropped = false;
    // SDL_VideoModeOK returns the nearest depth it supports, so any other answer means the asked
    // one is not available. A request of 0 bits then takes the display's current depth.
    if(colorbits && video.modeok(w, h, colorbits, flags) != colorbits)
    {
        colourrequest = 0;
        colourdropped = true;
    }
    // SDL reads the GL attributes while it sets the mode, so they must all be in place before
    // setmode.
    video.setattribute(SDL_GL_DOUBLEBUFFER, 1);
    if(vsync >= 0)
        video.setattribute(SDL_GL_SWAP_CONTROL, vsync);
    video.setattribute(SDL_GL_STENCIL_SIZE, 0);
    if(!depthbits)
        video.setattribute(SDL_GL_DEPTH_SIZE, 16);
    if(!fsaa)
    {
        video.setattribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
        video.setattribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    }

    // Each number is a sum of the VIDEO_ bits: everything first, then pairs, then single extras,
    // and last a plain window.
    static const int order[] = {7, 6, 5, 3, 4, 2, 1, 0};
    int asked = (depthbits ? VIDEO_DEPTH : 0) | (stencilbits ? VIDEO_STENCIL : 0) | (fsaa > 0 ? VIDEO_MULTISAMPLE : 0);
    SDL_Surface *surface = nullptr;
    int granted = 0;
    for(int combo : order)
    {
        // Skips sets holding an extra nobody asked for. With depth and multisampling asked (5),
        // the tries are 5, 4, 1 and 0.
        if(combo & ~asked)
            continue;
        // Attributes persist from one try to the next, so an extra left out of this set must be
        // put back to its plain value explicitly.
        if(depthbits)
            video.setattribute(SDL_GL_DEPTH_SIZE, combo & VIDEO_DEPTH ? depthbits : 16);
        if(stencilbits)
            video.setattribute(SDL_GL_STENCIL_SIZE, combo & VIDEO_STENCIL ? stencilbits : 0);
        if(fsaa > 0)
        {
            video.setattribute(SDL_GL_MULTISAMPLEBUFFERS, combo & VIDEO_MULTISAMPLE ? 1 : 0);
            video.setattribute(SDL_GL_MULTISAMPLESAMPLES, combo & VIDEO_MULTISAMPLE ? fsaa : 0);
        }
        // Set anew on each try, so after the loop it matches the set that opened.
        stencilbitsavailable = stencilbits && (combo & VIDEO_STENCIL) ? stencilbits : 0;
        surface = video.setmode(w, h, colourrequest, flags);
        if(surface)
        {
            granted = combo;
            break;
        }
    }
    if(!surface)
        fatalerror("Unable to create OpenGL screen: %s", SDL_GetError());

    if(colourdropped)
        consoleprinttype(CON_WARN, "%d bit color buffer not supported - disabling", colorbits);
    if(depthbits && !(granted & VIDEO_DEPTH))
        consoleprinttype(CON_WARN, "%d bit z-buffer not supported - disabling", depthbits);
    if(stencilbits && !(granted & VIDEO_STENCIL))
        consoleprinttype(CON_WARN, "Stencil buffer not supported - disabling");
    if(fsaa > 0 && !(granted & VIDEO_MULTISAMPLE))
        consoleprinttype(CON_WARN, "%dx anti-aliasing not supported - disabling", fsaa);

    // SDL owns the surface, so it is not freed here. Its size can differ from the request and is
    // the one that counts from now on.
    screensurface = surface;
    scr_w = surface->w;
    scr_h = surface->h;
    colourbits = colourrequest;
    depth = granted & VIDEO_DEPTH ? depthbits : 0;
    samples = granted & VIDEO_MULTISAMPLE ? fsaa : 0;
}

// ---- grab, cursor, gamma and fullscreen ------------------------------------------------

static bool surfacefullscreen()
{
    return screensurface && (screensurface->flags & SDL_FULLSCREEN);
}

void setinputgrab(bool on)
{
    // Input is confined only in fullscreen; in a window the cursor is hidden but the grab stays
    // off.
    SDL_WM_GrabInput(on && surfacefullscreen() ? SDL_GRAB_ON : SDL_GRAB_OFF);
    SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
}

void restorevideostate()
{
    SDL_ShowCursor(SDL_ENABLE);
    SDL_WM_GrabInput(SDL_GRAB_OFF);
    if(appliedgamma != 100)
        SDL_SetGamma(1.0f, 1.0f, 1.0f);
}

static void restoreonfatal()
{
    // A fatal error can come before SDL's video part is started or after it has shut down, when
    // these calls have no display to work on.
    if(SDL_WasInit(SDL_INIT_VIDEO))
        restorevideostate();
}

// The comma expression installs the hook during static initialisation; the variable exists only to
// give that assignment a place to run.
static bool fatalhooked = (restoredisplayhook = restoreonfatal, true);

static void fullscreenchanged()
{
    if(!screensurface)
        return;
    if((fullscreen != 0) != surfacefullscreen())
        SDL_WM_ToggleFullScreen(screensurface);
    // a refused toggle is not reported: grab and cursor follow what the
    // surface is now
    SDL_WM_GrabInput(surfacefullscreen() && mousegrabbed ? SDL_GRAB_ON : SDL_GRAB_OFF);
    SDL_ShowCursor(mousegrabbed ? SDL_DISABLE : SDL_ENABLE);
}

static void gammachanged()
{
    // SDL has no display to set it on before the window opens ("init.cfg",
    // a dedicated start); the persistent value comes again with "config.cfg"
    if(gammasetting == appliedgamma || !screensurface)
        return;
    // Recorded before the attempt, so resetgl applies the same value to the next window.
    appliedgamma = gammasetting;
    float f = float(gammasetting) / 100.0f;
    if(SDL_SetGamma(f, f, f) == -1)
        consoleprinttype(CON_ERROR, "Could not set gamma: %s", SDL_GetError());
}

// ---- resizing ---------------------------------------------------------------------

void changescreensize(int w, int h)
{
    // Same limits as the two variables: 100 x 20000 becomes 320 x 10000.
    w = w < 320 ? 320 : (w > 10000 ? 10000 : w);
    h = h < 200 ? 200 : (h > 10000 ? 10000 : h);
    // Without a window the size is only stored, and openvideomode picks it up as the request.
    if(startupphase == 2 || !screensurface)
    {
        scr_w = w;
        scr_h = h;
        return;
    }
    // Only the flags that describe the kind of window are carried over, so a resize keeps
    // fullscreen or resizable as it was. The 0 below keeps the current colour depth.
    uint32_t flags = screensurface->flags & (SDL_FULLSCREEN | SDL_OPENGL | SDL_RESIZABLE);
    SDL_Surface *surface = video.setmode(w, h, 0, flags);
    if(!surface)
        return;
    screensurface = surface;
    scr_w = surface->w;
    scr_h = surface->h;
    glViewport(0, 0, surface->w, surface->h);
}

static void screenres(int32_t *w, int32_t *h)
{
    changescreensize(*w, *h);
}
SCRIPTCOMMAND(screenres, "ii");

// ---- the GL reset ---------------------------------------------------------------------

// The images of the loading screens, with the clamping they are drawn with.
static const struct
{
    const char *name;
    int clamp;
} coretextures[] = {{"data/logo.png", 3}, {"data/logo_1024.png", 3}, {"data/background.png", 0},
                    {"data/background_detail.png", 0}, {"data/background_decal.png", 3}, {"data/mapshot_frame.png", 3},
                    {"data/loading_frame.png", 3}, {"data/loading_bar.png", 3}};

void releaseallgl()
{
    freetextures();
    releaseshaders();
    releasemoviegl();
    releaseworldgl();
    releaseviewgl();
    releaseskybuffers();
    releaseparticlegl();
    releasedepthfx();
    cleanupallmodels();
    freelightmaptextures();
    freeblendbrushtex();
}

void resetgl()
{
    dropchanges(1);
    // The screen is drawn now because its textures and shaders are about to be released, and only
    // outside a frame, so as not to draw over one in progress.
    if(outsideframe)
        drawbackground("resetting OpenGL", false);
    releaseallgl();

    // A mode without SDL_OPENGL makes SDL let go of the old GL window, so that openvideomode gets
    // a new context with the new attributes.
    SDL_SetVideoMode(0, 0, 0, 0);
    int colourbits = 0, depth = 0, samples = 0;
    openvideomode(colourbits, depth, samples);
    // Takes what was obtained, not the settings, which may ask for more than the window got.
    initglstate(scr_w, scr_h, colourbits, depth, samples);
    // the compression hint belongs to the context that just went
    texcompresshint();

    // no progress screen while the images it draws are gone
    outsideframe = false;
    rebuildshaders();
    if(!restoretexture(fallbacktexture))
        fatalerror("failed to reload core texture");
    // one the screens have not needed yet is loaded now
    for(const auto &core : coretextures)
        if(lookuptexture(core.name) ? !restoretexturebyname(core.name) : findtexture(core.name, core.clamp, false, true) == fallbacktexture)
            fatalerror("failed to reload core texture");
    reloadfonttextures();
    outsideframe = true;
    drawbackground("initializing...", false);
    if(appliedgamma != 100)
    {
        SDL_SetGamma(1.0f, 1.0f, 1.0f);
        float f = float(appliedgamma) / 100.0f;
        SDL_SetGamma(f, f, f);
    }
    // The remaining textures and the geometry come last, when the background and its fonts can be
    // drawn again.
    restorealltextures();
    setuplighting();
    rebuildgeometry(true);
}

static void resetglcommand()
{
    resetgl();
}
SCRIPTCOMMANDN(resetgl, resetglcommand, "");
