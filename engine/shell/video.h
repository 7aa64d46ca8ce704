// The window and the video mode: the mode choice, opening the GL window, the video settings and the GL reset.
#pragma once

#include <SDL.h>
#include <cstdint>

// `screensurface` (core/screen.h) is SDL's window surface from start-up until SDL shuts
// down; its flags say whether it is fullscreen, its size is the drawable
// size. The video settings are read when the window opens; changing them
// later only queues "apply changes" (resetgl applies them), except
// `fullscreen`, `gamma` and `screenres`, which act at once. SDL is reached
// through `videoapi`, which tests replace to inject mode lists and to refuse
// attribute combinations. Main thread only.

extern int32_t desktopwidth, desktopheight;
extern int32_t appliedgamma;

extern int32_t colorbits, depthbits, stencilbits, fsaa, vsync, fullscreen, gammasetting, dbgmodes;

// A listed display mode.
struct videomodesize
{
    int32_t w, h;
};

// The size the mode choice gives for the requested width and height (-1
// for "choose") over a mode list, for fullscreen or a window. w and h are
// changed in place; with no list (null) or "any size" only the unset sides
// are filled in.
void choosevideosize(const videomodesize *modes, int count, bool anysize, bool full, int32_t desktopw, int32_t desktoph, int32_t &w, int32_t &h);

// The SDL calls of the window set-up.
struct videoapi
{
    SDL_Rect **(*listmodes)(SDL_PixelFormat *format, uint32_t flags);
    int (*modeok)(int w, int h, int bpp, uint32_t flags);
    int (*setattribute)(SDL_GLattr attr, int value);
    SDL_Surface *(*setmode)(int w, int h, int bpp, uint32_t flags);
};
extern videoapi video;

// Extras of the window's GL context; the attempts go 7, 6, 5, 3, 4, 2, 1, 0
// over those asked for.
enum
{
    VIDEO_DEPTH = 1,
    VIDEO_STENCIL = 2,
    VIDEO_MULTISAMPLE = 4
};

// Chooses the size and opens the GL window with the best granted extras;
// fatal "Unable to create OpenGL screen: %s" when none opens. The results
// are what was obtained (0 when not obtained or not asked for).
void openvideomode(int &colourbits, int &depth, int &samples);
// Shows the cursor, releases the grab and resets the gamma when it was
// changed; at quit and on a fatal error.
void restorevideostate();
// Changes the window size at once (clamped); nothing changes on refusal.
void changescreensize(int w, int h);
// Every holder of GL objects (textures, shaders, world, view, sky,
// particles, models, lightmaps, blend brushes, movie capture) lets them
// go, as all must before the GL context does: resetgl's first step.
void releaseallgl();
// Rebuilds the window and the GL context and restores the core images.
void resetgl();
