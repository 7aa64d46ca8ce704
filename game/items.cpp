// The game's item, teleport and jump-pad entities: touching, pickup requests and effects, the quad timer and the items' spawn state.
#include "game/items.h"
#include "game/bots/botrecords.h"

#include <cmath>
#include <enet/enet.h>

#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/particles/particles.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "engine/shell/sound.h"
#include "engine/world/entities.h"
#include "game/clientnet.h"
#include "game/entitytypes.h"
#include "game/gameeffects.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/rules/gametables.h"
#include "game/rules/mapchange.h"
#include "game/rules/protocol.h"

// The radii are measured from a body's feet to the entity's position. The repeat times are per
// body and keep one long touch from setting off the same kind of entity every frame.
enum
{
    TELEPORTRADIUS = 16,
    PICKUPRADIUS = 12,
    TELEPORTREPEATMS = 500,
    JUMPPADREPEATMS = 300
};

// True when the mode has at least one of the given bits; it does not ask for all of them.
static bool inmode(int32_t bits)
{
    return (modeflags(gamemode) & bits) != 0;
}

// The entity at i, or null for an index outside the list.
static liveentity *entityat(int i)
{
    dynarray<liveentity *> &ents = gameentities();
    return i >= 0 && i < ents.count ? ents[i] : nullptr;
}

// Folds a bad index and an entity of another type into one null, so the teleport and jump-pad code
// needs a single test.
static liveentity *entityoftype(int i, int type)
{
    liveentity *e = entityat(i);
    return e && e->type == type ? e : nullptr;
}

static const itemspec *itemof(int i)
{
    liveentity *e = entityat(i);
    return e ? itemspecof(e->type) : nullptr;
}

static int capped(int32_t value, int32_t add, int32_t max)
{
    // The sum is made in 64 bits so that it cannot overflow before it is compared. 90 + 25 with a
    // maximum of 100 gives 100, and a value already above the maximum is brought down to it.
    int64_t v = int64_t(value) + add;
    return v < max ? int32_t(v) : max;
}

// Plays a game sound at a body, without position for the local player.
static void soundatbody(int n, gameplayer *d, int expire)
{
    emitsound(n, d == player ? nullptr : d->origin, nullptr, 0, 0, 0, -1, 0, expire);
}

// ---- item queries -------------------------------------------------------------------

const char *itemname(int i)
{
    const itemspec *item = itemof(i);
    return item ? item->name : nullptr;
}

int itemicon(int i)
{
    // A bad index and an entity that is no item both end in -1, which is no atlas cell.
    const itemspec *item = itemof(i);
    return item ? item->icon : -1;
}

const char *entitymodelbytype(int type)
{
    // Indexed by type minus ENT_GAMESPECIFIC, so the entries must stay in the order of the entity
    // types. The assertion below catches a wrong count but not a wrong order. Null marks a kind
    // without a model here.
    static const char *const models[] = {
        "ammo/shells", "ammo/bullets", "ammo/rockets", "ammo/rrounds", "ammo/grenades", "ammo/cartridges",
        "health", "boost", "armor/green", "armor/yellow", "quad",
        "teleporter", nullptr, nullptr, "carrot", nullptr,
        nullptr, "checkpoint",
        nullptr, nullptr, nullptr, nullptr,
        nullptr};
    static_assert(sizeof(models) / sizeof(models[0]) == ENT_FLAG - ENT_GAMESPECIFIC + 1, "a model entry per game kind");
    if(type < ENT_GAMESPECIFIC || type > ENT_FLAG)
        return nullptr;
    return models[type - ENT_GAMESPECIFIC];
}

// ---- item effects -------------------------------------------------------------------

void additemamount(int type, int32_t &value, bool sound)
{
    const itemspec *item = itemspecof(type);
    if(!item)
        return;
    // Changes the caller's counter in place, which lets addbaseammo pass an ammunition slot
    // directly.
    value = capped(value, item->add, item->max);
    if(sound)
        bodysound(item->sound, nullptr);
}

