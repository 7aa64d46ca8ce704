// The least of the game effects the server's messages cause: deaths, damage, shots, items, team scores and the game's end.
#include "game/gameeffects.h"

#include <climits>
#include <cstring>

#include "base/fixedtext.h"
#include "engine/gameseam.h"
#include "engine/hosting/rulesseam.h"
#include "engine/physics/physics.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/world/entities.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"

int32_t lasthittime = 0;

// ---- the game's course ------------------------------------------------------------

void explodeprojectile(int, gameplayer *, bool, int)
{
}

void keepcorpse(gameplayer *)
{
}

void markplayerdead(gameplayer *who, bool)
{
    setplayerstate(who, lifedead);
    who->lastdamagetime = gamemillis;
}

void showscoreboard(bool)
{
}

// ---- team scores ------------------------------------------------------------------

struct teamscorerecord
{
    fixedtext team;
    int32_t score;
};
static dynarray<teamscorerecord> teamscores;

void setteamscore(const char *team, int score)
{
    for(teamscorerecord &t : teamscores)
        if(!strcmp(t.team, team))
        {
            t.score = score;
            return;
        }
    // teams are the two of the team modes and whatever a server names; a
    // hostile one naming thousands is cut off here
    if(teamscores.count >= 16)
        return;
    teamscorerecord *t = dynarrayaddzero(teamscores);
    copytext(t->team, team);
    t->score = score;
}

int teamscore(const char *team)
{
    for(const teamscorerecord &t : teamscores)
        if(!strcmp(t.team, team))
            return t.score;
    return 0;
}

// ---- items ------------------------------------------------------------------------

static bool isitem(const liveentity *e)
{
    return e->type >= FIRSTITEM && e->type <= LASTITEM;
}

void setitemspawned(int index, bool spawned)
{
    dynarray<liveentity *> &ents = gameentities();
    if(index >= 0 && index < ents.count)
        ents[index]->spawned = spawned ? 1 : 0;
}

void resetitemspawns(bool force)
{
    for(liveentity *e : gameentities())
        e->spawned = force && isitem(e) ? 1 : 0;
}

void clearitemspawns()
{
    for(liveentity *e : gameentities())
        e->spawned = 0;
}

void itempickedup(int index, gameplayer *who)
{
    dynarray<liveentity *> &ents = gameentities();
    if(index < 0 || index >= ents.count || !isitem(ents[index]))
        return;
    ents[index]->spawned = 0;
    if(who)
        giveitem(who, ents[index]->type, false);
}

void giveitem(gameplayer *who, int itemtype, bool)
{
    const itemspec *item = itemspecof(itemtype);
    if(!item)
        return;
    switch(itemtype)
    {
    case ITEM_HEALTH:
        who->health = who->health + item->add < who->healthlimit ? who->health + item->add : who->healthlimit;
        break;
    case ITEM_HEALTHBOOST:
        who->healthlimit = who->healthlimit + item->add < item->max ? who->healthlimit + item->add : item->max;
        who->health += item->add;
        break;
    case ITEM_GREENARMOUR:
    case ITEM_YELLOWARMOUR:
        who->armour = who->armour + item->add < item->max ? who->armour + item->add : item->max;
        who->armourkind = item->info;
        break;
    case ITEM_QUAD:
        who->quadtimeleft = who->quadtimeleft + item->add < item->max ? who->quadtimeleft + item->add : item->max;
        break;
    default:
        if(item->info >= 0 && item->info < 12)
            who->ammo[item->info] = who->ammo[item->info] + item->add < item->max ? who->ammo[item->info] + item->add : item->max;
        break;
    }
}

void writeitemlist(packetbuffer &p)
{
    encint(p, msg_items);
    const bool ammoless = (modeflags(gamemode) & (M_NOITEMS | M_NOAMMO)) != 0;
    dynarray<liveentity *> &ents = gameentities();
    for(int i = 0; i < ents.count; i++)
    {
        int type = ents[i]->type;
        if(type < (ammoless ? int(ITEM_HEALTH) : int(FIRSTITEM)) || type > LASTITEM)
            continue;
        encint(p, i);
        encint(p, type);
    }
    encint(p, -1);
}
