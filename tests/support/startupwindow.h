// The window as start-up opens it before the configuration runs (video mode, GL state, the fallback texture, the default font), for tests that draw the loading screens in a real GL window.
#pragma once

#include <SDL.h>

#include <string>

#include "engine/render/render.h"
#include "engine/render/text.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "engine/shell/video.h"
#include "engine/texture/texture.h"
#include "tests/support/glvideo.h"

// Opens a w x h window on the data of the working directory and leaves the
// program outside any frame, as start-up does before its first one. An
// empty text when it opened, else what failed.
inline std::string openstartupwindow(int w, int h)
{
    if(SDL_Init(SDL_INIT_VIDEO) != 0)
        return std::string("SDL video did not start: ") + SDL_GetError();
    startupphase = 2;
    runscript("fullscreen 0");
    openglvideo(w, h);
    texturesready = true;
    if(!loadfallbacktexture())
        return "the fallback texture did not load";
    if(!runcfgfile("data/font.cfg", false) || !selectfont("default"))
        return "the default font did not load";
    startupphase = 0;
    outsideframe = true;
    frameshown = false;
    return "";
}