void addbaseammo(gameplayer *d, int type, bool sound)
{
    // Only the ammunition types, from FIRSTITEM up to but not including ITEM_HEALTH, go through
    // here. For them the item's info is the ammunition slot, checked below before it is used as an
    // index.
    if(!d || type < FIRSTITEM || type >= ITEM_HEALTH)
        return;
    const itemspec *item = itemspecof(type);
    if(item->info < 0 || item->info >= PLAYERAMMOSLOTS)
        return;
    additemamount(type, d->ammo[item->info], sound);
}

// The capped effect of one item on a body.
static void applyitem(gameplayer *d, int type, const itemspec &item)
{
    switch(type)
    {
    case ITEM_HEALTH:
        d->health = capped(d->health, item.add, d->healthlimit);
        break;
    case ITEM_HEALTHBOOST:
        // The limit rises before the health, which is then capped by the new limit. With an add of
        // 10, a body at 100 of 100 ends at 110 of 110; the other way round its health would stay
        // at 100.
        d->healthlimit = capped(d->healthlimit, item.add, item.max);
        d->health = capped(d->health, item.add, d->healthlimit);
        break;
    case ITEM_GREENARMOUR:
    case ITEM_YELLOWARMOUR:
        d->armour = capped(d->armour, item.add, item.max);
        // The points add up, but the kind is replaced by that of the item just taken.
        d->armourkind = item.info;
        break;
    case ITEM_QUAD:
        d->quadtimeleft = capped(d->quadtimeleft, item.add, item.max);
        break;
    default:
        if(item.info >= 0 && item.info < PLAYERAMMOSLOTS)
            d->ammo[item.info] = capped(d->ammo[item.info], item.add, item.max);
        break;
    }
}

void itempickupeffects(int i, gameplayer *d)
{
    liveentity *e = entityat(i);
    const itemspec *item = e ? itemspecof(e->type) : nullptr;
    if(!item)
        return;
    // Cleared before the body is checked, so the item disappears even when there is no body to
    // give it to.
    e->spawned = 0;
    if(!d)
        return;
    // the own player seen from its eyes would have the icon in its face
    if(d != player || playerbodyshown())
    {
        // The icon floats just above the head. Its number is split into column and row of a 4 x 4
        // atlas, as the HUD does.
        const vec3 at = makevec3(d->origin[0], d->origin[1], d->origin[2] + d->headroom + 4);
        iconparticle(at, item->icon % 4, item->icon / 4, 19, 2000, 0xFFFFFF, 2, -8);
    }
    soundatbody(item->sound, d, 1500);
    // The effect is applied before the messages because the boost message prints the new health
    // limit.
    applyitem(d, e->type, *item);
    if(d != player)
        return;
    if(e->type == ITEM_HEALTHBOOST)
    {
        consoleprinttype(CON_GAMEINFO, "\f2you have a permanent +10 health bonus! (%d)", d->healthlimit);
        emitsound(55, nullptr, nullptr, 0, 0, 0, -1, 0, 3000);
    }
    else if(e->type == ITEM_QUAD)
    {
        consoleprinttype(CON_GAMEINFO, "\f2you got the quad!");
        emitsound(57, nullptr, nullptr, 0, 0, 0, -1, 0, 3000);
    }
}

// Called with the elapsed milliseconds. With 30 left and 50 elapsed the timer would reach -20, so
// it is set to 0. The next call then returns at once, and the end is announced a single time.
void quadtimer(int ms, gameplayer *d)
{
    if(!d->quadtimeleft)
        return;
    d->quadtimeleft -= ms;
    if(d->quadtimeleft > 0)
        return;
    d->quadtimeleft = 0;
    soundatbody(16, d, -1);
    if(d == player)
        consoleprinttype(CON_GAMEINFO, "\f2quad damage is over");
}

// ---- teleports and jump pads ---------------------------------------------------------------

