// The GL window's video mode and GL state, set up as start-up sets them, for the tests' own windows.
#pragma once

#include "engine/core/screen.h"
#include "engine/render/render.h"
#include "engine/shell/video.h"

// Opens the w x h video mode (SDL video running, start-up's settings made)
// and runs the GL set-up on its new context.
inline void openglvideo(int w, int h)
{
    scr_w = w;
    scr_h = h;
    int colour = 0, depth = 0, samples = 0;
    openvideomode(colour, depth, samples);
    detectglcaps();
    initglstate(scr_w, scr_h, colour, depth, samples);
}
