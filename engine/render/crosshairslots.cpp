// The crosshair's four image slots and their lines in the saved configuration.
#include "engine/render/crosshairslots.h"

#include "base/stream.h"
#include "engine/gameseam.h"
#include "engine/script/value.h"
#include "engine/script/writecfg.h"
#include "engine/texture/texture.h"

textureentry *crosshairs[MAXCROSSHAIRS] = {};
// the saved configuration reloads the slots
static const bool crosshairsaved = (writingconfigurationhook = dumpcrosshairs, true);

// ---- slots ------------------------------------------------------------------------------

static const char *defaultcrosshair(int slot)
{
    const char *name = crosshairfile(slot);
    return name && name[0] ? name : "data/crosshair.png";
}

textureentry *loadhudimage(const char *name)
{
    return findtexture(name, 3, true, true);
}

void loadcrosshairslot(const char *name, int slot)
{
    if(slot < 0 || slot >= MAXCROSSHAIRS)
        return;
    // the name is only ever read as an image; a file that is not one leaves the default
    textureentry *t = name && name[0] ? loadhudimage(name) : fallbacktexture;
    if(t == fallbacktexture)
        t = loadhudimage(defaultcrosshair(slot));
    crosshairs[slot] = t;
}

const char *crosshairslotname(int slot)
{
    if(slot < 0 || slot >= MAXCROSSHAIRS)
        return "";
    const textureentry *t = crosshairs[slot];
    // the placeholder before start-up loaded the fallback image has no name
    return t && t->name ? t->name : defaultcrosshair(slot);
}

textureentry *crosshairtexture(int slot)
{
    if(slot < 0 || slot >= MAXCROSSHAIRS)
        slot = 0;
    if(!crosshairs[slot])
        crosshairs[slot] = loadhudimage(defaultcrosshair(slot));
    return crosshairs[slot];
}

void dumpcrosshairs(bytestream *f)
{
    for(int i = 0; i < MAXCROSSHAIRS; i++)
        if(crosshairs[i] && crosshairs[i] != fallbacktexture && crosshairs[i]->name)
            f->writeformatted("loadcrosshair %s %d\n", quotetext(crosshairs[i]->name), i);
    f->writetext("\n");
}
