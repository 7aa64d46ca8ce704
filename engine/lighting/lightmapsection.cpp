// The lightmap section of map files: the pages as stored, read and written for the map file through its hooks, and the lighting's part in setting up a new world.
#include "base/memory.h"
#include "engine/core/loading.h"
#include "engine/lighting/lighting.h"
#include "engine/world/mapio.h"
#include "engine/world/worldlife.h"

// ---- writing ---------------------------------------------------------------------------

static int savedpagecount()
{
    return lightmappages.count;
}

static void writelightmaps(mapoutput &out)
{
    if(!lightmappages.count)
        return;
    drawprogress(0, "saving lightmaps...", 0, false);
    for(int i = 0; i < lightmappages.count; i++)
    {
        const lightmappage &page = lightmappages[i];
        bool unlit = page.unlitx >= 0;
        mapput8(out, (page.kind & 0x7F) | (unlit ? 0x80 : 0));
        if(unlit)
        {
            mapput16(out, page.unlitx);
            mapput16(out, page.unlity);
        }
        int bytes = LM_PAGESIZE * LM_PAGESIZE * page.bpp;
        if(page.pixels)
            mapputbytes(out, page.pixels, bytes);
        else
            for(int k = 0; k < bytes; k++)
                mapput8(out, 0);
        drawprogress(float(i + 1) / float(lightmappages.count), "saving lightmaps...", 0, false);
    }
}

// ---- reading ----------------------------------------------------------------------------

static bool readlightmaps(mapinput &in, int version, int count, const char *&error)
{
    for(int i = 0; i < count; i++)
    {
        drawprogress(float(i) / float(count), "loading lightmaps...", 0, false);
        lightmappage *page = appendlightmappage();
        if(version >= 17)
        {
            int kind = mapget8(in);
            page->kind = kind & 0x7F;
            if(version >= 20 && (kind & 0x80))
            {
                page->unlitx = mapget16(in);
                page->unlity = mapget16(in);
            }
        }
        page->bpp = (page->kind & LM_ALPHA) && (page->kind & LM_KINDMASK) != LM_BUMPDIRECTION ? 4 : 3;
        int bytes = LM_PAGESIZE * LM_PAGESIZE * page->bpp;
        // one page at a time, so a count larger than the file costs at most
        // one page before the file's end shows
        page->pixels = (uint8_t *)memalloc(size_t(bytes));
        mapgetbytes(in, page->pixels, bytes);
        freepackingtree(&page->packing);
        page->packing.available = 0;
        if(in.shortread)
        {
            error = "the file ends in its lightmaps";
            return false;
        }
    }
    return true;
}

// Lightmap data from other players is made sound before anything reads it;
// older maps' faces are brought to the current form.
static void settleloadedlightmaps(int version, const char *filename)
{
    checklightmaps(filename);
    if(version <= 25)
        touchlmfaces();
    if(version <= 31)
        fixoldlmcoords();
}

// ---- the hooks ----------------------------------------------------------------------------

static const bool lightmapsectionhooked =
    (lightmapsection = {savedpagecount, writelightmaps, readlightmaps, settleloadedlightmaps}, worldsettled = setuplighting, true);
