// The client's outgoing messages: the queue, the frame's updates, the connect message and the connection hooks.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <enet/enet.h>

#include "base/tiger.h"
#include "engine/core/clock.h"
#include "engine/core/fatal.h"
#include "engine/edit/editops.h"
#include "engine/gameseam.h"
#include "engine/hosting/rulesseam.h"
#include "engine/physics/physics.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/value.h"
#include "engine/shell/shell.h"
#include "engine/world/mapfile.h"
#include "game/authkeys.h"
#include "game/clientnet.h"
#include "game/gameeffects.h"
#include "game/gamemode.h"
#include "game/modeview.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/positions.h"
#include "game/rules/gametables.h"
#include "game/rules/privileges.h"
#include "game/rules/protocol.h"

// Gathers the client's messages and sends them to the server. queuemsg encodes one message and
// appends it to clientnet.outqueue; sendupdates, paced by a timer unless forced, sends the
// positions on channel 0 and then has flushoutqueue send the queue on channel 1, together with any
// pending map check, item list and ping. The connect message has a packet of its own and bypasses
// the queue. The connection hooks set and reset the shared clientnet state, and queuemsg drops
// whatever is queued while it says there is no connection.
static void hashpwd(const char *text);

INTVARP(autoauth, 0, 1, 1);
SCRIPTCOMMAND(hashpwd, "s");

clientnetstate clientnet;

extern int32_t playermodel;

enum
{
    // The packet values are starting sizes in bytes, cut down to the written length by
    // finishpacket; the intervals are in milliseconds.
    POSITIONPACKET = 100,
    UPDATEPACKET = 5000,
    UPDATEINTERVAL = 33,
    PINGINTERVAL = 250
};

// ---- queueing ----------------------------------------------------------------------

void queuemsg(int code, const char *letters, ...)
{
    if(!clientnet.connected)
        return;
    // one byte more than a message may take, so an overlong one shows
    static uint8_t scratch[MAXMESSAGESIZE + 1];
    bytebuffer b = makebufferview(scratch, MAXMESSAGESIZE + 1);
    encint(b, code);
    // The message code counts as the first integer, so "ri" with one value ends at 2, which is the
    // figure compared with messagesizeof below.
    int ints = 1, floats = 0, strings = 0;
    bool reliable = false;
    int actor = -1;
    va_list args;
    va_start(args, letters);
    for(const char *l = letters; *l; l++)
    {
        switch(*l)
        {
        case 'r':
            reliable = true;
            break;
        case 'c':
        {
            const gameplayer *who = va_arg(args, const gameplayer *);
            // An actor of -1 stands for the local player; for a bot it is the bot's client number.
            actor = !who || who == player ? -1 : who->clientnum;
            break;
        }
        case 'i':
        case 'f':
        {
            const bool isfloat = *l == 'f';
            int n = 1;
            // A digit after i or f is a repeat count and is consumed here: "i3" reads three
            // integers from the arguments. Without a digit one value is read.
            if(l[1] >= '0' && l[1] <= '9')
                n = *++l - '0';
            for(int k = 0; k < n; k++)
            {
                // A float passed through variable arguments arrives as a double, so it must be
                // read as one and narrowed.
                if(isfloat)
                    encfloat(b, float(va_arg(args, double)));
                else
                    encint(b, va_arg(args, int));
            }
            if(isfloat)
                floats += n;
            else
                ints += n;
            break;
        }
        case 's':
            encstring(va_arg(args, const char *), b);
            strings++;
            break;
        // Takes two arguments, a count and then a pointer to that many integers. A count of zero
        // or less writes nothing and leaves the total alone.
        case 'v':
        {
            int n = va_arg(args, int);
            const int *values = va_arg(args, const int *);
            for(int k = 0; k < n; k++)
                encint(b, values[k]);
            if(n > 0)
                ints += n;
            break;
        }
        default:
            break;
        }
    }
    va_end(args);
    // A message holding a float or a string has no fixed integer count and is counted as 0, so
    // messagesizeof must give 0 for its code or the check below ends the program.
    int counted = !floats && !strings ? ints : 0;
    int expected = messagesizeof(code);
    if(expected && counted != expected)
        fatalerror("inconsistent msg size for %d (%d != %d)", code, counted, expected);
    // a cut message would make the server misread everything after it
    if(b.overwritten() || b.len > MAXMESSAGESIZE)
    {
        // The return comes before the reliable flag, the actor and the queue are touched, so a
        // refused message leaves no trace in them.
        consoleprinttype(CON_ERROR, "message %d is too long to send (more than %d bytes)", code, int(MAXMESSAGESIZE));
        return;
    }
    // The flag belongs to the whole queue: one reliable message makes the entire next channel 1
    // packet reliable.
    if(reliable)
        clientnet.outqueuereliable = true;
    // msg_actas is written only when the actor changes. Two messages for bot 130 followed by one
    // for the player queue as: act as 130, message, message, act as -1, message.
    if(actor != clientnet.outqueueactor)
    {
        encint(clientnet.outqueue, msg_actas);
        encint(clientnet.outqueue, actor);
        clientnet.outqueueactor = actor;
    }
    dynarrayput(clientnet.outqueue, scratch, b.len);
}

