// The parser of client packets: the entry, the connect handshake, the message gate's answers, relaying and the messages of play.
#include <cmath>
#include <cstdarg>
#include <cstring>

#include <enet/enet.h>

#include "base/charset.h"
#include "base/fixedtext.h"
#include "base/paths.h"
#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/rulesseam.h"
#include "engine/hosting/serverhost.h"
#include "engine/script/serverlog.h"
#include "game/rules/clientpacket.h"
#include "game/rules/auth.h"
#include "game/rules/clientrecord.h"
#include "game/rules/demorecord.h"
#include "game/rules/gametables.h"
#include "game/rules/joining.h"
#include "game/rules/mapchange.h"
#include "game/rules/moderules.h"
#include "game/rules/playeractions.h"
#include "game/rules/positioncode.h"
#include "game/rules/privileges.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "game/rules/serversettings.h"
#include "game/rules/serverupdate.h"

bool forwardreliably = false;

enum
{
    MAXNAMELENGTH = 15,
    MAXTEAMLENGTH = 4,
    MAXCHATLENGTH = 259,
    MAXREADTEXT = 5000,
    MAXITEMINDEX = 9999,
    // the speed from which a move counts as faster than running allows
    EXCESSSPEED = 180,
    // edit messages escape the gate's count in edit modes; what one client
    // may have waiting between two flushes is bounded far above real editing
    MAXEDITBACKLOG = 1 << 20,
    // how far a client's clock may put an action from the server's present;
    // inside it, the times of actions stay far from the ends of their range
    MAXCLIENTTIMESKEW = 60 * 1000,
    // log lines about one client's dropped input per second
    DROPLOGLINES = 5,
    DROPLOGPERIOD = 1000
};

// Long texts are read into one buffer; the parser is not re-entered.
static char readtext[MAXREADTEXT];

// ---- joining ---------------------------------------------------------------------------

// msg_connect: name, player model, password hash, domain and user name.
static void readconnect(clientrecord *record, packetbuffer &p)
{
    decstring(readtext, sizeof(readtext), p);
    cleantext(record->playername, readtext, false, MAXNAMELENGTH);
    if(!record->playername[0])
        copytext(record->playername, "unnamed");
    record->playermodel = decint(p);
    fixedtext passhash, domain, user;
    decstring(passhash, sizeof(passhash), p);
    decstring(domain, sizeof(domain), p);
    decstring(user, sizeof(user), p);
    if(p.overread())
        return;
    const int reason = connectrefusal(record, passhash);
    if(!reason)
        finishhandshake(record);
    else if(reason != DISC_LOCAL && serverauth[0] && !strcmp(serverauth, domain))
    {
        // a key of the server's own domain may still let the client in
        record->pendingauthreason = reason;
        startauth(record, user, domain);
    }
    else
        dropremoteclient(record->number, reason);
}

void readauthanswer(clientrecord *record, packetbuffer &p)
{
    fixedtext domain, answer;
    decstring(domain, sizeof(domain), p);
    const uint32_t id = uint32_t(decint(p));
    decstring(answer, sizeof(answer), p);
    if(record && !p.overread())
        checkauthanswer(record, id, answer, domain);
}

// A client that has not joined may ping, connect or answer a challenge.
static void readjoining(clientrecord *record, int channel, packetbuffer &p)
{
    const int n = record->number;
    if(channel == 0)
        return;
    if(channel == 2)
    {
        dropremoteclient(n, DISC_MSGERR);
        return;
    }
    while(p.remaining() > 0 && !p.overread())
    {
        const int code = decint(p);
        if(record->connected)
        {
            // joined inside this packet: the gate first, and nothing but
            // pings and answers
            const int gated = record->local ? code : checkclientmessage(code, record);
            if(gated < 0 || code == msg_position || (code != msg_ping && code != msg_authanswer))
            {
                dropremoteclient(n, DISC_MSGERR);
                return;
            }
        }
        if(code == msg_ping)
            decint(p);
        else if(!record->connected && !record->pendingauthreason && code == msg_connect)
        {
            readconnect(record, p);
            if(findclient(n) != record)
                return;
        }
        else if(code == msg_authanswer && (record->connected || record->pendingauthreason))
        {
            readauthanswer(record, p);
            if(findclient(n) != record)
                return;
        }
        else
        {
            dropremoteclient(n, DISC_MSGERR);
            return;
        }
    }
}

