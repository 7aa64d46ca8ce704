// Participants' records: making, resetting and freeing them, look-up, names, loadouts, fast-move checks and bot refreshes.
#include "game/rules/clientrecord.h"

#include <climits>
#include <cstdarg>
#include <cstring>

#include <enet/enet.h>

#include "base/authkey.h"
#include "base/memory.h"
#include "base/random.h"
#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/serverhost.h"
#include "game/rules/gameaction.h"
#include "game/rules/gametables.h"
#include "game/rules/joining.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"

// Keeps the records of people and bots from creation to release, and answers questions about who
// is in the game. A record is filled by one shared initialiser, reset in part at a map change or
// respawn, and given weapons by the current mode when its owner is told to spawn. Fast moves are
// judged late: a suspicious move is only marked, a push near it in time clears the mark, and a
// periodic check drops the client if the mark outlives its grace time. The marks, the pushes and
// the next check time share the map clock.
dynarray<clientrecord *> connectinglist;
dynarray<clientrecord *> clientlist;
dynarray<clientrecord *> botslots;
// Map time of the earliest pending check; 0 means none is scheduled.
int32_t nextexcesscheck = 0;

// ---- projectiles -----------------------------------------------------------------------

void addprojectile(projectilelist &list, int32_t id)
{
    // A full list is forgotten as a whole, so the write below stays within the array and the
    // newest id is kept.
    if(list.count >= MAXPROJECTILES)
        list.count = 0;
    list.ids[list.count++] = id;
}

bool removeprojectile(projectilelist &list, int32_t id)
{
    for(int i = 0; i < list.count; i++)
        if(list.ids[i] == id)
        {
            // The last id fills the gap, so order is lost: removing 4 from 4, 7, 9 leaves 9, 7.
            // Only the first match goes.
            list.ids[i] = list.ids[--list.count];
            return true;
        }
    return false;
}

// ---- lifecycle ----------------------------------------------------------------------------

void respawnreset(playergamestate &state)
{
    // Copies maxhealth, so callers that change the maximum must do it before this call.
    state.health = state.maxhealth;
    state.armour = 0;
    state.armourtype = 0;
    state.quadtime = 0;
    state.gun = GUN_PISTOL;
    state.gunwait = 0;
    for(int32_t &ammo : state.ammo)
        ammo = 0;
    state.ammo[GUN_FIST] = 1;
    for(float &coord : state.position)
        coord = -1e10f;
    state.deadflushtime = 0;
    // sendspawnstate later replaces the -1 with the map time.
    state.spawntime = -1;
    state.lastshottime = 0;
    state.skulls = 0;
}

// The record owns its queued actions, so each is deleted as well as taken off the list.
void deleteactions(clientrecord *record)
{
    while(!record->actions.empty())
        delete dynarraypop(record->actions);
}

// Lets go of what the record owns outside its lists.
static void releaseownedparts(clientrecord *record)
{
    if(record->copypacket)
    {
        // The record holds one reference of its own. While ENet still has the packet queued the
        // count stays above 0, and ENet destroys it after the last send.
        if(--record->copypacket->referenceCount == 0)
            enet_packet_destroy(record->copypacket);
        record->copypacket = nullptr;
    }
    freeanswer(record->authchallenge);
    record->authchallenge = nullptr;
    memfree(record->authkickreason);
    record->authkickreason = nullptr;
}

// What the record owns must be released before the memset, which would otherwise wipe the only
// pointers to it. The old contents must therefore be valid, or all zero, on entry.
static void initclientrecord(clientrecord *record)
{
    deleteactions(record);
    releaseownedparts(record);
    // keep the lists' storage; everything else starts from zero
    dynarray<gameaction *> actions = record->actions;
    dynarray<uint8_t> positionbuffer = record->positionbuffer;
    dynarray<uint8_t> messagebuffer = record->messagebuffer;
    dynarray<clientrecord *> bots = record->bots;
    positionbuffer.count = 0;
    messagebuffer.count = 0;
    // Only the list is emptied: the bots are records of their own and are not freed here. The
    // actions list needs no such line, as deleteactions has already emptied it.
    bots.count = 0;
    memset((void *)record, 0, sizeof(*record));
    record->actions = actions;
    record->positionbuffer = positionbuffer;
    record->messagebuffer = messagebuffer;
    record->bots = bots;

    // These fields need a start value other than zero, because 0 could be a real model, mode or
    // client number.
    record->playermodel = -1;
    record->modevote = INT_MAX;
    record->authkickvictim = -1;
    playergamestate &state = record->state;
    state.lifestate = CS_DEAD;
    state.stateatedit = CS_DEAD;
    state.maxhealth = DEFAULTHEALTH;
    respawnreset(state);
}

