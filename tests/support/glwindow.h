// A GL window of the test program's own under its virtual display, with the GL set-up run, for tests of textures.
#pragma once

#include <SDL.h>
#include <string>

#include "engine/render/render.h"
#include "tests/support/gldriver.h"
#include "tests/support/virtualdisplay.h"

// Opens an SDL GL window on the program's display (shareddisplay) and runs
// detectglcaps. A program opens it once and keeps it for all its tests
// (sharedglwindow); it closes with the program.
struct glwindow
{
    virtualdisplay *display = nullptr;
    SDL_Surface *screen = nullptr;
    std::string failure;

    bool open(int w = 64, int h = 64)
    {
        keepgldriverloaded();
        display = &shareddisplay();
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
    // the display server stops at exit
    static glwindow window;
    static bool opened = window.open();
    (void)opened;
    return window;
}

#define REQUIRE_GLWINDOW()                                       \
    do                                                           \
    {                                                            \
        if(!sharedglwindow().screen)                             \
            FAIL() << sharedglwindow().failure;            \
    } while(0)
