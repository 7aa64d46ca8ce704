// The editor's share of vslot compaction: its stored copies and the recently used textures follow the new numbers.
#include "engine/edit/editops.h"

#include "engine/texture/vslots.h"

void remapstoredvslots()
{
    for(editcopy *h : editcopies)
        remapblockvslots(h->copy);
    remapundovslots();
    remapbrushvslots();
    remappendingvslotedit();
}

// The new number of an old vslot, -1 when it goes or was never one.
static int renumbered(int n)
{
    return n >= 0 && n < vslotlist.count ? vslotlist[n]->index : -1;
}

void remaptexmru()
{
    clearvariantcache();
    for(int i = recenttextures.count - 1; i >= 0; i--)
    {
        const int n = renumbered(recenttextures[i]);
        if(n >= 0)
        {
            recenttextures[i] = uint16_t(n);
            continue;
        }
        for(int k = i + 1; k < recenttextures.count; k++)
            recenttextures[k - 1] = recenttextures[k];
        dynarrayshrink(recenttextures, recenttextures.count - 1);
        if(recentindex == i)
            recentindex = -1;
        else if(recentindex > i)
            recentindex--;
    }
    const int applied = renumbered(lasttexapplied);
    lasttexapplied = applied >= 0 ? applied : 0;
    rememberedtex = renumbered(rememberedtex);
}
