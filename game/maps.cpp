// The game's side of maps: the current map's name, entering a map, the game's map-file data and the cooperative map change.
#include "base/fixedtext.h"
#include "engine/gameseam.h"
#include "game/editmessages.h"
#include "game/gamemode.h"

// Kept from one mapentered to the next.
static fixedtext clientmap = "";

dynarray<int32_t> outgoingnewmaps;

const char *curmapname()
{
    return clientmap;
}

void mapentered(const char *name)
{
    // players, items and the map check come with the game client; the name
    // is what the rest of the program asks for
    copytext(clientmap, name ? name : "");
}

const char *loadingmodetitle()
{
    return nullptr;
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