// A reliable channel-0 packet of wire-coded ints, sent and flushed at once,
// so that it follows the body's position sent just before it.
static void sendrawnotice(int size, const int32_t *values, int count)
{
    // The size is only an upper bound for the encoded ints, and the packet is cut to the length
    // really written before it is sent.
    ENetPacket *packet = enet_packet_create(nullptr, size_t(size), ENET_PACKET_FLAG_RELIABLE);
    packetbuffer p = makepacketbuffer(packet, size);
    for(int k = 0; k < count; k++)
        encint(p, values[k]);
    enet_packet_resize(packet, size_t(p.len));
    sendtoserver(packet, 0);
    flushclienthost();
}

// The sound of a teleport or jump pad: attr4 of the map's table, 0 the game's
// own, below 0 none.
static void entitysound(const liveentity *e, int gamesound, const float *at)
{
    if(e->attr4 > 0)
        emitsound(e->attr4, at, nullptr, SND_MAP, 0, 0, -1, 0, -1);
    else
        emitsound(gamesound, at, nullptr, 0, 0, 0, -1, 0, -1);
}

// The own player hears one sound without position; for anyone else it plays at both ends. A
// negative attr4 leaves early, so it suppresses the notice to the server as well as the sound.
// Only a local call with a valid client number sends that notice.
void showteleport(gameplayer *d, int tp, int td, bool local)
{
    liveentity *t = entityoftype(tp, ENT_TELEPORT);
    if(!d || !t || t->attr4 < 0)
        return;
    if(d == player)
        entitysound(t, 14, nullptr);
    else
    {
        entitysound(t, 14, t->o);
        if(liveentity *dest = entityoftype(td, ENT_TELEDEST))
            entitysound(t, 14, dest->o);
    }
    if(local && d->clientnum >= 0)
    {
        sendbodyposition(d, true);
        const int32_t values[] = {msg_teleported, d->clientnum, tp, td};
        sendrawnotice(32, values, 4);
    }
}

// Works like showteleport but with one place to sound at. It leaves the body's motion alone;
// attemptpickup sets the launch speed after this call.
void showjumppad(gameplayer *d, int jp, bool local)
{
    liveentity *j = entityoftype(jp, ENT_JUMPPAD);
    if(!d || !j || j->attr4 < 0)
        return;
    entitysound(j, 50, d == player ? nullptr : j->o);
    if(local && d->clientnum >= 0)
    {
        sendbodyposition(d, true);
        const int32_t values[] = {msg_jumped, d->clientnum, jp};
        sendrawnotice(16, values, 3);
    }
}

void teleportbody(int tp, gameplayer *d)
{
    liveentity *t = entityoftype(tp, ENT_TELEPORT);
    if(!t || !d)
        return;
    dynarray<liveentity *> &ents = gameentities();
    int dest = -1;
    // A teleport's attr1 is matched with a destination's attr2. When several destinations share
    // the tag, the first in the list is taken.
    for(int i = 0; i < ents.count; i++)
        if(ents[i]->type == ENT_TELEDEST && ents[i]->attr2 == t->attr1)
        {
            dest = i;
            break;
        }
    if(dest < 0)
    {
        consoleprinttype(CON_WARN, "no teleport destination for tag %d", int(t->attr1));
        return;
    }
    liveentity *e = ents[dest];
    // Must come before the origin changes: it sends the body's position, which should still be the
    // one at the entrance when the notice follows.
    showteleport(d, tp, dest, true);
    for(int k = 0; k < 3; k++)
        d->origin[k] = e->o[k];
    linkteleportwaypoints(d, t->o, e->o, 16);
    d->yaw = e->attr1;
    if(e->attr3 > 0)
    {
        // the horizontal speed is kept, turned to the new heading
        const float speed = sqrtf(d->velocity[0] * d->velocity[0] + d->velocity[1] * d->velocity[1]);
        float dir[3] = {0, 0, 0};
        // Turns the new yaw into a level forward direction. A velocity of 30, 40 has a speed of
        // 50, and all 50 then point along the new heading, while the vertical part stays as it
        // was.
        yawpitchdir(d->yaw, 0, 1, 0, dir);
        d->velocity[0] = dir[0] * speed;
        d->velocity[1] = dir[1] * speed;
    }
    else
        d->velocity[0] = d->velocity[1] = d->velocity[2] = 0;
    // The destination may not be a free spot, so the body is fitted in first. It is hashed last,
    // once its origin is final.
    findspawnspot(d, false);
    hashbody(d);
}

