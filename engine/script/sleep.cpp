// The sleep list and its removal.
#include "engine/script/sleep.h"

#include "engine/script/ident.h"

dynarray<sleepentry> sleeplist;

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

// Overriding code (a map's configuration) may only remove its own sleeps.
static void clearsleep(int32_t *onlyoverriding)
{
    dropsleeps(*onlyoverriding != 0 || (identflagword & IDF_OVERRIDDEN));
}
SCRIPTCOMMAND(clearsleep, "i");