clientrecord *newclientrecord()
{
    // The parentheses matter: initclientrecord looks at the record's pointers and lists before
    // clearing them, so they must start out null and empty.
    clientrecord *record = new clientrecord();
    initclientrecord(record);
    return record;
}

void resetclientrecord(clientrecord *record)
{
    initclientrecord(record);
}

void freeclientrecord(clientrecord *record)
{
    if(!record)
        return;
    deleteactions(record);
    releaseownedparts(record);
    dynarrayfree(record->actions);
    dynarrayfree(record->positionbuffer);
    dynarrayfree(record->messagebuffer);
    dynarrayfree(record->bots);
    delete record;
}

void mapchangereset(clientrecord *record)
{
    record->mapvote[0] = 0;
    record->modevote = INT_MAX;
    playergamestate &state = record->state;
    // Spectators stay spectators over a map change; everyone else starts dead and has to spawn.
    if(state.lifestate != CS_SPECTATOR)
    {
        state.lifestate = CS_DEAD;
        state.stateatedit = CS_DEAD;
    }
    state.maxhealth = DEFAULTHEALTH;
    state.rockets.count = 0;
    state.grenades.count = 0;
    state.timeplayed = 0;
    state.effectiveness = 0;
    state.frags = state.flags = state.deaths = state.teamkills = 0;
    state.shotdamage = state.damagedealt = state.skulls = 0;
    state.deathtime = 0;
    respawnreset(state);
    deleteactions(record);
    record->overflowcount = 0;
    record->timesynced = false;
    record->lastactiontime = 0;
    // Both are map times. A push time left from a longer map could lie ahead of the new clock, and
    // notepush, which only moves it forward, would then ignore new pushes.
    record->excesstime = 0;
    record->pushtime = 0;
    record->clientmap[0] = 0;
    record->clientmapcrc = 0;
    record->mapwarned = false;
    record->gameclip = false;
    state.playstarttime = gamemillis;
}

// Compares addresses without reading the packet. A pointer left behind could later match an
// unrelated packet allocated at the same address.
void recordpacketfreed(ENetPacket *packet)
{
    // a record that left is no longer in either list, so nothing points back
    // into freed memory
    dynarray<clientrecord *> *lists[] = {&clientlist, &connectinglist};
    for(dynarray<clientrecord *> *list : lists)
        for(clientrecord *record : *list)
        {
            if(record->demopacket == packet)
                record->demopacket = nullptr;
            if(record->mappacket == packet)
                record->mappacket = nullptr;
        }
}

// ---- look-up and counting ----------------------------------------------------------------

clientrecord *findclient(int n)
{
    if(n < BOTNUMBERBASE)
        return clientgamedata(n);
    // Bot numbers are slot indexes shifted by BOTNUMBERBASE: base + 2 is slot 2, and null when
    // there are fewer than three slots.
    int bot = n - BOTNUMBERBASE;
    return bot < botslots.length() ? botslots[bot] : nullptr;
}

bool clientrecordconnected(const clientrecord *record)
{
    return record->connected;
}

int countclients(int excluded, bool skipspectators, bool skipbots, bool privilegedcount)
{
    int n = 0;
    for(const clientrecord *record : clientlist)
    {
        if(record->number == excluded)
            continue;
        // privilegedcount matters only together with skipspectators. With two players, a
        // spectating master and a plain spectator, skipping spectators gives 2, or 3 with
        // privilegedcount set.
        if(skipspectators && record->state.lifestate == CS_SPECTATOR &&
           !(privilegedcount && (record->privilege > PRIV_NONE || record->local)))
            continue;
        if(skipbots && record->state.aitype != 0)
            continue;
        n++;
    }
    return n;
}

