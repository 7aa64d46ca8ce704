// Joining and the welcome packet, kept scores, leaving, and the removal and hand-over of bots.
#include "game/rules/joining.h"

#include <cstring>

#include <enet/enet.h>

#include "base/authkey.h"
#include "base/memory.h"
#include "base/random.h"
#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "game/rules/clientrecord.h"
#include "game/rules/demorecord.h"
#include "game/rules/gametables.h"
#include "game/rules/mapchange.h"
#include "game/rules/moderules.h"
#include "game/rules/auth.h"
#include "game/rules/privileges.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "game/rules/serversettings.h"

dynarray<keptscore> keptscores;
bool botcheckpending = false;

enum
{
    PACKETGROWTH = 5000,
    // From a count of 0, 199 counted messages pass checkclientmessage and the 200th gets -2.
    OVERFLOWLIMIT = 200
};

// ---- joining ----------------------------------------------------------------------------

static void startjoin(int n, bool local)
{
    // The slot must already have its record, as the result is used without a test.
    clientrecord *record = findclient(n);
    record->number = n;
    // A human owns itself. announceplayer leaves out the owner's number, which for a human is its
    // own client and for a bot its host.
    record->ownernumber = n;
    record->connecttime = realmillis;
    // The mask keeps 24 bits, so the id stays positive when sendserverinfo sends it as an int.
    record->sessionid = (mtnext() * uint32_t(realmillis % 10000 + 1)) & 0xFFFFFF;
    if(local)
        record->local = true;
    dynarrayadd(connectinglist, record);
}

void sendserverinfo(clientrecord *record)
{
    // The client learns whether a password is set, as 1 or 0, not the password itself.
    sendmessage(record->number, 1, "ri5ss", msg_serverinfo, record->number, int(PROTOCOL_VERSION), int(record->sessionid),
                serverpass[0] ? 1 : 0, serverdesc, serverauth);
}

int joinclient(int n)
{
    startjoin(n, false);
    // Validity needs its own test because an invalid mode has no flags and would pass as not
    // local. The record is on connectinglist even when the join is refused; leaveclient takes it
    // off again.
    if(!modevalid(servergamemode) || (modeflags(servergamemode) & M_LOCAL))
        return DISC_LOCAL;
    sendserverinfo(findclient(n));
    return 0;
}

void joinlocalclient(int n)
{
    startjoin(n, true);
    sendserverinfo(findclient(n));
}

int checkclientmessage(int code, clientrecord *record)
{
    if(record && !record->connected)
    {
        // Before admission a ping and one further message pass: the answer while an authentication
        // is pending, the connect request otherwise. A second connect request during a pending
        // authentication is therefore refused.
        const int admitted = record->pendingauthreason ? msg_authanswer : msg_connect;
        return code == msg_ping || code == admitted ? code : -1;
    }
    // A local player is exempt from the edit mode test and from the message count below.
    if(record && record->local)
        return code;
    const bool editmode = (modeflags(servergamemode) & M_EDIT) != 0;
    if(iseditmessage(code) && !editmode)
        return -1;
    if(record)
    {
        if(clientmaynotsend(code))
            return -1;
        // Positions and edit messages do not count towards the limit, nor do messages already
        // refused above, since those returned before the increment.
        if(code != msg_position && !iseditmessage(code) && ++record->overflowcount >= OVERFLOWLIMIT)
            return -2;
    }
    return code;
}

bool hasplayablemap(const clientrecord *record)
{
    const int32_t mode = servergamemode;
    if(!modevalid(mode))
        return servermapname[0] != 0;
    // In edit mode an empty map name is a valid new map, so somebody already playing, or a local
    // joiner, is enough. Otherwise the map needs a name like in other modes.
    if((modeflags(mode) & M_EDIT) && (clientlist.length() > 0 || record->local))
        return true;
    if(!servermapname[0])
        return false;
    const bool idlespectator =
        record->state.lifestate == CS_SPECTATOR && record->privilege == PRIV_NONE && !record->local;
    // A timed map whose time has run out still serves an idle spectator, or a joiner for whom
    // countclients finds company. A lone player at mapmillis equal to maptimelimit gets false, and
    // finishhandshake then moves to a rotation map.
    return !modetimed(mode) || mapmillis < maptimelimit || idlespectator ||
           countclients(record->number, true, true, true) > 0;
}