// ---- relaying ---------------------------------------------------------------------------

// A local game with nobody to tell and nothing to record keeps nothing.
static bool mayrelay(const clientrecord *player)
{
    return !player->local || demorecord || anyremoteclient();
}

// The bytes of the message read since start go to the player's message buffer.
static void relay(clientrecord *player, const packetbuffer &p, int start)
{
    if(player && mayrelay(player) && p.len > start)
    {
        dynarrayput(player->messagebuffer, p.buf + start, p.len - start);
        // (the codes are below 128: one byte each)
        const int code = p.buf[start];
        if(iseditmessage(code) && code != msg_editcopy && (modeflags(servergamemode) & M_EDIT))
            notemapedited();
    }
}

void relaymessage(clientrecord *player, const packetbuffer &p, int start)
{
    relay(player, p, start);
}

bool privilegedsender(const clientrecord *sender)
{
    return sender && (sender->privilege > PRIV_NONE || sender->local);
}

bool playingorprivileged(const clientrecord *sender)
{
    return sender && (sender->state.lifestate != CS_SPECTATOR || privilegedsender(sender));
}

bool restrictedsender(const clientrecord *sender, int32_t restriction)
{
    if(!sender)
        return false;
    return sender->local || sender->privilege >= (restriction ? PRIV_ADMIN : PRIV_MASTER);
}

// The player's own encoding of a message: code and a text.
static void relaytext(clientrecord *player, int code, const char *text)
{
    if(!player || !mayrelay(player))
        return;
    encint(player->messagebuffer, code);
    encstring(text, player->messagebuffer);
}

// ---- dropped input ---------------------------------------------------------------------------

void logdroppedinput(int n, const char *format, ...)
{
    clientrecord *record = findclient(n);
    if(record)
    {
        // realmillis wraps: the difference is taken modulo 2^32
        const uint32_t since = uint32_t(realmillis) - uint32_t(record->droplogtime);
        if(since >= uint32_t(DROPLOGPERIOD) || record->droplogtime == 0)
        {
            record->droplogtime = realmillis ? realmillis : 1;
            record->droplogcount = 0;
        }
        // an attacker must not be able to fill the log
        if(record->droplogcount >= DROPLOGLINES)
        {
            record->droplogskipped++;
            return;
        }
        record->droplogcount++;
    }
    fixedtext what;
    va_list args;
    va_start(args, format);
    formattextva(what, format, args);
    va_end(args);
    const clientslot *slot = n >= 0 && n < MAXCLIENTSLOTS ? clientslotat(n) : nullptr;
    const char *host = slot ? slot->hostname : "unknown";
    const char *name = record ? displayname(record, nullptr) : "unknown";
    if(record && record->droplogskipped)
    {
        serverlog("client (%s) %s: dropped %s (and %d more not logged)", host, name, what, record->droplogskipped);
        record->droplogskipped = 0;
    }
    else
        serverlog("client (%s) %s: dropped %s", host, name, what);
}

void onelinetext(char *text)
{
    for(char *c = text; *c; c++)
        if(ischarspace(uint8_t(*c)))
            *c = ' ';
}

// ---- shared readers ------------------------------------------------------------------------

// Whether the record of a body's number speaks for the sender.
static clientrecord *ownbody(clientrecord *sender, int number)
{
    clientrecord *record = findclient(number);
    if(!record || !sender)
        return nullptr;
    if(record != sender && record->ownernumber != sender->number)
        return nullptr;
    return record;
}

static bool quietlocal(const clientrecord *sender)
{
    return sender->local && !demorecord && !anyremoteclient();
}

static void selectgun(clientrecord *player, int gun)
{
    player->state.gun = gun >= 0 && gun <= 6 ? gun : 0;
}

static bool mayqueueaction(const clientrecord *player)
{
    return player && player->state.lifestate != CS_SPECTATOR && player->actions.count <= MAXQUEUEDACTIONS;
}

