// Input and window events: the per-frame event pump, key polling during long work, key repeat.
#include <SDL.h>
#include <cstdlib>

#include "base/charset.h"
#include "base/dynarray.h"
#include "engine/core/screen.h"
#include "engine/render/render.h"
#include "engine/shell/events.h"
#include "engine/shell/shell.h"
#include "engine/shell/video.h"
#include "engine/ui/keyevent.h"
#include "engine/ui/menus.h"

// Events taken out of SDL's queue early, oldest first; whole SDL_Events, so
// nothing of a key or button event is lost while it waits.
dynarray<SDL_Event> eventqueue;
static int32_t lastpolledkey = 0;
// The last pump stopped at a mouse button after a motion.
static bool buttonheldover = false;

static void freeeventqueue()
{
    dynarrayfree(eventqueue);
}

static bool eventqueueready = (atexit(freeeventqueue), true);

// The echo of the pump's own re-centring of the mouse in a window.
static bool centreecho(const SDL_Event &e)
{
    return e.type == SDL_MOUSEMOTION && mousegrabbed && screensurface && !(screensurface->flags & SDL_FULLSCREEN) &&
           e.motion.x == screensurface->w / 2 && e.motion.y == screensurface->h / 2;
}

static bool nextevent(SDL_Event &e, bool &fromsdl)
{
    if(eventqueue.count)
    {
        e = dynarrayremove(eventqueue, 0);
        fromsdl = false;
        return true;
    }
    fromsdl = true;
    return SDL_PollEvent(&e) != 0;
}

static int32_t typedcharacter(const SDL_keysym &key)
{
    return key.unicode <= 2047 ? codepointtointernal(key.unicode) : 0;
}

static bool buttonevent(const SDL_Event &e)
{
    return e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP;
}

void pumpevents()
{
    bool mousemoved = false;
    int lastbuttontype = -1, lastbutton = -1;
    SDL_Event e;
    bool fromsdl = false;
    // A button after a motion acts on what the pointer is on: the edit
    // cursor and the GUI's hit are found when the frame is drawn, so the
    // button waits for the frame that draws the motion. The pump after takes
    // all it finds, so nothing waits more than one frame.
    const bool maystop = !buttonheldover;
    buttonheldover = false;
    while(!buttonheldover && nextevent(e, fromsdl))
    {
        if(fromsdl && centreecho(e))
            continue;
        switch(e.type)
        {
        case SDL_ACTIVEEVENT:
            if(e.active.state & SDL_APPINPUTFOCUS)
            {
                mousegrabbed = e.active.gain != 0;
                bool full = screensurface && (screensurface->flags & SDL_FULLSCREEN);
                SDL_WM_GrabInput(full && e.active.gain ? SDL_GRAB_ON : SDL_GRAB_OFF);
                SDL_ShowCursor(e.active.gain ? SDL_DISABLE : SDL_ENABLE);
            }
            if(e.active.state & SDL_APPACTIVE)
                appminimized = !e.active.gain;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            keyevent(e.key.keysym.sym, e.key.state == SDL_PRESSED, typedcharacter(e.key.keysym));
            break;
        case SDL_MOUSEMOTION:
        {
            if(!mousegrabbed)
                break;
            int dx = e.motion.xrel, dy = e.motion.yrel;
            // a burst of motions turns the view once, by their sum
            SDL_Event more;
            while(SDL_PollEvent(&more))
            {
                if(centreecho(more))
                    continue;
                if(more.type != SDL_MOUSEMOTION)
                {
                    dynarrayadd(eventqueue, more);
                    buttonheldover = maystop && buttonevent(more);
                    break;
                }
                dx += more.motion.xrel;
                dy += more.motion.yrel;
            }
            if(!moveguicursor(dx, dy))
                applymousemove(dx, dy);
            mousemoved = true;
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // some drivers report the same press twice
            if(e.type == lastbuttontype && e.button.button == lastbutton)
                break;
            lastbuttontype = e.type;
            lastbutton = e.button.button;
            keyevent(-int32_t(e.button.button), e.button.state == SDL_PRESSED, 0);
            break;
        case SDL_QUIT:
            quit();
        case SDL_VIDEORESIZE:
            changescreensize(e.resize.w, e.resize.h);
            break;
        default:
            break;
        }
    }
    if(mousemoved && mousegrabbed && screensurface && !(screensurface->flags & SDL_FULLSCREEN))
        SDL_WarpMouse(uint16_t(screensurface->w / 2), uint16_t(screensurface->h / 2));
}

// pollkeydown's look at the pending events (core/input.h)
static bool keydownpending(int32_t key)
{
    int start = key == lastpolledkey ? eventqueue.count : 0;
    SDL_Event e;
    while(SDL_PollEvent(&e))
        if(e.type != SDL_MOUSEMOTION)
            dynarrayadd(eventqueue, e);
    lastpolledkey = key;
    if(!key)
        return false;
    for(int i = start; i < eventqueue.count; i++)
        if(eventqueue[i].type == SDL_KEYDOWN && eventqueue[i].key.keysym.sym == key)
        {
            dynarrayremove(eventqueue, i);
            return true;
        }
    return false;
}

static const bool keyspolled = (pollkeydownhook = keydownpending, true);
