// The loading screens every room shows during long work: the progress screen and the map's background screen, which the shell draws.
#pragma once

#include <cstdint>

// The rooms below the shell report progress and ask for the background
// screen through the functions here; the shell's loading screens
// (shell/loading.cpp) set the hooks that draw them. Main thread only.

struct textureentry;

// True while no frame is being drawn; loading screens draw only then. The
// frame loop (shell/frame.cpp) lowers it while it draws a frame.
extern bool outsideframe;
// A game frame has been shown since the last full background screen.
extern bool frameshown;
// The shared fraction (0..1) long loads report.
extern float loadingprogress;

// Draws the loading screen with a progress bar at fraction (0..1) and the
// caption, then swaps buffers; nothing while a frame or an offscreen view is
// being drawn. gltexture 0 draws no picture. Never fails.
void drawprogress(float fraction, const char *caption, uint32_t gltexture, bool redrawbackground);
// When set, drawprogress hands its call (fraction already within 0..1)
// here instead of drawing; tests record progress this way.
extern void (*progressdrawer)(float fraction, const char *caption, uint32_t gltexture, bool redrawbackground);
// Draws the progress screen of a drawprogress call (fraction already within
// 0..1); set by the shell's loading screens (shell/loading.cpp).
extern void (*drawprogresshook)(float fraction, const char *caption, uint32_t gltexture, bool redrawbackground);

// Draws the loading background with the map picture, map name and map
// info (each may be null) when no frame is being drawn or when forced; with
// once non-zero a single time without a swap (the caller draws over it).
void showloadingbackground(const char *caption, const textureentry *mapshot, const char *mapname, const char *mapinfo, int once, bool force);
// Draws the background screen with the map's section for
// showloadingbackground; set by the shell's loading screens
// (shell/loading.cpp).
extern void (*showloadingbackgroundhook)(const char *caption, const textureentry *mapshot, const char *mapname, const char *mapinfo, bool once);