static int32_t clampedtime(int64_t t, int64_t lo, int64_t hi)
{
    return int32_t(t < lo ? lo : t > hi ? hi : t);
}

// The map time of a timed action: the client's clock plus its offset while in
// step, else now (and the offset is taken anew). The client's clock is any
// value it likes, so the sums are taken wide and the time kept near now.
static int32_t actiontime(clientrecord *player, int32_t clienttime)
{
    const int64_t now = mapmillis;
    const bool inburst = player->actions.count > 0 || now - player->state.lastshottime < player->state.gunwait;
    if(player->timesynced && inburst)
        return clampedtime(int64_t(clienttime) + player->timeoffset, now - MAXCLIENTTIMESKEW, now + MAXCLIENTTIMESKEW);
    player->timesynced = true;
    player->timeoffset = clampedtime(now - clienttime, INT32_MIN, INT32_MAX);
    return mapmillis;
}

// Reads a hit list; hits past the limit are read and dropped so the parse stays in step.
static int32_t readhits(packetbuffer &p, hitrecord *hits, int limit)
{
    int32_t count = 0;
    for(int32_t left = decint(p); left > 0 && !p.overread(); left--)
    {
        hitrecord h;
        h.target = decint(p);
        h.lifesequence = decint(p);
        h.distance = decint(p) / 16.0f;
        h.rays = decint(p);
        for(float &c : h.direction)
            c = decint(p) / 100.0f;
        if(count < limit && !p.overread())
            hits[count++] = h;
    }
    return count;
}

static void queueaction(clientrecord *player, gameaction *action)
{
    if(mayqueueaction(player))
        dynarrayadd(player->actions, action);
    else
        delete action;
}

// ---- messages of play ------------------------------------------------------------------------

// False when the position's flags break its layout: the message and the
// rest of the packet are dropped, since nothing after it can be told apart.
static bool readpositionmessage(int n, clientrecord *sender, packetbuffer &p, int start)
{
    positionupdate u;
    readposition(p, u);
    if(p.overread())
        return true;
    if(!positionflagsvalid(u.flags))
    {
        logdroppedinput(n, "a position whose flags 0x%X break its layout", unsigned(u.flags));
        return false;
    }
    clientrecord *record = ownbody(sender, u.clientnum);
    if(!record)
        return true;
    float position[3];
    for(int i = 0; i < 3; i++)
        position[i] = u.feet16[i] / 16.0f;
    const int32_t life = record->state.lifestate;
    if(!quietlocal(sender) && (life == CS_ALIVE || life == CS_EDITING))
    {
        if(!sender->local && !(modeflags(servergamemode) & M_EDIT))
        {
            const float radians = u.velocitypitch * float(M_PI) / 180.0f;
            const float horizontal = u.speed * cosf(radians);
            const float vertical = fabsf(u.speed * sinf(radians));
            // a little below the limit for rounding of the cosine at a level direction
            if(fmaxf(horizontal, vertical) >= EXCESSSPEED - 0.001f)
                markexcess(record);
        }
        record->positionbuffer.count = 0;
        dynarrayput(record->positionbuffer, p.buf + start, p.len - start);
    }
    const bool gameclip = (u.flags & POSFLAG_GAMECLIP) != 0;
    if(activemoderules && life == CS_ALIVE)
        activemoderules->onmove(record, record->state.position, record->gameclip, position, gameclip);
    for(int i = 0; i < 3; i++)
        record->state.position[i] = position[i];
    record->gameclip = gameclip;
    return true;
}

static void readteleport(clientrecord *sender, packetbuffer &p, bool jumppad)
{
    clientrecord *record = ownbody(sender, decint(p));
    const int32_t a = decint(p);
    const int32_t b = jumppad ? 0 : decint(p);
    if(!record || p.overread() || quietlocal(sender))
        return;
    const int32_t life = record->state.lifestate;
    if(life != CS_ALIVE && life != CS_EDITING)
        return;
    if(jumppad)
        notepush(record);
    // waiting position bytes first, so the notice never overtakes the move before it
    flushposition(record);
    if(jumppad)
        sendmessage(-1, 0, "rxi3", record->ownernumber, msg_jumped, record->number, a);
    else
        sendmessage(-1, 0, "rxi4", record->ownernumber, msg_teleported, record->number, a, b);
}

