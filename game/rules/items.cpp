// The server's items: which the mode allows, when they come back, and who may take them.
#include <climits>

#include "engine/hosting/clientslots.h"
#include "game/rules/clientrecord.h"
#include "game/rules/gametables.h"
#include "game/rules/mapchange.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "game/rules/serverupdate.h"

// ---- what the mode allows ------------------------------------------------------------

static bool isammo(int32_t type)
{
    // Types 8 to 13 pass; health, type 14, is already outside.
    return type >= FIRSTITEM && type < ITEM_HEALTH;
}

static bool classicsingleplayer()
{
    // An invalid mode has no flags, so it counts as not classic here.
    return (modeflags(servergamemode) & M_CLASSICSP) != 0;
}

bool itemallowed(int32_t type)
{
    if(type < FIRSTITEM || type > LASTITEM)
        return false;
    if(!modevalid(servergamemode))
        return true;
    const int32_t flags = modeflags(servergamemode);
    if(flags & M_NOITEMS)
        return false;
    // M_NOITEMS has been ruled out by now, so M_NOAMMO decides for ammunition: with it set, type 8
    // is refused while health, type 14, is still allowed.
    return !(isammo(type) && (flags & (M_NOITEMS | M_NOAMMO)));
}

bool itemspawnsdelayed(int32_t type)
{
    // The same split additem makes in a valid mode that is not local: these types start out
    // absent, the rest lie there from the beginning.
    if(type == ITEM_HEALTHBOOST || type == ITEM_QUAD)
        return true;
    if(type == ITEM_GREENARMOUR || type == ITEM_YELLOWARMOUR)
        return !classicsingleplayer();
    return false;
}

int32_t itemrespawntime(int32_t type)
{
    // The wait is in milliseconds, so INT_MAX is about 24 days: in practice a taken item stays
    // gone for the rest of the map.
    if(classicsingleplayer())
        return INT_MAX;
    int players = 0;
    // Bots in clientlist count like humans; spectators do not. With three players k is 3, so
    // ammunition returns after 12 seconds and health after 15.
    for(const clientrecord *record : clientlist)
        if(record->number != -1 && record->state.lifestate != CS_SPECTATOR)
            players++;
    // more players, faster items
    const int32_t k = players <= 2 ? 4 : players <= 4 ? 3 : 2;
    if(isammo(type))
        return k * 4000;
    switch(type)
    {
    case ITEM_HEALTH:
        return k * 5000;
    case ITEM_HEALTHBOOST:
        return 60000;
    case ITEM_GREENARMOUR:
        return 20000;
    case ITEM_YELLOWARMOUR:
        return 30000;
    case ITEM_QUAD:
        return 70000;
    default:
        return 0;
    }
}

// ---- the item list ---------------------------------------------------------------------

void additem(int32_t index, int32_t type)
{
    if(index < 0 || !itemallowed(type))
        return;
    // The index is that of the map entity, so refused entities leave gaps. The gaps are zeroed
    // rows, whose type 0 has no itemspec and which are not spawned, and pickupitem refuses them.
    while(serveritems.count <= index)
        dynarrayaddzero(serveritems);
    serveritem &item = serveritems[index];
    item.type = type;
    item.spawntime = 0;
    item.spawned = false;
    const int32_t flags = modeflags(servergamemode);
    // Without a valid mode, or in a local one, even the types that otherwise wait are there at
    // once.
    if(!modevalid(servergamemode) || (flags & M_LOCAL))
        item.spawned = true;
    else if(type == ITEM_HEALTHBOOST || type == ITEM_QUAD)
        item.spawntime = (flags & M_CLASSICSP) ? INT_MAX : itemrespawntime(type);
    else if(type == ITEM_GREENARMOUR || type == ITEM_YELLOWARMOUR)
    {
        if(flags & M_CLASSICSP)
            item.spawned = true;
        else
            item.spawntime = itemrespawntime(type);
    }
    else
        item.spawned = true;
}

// ---- pickups ------------------------------------------------------------------------------

// Whether taking the item would give the player anything.
static bool canuse(const playergamestate &s, int32_t type, const itemspec &kind)
{
    if(isammo(type))
        return s.ammo[kind.info] < kind.max;
    switch(type)
    {
    case ITEM_HEALTH:
        return s.health < s.maxhealth;
    case ITEM_HEALTHBOOST:
        return s.maxhealth < kind.max;
    case ITEM_GREENARMOUR:
        // yellow armour is only worth trading while it is low
        if(s.armourtype == 2)
            return s.armour < 100 && s.armour < kind.max;
        // Green on green is refused at the cap. Without armour the item is taken whatever number
        // s.armour holds.
        if(s.armourtype == 1)
            return s.armour < kind.max;
        return true;
    case ITEM_YELLOWARMOUR:
        return s.armourtype == 0 || s.armour < kind.max;
    case ITEM_QUAD:
        return s.quadtime < kind.max;
    default:
        return false;
    }
}

static int32_t atmost(int32_t value, int32_t limit)
{
    return value < limit ? value : limit;
}

static void giveitem(playergamestate &s, int32_t type, const itemspec &kind)
{
    if(isammo(type))
        s.ammo[kind.info] = atmost(s.ammo[kind.info] + kind.add, kind.max);
    else if(type == ITEM_QUAD)
        s.quadtime = atmost(s.quadtime + kind.add, kind.max);
    else if(type == ITEM_HEALTH)
        s.health = atmost(s.health + kind.add, s.maxhealth);
    else if(type == ITEM_HEALTHBOOST)
    {
        // The maximum goes up first because it caps the health below. With an add of 50, a player
        // at 100 of 100 ends at 150 of 150; the other way round the health would stay at 100.
        s.maxhealth = atmost(s.maxhealth + kind.add, kind.max);
        s.health = atmost(s.health + kind.add, s.maxhealth);
    }
    else if(type == ITEM_GREENARMOUR || type == ITEM_YELLOWARMOUR)
    {
        // The old points carry over to the new armour type and are capped by its maximum, so a
        // change of type can also lower the amount.
        s.armour = atmost(s.armour + kind.add, kind.max);
        s.armourtype = kind.info;
    }
}

bool pickupitem(int32_t index, int32_t client)
{
    if(gameover() || index < 0 || index >= serveritems.count || !serveritems[index].spawned)
        return false;
    clientrecord *record = findclient(client);
    if(!record)
        return false;
    serveritem &item = serveritems[index];
    const itemspec *kind = itemspecof(item.type);
    if(!kind)
        return false;
    // A local player skips the test and uses up the item even when full; giveitem still caps the
    // amounts.
    if(!record->local && !canuse(record->state, item.type, *kind))
        return false;
    // From here a second claim on the same index fails the spawned test above, so one spawn serves
    // one player.
    item.spawned = false;
    item.spawntime = itemrespawntime(item.type);
    sendmessage(-1, 1, "ri3", msg_itemtaken, index, client);
    giveitem(record->state, item.type, *kind);
    return true;
}
