// A GL window of the test's own under a private virtual display, with the GL set-up run, for tests of textures.
#pragma once

#include <SDL.h>
#include <memory>
#include <string>

#include "engine/render/render.h"
#include "tests/support/virtualdisplay.h"

// Opens an SDL GL window on its own Xvfb and runs detectglcaps. SDL is not
// shut down at the end, so that the GL driver stays loaded and its
// allocations keep their names for the leak check.
struct glwindow
{
    std::unique_ptr<virtualdisplay> display;
    SDL_Surface *screen = nullptr;
    std::string failure;

    bool open(int w = 64, int h = 64)
    {
        display = std::make_unique<virtualdisplay>("640x480x24");
        if(!display->running())
        {
            failure = "no virtual display: " + display->failure;
            return false;
        }
        if(SDL_Init(SDL_INIT_VIDEO) != 0)
        {
            failure = std::string("SDL video did not start: ") + SDL_GetError();
            return false;
        }
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        screen = SDL_SetVideoMode(w, h, 0, SDL_OPENGL);
        if(!screen)
        {
            failure = std::string("no GL window: ") + SDL_GetError();
            return false;
        }
        detectglcaps();
        return true;
    }
};

// The one window of the test program, opened at the first call: SDL cannot
// move to another display once its window is open.
inline glwindow &sharedglwindow()
{
    // destroyed at exit, which stops the display server
    static glwindow window;
    static bool opened = window.open();
    (void)opened;
    return window;
}

#define REQUIRE_GLWINDOW()                                       \
    do                                                           \
    {                                                            \
        if(!sharedglwindow().screen)                             \
            GTEST_SKIP() << sharedglwindow().failure;            \
    } while(0)