// Admits a record in a fixed order: settle the map, move the record to clientlist, choose its
// state and team, send the welcome packet, then give back its kept score and introduce it to the
// others.
void finishhandshake(clientrecord *record)
{
    const int32_t flags = modeflags(servergamemode);
    if(flags & M_DEMO)
        enddemoplayback();
    // This must be asked before the record enters clientlist: in edit mode hasplayablemap takes a
    // list that is not empty as a sign that others are playing.
    if(!hasplayablemap(record))
        gotorotationmap(false);
    hadclients = true;
    int waiting = dynarrayfind(connectinglist, record);
    if(waiting >= 0)
        dynarrayremove(connectinglist, waiting);
    dynarrayadd(clientlist, record);
    record->pendingauthreason = 0;
    record->connected = true;
    // Zero would read as nothing pending, so a clock of exactly 0 is stored as 1.
    record->copypending = realmillis ? realmillis : 1;
    // Set before the welcome packet is written, because writewelcome picks between spectating and
    // spawning by this state.
    if(servermastermode > 1)
        record->state.lifestate = CS_SPECTATOR;
    // leaveclient and findkeptscore add the time since this moment to timeplayed.
    record->state.playstarttime = gamemillis;
    // The flags are read afresh here and for the demo below, as the rotation may have changed the
    // mode since the start of the method.
    const char *team = (modeflags(servergamemode) & M_TEAM) ? chooseworstteam(record) : nullptr;
    copytextsize(record->teamname, team ? team : "good", 5);

    sendwelcomepacket(record);
    // The welcome packet carries the state of a fresh player. A returning player's restored score
    // follows as a separate state message that goes to everybody.
    if(restorekeptscore(record))
        broadcastplayerstate(record);
    announceplayer(record);
    if(record->state.aitype == 0)
        botcheckpending = true;
    if(modeflags(servergamemode) & M_DEMO)
        startdemoplayback();
    if(servermotd[0])
        sendmessage(record->number, 1, "ris", msg_servertext, servermotd);
    tellstalemap(record);
}

// ---- the welcome packet ------------------------------------------------------------------

static void writespectator(packetbuffer &p, const clientrecord *record)
{
    // The change is told twice: into the newcomer's own packet here, and to the others by the
    // message below, which leaves the newcomer out.
    encint(p, msg_spectator);
    encint(p, record->number);
    encint(p, 1);
    sendmessage(-1, 1, "ri3x", msg_spectator, record->number, 1, record->number);
}

static void writeplayerstates(packetbuffer &p, const clientrecord *excluded)
{
    encint(p, msg_playerstate);
    // One run of fields per player, closed by -1 in the place of a client number. With a null
    // record nobody is skipped, as a demo needs.
    for(const clientrecord *other : clientlist)
    {
        if(other == excluded)
            continue;
        const playergamestate &state = other->state;
        encint(p, other->number);
        encint(p, state.lifestate);
        encint(p, state.frags);
        encint(p, state.flags);
        encint(p, state.quadtime);
        writeloadout(state, p);
    }
    encint(p, -1);
}