bool nameinuse(const clientrecord *record, const char *name)
{
    // Null asks about the record's own name. The comparison is case-sensitive and covers
    // clientlist only, not those still connecting.
    if(!name)
        name = record->playername;
    for(const clientrecord *other : clientlist)
        if(other != record && !strcmp(other->playername, name))
            return true;
    return false;
}

const char *displayname(const clientrecord *record, const char *name)
{
    // Three buffers used in turn let one message hold three names; a fourth decorated name
    // overwrites the first.
    static fixedtext buffers[3];
    static int next = 0;
    if(!name)
        name = record->playername;
    // A unique, non-empty name of a person is returned as it is, without using a buffer. The
    // pointer is then only good as long as the name itself.
    if(name[0] && record->state.aitype == 0 && !nameinuse(record, name))
        return name;
    char *text = buffers[next];
    next = (next + 1) % 3;
    formattext(text, record->state.aitype ? "%s \fs\f5[%d]\fr" : "%s \fs\f5(%d)\fr", name, record->number);
    return text;
}

bool teamhasplayers(const char *team)
{
    for(const clientrecord *record : clientlist)
        if(!strcmp(record->teamname, team))
            return true;
    return false;
}

// ---- spawning -------------------------------------------------------------------------------

static int randomnumber(int n)
{
    // Gives 0 to n - 1; n must be above 0. The mask keeps 24 bits of the random value before the
    // remainder is taken.
    return int((mtnext() & 0xFFFFFF) % uint32_t(n));
}

// What the ammunition item of a weapon 1..6 adds.
static int ammoamount(int gun)
{
    return itemtable[gun - 1].add;
}

// Writes only what differs from a fresh respawnreset, so that must have run first: several
// branches leave the pistol selected and rely on the other ammunition being 0. The first matching
// branch wins, so an insta mode that also has flags gets the rifle loadout.
void spawnloadout(playergamestate &state, int32_t mode)
{
    const int32_t flags = modeflags(mode);
    if(!modevalid(mode))
    {
        state.armourtype = 0;
        state.armour = 25;
        state.ammo[GUN_PISTOL] = 40;
        state.ammo[GUN_GRENADE] = 1;
    }
    else if(flags & M_DEMO)
        state.gun = GUN_FIST;
    else if(flags & M_INSTA)
    {
        state.armour = 0;
        state.health = 1;
        state.gun = GUN_RIFLE;
        state.ammo[GUN_RIFLE] = 100;
    }
    else if((flags & M_CAPTURE) && (flags & M_REGEN))
    {
        state.armourtype = 0;
        state.armour = 25;
        state.gun = GUN_PISTOL;
        state.ammo[GUN_PISTOL] = 40;
        state.ammo[GUN_GRENADE] = 1;
    }
    else if(flags & M_TACTICS)
    {
        const bool noitems = (flags & M_NOITEMS) != 0;
        state.armourtype = 1;
        state.armour = 100;
        state.ammo[GUN_PISTOL] = 40;
        // Draws a weapon from 1 to 5; the second is drawn again until it differs from this one.
        int first = 1 + randomnumber(5);
        state.gun = first;
        state.ammo[first] = ammoamount(first) * (noitems ? 2 : 1);
        int second = first;
        while(second == first)
            second = 1 + randomnumber(5);
        if(noitems)
        {
            state.ammo[second] = ammoamount(second) * 2;
            // Added rather than assigned, because the grenades may be one of the two drawn weapons
            // and must keep their doubled amount.
            state.ammo[GUN_GRENADE] += 1;
        }
        else
            state.ammo[second] = ammoamount(second);
    }
    else if(flags & M_EFFICIENCY)
    {
        state.armourtype = 1;
        state.armour = 100;
        state.gun = GUN_CHAINGUN;
        for(int gun = GUN_SHOTGUN; gun <= GUN_GRENADE; gun++)
            state.ammo[gun] = ammoamount(gun) * 2;
        // twice the amount halved: the chaingun's item is twice as generous
        state.ammo[GUN_CHAINGUN] = ammoamount(GUN_CHAINGUN);
    }
    else if(flags & (M_CTF | M_COLLECT))
    {
        state.armourtype = 0;
        state.armour = 50;
        state.ammo[GUN_PISTOL] = 40;
        state.ammo[GUN_GRENADE] = 1;
    }
    else if(flags & (M_DMSP | M_CLASSICSP))
    {
        // M_CLASSICSP without M_DMSP keeps the zero armour from respawnreset.
        if(flags & M_DMSP)
        {
            state.armourtype = 0;
            state.armour = 25;
        }
        state.ammo[GUN_PISTOL] = 80;
        state.ammo[GUN_GRENADE] = 1;
    }
    else
    {
        state.armourtype = 0;
        state.armour = 25;
        state.ammo[GUN_PISTOL] = 40;
        state.ammo[GUN_GRENADE] = 1;
    }
}

