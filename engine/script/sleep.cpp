// The sleep list: queueing, running due sleeps each frame, and removal.
#include "engine/script/sleep.h"

#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"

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

void runsleeps(int32_t now)
{
    for(int i = 0; i < sleeplist.count;)
    {
        sleepentry &s = sleeplist.buf[i];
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
        // Whatever sits at i now is examined: a run entry is removed, and so is
        // one left behind by a run that removed sleeps before it.
        if(i < sleeplist.count && !sleeplist.buf[i].command)
            dynarrayremove(sleeplist, i);
        else
            i++;
    }
}

void dropsleeps(bool onlyoverriding)
{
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