// Writes the game's state section by section, and also changes the record: a player who may spawn
// is given its loadout here, one who may not is marked dead. Calling it a second time would
// therefore spawn the player again.
int writewelcome(packetbuffer &p, clientrecord *record)
{
    const int32_t mode = servergamemode;
    const int32_t flags = modeflags(mode);
    encint(p, msg_joined);
    encint(p, msg_mapchange);
    encstring(servermapname, p);
    encint(p, mode);
    encint(p, itemsunknown ? 1 : 0);
    if(!record || (modetimed(mode) && servermapname[0]))
    {
        int seconds = 0;
        // Whole seconds, rounded down but at least 1 while time remains, so 0 means the game is
        // over: 90500 ms gives 90, 500 ms gives 1.
        if(mapmillis < maptimelimit && !intermissionend)
        {
            seconds = (maptimelimit - mapmillis) / 1000;
            if(seconds < 1)
                seconds = 1;
        }
        encint(p, msg_timeleft);
        encint(p, seconds);
    }
    if(!itemsunknown)
    {
        // Pairs of index and type for the items now lying there, closed by -1. While itemsunknown
        // is set the list is left out, and the flag after the mode has already said so.
        encint(p, msg_items);
        for(int i = 0; i < serveritems.length(); i++)
            if(serveritems[i].spawned)
            {
                encint(p, i);
                encint(p, serveritems[i].type);
            }
        encint(p, -1);
    }
    bool privileged = false;
    for(const clientrecord *other : clientlist)
        if(other->privilege > PRIV_NONE)
            privileged = true;
    if(servermastermode != 0 || privileged)
    {
        writeprivilegelist(p);
    }
    if(serverispaused)
    {
        encint(p, msg_pausegame);
        encint(p, 1);
        encint(p, -1);
    }
    if(servergamespeed != 100)
    {
        encint(p, msg_gamespeed);
        encint(p, servergamespeed);
        encint(p, -1);
    }
    if(flags & M_TEAM)
    {
        encint(p, msg_teamscores);
        for(const teamscoreentry &entry : teamscoretable)
            if(entry.frags)
            {
                encstring(entry.name, p);
                encint(p, entry.frags);
            }
        encstring("", p);
    }
    if(record)
    {
        playergamestate &state = record->state;
        encint(p, msg_setteam);
        encint(p, record->number);
        encstring(record->teamname, p);
        encint(p, -1);
        // Demo modes take this path even if they are local too. In other local modes and in
        // invalid ones the server spawns nobody and just reports a spectator.
        if(modevalid(mode) && ((flags & M_DEMO) || !(flags & M_LOCAL)))
        {
            if(state.lifestate == CS_SPECTATOR)
                writespectator(p, record);
            else if(activemoderules && !activemoderules->mayspawn(record, true))
            {
                // The mode's rules hold the player back for now, so it enters dead, and both its
                // own client and the others are told.
                state.lifestate = CS_DEAD;
                encint(p, msg_markdead);
                encint(p, record->number);
                sendmessage(-1, 1, "ri2x", msg_markdead, record->number, record->number);
            }
            else
            {
                // The loadout has to be in the state before writeloadout copies it into the
                // packet.
                spawnloadout(state, mode);
                // Runs from 0 to 127 and wraps: after 127 comes 0.
                state.lifesequence = (state.lifesequence + 1) & 127;
                encint(p, msg_spawnloadout);
                encint(p, record->number);
                writeloadout(state, p);
                state.spawntime = mapmillis;
            }
        }
        else if(state.lifestate == CS_SPECTATOR)
            writespectator(p, record);
    }
    // The joining record is already on clientlist, so a length of 1 means there is nobody else to
    // describe. A demo, with a null record, gets the players in any case.
    if(!record || clientlist.length() >= 2)
    {
        writeplayerstates(p, record);
        writeotherplayers(p, record ? record->number : -1);
    }
    if(activemoderules)
        activemoderules->writemodewelcome(record, p, true);
    return 1;
}

// A reliable packet that grows as it is written.
static ENetPacket *newgrowingpacket(packetbuffer &p)
{
    ENetPacket *packet = enet_packet_create(nullptr, PACKETGROWTH, ENET_PACKET_FLAG_RELIABLE);
    p = makepacketbuffer(packet, PACKETGROWTH);
    return packet;
}

