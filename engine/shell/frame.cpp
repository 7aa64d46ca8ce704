// The frame loop: the corrected clock, the frame limiter, game-time scaling, the frame-time history and the order of one frame's work.
#include "engine/shell/frameclock.h"

#include <SDL.h>

#include "engine/core/clock.h"
#include "engine/core/screen.h"
#include "engine/core/worktasks.h"
#include "engine/edit/blendbrush.h"
#include "engine/frame/renderframe.h"
#include "engine/gameseam.h"
#include "engine/hosting/serverhost.h"
#include "engine/movie/moviecapture.h"
#include "engine/particles/particles.h"
#include "engine/render/render.h"
#include "engine/script/ident.h"
#include "engine/script/sleep.h"
#include "engine/shell/shell.h"
#include "engine/shell/sound.h"
#include "engine/ui/gui.h"
#include "engine/ui/menus.h"

// Turns the tick count into real time and scaled game time, holds the frame rate down and runs the
// steps of a frame in a fixed order. runframe calls advanceclocks first, which stores realmillis,
// framemillis and gamemillis for the later steps. The elapsed time it returns goes to
// recordframetime, whose history getfps reads. correctedclock is hooked in during static
// initialisation, so readclock depends on that assignment.
static void clockchanged();

INTVARP(maxfps, 0, 200, 1000);
INTVAR(menufps, 0, 60, 1000);
// In millionths: 1010000 makes the clock run 1 % fast and 990000 1 % slow, but only while clockfix
// is 1.
INTVARFP(clockerror, 990000, 1000000, 1010000, clockchanged);
INTVARFP(clockfix, 0, 0, 1, clockchanged);
[[maybe_unused]] static const int32_t numcpusregistered = numcpus = registerintvar("numcpus", 1, 1, 16, &numcpus, nullptr, 0);

// ---- clocks (for the program's life) ---------------------------------------------

int32_t clockstartticks = 0;
int32_t clockstartmillis = 0;
int32_t speedcarry = 0;
int32_t fpscarry = 0;

static uint32_t sdlticks()
{
    return SDL_GetTicks();
}

static void sdlsleep(uint32_t ms)
{
    SDL_Delay(ms);
}

uint32_t (*clockticks)() = sdlticks;
void (*clocksleep)(uint32_t ms) = sdlsleep;

static int32_t correctedclock()
{
    // unsigned difference: survives the wrap of SDL's 32-bit tick count
    uint32_t ticks = clockticks() - uint32_t(clockstartticks);
    int64_t t = int64_t(ticks);
    if(clockfix == 1)
        t = int64_t(double(t) * (double(clockerror) / 1000000.0));
    t += clockstartmillis;
    // Time never runs backwards, so elapsed times stay at zero or above even when the correction
    // slows the clock.
    if(t < realmillis)
        t = realmillis;
    if(t > INT32_MAX)
        t = INT32_MAX;
    return int32_t(t);
}

static const bool clockread = (readclockhook = correctedclock, true);

void resetclockcorrection()
{
    clockstartticks = int32_t(clockticks());
    clockstartmillis = realmillis;
}

static void clockchanged()
{
    resetclockcorrection();
}

void resetfpshistory()
{
    // 1 rather than 0, because getfps divides 1000 by an entry.
    for(int i = 0; i < FPSHISTORY; i++)
        fpshistory[i] = 1;
    fpshistoryindex = 0;
}

static bool historyready = (resetfpshistory(), true);

int32_t limitframe(int32_t millis)
{
    int rate = maxfps;
    // The lower of the two limits wins, where 0 means no limit: menufps 60 with maxfps 30 gives
    // 30, with maxfps 0 it gives 60.
    if((mainmenu || appminimized) && menufps)
    {
        rate = menufps;
        if(maxfps && maxfps < rate)
            rate = maxfps;
    }
    if(rate <= 0)
        return millis;
    int delay = 1000 / rate - (millis - realmillis);
    if(delay < 0)
    {
        // A late frame gives up its carry, so later frames are not lengthened for it.
        fpscarry = 0;
        return millis;
    }
    // the remainder of 1000 / rate is spread over the frames so the average
    // rate is exact without busy waiting
    fpscarry += 1000 % rate;
    // At rate 60 the period is 16 ms with remainder 40. The carry goes 40, 80 (less 60 is 20), 60
    // (less 60 is 0), so the periods are 16, 17 and 17 ms: three frames in exactly 50 ms.
    if(fpscarry >= rate)
    {
        fpscarry -= rate;
        delay++;
    }
    if(delay > 0)
    {
        clocksleep(uint32_t(delay));
        millis += delay;
    }
    return millis;
}

int32_t advanceclocks()
{
    int32_t millis = limitframe(readclock());
    int32_t elapsed = millis - realmillis;
    // The scaled time is in hundredths of a millisecond: 1650 gives a step of 16 and carries 50 to
    // the next frame, so slow speeds lose nothing to rounding.
    int64_t scaled = int64_t(gamespeedscale(elapsed)) + speedcarry;
    framemillis = int32_t(scaled / 100);
    speedcarry = int32_t(scaled % 100);
    if(!inmultiplayer(false) && framemillis > 200)
        framemillis = 200;
    if(gameispaused())
        framemillis = 0;
    // game time wraps like the server's clocks rather than overflowing
    gamemillis = int32_t(uint32_t(gamemillis) + uint32_t(framemillis));
    // the server browser's resolver threads read it while looking names up
    __atomic_store_n(&realmillis, millis, __ATOMIC_RELAXED);
    return elapsed;
}

void recordframetime(int32_t elapsed)
{
    if(framecount > 0)
    {
        fpshistory[fpshistoryindex] = elapsed < 1 ? 1 : (elapsed > 1000 ? 1000 : elapsed);
        fpshistoryindex = (fpshistoryindex + 1) % FPSHISTORY;
    }
    framecount++;
}

static void getfps(int32_t *raw)
{
    if(*raw)
    {
        // The index names the slot to be written next, so the newest entry is the one before it;
        // adding FPSHISTORY keeps the operand positive at index 0.
        int last = (fpshistoryindex + FPSHISTORY - 1) % FPSHISTORY;
        returnint(1000 / fpshistory[last]);
        return;
    }
    int fps = 0, best = 0, worst = 0;
    fpsfromhistory(fps, best, worst);
    returnint(fps);
}
SCRIPTCOMMAND(getfps, "i");

// ---- one frame ---------------------------------------------------------------------

void runframe()
{
    int32_t elapsed = advanceclocks();
    countseconds();
    pumpevents();
    menuupdate();
    // after the events and menu actions, so held painting uses what they chose
    blendpaintframe();
    if(gamemillis)
        updategame();
    runsleeps(gamemillis);
    serverframe(false, 0);
    recordframetime(elapsed);
    updatecamera();
    tickparticles();
    soundframe();
    if(appminimized)
        return;
    // While this is false, drawprogressscreen returns at once, so a progress report cannot paint
    // over or swap a half-drawn frame.
    outsideframe = false;
    int w = screensurface ? screensurface->w : scr_w, h = screensurface ? screensurface->h : scr_h;
    if(mainmenu)
        composemenuframe(w, h);
    else
        composeframe(w, h);
    // Comes before the swap, after which the contents of the back buffer are undefined.
    movieframe();
    SDL_GL_SwapBuffers();
    outsideframe = true;
    frameshown = true;
}

void runframeloop()
{
    for(;;)
        runframe();
}
