// The sleep list: queueing, running due sleeps each frame, and removal.
#include "engine/script/sleep.h"

#include <cstring>

#include "engine/core/clock.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"

dynarray<sleepentry> sleeplist;

void queuesleep(int32_t delay, const char *command)
{
    sleepentry s;
    s.delay = delay > 0 ? delay : 1;
    s.queued = gamemillis;
    s.flags = identflagword;
    s.command = dupstring(command);
    dynarrayadd(sleeplist, s);
}

// A pass of runsleeps in progress keeps the entries it has passed over at
// [0, passkept) and drops the ones it has run by leaving them as a gap
// [passkept, passnext) that is closed once, when the pass ends: removing each
// one on its own would move the rest of the list every time, and a storm of
// sleeps due in one frame would take minutes. passnext is -1 between passes.
static int passkept = 0, passnext = -1;

// Gives the list the form it would have with every run entry removed at once.
static void closepassgap()
{
    if(passnext < 0 || passnext == passkept)
        return;
    memmove(&sleeplist.buf[passkept], &sleeplist.buf[passnext], (sleeplist.count - passnext) * sizeof(sleepentry));
    sleeplist.count -= passnext - passkept;
    passnext = passkept;
}

void runsleeps(int32_t now)
{
    passkept = passnext = 0;
    while(passnext < sleeplist.count)
    {
        sleepentry &s = sleeplist.buf[passnext];
        // elapsed time in wrapping 32-bit arithmetic, so a clock passing 2^31 still fires
        int32_t elapsed = int32_t(uint32_t(now) - uint32_t(s.queued));
        if(s.command && elapsed >= s.delay)
        {
            char *command = s.command;
            s.command = nullptr;
            int32_t oldflags = identflagword;
            identflagword = s.flags;
            // the run may queue or remove sleeps: s is not used after it
            runscript(command);
            identflagword = oldflags;
            memfree(command);
        }
        if(passnext >= sleeplist.count)
            break;
        // Whatever sits here now is examined: a run entry is dropped, and so is
        // one left behind by a run that removed sleeps before it.
        if(!sleeplist.buf[passnext].command)
            passnext++;
        else if(passkept == passnext)
            passkept = ++passnext;
        else
            sleeplist.buf[passkept++] = sleeplist.buf[passnext++];
    }
    closepassgap();
    passnext = -1;
}

void dropsleeps(bool onlyoverriding)
{
    // inside a pass: the entries it ran go first, as they would have gone already
    closepassgap();
    int kept = 0;
    for(int i = 0; i < sleeplist.count; i++)
    {
        sleepentry &s = sleeplist.buf[i];
        if(!onlyoverriding || (s.flags & IDF_OVERRIDDEN))
            memfree(s.command);
        else
            sleeplist.buf[kept++] = s;
    }
    sleeplist.count = kept;
    // the pass goes on at the same place in the shorter list
    if(passnext > sleeplist.count)
        passkept = passnext = sleeplist.count;
}

static void sleepcommand(int32_t *delay, const char *command)
{
    queuesleep(*delay, command);
}
SCRIPTCOMMANDN(sleep, sleepcommand, "is");

// Overriding code (a map's configuration) may only remove its own sleeps.
static void clearsleep(int32_t *onlyoverriding)
{
    dropsleeps(*onlyoverriding != 0 || (identflagword & IDF_OVERRIDDEN));
}
SCRIPTCOMMAND(clearsleep, "i");