static void sendgrowingpacket(ENetPacket *packet, const packetbuffer &p, int n, int channel, int exclude)
{
    // Cuts the packet down to the bytes written; without this the unused rest of the buffer would
    // go out as well.
    enet_packet_resize(packet, size_t(p.len));
    sendpacketto(n, channel, packet, exclude);
    // ENet counts a reference for each peer the packet is queued to. At zero nobody took it, and
    // ENet will not free it, so it is freed here.
    if(!packet->referenceCount)
        enet_packet_destroy(packet);
}

void sendwelcomepacket(clientrecord *record)
{
    packetbuffer p;
    ENetPacket *packet = newgrowingpacket(p);
    int channel = writewelcome(p, record);
    sendgrowingpacket(packet, p, record->number, channel, -1);
}

void writeplayerinfo(packetbuffer &p, const clientrecord *record)
{
    if(record->state.aitype != 0)
    {
        // The two messages order their fields differently: the model comes before the names for a
        // bot and after them for a human. A reader has to follow the same order.
        encint(p, msg_botinfo);
        encint(p, record->number);
        encint(p, record->ownernumber);
        encint(p, record->state.aitype);
        encint(p, record->state.skill);
        encint(p, record->playermodel);
        encstring(record->playername, p);
        encstring(record->teamname, p);
    }
    else
    {
        encint(p, msg_playerinfo);
        encint(p, record->number);
        encstring(record->playername, p);
        encstring(record->teamname, p);
        encint(p, record->playermodel);
    }
}

void writeotherplayers(packetbuffer &p, int excluded)
{
    for(const clientrecord *other : clientlist)
        if(other->connected && other->number != excluded)
            writeplayerinfo(p, other);
}

void announceplayer(const clientrecord *record)
{
    packetbuffer p;
    ENetPacket *packet = newgrowingpacket(p);
    writeplayerinfo(p, record);
    sendgrowingpacket(packet, p, -1, 1, record->ownernumber);
}

void broadcastplayerstate(const clientrecord *record)
{
    const playergamestate &state = record->state;
    // The format must match the arguments: i3 takes the message, number and life state, i9 the
    // nine values from frags to gun, v the six ammunition counts of weapons 1 to 6, and the last i
    // the closing -1.
    sendmessage(-1, 1, "ri3i9vi", msg_playerstate, record->number, state.lifestate, state.frags, state.flags,
                state.quadtime, state.lifesequence, state.health, state.maxhealth, state.armour, state.armourtype,
                state.gun, 6, &state.ammo[GUN_SHOTGUN], -1);
}

void markbotcheck(const clientrecord *record)
{
    if(record->state.aitype == 0)
        botcheckpending = true;
}

int extrapeers()
{
    return 3;
}

// ---- kept scores -----------------------------------------------------------------------------

static void copyscores(keptscore &kept, const playergamestate &state)
{
    // Health, armour and ammunition are not kept. The caller fills in address and name, which
    // identify the entry.
    kept.maxhealth = state.maxhealth;
    kept.frags = state.frags;
    kept.flags = state.flags;
    kept.deaths = state.deaths;
    kept.teamkills = state.teamkills;
    kept.shotdamage = state.shotdamage;
    kept.damagedealt = state.damagedealt;
    kept.timeplayed = state.timeplayed;
    kept.effectiveness = state.effectiveness;
}