// ---- touching ---------------------------------------------------------------------

// Whether d would gain from the item.
static bool canuseitem(const gameplayer *d, int type, const itemspec &item)
{
    switch(type)
    {
    case ITEM_HEALTH:
        return d->health < d->healthlimit;
    case ITEM_HEALTHBOOST:
        // Tests the limit rather than the health, so a body at full health can still take a boost.
        return d->healthlimit < item.max;
    case ITEM_GREENARMOUR:
        // the spawn armour (kind 0) is always bettered
        return d->armourkind == 0 || d->armour < item.max;
    case ITEM_YELLOWARMOUR:
        return d->armourkind == 0 || d->armour < item.max;
    case ITEM_QUAD:
        return d->quadtimeleft < item.max;
    default:
        // The slot is checked before it indexes the ammunition, so an item without a valid slot
        // counts as useless.
        return item.info >= 0 && item.info < PLAYERAMMOSLOTS && d->ammo[item.info] < item.max;
    }
}

// Runs "can_teleport_N" when it exists; false when it answers 0. The name is
// built from the number only.
static bool teleportallowed(int condition)
{
    if(condition <= 0)
        return true;
    fixedtext name;
    formattext(name, "can_teleport_%d", condition);
    identifier *id = findident(name);
    // Only an alias can forbid the teleport. With no such name, or a name of another kind, the way
    // is open.
    if(!id || id->kind != ID_ALIAS)
        return true;
    return runscript(name) != 0;
}

// Handles one touch. Items are only requested here, and their effect comes through
// itempickupeffects; teleports, jump pads and respawn points act at once.
void attemptpickup(int i, gameplayer *d)
{
    liveentity *e = entityat(i);
    if(!e || !d)
        return;
    if(const itemspec *item = itemspecof(e->type))
    {
        if(!canuseitem(d, e->type, *item))
            return;
        queuemsg(msg_itempickup, "rci", d, i);
        // Marked as gone right after the request, so that touchitems does not ask again on the
        // next frame.
        e->spawned = 0;
        return;
    }
    switch(e->type)
    {
    case ENT_TELEPORT:
        // The time counts only against an earlier teleport: after one at 1000 ms, touches are
        // ignored until 1500. A jump pad used in between changes the type and lifts the wait.
        if(d->lastpickuptype == ENT_TELEPORT && gamemillis - d->lastpickuptime < TELEPORTREPEATMS)
            return;
        // Asked before the time is stamped, so a refused teleport starts no wait and the script is
        // asked again on the next touch.
        if(!teleportallowed(e->attr3))
            return;
        d->lastpickuptype = ENT_TELEPORT;
        d->lastpickuptime = gamemillis;
        teleportbody(i, d);
        break;
    case ENT_JUMPPAD:
        if(d->lastpickuptype == ENT_JUMPPAD && gamemillis - d->lastpickuptime < JUMPPADREPEATMS)
            return;
        d->lastpickuptime = gamemillis;
        d->lastpickuptype = ENT_JUMPPAD;
        showjumppad(d, i, true);
        // a bot lets the launch carry it rather than walking on in the air
        if(d->botrecord)
            d->botrecord->padlaunched = true;
        // The fall so far is wiped and the body put in the air, so that the launch starts from a
        // fresh fall.
        d->fallvelocity[0] = d->fallvelocity[1] = d->fallvelocity[2] = 0;
        d->motionstate = motionfall;
        d->airtime = 1;
        // The low byte is read as signed, which allows pushes both ways: 20 gives 200 and 255
        // gives -10. attr3 drives x and attr2 y, while attr1 lifts, 30 giving 375.
        d->velocity[0] = float(int8_t(e->attr3 & 0xFF)) * 10.0f;
        d->velocity[1] = float(int8_t(e->attr2 & 0xFF)) * 10.0f;
        d->velocity[2] = float(e->attr1) * 12.5f;
        break;
    case ENT_RESPAWNPOINT:
        // Only the own player sets a respawn point, and only when it differs from the current one.
        // Otherwise standing on it would repeat the message and sound.
        if(d != player || i == respawnpoint)
            return;
        respawnpoint = i;
        consoleprinttype(CON_GAMEINFO, "\f2respawn point set!");
        emitsound(59, nullptr, nullptr, 0, 0, 0, -1, 0, -1);
        break;
    default:
        break;
    }
}