static void readshot(clientrecord *player, packetbuffer &p)
{
    shotaction *shot = new shotaction;
    shot->id = decint(p);
    shot->gun = decint(p);
    for(float &c : shot->from)
        c = decint(p) / 16.0f;
    for(float &c : shot->to)
        c = decint(p) / 16.0f;
    shot->hitcount = readhits(p, shot->hits, MAXSHOTHITS);
    if(!player || p.overread())
    {
        delete shot;
        return;
    }
    shot->millis = actiontime(player, shot->id);
    queueaction(player, shot);
    notepush(player);
}

static void readblast(clientrecord *player, packetbuffer &p)
{
    explodeaction *blast = new explodeaction;
    blast->id = decint(p);
    blast->gun = decint(p);
    blast->projectile = decint(p);
    blast->hitcount = readhits(p, blast->hits, MAXBLASTHITS);
    if(!player || p.overread())
    {
        delete blast;
        return;
    }
    blast->millis = actiontime(player, blast->id);
    queueaction(player, blast);
}

static void readsay(clientrecord *player, packetbuffer &p)
{
    decstring(readtext, sizeof(readtext), p);
    char text[MAXCHATLENGTH + 1];
    cleantext(text, readtext, true, MAXCHATLENGTH);
    // one message stays one line, on every screen and in the log
    onelinetext(text);
    if(!player)
        return;
    relaytext(player, msg_say, text);
    if(isdedicated())
        serverlog("%s: %s", displayname(player, nullptr), text);
}

static bool spectatorwithoutrights(const clientrecord *record)
{
    return record->state.lifestate == CS_SPECTATOR && record->privilege == PRIV_NONE && !record->local;
}

static void readteamsay(clientrecord *sender, clientrecord *player, packetbuffer &p)
{
    decstring(readtext, sizeof(readtext), p);
    // cleaned as chat is, so relayed and logged lines carry no control codes
    char text[MAXCHATLENGTH + 1];
    cleantext(text, readtext, true, MAXCHATLENGTH);
    onelinetext(text);
    if(!player || !sender || spectatorwithoutrights(sender) || !(modeflags(servergamemode) & M_TEAM) || !player->teamname[0])
        return;
    for(clientrecord *other : clientlist)
    {
        if(other == player || other->state.lifestate == CS_SPECTATOR || other->state.aitype != 0 ||
           strcmp(other->teamname, player->teamname))
            continue;
        sendmessage(other->number, 1, "riis", msg_teamsay, player->number, text);
    }
    if(isdedicated())
        serverlog("%s <%s>: %s", displayname(player, nullptr), player->teamname, text);
}

static void readspawned(clientrecord *player, packetbuffer &p)
{
    const int32_t life = decint(p);
    const int32_t gun = decint(p);
    if(!player || p.overread())
        return;
    playergamestate &s = player->state;
    if((s.lifestate != CS_ALIVE && s.lifestate != CS_DEAD) || life != s.lifesequence || s.spawntime < 0)
        return;
    s.spawntime = -1;
    s.lifestate = CS_ALIVE;
    selectgun(player, gun);
    player->excesstime = 0;
    if(activemoderules)
        activemoderules->onspawn(player);
    if(!mayrelay(player))
        return;
    encint(player->messagebuffer, msg_spawned);
    dynarray<uint8_t> &m = player->messagebuffer;
    encint(m, s.lifesequence);
    encint(m, s.health);
    encint(m, s.maxhealth);
    encint(m, s.armour);
    encint(m, s.armourtype);
    encint(m, s.gun);
    for(int i = 1; i <= 6; i++)
        encint(m, s.ammo[i]);
}

static void readspawnrequest(clientrecord *sender, clientrecord *player)
{
    if(!player)
        return;
    playergamestate &s = player->state;
    if(s.lifestate != CS_DEAD || s.spawntime >= 0)
        return;
    if(activemoderules && !activemoderules->mayspawn(player, false))
        return;
    if(sender && !sender->clientmap[0] && !sender->clientmapcrc)
    {
        sender->clientmapcrc = -1;
        comparemapcrcs(-1);
    }
    if(s.deadflushtime)
    {
        flushactions(player, s.deadflushtime);
        respawnreset(s);
    }
    cleartimedactions(player);
    sendspawnstate(player);
}