keptscore *findkeptscore(clientrecord *record, bool insert)
{
    const uint32_t address = clientipaddr(record->number);
    // Address 0 would make unrelated network players share one entry; the local player is the one
    // let through with it.
    if(!address && !record->local)
        return nullptr;
    if(!insert)
    {
        // the same player still connected under another slot: its live scores
        for(clientrecord *other : clientlist)
        {
            // bots share the local player's address 0; their scores are theirs
            if(other == record || other->state.aitype != 0 || clientipaddr(other->number) != address ||
               strcmp(other->playername, record->playername))
                continue;
            playergamestate &state = other->state;
            // Brings the play time up to now and restarts the count, so nothing is added twice.
            // Started at 10000 and asked at 70000, it adds 60000; leaving at 100000 then adds the
            // other 30000.
            state.timeplayed += gamemillis - state.playstarttime;
            state.playstarttime = gamemillis;
            // Static so that the returned pointer outlives the call. The next live match
            // overwrites it, so callers must copy what they need at once, as restorekeptscore
            // does.
            static keptscore live;
            memset((void *)&live, 0, sizeof(live));
            live.address = address;
            copytext(live.name, other->playername);
            copyscores(live, state);
            return &live;
        }
    }
    // Searched for an insert too: a player who leaves again overwrites the earlier entry instead
    // of adding a second one.
    for(keptscore &kept : keptscores)
        if(kept.address == address && !strcmp(kept.name, record->playername))
            return &kept;
    if(!insert)
        return nullptr;
    keptscore *kept = dynarrayaddzero(keptscores);
    kept->address = address;
    copytext(kept->name, record->playername);
    return kept;
}

void keepscore(clientrecord *record)
{
    keptscore *kept = findkeptscore(record, true);
    if(kept)
        copyscores(*kept, record->state);
}

bool restorekeptscore(clientrecord *record)
{
    const keptscore *kept = findkeptscore(record, false);
    if(!kept)
        return false;
    playergamestate &state = record->state;
    // Compared before maxhealth is replaced, so a player at full health stays full: 100 of 100
    // with a kept maximum of 150 becomes 150 of 150, while 60 of 100 becomes 60 of 150.
    if(state.health == state.maxhealth)
        state.health = kept->maxhealth;
    state.maxhealth = kept->maxhealth;
    state.frags = kept->frags;
    state.flags = kept->flags;
    state.deaths = kept->deaths;
    state.teamkills = kept->teamkills;
    state.shotdamage = kept->shotdamage;
    state.damagedealt = kept->damagedealt;
    state.timeplayed = kept->timeplayed;
    state.effectiveness = kept->effectiveness;
    return true;
}

// ---- leaving ------------------------------------------------------------------------------------


static bool anyhumanplays()
{
    // Spectating humans count as well, since the life state is not looked at.
    for(const clientrecord *record : clientlist)
        if(record->state.aitype == 0 && record->number != -1)
            return true;
    return false;
}

void leaveclient(int n)
{
    clientrecord *record = findclient(n);
    if(!record)
        return;
    // Requests to kick this number must go, or they could hit the next client that gets the same
    // slot.
    for(clientrecord *other : clientlist)
        if(other->authkickvictim == n)
            clearauthrequest(other);
    // A record that was never admitted has no score, bots or announcement to undo; it just leaves
    // the waiting list.
    if(!record->connected)
    {
        int waiting = dynarrayfind(connectinglist, record);
        if(waiting >= 0)
            dynarrayremove(connectinglist, waiting);
        return;
    }
    if(record->privilege > PRIV_NONE)
        relinquishprivilege(record);
    if(activemoderules)
        activemoderules->onleavegame(record, true);
    // The last stretch of play has to be added before keepscore copies the totals.
    record->state.timeplayed += gamemillis - record->state.playstarttime;
    keepscore(record);
    sendmessage(-1, 1, "ri2", msg_clientleft, n);
    int playing = dynarrayfind(clientlist, record);
    if(playing >= 0)
        dynarrayremove(clientlist, playing);
    // gone from the list, it is no longer ready, so nothing more is sent to it
    record->connected = false;
    reassignbots(record);
    // one player fewer on a team: the bots may have to even it out, also
    // when the player ran none of them
    markbotcheck(record);
    // The record is off the list by now, so this asks about those who stay. With no human left the
    // bans are lifted and the bots removed.
    if(!anyhumanplays())
    {
        clearbans();
        removeallbots();
    }
    if(record->local)
        checkpausegame();
}