void touchitems(gameplayer *d)
{
    if(!d || d->lifestate != lifealive)
        return;
    // The origin is at eye height, so the eye level is taken off. The feet are worked out once, so
    // a teleport during the loop does not change which later entities count as touched.
    const float feet[3] = {d->origin[0], d->origin[1], d->origin[2] - d->eyelevel};
    dynarray<liveentity *> &ents = gameentities();
    for(int i = 0; i < ents.count; i++)
    {
        const liveentity *e = ents[i];
        // These three have no pickup to wait for, so they work whatever their spawned flag says.
        // Other entities must be spawned.
        const bool marker = e->type == ENT_TELEPORT || e->type == ENT_JUMPPAD || e->type == ENT_RESPAWNPOINT;
        if(!e->type || (!e->spawned && !marker))
            continue;
        const float dx = e->o[0] - feet[0], dy = e->o[1] - feet[1], dz = e->o[2] - feet[2];
        const float dist = sqrtf(dx * dx + dy * dy + dz * dz);
        if(dist < (e->type == ENT_TELEPORT ? TELEPORTRADIUS : PICKUPRADIUS))
            attemptpickup(i, d);
    }
}

// ---- spawn state --------------------------------------------------------------------

// Ammunition is left out in the modes without items or ammunition.
static bool listeditem(int type)
{
    if(type < FIRSTITEM || type > LASTITEM)
        return false;
    return type >= ITEM_HEALTH || !inmode(M_NOITEMS | M_NOAMMO);
}

// Writes pairs of entity index and type, whether or not the item is spawned now. An index is never
// negative, so -1 can end the list.
void writeitemlist(packetbuffer &p)
{
    encint(p, msg_items);
    dynarray<liveentity *> &ents = gameentities();
    for(int i = 0; i < ents.count; i++)
    {
        if(!listeditem(ents[i]->type))
            continue;
        encint(p, i);
        encint(p, ents[i]->type);
    }
    encint(p, -1);
}

void clearitemspawns()
{
    for(liveentity *e : gameentities())
        e->spawned = 0;
}

// Changes only the items listed for this mode and leaves other flags as they are, so it does not
// replace clearitemspawns.
void setspawnstate(bool force)
{
    dynarray<liveentity *> &ents = gameentities();
    if(inmode(M_NOITEMS) || !ents.count)
        return;
    for(liveentity *e : ents)
    {
        if(!listeditem(e->type))
            continue;
        // A forced call or a single-player mode puts everything out at once. Otherwise the items
        // whose spawn is delayed start absent.
        if(force || inmode(M_DMSP | M_CLASSICSP))
            e->spawned = 1;
        else
            e->spawned = itemspawnsdelayed(e->type) ? 0 : 1;
    }
}

void markitemspawned(int i, bool on)
{
    liveentity *e = entityat(i);
    // A bad index or an entity that is no item is ignored, so teleports and other markers keep
    // their flag.
    if(e && itemspecof(e->type))
        e->spawned = on ? 1 : 0;
}

// ---- the message parser's names ----------------------------------------------------------

void setitemspawned(int index, bool spawned)
{
    markitemspawned(index, spawned);
}

void resetitemspawns(bool force)
{
    setspawnstate(force);
}

void itempickedup(int index, gameplayer *who)
{
    itempickupeffects(index, who);
}

void giveitem(gameplayer *who, int itemtype, bool local)
{
    const itemspec *item = itemspecof(itemtype);
    if(!who || !item)
        return;
    // Ammunition takes the path that can also play the pickup sound, when local is set. Everything
    // else is applied silently.
    if(itemtype < ITEM_HEALTH)
        addbaseammo(who, itemtype, local);
    else
        applyitem(who, itemtype, *item);
}