static void readmapvote(clientrecord *sender, packetbuffer &p)
{
    decstring(readtext, sizeof(readtext), p);
    fixedtext name;
    cleantext(name, readtext, false, MAXCHATLENGTH);
    const int32_t mode = decint(p);
    if(!sender || p.overread())
        return;
    // a map name from a client never leaves the data directories
    if(name[0] && !safedataname(name))
        return;
    vote(name, mode, sender->number);
}

static void readitems(clientrecord *sender, packetbuffer &p)
{
    const bool accepted = sender && itemsunknown && !strcmp(sender->clientmap, servermapname) &&
                          !spectatorwithoutrights(sender);
    bool ended = false;
    while(!p.overread() && p.remaining() > 0)
    {
        const int32_t index = decint(p);
        if(index < 0)
        {
            ended = true;
            break;
        }
        const int32_t type = decint(p);
        if(accepted && index <= MAXITEMINDEX && !p.overread())
            additem(index, type);
    }
    (void)ended;
    if(accepted)
        itemsunknown = false;
}

static void readname(clientrecord *sender, packetbuffer &p)
{
    decstring(readtext, sizeof(readtext), p);
    if(!sender)
        return;
    cleantext(sender->playername, readtext, false, MAXNAMELENGTH);
    if(!sender->playername[0])
        copytext(sender->playername, "unnamed");
    relaytext(sender, msg_name, sender->playername);
}

static void readteam(clientrecord *sender, packetbuffer &p)
{
    decstring(readtext, sizeof(readtext), p);
    fixedtext team;
    cleantext(team, readtext, false, MAXTEAMLENGTH);
    if(!sender || !(modeflags(servergamemode) & M_TEAM) || !team[0] || !strcmp(team, sender->teamname))
        return;
    if(activemoderules && !activemoderules->maychangeteam(sender, sender->teamname, team))
        return;
    if(!addteamscore(team))
        return;
    if(sender->state.lifestate == CS_ALIVE)
        suicide(sender);
    copytext(sender->teamname, team);
    if(sender->state.aitype == 0)
        botcheckpending = true;
    sendmessage(-1, 1, "riisi", msg_setteam, sender->number, sender->teamname,
                sender->state.lifestate == CS_SPECTATOR ? -1 : 0);
}

// ---- the dispatch ------------------------------------------------------------------------------

// False, with the sender dropped for flooding, when edit messages piled up
// past the bound in the player's message buffer.
static bool editbacklogfits(int n, const clientrecord *sender, const clientrecord *player, int code)
{
    if(!iseditmessage(code) || !player || player->messagebuffer.count <= MAXEDITBACKLOG)
        return true;
    // the local client is never dropped and goes on
    dropremoteclient(n, DISC_OVERFLOW);
    return findclient(n) == sender;
}

// The record the sender's messages act for: itself (a negative number) or
// a bot it runs, else none.
static clientrecord *actingfor(clientrecord *sender, int32_t actas)
{
    if(actas < 0)
        return sender;
    clientrecord *player = findclient(actas);
    if(player && (!sender || (actas != sender->number && player->ownernumber != sender->number)))
        return nullptr;
    return player;
}