// ---- sending -------------------------------------------------------------------------

// Whether the client sends the player's position: the local player or one of
// its bots, alive or editing.
static bool sendsposition(const gameplayer *who)
{
    if(who != player && !who->botrecord)
        return false;
    int state = playerstate(who);
    return state == lifealive || state == lifeediting;
}

// ENet allocates the packet without initial data and p writes straight into it, so p must not be
// used once the packet has been handed on.
static ENetPacket *newpacket(int size, bool reliable, packetbuffer &p)
{
    ENetPacket *packet = enet_packet_create(nullptr, size_t(size), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    p = makepacketbuffer(packet, size);
    return packet;
}

static void finishpacket(ENetPacket *packet, const packetbuffer &p, int channel)
{
    // Without the cut the unwritten rest of the starting size would be sent as well.
    enet_packet_resize(packet, size_t(p.len));
    sendtoserver(packet, channel);
}

void positionpacket()
{
    packetbuffer p;
    ENetPacket *packet = nullptr;
    for(int i = 0; i < playercount(); i++)
    {
        gameplayer *who = playerat(i);
        if(!who || !sendsposition(who))
            continue;
        // Created at the first body that has a position to send, so a frame without one sends no
        // packet. All bodies share this packet.
        if(!packet)
            packet = newpacket(POSITIONPACKET, false, p);
        packplayerposition(*who, p);
    }
    if(packet)
        finishpacket(packet, p, 0);
}

// Sends one body's position apart from the regular round, with the caller choosing whether it must
// arrive.
void sendbodyposition(gameplayer *who, bool reliable)
{
    if(!who || !sendsposition(who))
        return;
    packetbuffer p;
    ENetPacket *packet = newpacket(POSITIONPACKET, reliable, p);
    packplayerposition(*who, p);
    finishpacket(packet, p, 0);
}

void flushoutqueue()
{
    packetbuffer p;
    // Starts unreliable; the parts written below decide whether the flag is raised before sending.
    // Their order is map check, item list, mode state, queued messages, ping.
    ENetPacket *packet = newpacket(UPDATEPACKET, false, p);
    bool reliable = false;
    if(clientnet.mapcheckpending)
    {
        clientnet.mapcheckpending = false;
        reliable = true;
        const char *map = curmapname();
        encint(p, msg_mapcheck);
        encstring(map, p);
        // With no map name there is no checksum to ask for, and 0 is sent instead.
        encint(p, map[0] ? int32_t(loadedmapcrc()) : 0);
    }
    if(clientnet.itemlistpending)
    {
        if(!(modeflags(gamemode) & M_NOITEMS))
        {
            reliable = true;
            writeitemlist(p);
        }
        if(currentmodeview)
        {
            reliable = true;
            currentmodeview->writeinit(p);
        }
        // Cleared even when the mode has neither items nor a view, so one request is handled once.
        clientnet.itemlistpending = false;
    }
    if(clientnet.outqueue.count)
    {
        putbytes(p, clientnet.outqueue.buf, clientnet.outqueue.count);
        clientnet.outqueue.count = 0;
        if(clientnet.outqueuereliable)
            reliable = true;
        clientnet.outqueuereliable = false;
        // Each packet starts out speaking for the local player. If the old actor were kept,
        // queuemsg would leave out msg_actas for a bot's first message in the next packet.
        clientnet.outqueueactor = -1;
    }
    // A ping alone does not make the packet reliable.
    if(realmillis - clientnet.lastping > PINGINTERVAL)
    {
        encint(p, msg_ping);
        encint(p, realmillis);
        clientnet.lastping = realmillis;
    }
    if(reliable)
        packet->flags |= ENET_PACKET_FLAG_RELIABLE;
    finishpacket(packet, p, 1);
}

void sendupdates(bool force)
{
    if(realmillis - clientnet.lastupdate < UPDATEINTERVAL && !force)
        return;
    // Renewed by forced calls too, so the next regular update waits its full 33 ms from here.
    clientnet.lastupdate = realmillis;
    positionpacket();
    flushoutqueue();
    flushclienthost();
}

// ---- connecting ----------------------------------------------------------------------

void sendconnect()
{
    packetbuffer p;
    ENetPacket *packet = newpacket(UPDATEPACKET, true, p);
    encint(p, msg_connect);
    encstring(player->name, p);
    encint(p, playermodel);
    fixedtext hash = "";
    if(clientnet.connectpass[0])
    {
        // The hash takes in the client number and the session number, so both must be known before
        // this message is built. The plain password is wiped as soon as it has been hashed.
        passwordhash(player->clientnum, uint32_t(clientnet.sessionnumber), clientnet.connectpass, hash, sizeof(hash));
        clearconnectpass();
    }
    encstring(hash, p);
    // A key is looked up only when the server named a domain and autoauth is on. Domain and user
    // are written in either case, which keeps the message's layout fixed.
    authkeyrecord *key = clientnet.serverauthdomain[0] && autoauth ? lookupauthkey(clientnet.serverauthdomain) : nullptr;
    if(key)
    {
        key->lastused = gamemillis;
        encstring(key->domain, p);
        encstring(key->user, p);
    }
    else
    {
        encstring("", p);
        encstring("", p);
    }
    finishpacket(packet, p, 1);
}

// Only the password is used; it waits here until sendconnect hashes it or clearconnectpass wipes
// it.
void setconnectpass(const char *, const char *password, const _ENetAddress *)
{
    copytext(clientnet.connectpass, password ? password : "");
}

void clearconnectpass()
{
    // wiped, not just cut short, so no copy of it lingers
    memset(clientnet.connectpass, 0, sizeof(clientnet.connectpass));
}

void onconnected(bool remote)
{
    clientnet.connected = true;
    clientnet.remote = remote;
    // a server keeps a client's copy only while that client stays: one
    // sent on in an earlier connection must be sent again, once somebody
    // is there for it
    if(clientnet.copybuffercounter < 0 && localcopy && localcopy->copy)
        clientnet.copybuffercounter = 0;
    if(editmodeon)
        toggleeditmode(true);
}

void ondisconnected(bool cleanup)
{
    // Must come before remote is reset below, or the test would never hold.
    if(clientnet.remote)
        stopfollowing();
    clearignores();
    clientnet.connected = false;
    clientnet.remote = false;
    player->clientnum = -1;
    clientnet.sessionnumber = 0;
    clientnet.mastermode = 0;
    // Messages left over from this connection must not go out at the start of the next one; the
    // flag and the actor return to the values of an empty queue.
    clientnet.outqueue.count = 0;
    clientnet.outqueuereliable = false;
    clientnet.outqueueactor = -1;
    resetplayerlife(player);
    player->lifenumber = 0;
    setplayerstate(player, lifealive);
    player->privilege = 0;
    clientnet.mapcheckpending = false;
    clientnet.itemlistpending = false;
    clientnet.demoplayback = false;
    clientnet.demorequested = false;
    paused = 0;
    gamespeed = 100;
    removeallplayers(false);
    // Without cleanup the mode and the map name stay as they were.
    if(cleanup)
    {
        gamemode = MODE_NONE;
        currentmodeview = nullptr;
        nextmode = MODE_NONE;
        clearcurmapname();
    }
}

void schedulemapreport()
{
    if(!clientnet.connected)
        return;
    clientnet.mapcheckpending = true;
    // The map check is always scheduled, but an unprivileged spectator on a remote server does not
    // send the item list.
    if(!(playerstate(player) == lifespectator && player->privilege == 0 && clientnet.remote))
        clientnet.itemlistpending = true;
}

static void hashpwd(const char *text)
{
    // ondisconnected sets the number to -1, so without a connection the script gets no hash. The
    // result depends on this client and session and is of no use in another.
    if(player->clientnum < 0)
        return;
    fixedtext hash = "";
    passwordhash(player->clientnum, uint32_t(clientnet.sessionnumber), text, hash, sizeof(hash));
    returntextcopy(hash);
}
