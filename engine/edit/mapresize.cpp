// The editing commands that make a new map or change the world's size: newmap, mapenlarge and shrinkmap.
#include "engine/core/multiplayer.h"
#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/model/model.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/world/blendmap.h"
#include "engine/world/entities.h"
#include "engine/world/world.h"
#include "engine/world/worldlife.h"

static void newmap(int32_t *scale);
static void mapenlarge();
static void shrinkmap();
SCRIPTCOMMAND(newmap, "i");
SCRIPTCOMMAND(mapenlarge, "");
SCRIPTCOMMAND(shrinkmap, "");

static void newmap(int32_t *scale)
{
    if(mapchangerefused())
        return;
    bool force = !clientconnected(false, true);
    if(force)
        gotomapcoop("");
    if(makeemptymap(*scale, force, nullptr, true))
        sendnewmap(*scale > 0 ? *scale : 0);
}

static void mapenlarge()
{
    if(growmap(false))
        sendnewmap(-1);
}

static void shrinkmap()
{
    if(editrefused(true, true) || (nompedit && inmultiplayer(true)) || mapsize <= 1024)
        return;
    int keep = -1;
    for(int i = 0; i < 8; i++)
    {
        if(cubeallempty(&octreeroot[i]))
            continue;
        if(keep >= 0)
            return;
        keep = i;
    }
    if(keep < 0)
        return;
    unlinkentsoutside();
    // every entity moves and the old root's link records go with it, so all
    // are unlinked here and linked again by the geometry rebuild
    dynarray<liveentity *> &ents = gameentities();
    for(int i = 0; i < ents.count; i++)
        modifyentlink(LINK_BEFOREEDIT, i, ents[i]);
    cube *oldroot = octreeroot;
    cube *kept = &oldroot[keep];
    if(!kept->children)
        splitcube(kept, false, false);
    octreeroot = kept->children;
    kept->children = nullptr;
    freecubes(oldroot);
    mapscale--;
    mapsize /= 2;
    const float offset[3] = {float((keep & 1) ? mapsize : 0), float((keep & 2) ? mapsize : 0), float((keep & 4) ? mapsize : 0)};
    for(liveentity *e : ents)
        for(int k = 0; k < 3; k++)
            e->o[k] -= offset[k];
    cropblendmap(keep);
    if(geometrychanged)
        geometrychanged(false);
    consoleprint("shrunk map to size %d", mapscale);
}
