// The editor's vslot commands and its share of vslot compaction: its stored copies and the recently used textures follow the new numbers.
#include "engine/edit/editops.h"

#include "engine/core/multiplayer.h"
#include "engine/render/render.h"
#include "engine/script/ident.h"
#include "engine/texture/vslots.h"
#include "engine/world/world.h"

// Keeps the editor's vslot numbers right when a compaction renumbers the list. Two hooks do this:
// remapstoredvslots walks the numbers held in copies, undo, brushes and the running edit, and
// remaptexmru then moves the recent textures to their new numbers. The two commands start a
// compaction by hand and retexture hidden faces.
static void compactvslots();
static void fixinsidefaces(int32_t *number);
SCRIPTCOMMAND(compactvslots, "");
SCRIPTCOMMAND(fixinsidefaces, "i");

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
    // Works while list positions are still the old numbers and each entry's index already holds
    // the new one.
    return n >= 0 && n < vslotlist.count ? vslotlist[n]->index : -1;
}

void remaptexmru()
{
    // The cached entries are keyed by old numbers.
    clearvariantcache();
    // Runs backwards so that closing a gap moves only entries already handled.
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
        // The selection follows its entry: with index 3 selected, removing entry 1 makes it 2.
        if(recentindex == i)
            recentindex = -1;
        else if(recentindex > i)
            recentindex--;
    }
    const int applied = renumbered(lasttexapplied);
    lasttexapplied = applied >= 0 ? applied : 0;
    // -1 makes the next single-face edit remember a texture afresh.
    rememberedtex = renumbered(rememberedtex);
}

// The comma expression installs both hooks during static initialisation; the bool exists to give
// it a place to run.
static const bool compactionhooksset = (vslotcompactionwalkhook = remapstoredvslots, vslotsrenumberedhook = remaptexmru, true);

// ---- commands -------------------------------------------------------------------------------

static void compactvslots()
{
    if(nompedit && inmultiplayer(true))
        return;
    packvslots();
    rebuildgeometry(false);
}

static void fixinside(cube *cells, int x, int y, int z, int size, uint16_t number)
{
    for(int i = 0; i < 8; i++)
    {
        // The bits of i pick the child's corner: with size 512, child 5 is shifted by 512 in x and
        // z and by 0 in y.
        int cx = x + size * (i & 1), cy = y + size * ((i & 2) >> 1), cz = z + size * ((i & 4) >> 2);
        cube &c = cells[i];
        if(c.children)
            fixinside(c.children, cx, cy, cz, size / 2, number);
        else
            for(int orient = 0; orient < 6; orient++)
                if(!exposedtris(&c, orient, cx, cy, cz, size, 1024, 1024))
                    c.texture[orient] = number;
    }
}

static void fixinsidefaces(int32_t *number)
{
    if(editrefused(true, true))
        return;
    if(nompedit && inmultiplayer(true))
        return;
    // A number that is zero, negative or past the list becomes 1.
    int n = *number > 0 && *number < vslotlist.count ? *number : 1;
    if(!octreeroot)
        return;
    fixinside(octreeroot, 0, 0, 0, mapsize / 2, uint16_t(n));
    rebuildgeometry(false);
}