void leavelocalclient(int n)
{
    if(modeflags(servergamemode) & M_DEMO)
        enddemoplayback();
    leaveclient(n);
}

// ---- bots and privileges ------------------------------------------------------------------------

static void unlinkbot(clientrecord *host, clientrecord *bot)
{
    if(!host)
        return;
    int i = dynarrayfind(host->bots, bot);
    if(i >= 0)
        dynarrayremove(host->bots, i);
}

void removebot(clientrecord *bot)
{
    // A bot's number is its slot plus BOTNUMBERBASE. The test that the slot holds this very record
    // keeps humans and strangers out.
    const int slot = bot->number - BOTNUMBERBASE;
    if(slot < 0 || slot >= botslots.length() || botslots[slot] != bot)
        return;
    if(activemoderules)
        activemoderules->onleavegame(bot, true);
    sendmessage(-1, 1, "ri2", msg_clientleft, bot->number);
    unlinkbot(findclient(bot->ownernumber), bot);
    int playing = dynarrayfind(clientlist, bot);
    if(playing >= 0)
        dynarrayremove(clientlist, playing);
    botslots[slot] = nullptr;
    // Freed last, once the host's list, clientlist and the slot have let go of the pointer; one
    // left behind would dangle.
    freeclientrecord(bot);
    botcheckpending = true;
}

void removeallbots()
{
    // removebot empties a slot without shortening botslots, so the indices stay valid during the
    // loop.
    for(int i = botslots.length() - 1; i >= 0; i--)
        if(botslots[i])
            removebot(botslots[i]);
}

bool removenewestbot()
{
    // Newest means the highest occupied slot. Hostless bots, with owner -1, are passed over.
    for(int i = botslots.length() - 1; i >= 0; i--)
        if(botslots[i] && botslots[i]->ownernumber >= 0)
        {
            removebot(botslots[i]);
            return true;
        }
    return false;
}

clientrecord *findbothost(const clientrecord *excluded)
{
    clientrecord *best = nullptr;
    for(clientrecord *record : clientlist)
    {
        if(record == excluded || record->number < 0 || record->state.aitype != 0)
            continue;
        // An idle spectator is no host, unless it holds a privilege or is the local player.
        // revokeprivilege relies on the same rule.
        if(record->state.lifestate == CS_SPECTATOR && record->privilege == PRIV_NONE && !record->local)
            continue;
        // With equal counts the record earlier in clientlist wins.
        if(!best || record->bots.length() < best->bots.length())
            best = record;
    }
    return best;
}

void reassignbots(clientrecord *record)
{
    // Backwards, because the loop empties the list it walks.
    for(int i = record->bots.length() - 1; i >= 0; i--)
    {
        clientrecord *bot = dynarrayremove(record->bots, i);
        clientrecord *current = findclient(bot->ownernumber);
        // If the bot names another owner, it is unlinked there as well, so that it does not end up
        // on two lists.
        if(current != record)
            unlinkbot(current, bot);
        // Asked anew for each bot, since the counts shift. Three bots going to A with 0 and B with
        // 1, A listed first, go to A, A and B, leaving both with 2.
        clientrecord *host = findbothost(record);
        if(host)
        {
            bot->botrefresh = 2;
            bot->ownernumber = host->number;
            dynarrayadd(host->bots, bot);
        }
        else
        {
            bot->botrefresh = 0;
            bot->ownernumber = -1;
        }
        botcheckpending = true;
    }
}

void revokeprivilege(clientrecord *record)
{
    // Without the privilege a spectator may no longer host, so its bots move on. The local player
    // keeps them.
    record->privilege = PRIV_NONE;
    if(record->state.lifestate == CS_SPECTATOR && !record->local)
        reassignbots(record);
}