void sendspawnstate(clientrecord *record)
{
    playergamestate &state = record->state;
    spawnloadout(state, servergamemode);
    // Counts lives in 0 to 127, so 127 is followed by 0.
    state.lifesequence = (state.lifesequence + 1) & 127;
    // Goes to the owner, which for a bot is the client running it. In the format, i7 covers the
    // values from number to gun and v takes a count and an array, so a new field needs a change
    // there too.
    sendmessage(record->ownernumber, 1, "rii7v", msg_spawnloadout, record->number, state.lifesequence, state.health,
                state.maxhealth, state.armour, state.armourtype, state.gun, 6, &state.ammo[GUN_SHOTGUN]);
    state.spawntime = mapmillis;
}

void writeloadout(const playergamestate &state, packetbuffer &p)
{
    // Same order as the message in sendspawnstate from the life sequence on; keep the two alike.
    encint(p, state.lifesequence);
    encint(p, state.health);
    encint(p, state.maxhealth);
    encint(p, state.armour);
    encint(p, state.armourtype);
    encint(p, state.gun);
    for(int gun = GUN_SHOTGUN; gun <= GUN_PISTOL; gun++)
        encint(p, state.ammo[gun]);
}

// ---- fast moves ---------------------------------------------------------------------------------

// How long around a push a fast move is excused: the owner's round trip
// and its variance, plus 2500 ms.
static int pushrange(const clientrecord *record)
{
    const ENetPeer *peer = clientnetpeer(record->ownernumber);
    // A round trip of 80 ms with a variance of 10 gives 2590. An owner without a network peer gets
    // a flat 3000.
    return peer ? int(peer->roundTripTime + peer->roundTripTimeVariance) + 2500 : 3000;
}

static bool nearpush(const clientrecord *record, int32_t time, int range)
{
    // The window reaches both ways, since a push may be noted after the move it caused. With
    // pushtime still 0, moves in the first moments of a map are excused as well.
    return time >= record->pushtime - range && time <= record->pushtime + range;
}

static void scheduleexcesscheck(const clientrecord *record, int range)
{
    // Keeps the earliest due time, so one client's later deadline never delays another's check.
    const int32_t due = record->excesstime + range;
    if(!nextexcesscheck || nextexcesscheck > due)
        nextexcesscheck = due;
}

void notepush(clientrecord *record)
{
    if(record->pushtime < mapmillis)
        record->pushtime = mapmillis;
    // Forgives a move marked before its push was noted: with a range of 2590, a mark at 10000 is
    // cleared by a push at 12000.
    if(record->excesstime && nearpush(record, record->excesstime, pushrange(record)))
        record->excesstime = 0;
}

void markexcess(clientrecord *record)
{
    if(record->state.lifestate != CS_ALIVE)
        return;
    const int range = pushrange(record);
    // An existing mark keeps its time, so repeated fast moves do not extend the grace time.
    if(!record->excesstime && !nearpush(record, mapmillis, range))
        record->excesstime = mapmillis;
    if(record->excesstime)
        scheduleexcesscheck(record, range);
}

