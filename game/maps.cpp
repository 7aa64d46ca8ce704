// The game's side of maps: the current map's name, entering a map, the game's map-file data and the cooperative map change.
#include "base/fixedtext.h"
#include "engine/gameseam.h"
#include "engine/physics/bodycollide.h"
#include "engine/world/entities.h"
#include "engine/world/entqueries.h"
#include "game/editmessages.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/rules/gametables.h"

// Kept from one mapentered to the next.
static fixedtext clientmap = "";

dynarray<int32_t> outgoingnewmaps;

const char *curmapname()
{
    return clientmap;
}

void mapentered(const char *name)
{
    // the waypoints of the map being left are saved by the bots' code once it exists
    respawnpoint = -1;
    // the bodies hashed for the last map's frame are not where this one puts them
    clearbodyhash();
    if(!modevalid(gamemode) || (modeflags(gamemode) & M_LOCAL))
        spawnbody(player);
    else
        pickplayerspawn(player, -1, 0);
    for(liveentity *e : gameentities())
        if(e && e->type >= FIRSTITEM && e->type <= LASTITEM)
            e->spawned = 0;
    copytextsize(clientmap, name ? name : "", sizeof(clientmap));
    // the map check and the item list follow with the client protocol
}

const char *loadingmodetitle()
{
    return showmodeinfo && modevalid(gamemode) ? modetable[gamemode - FIRSTMODE].info : nullptr;
}

void preloadgame()
{
}

void writemapgamedata(dynarray<uint8_t> &)
{
    // this game stores no data of its own in maps
}

void readmapgamedata(bytebuffer &)
{
}

void gotomapcoop(const char *)
{
    // without a server to change maps on, only the mode changes
    gamemode = MODE_COOPEDIT;
}

void sendnewmap(int size)
{
    dynarrayadd(outgoingnewmaps, int32_t(size));
}
