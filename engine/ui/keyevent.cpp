// Key events: a held key's bind, the GUIs, the command line or the bind that fits the player's situation, and running a bind.
#include "engine/ui/keyevent.h"

#include "base/memory.h"
#include "engine/core/editmode.h"
#include "engine/gameseam.h"
#include "engine/script/cmdline.h"
#include "engine/script/keymap.h"
#include "engine/script/runscript.h"
#include "engine/ui/gui.h"
#include "engine/ui/menus.h"

// The bind that fits the player's situation.
static int bindstate()
{
    if(mainmenu)
        return KEYSTATE_NORMAL;
    if(editmodeon)
        return KEYSTATE_EDIT;
    if(localplayerspectating())
        return KEYSTATE_SPECTATOR;
    return KEYSTATE_NORMAL;
}

void runbind(keyentry *k, bool down)
{
    // a new press discards what the last one left queued
    for(int i = 0; i < releaseactions.count;)
    {
        if(releaseactions.buf[i].key != k)
        {
            i++;
            continue;
        }
        char *action = dynarrayremove(releaseactions, i).action;
        if(!down)
            runscript(action);
        memfree(action);
    }
    if(down)
    {
        int state = bindstate();
        if(!k->actions[state][0])
            state = KEYSTATE_NORMAL;
        char *action = k->actions[state];
        keyentry *outerkey = runningkey;
        char *outeraction = runningaction;
        runningkey = k;
        runningaction = action;
        runscript(action);
        runningkey = outerkey;
        runningaction = outeraction;
        // the action bound its own key anew: its text was kept for the run
        if(k->actions[state] != action)
            memfree(action);
    }
    k->pressed = down;
}

void keyevent(int32_t code, bool down, int32_t cooked)
{
    keyentry *k = findkeybycode(code);
    // a key that went down into a bind delivers its release there, whatever
    // opened meanwhile
    if(k && k->pressed)
    {
        runbind(k, down);
        return;
    }
    if(guikeypress(code, down, cooked))
        return;
    if(commandlineopen())
    {
        consolekey(code, down, cooked);
        return;
    }
    if(k)
        runbind(k, down);
}