void checkexcess()
{
    if(!nextexcesscheck || nextexcesscheck >= mapmillis)
        return;
    // The scheduled time is left standing here, not cleared.
    if(modetimed(servergamemode) && mapmillis >= maptimelimit)
        return;
    // Cleared first, so that the loop rebuilds it from the marks still waiting.
    nextexcesscheck = 0;
    for(int i = clientlist.length() - 1; i >= 0; i--)
    {
        // a drop can take bots out of the list with it
        if(i >= clientlist.length())
            continue;
        clientrecord *record = clientlist[i];
        if(record->state.aitype != 0 || record->state.lifestate != CS_ALIVE || !record->excesstime)
            continue;
        // Worked out afresh, as the connection's delay may have changed since the mark. A mark at
        // 10000 with range 2590 survives at 12590 and drops the client at 12591.
        const int range = pushrange(record);
        if(record->excesstime + range < mapmillis)
            dropremoteclient(record->number, DISC_MSGERR);
        else
            scheduleexcesscheck(record, range);
    }
}

// ---- edit copies -------------------------------------------------------------------------------

void sendcopybuffer(clientrecord *record)
{
    if(!record->copypacket)
        return;
    // without a copy in this connection the copy is from before the copier
    // connected: every other client holds its copies under the number it
    // had then, or none, so all of them need this one
    const bool everyone = !record->copytime;
    // Set at the first receiver, so the flush runs at most once, and not at all when nobody needs
    // the copy. For the skip test below, a copytime of 5000 leaves out a client with copypending
    // 3000 and serves one with 6000.
    bool flushed = false;
    for(clientrecord *other : clientlist)
    {
        if(other == record || (!everyone && other->copypending - record->copytime < 0))
            continue;
        // what the others were sent before the paste must arrive first
        if(!flushed)
        {
            flushnetwork(true);
            flushed = true;
        }
        // The same packet is queued for several clients; the record's own reference keeps it alive
        // between sends and for later calls.
        sendpacketto(other->number, 1, record->copypacket, -1);
    }
    // from now on only those who come later lack it
    if(everyone)
        record->copytime = realmillis ? realmillis : 1;
}

// ---- bots -------------------------------------------------------------------------------------------

void refreshbot(clientrecord *bot)
{
    if(bot->ownernumber < 0)
    {
        // Return at once: the bot must not be touched after its removal.
        removebot(bot);
        return;
    }
    if(bot->botrefresh <= 0)
        return;
    // Sent ahead of any spawn message, so clients hear who owns the bot before its state follows.
    sendmessage(-1, 1, "ri6ss", msg_botinfo, bot->number, bot->ownernumber, bot->state.aitype, bot->state.skill,
                bot->playermodel, bot->playername, bot->teamname);
    // A refresh of 2 also restarts the bot's life; 1 only announces its details.
    if(bot->botrefresh == 2)
    {
        // Has to come before sendspawnstate, whose loadout builds on the reset values.
        respawnreset(bot->state);
        bot->state.rockets.count = 0;
        bot->state.grenades.count = 0;
        deleteactions(bot);
        bot->timesynced = false;
        bot->lastactiontime = 0;
        if(bot->state.lifestate == CS_ALIVE)
            sendspawnstate(bot);
        else
            broadcastplayerstate(bot);
    }
    bot->botrefresh = 0;
}

// ---- server texts ---------------------------------------------------------------------------------------

const char *mastermodetext(int32_t mode, const char *fallback)
{
    static const char *const names[] = {"auth", "open", "veto", "locked", "private", "password"};
    // Modes start at -1, hence the shift: -1 gives "auth" and 4 gives "password".
    return mode >= -1 && mode <= 4 ? names[mode + 1] : fallback;
}

const char *privilegetext(int32_t privilege)
{
    static const char *const names[] = {"master", "auth", "admin"};
    return privilege >= PRIV_MASTER && privilege <= PRIV_ADMIN ? names[privilege - 1] : "unknown";
}

void broadcasttext(const char *text)
{
    sendmessage(-1, 1, "ris", msg_servertext, text);
}

void broadcastformatted(const char *format, ...)
{
    fixedtext text;
    va_list args;
    va_start(args, format);
    formattextva(text, format, args);
    va_end(args);
    // broadcasttext passes the finished text as an argument, not as a format, so percent signs in
    // it stay as they are.
    broadcasttext(text);
}
