// The editor's share of vslot compaction: its stored copies and the recently used textures follow the new numbers.
#include "engine/edit/edit.h"

#include "engine/texture/vslots.h"

void remapstoredvslots()
{
    // the editor keeps no cell copies or stored numbers outside the world yet
}

void remaptexmru()
{
    int kept = 0;
    for(int i = 0; i < recenttextures.count; i++)
    {
        int n = recenttextures[i];
        if(n >= vslotlist.count || vslotlist[n]->index < 0)
            continue;
        recenttextures[kept++] = uint16_t(vslotlist[n]->index);
    }
    dynarrayshrink(recenttextures, kept);
}
