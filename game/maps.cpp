// The game's side of maps: the current map's name, entering a map, the game's map-file data and the cooperative map change.
#include <cstdio>
#include <cstring>

#include "base/fixedtext.h"
#include "base/paths.h"
#include "base/stream.h"
#include "engine/core/clock.h"
#include "engine/edit/editops.h"
#include "engine/gameseam.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/rulesseam.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/physics.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/shell/shell.h"
#include "engine/world/entities.h"
#include "engine/world/entqueries.h"
#include "engine/world/mapfile.h"
#include "engine/world/worldlife.h"
#include "game/bots/botrecords.h"
#include "game/bots/monsters.h"
#include "game/clientnet.h"
#include "game/gameeffects.h"
#include "game/gamemode.h"
#include "game/modeview.h"
#include "game/player.h"
#include "game/playerdraw.h"
#include "game/playertable.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "game/worldmodels.h"

static void sendmap();
SCRIPTCOMMAND(sendmap, "");

enum
{
    MAXUPLOADSIZE = 4194304 // the largest map file sendmap sends
};

// Kept from one mapentered to the next.
static fixedtext clientmap = "";

const char *curmapname()
{
    return clientmap;
}

void mapentered(const char *name)
{
    // the graph of the map being left is kept only while dropwaypoints asks for it
    writewaypointfile(false, nullptr);
    resetwaypoints(true);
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
    schedulemapreport();
}

const char *loadingmodetitle()
{
    return showmodeinfo && modevalid(gamemode) ? modetable[gamemode - FIRSTMODE].info : nullptr;
}

extern int32_t hudgun;

void preloadgame()
{
    if(hudgun)
        preloadweaponmodels();
    preloadprojectiles();
    preloadplayerbodies();
    preloadgamesounds();
    preloadentitymodels();
    if(modevalid(gamemode) && (modeflags(gamemode) & (M_DMSP | M_CLASSICSP)))
        loadmonsterassets();
}

void writemapgamedata(dynarray<uint8_t> &)
{
    // this game stores no data of its own in maps
}

void readmapgamedata(bytebuffer &)
{
}

void clearcurmapname()
{
    clientmap[0] = '\0';
}

void sendnewmap(int size)
{
    if(!modeallowsedit(gamemode))
        return;
    queuemsg(msg_newmap, "ri", size);
}

// ---- uploads ----------------------------------------------------------------------------

bool uploadmapfile(const char *file)
{
    bytestream *f = openplainfile(file, "rb");
    if(!f)
    {
        consoleprinttype(CON_ERROR, "could not read map");
        return false;
    }
    int64_t size = f->totalsize();
    bool sent = false;
    if(size > MAXUPLOADSIZE)
        consoleprinttype(CON_ERROR, "map is too large");
    else if(size <= 0)
        consoleprinttype(CON_ERROR, "could not read map");
    else
    {
        // the bare file: the server stores the packet as it is and puts its
        // own code in front when it hands the map out
        sendstream(-1, 2, f, "");
        if(clientnet.copybuffercounter >= 0)
            clientnet.copybuffercounter++;
        sent = true;
    }
    delete f;
    return sent;
}

void uploadmap()
{
    consoleprint("sending map...");
    fixedtext name = "", file = "", written = "";
    formattext(name, "sendmap_%d", int(gamemillis));
    formattext(file, "packages/base/%s.ogz", name);
    savemapfile(name, false);
    copytext(written, resolvepath(file, "w"));
    // only the file just written goes out, never one the search finds
    // elsewhere under that name
    if(strcmp(resolvepath(file, "r"), written))
        consoleprinttype(CON_ERROR, "could not read map");
    else
        uploadmapfile(file);
    remove(written);
}

static void sendmap()
{
    if(modeallowsedit(gamemode) && (playerstate(player) != lifespectator || !clientnet.remote || player->privilege > 0))
        uploadmap();
    else
        consoleprinttype(CON_ERROR, "\"sendmap\" only works in coop edit mode");
}

// ---- map changes from the server ----------------------------------------------------------

void servermapchange(const char *name, int mode)
{
    if(inmultiplayer(false) && (!modevalid(mode) || (modeflags(mode) & M_LOCAL)))
    {
        consoleprinttype(CON_ERROR, "mode %s (%d) not supported in multiplayer", gamemodetext(mode, "unknown"), mode);
        int first = 0;
        for(int m = FIRSTMODE; m <= LASTMODE; m++)
            if(!(modeflags(m) & M_LOCAL))
            {
                first = m;
                break;
            }
        mode = first;
    }
    gamemode = nextmode = mode;
    // the old mode's view must not place anyone while the new map loads;
    // gamestarted chooses the new one
    currentmodeview = nullptr;
    if(editmodeon)
        toggleeditmode(true);
    if(modeflags(mode) & M_DEMO)
    {
        clearitemspawns();
        return;
    }
    // a server's name must not reach files outside the data directories
    bool loaded = name[0] && safedataname(name) && loadmap(name, nullptr);
    if(((modeflags(mode) & M_EDIT) && !name[0]) || !loaded)
    {
        makeemptymap(0, true, safedataname(name) ? name : "", true);
        clientnet.itemlistpending = false;
    }
    gamestarted();
}