// Reads one message of a connected sender; false when the sender was dropped.
// The bot acted for is found afresh for every message, as an earlier message
// of the packet may have removed it or given it to another host.
static bool readmessage(int n, clientrecord *sender, int32_t &actas, packetbuffer &p)
{
    const int start = p.len;
    clientrecord *player = actingfor(sender, actas);
    const int code = checkclientmessage(decint(p), sender);
    switch(code)
    {
    case -2:
        dropremoteclient(n, DISC_OVERFLOW);
        return false;
    case -1:
        dropremoteclient(n, DISC_MSGERR);
        return false;
    case msg_actas:
        actas = decint(p);
        return true;
    case msg_position:
        if(!readpositionmessage(n, sender, p, start))
            p.len = p.maxlen;
        return true;
    case msg_say:
        readsay(player, p);
        return true;
    case msg_shoot:
        readshot(player, p);
        return true;
    case msg_blast:
        readblast(player, p);
        return true;
    case msg_suicide:
        queueaction(player, new suicideaction);
        return true;
    case msg_spawnrequest:
        readspawnrequest(sender, player);
        return true;
    case msg_spawned:
        readspawned(player, p);
        return true;
    case msg_weaponselect:
    {
        const int32_t gun = decint(p);
        if(player && player->state.lifestate == CS_ALIVE && !p.overread())
        {
            selectgun(player, gun);
            relay(player, p, start);
        }
        return true;
    }
    case msg_mapvote:
        readmapvote(sender, p);
        return true;
    case msg_itempickup:
    {
        pickupaction *pickup = new pickupaction;
        pickup->item = decint(p);
        if(player && !p.overread())
            queueaction(player, pickup);
        else
            delete pickup;
        return true;
    }
    case msg_teleported:
        readteleport(sender, p, false);
        return true;
    case msg_jumped:
        readteleport(sender, p, true);
        return true;
    case msg_ping:
    {
        const int32_t value = decint(p);
        sendmessage(n, 1, "ii", msg_pong, value);
        return true;
    }
    case msg_clientping:
    {
        const int32_t ping = decint(p);
        if(!sender || p.overread())
            return true;
        sender->ping = ping;
        for(clientrecord *bot : sender->bots)
            bot->ping = ping;
        relay(sender, p, start);
        return true;
    }
    case msg_endgame:
        if(sender && sender->local && !anyremoteclient())
        {
            if(mapmillis < maptimelimit)
                maptimelimit = mapmillis;
            if(!intermissionend)
                beginintermission();
        }
        return true;
    case msg_items:
        readitems(sender, p);
        return true;
    case msg_teamsay:
        readteamsay(sender, player, p);
        return true;
    case msg_name:
        readname(sender, p);
        return true;
    case msg_model:
    {
        const int32_t model = decint(p);
        if(sender && !p.overread())
        {
            sender->playermodel = model;
            relay(sender, p, start);
        }
        return true;
    }
    case msg_team:
        readteam(sender, p);
        return true;
    case msg_servcmd:
        decstring(readtext, sizeof(readtext), p);
        return true;
    case msg_mapcheck:
    {
        decstring(readtext, sizeof(readtext), p);
        const int32_t crc = decint(p);
        if(!p.overread())
            reportclientmap(sender, readtext, crc);
        return true;
    }
    case msg_checkmaps:
        if(sender)
            comparemapcrcs(sender->number);
        return true;
    case msg_getmap:
        sendmapupload(sender);
        return true;
    default:
        break;
    }
    if(readadminmessage(code, n, sender, p))
        return findclient(n) == sender;
    if(readothermessage(code, n, sender, player, p, start))
        return findclient(n) == sender && editbacklogfits(n, sender, player, code);
    const int size = messagesizeof(code);
    if(size <= 0)
    {
        dropremoteclient(n, DISC_MSGERR);
        return false;
    }
    for(int i = 1; i < size; i++)
        decint(p);
    if(sender && player && !(player == sender && player->state.lifestate == CS_SPECTATOR) && !p.overread())
        relay(player, p, start);
    return editbacklogfits(n, sender, player, code);
}

void readclientpacket(int n, int channel, packetbuffer &p)
{
    if(n < 0 || channel < 0 || channel > 2)
        return;
    if(p.packet && (p.packet->flags & ENET_PACKET_FLAG_UNSEQUENCED))
        return;
    clientrecord *record = findclient(n);
    if(record && !record->connected)
    {
        readjoining(record, channel, p);
        return;
    }
    if(channel == 2)
    {
        receivemapupload(record, p);
        return;
    }
    if(p.packet && (p.packet->flags & ENET_PACKET_FLAG_RELIABLE))
        forwardreliably = true;
    int32_t actas = -1;
    while(p.remaining() > 0 && !p.overread())
        if(!readmessage(n, record, actas, p))
            return;
}
