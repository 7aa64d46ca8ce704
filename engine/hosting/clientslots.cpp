// Client slots of the game server, packet building and sending, and dropping clients.
#include "engine/hosting/clientslots.h"

#include <cstdarg>
#include <cstring>

#include <enet/enet.h>

#include "base/dynarray.h"
#include "base/stream.h"
#include "base/wirecode.h"
#include "engine/hosting/rulesseam.h"
#include "engine/hosting/serverhost.h"
#include "engine/script/serverlog.h"

#ifndef DEDICATED_SERVER
#include "engine/gameseam.h"
#endif

ENetHost *serverhost = nullptr;
int32_t remoteslotcount = 0;
int32_t localslotcount = 0;

// Slots live for the whole run; released ones are reused lowest-first.
static dynarray<clientslot *> clientslots;

enum
{
    PACKETGROWTH = 5000,
    MAXSTREAMSIZE = 16 * 1024 * 1024
};

// ---- the local client's side ------------------------------------------------------
// The local player of a listen server is reached by direct hand-over: the
// game client's parser takes its packets and its connect and disconnect
// hooks run as it attaches and leaves. The dedicated server never has a
// local slot.

#ifndef DEDICATED_SERVER
void (*localclientpackethook)(int channel, ENetPacket *packet) = nullptr;
void (*localclientlefthook)() = nullptr;
ENetPeer *(*connectedserverhook)() = nullptr;
#endif

static void tolocalclient(int channel, ENetPacket *packet)
{
#ifndef DEDICATED_SERVER
    if(localclientpackethook)
        localclientpackethook(channel, packet);
#else
    (void)channel;
    (void)packet;
#endif
}

#ifndef DEDICATED_SERVER
static void localclientattached()
{
    onconnected(false);
}

static void localclientdetached(bool cleanup)
{
    ondisconnected(cleanup);
    if(localclientlefthook)
        localclientlefthook();
}
#endif

#ifndef DEDICATED_SERVER
// A stream the client sends up to the server it is connected to (a map
// upload): the remote server's peer, else the local server. The caller frees
// the packet when nobody took it.
static void tooutsideserver(int channel, ENetPacket *packet)
{
    ENetPeer *serverpeer = connectedserverhook ? connectedserverhook() : nullptr;
    if(serverpeer)
    {
        // enet takes the channel as a byte: one out of range must not wrap to another
        if(channel >= 0 && channel < channelcount())
            enet_peer_send(serverpeer, uint8_t(channel), packet);
    }
    else
        passlocalpacket(channel, packet);
}
#endif

// ---- the slot table -----------------------------------------------------------------

clientslot *newclientslot(int kind)
{
    clientslot *slot = nullptr;
    for(clientslot *s : clientslots)
        if(s->kind == SLOT_FREE)
        {
            slot = s;
            break;
        }
    if(!slot)
    {
        slot = new clientslot;
        memset(slot, 0, sizeof(*slot));
        slot->number = clientslots.length();
        dynarrayadd(clientslots, slot);
    }
    slot->peer = nullptr;
    slot->hostname[0] = 0;
    slot->record = newclientrecord();
    slot->kind = kind;
    if(kind == SLOT_LOCAL)
        localslotcount++;
    else if(kind == SLOT_REMOTE)
        remoteslotcount++;
    return slot;
}

void freeclientslot(clientslot *slot)
{
    if(!slot || slot->kind == SLOT_FREE)
        return;
    if(slot->kind == SLOT_LOCAL)
        localslotcount--;
    else
    {
        remoteslotcount--;
        if(slot->peer)
            slot->peer->data = nullptr;
    }
    slot->kind = SLOT_FREE;
    slot->peer = nullptr;
    clientrecord *record = slot->record;
    slot->record = nullptr;
    freeclientrecord(record);
}

int clientslotcount()
{
    return clientslots.length();
}

clientslot *clientslotat(int n)
{
    return n >= 0 && n < clientslots.length() ? clientslots[n] : nullptr;
}

clientrecord *clientgamedata(int n)
{
    clientslot *slot = clientslotat(n);
    return slot && slot->kind != SLOT_FREE ? slot->record : nullptr;
}

ENetPeer *clientnetpeer(int n)
{
    clientslot *slot = clientslotat(n);
    return slot && slot->kind == SLOT_REMOTE ? slot->peer : nullptr;
}

uint32_t clientipaddr(int n)
{
    ENetPeer *peer = clientnetpeer(n);
    return peer ? peer->address.host : 0;
}

int hostmtu()
{
    return serverhost ? int(serverhost->mtu) : -1;
}

bool anyremoteclient()
{
    return remoteslotcount > 0;
}

bool anylocalclient()
{
    return localslotcount > 0;
}

bool clientready(int n)
{
    const clientrecord *record = findclient(n);
    return record && clientrecordconnected(record);
}

// ---- network connections -------------------------------------------------------------

// Whether taking a slot now would hand out a number bots use.
static bool slottablefull()
{
    for(clientslot *s : clientslots)
        if(s->kind == SLOT_FREE)
            return false;
    return clientslots.length() >= MAXCLIENTSLOTS;
}

static void peerhostname(const ENetPeer *peer, char *hostname)
{
    char text[1024];
    if(enet_address_get_host_ip(&peer->address, text, sizeof(text)) < 0)
        copytext(hostname, "unknown");
    else
        copytext(hostname, text);
}

// "client (%s) disconnected because: %s", or without a reason "client (%s)
// disconnected".
static void formatdisconnect(char *message, const char *hostname, int reason)
{
    const char *why = reasontext(reason);
    if(why)
        formattext(message, "client (%s) disconnected because: %s", hostname, why);
    else
        formattext(message, "client (%s) disconnected", hostname);
}

// The log line of a disconnect; each reason is a kind of its own.
static void logdisconnect(uint32_t address, const char *hostname, int reason)
{
    fixedtext message, kind;
    formatdisconnect(message, hostname, reason);
    const char *why = reasontext(reason);
    if(why)
        formattext(kind, "disconnected because: %s", why);
    else
        copytext(kind, "disconnected");
    serverlogfrom(address, hostname, kind, message);
}

// Whether a new client would take a peer meant for refusals only.
static bool clientpeersfull()
{
    return hostclientpeers() > 0 && remoteslotcount >= hostclientpeers();
}

int connectremoteclient(ENetPeer *peer)
{
    if(slottablefull() || clientpeersfull())
    {
        fixedtext hostname;
        peerhostname(peer, hostname);
        // at once: the peer is free again for the next one to be told
        enet_peer_disconnect_now(peer, DISC_MAXCLIENTS);
        logdisconnect(peer->address.host, hostname, DISC_MAXCLIENTS);
        return -1;
    }
    clientslot *slot = newclientslot(SLOT_REMOTE);
    slot->peer = peer;
    peer->data = slot;
    peerhostname(peer, slot->hostname);
    fixedtext line;
    formattext(line, "client connected (%s)", slot->hostname);
    serverlogfrom(peer->address.host, slot->hostname, "client connected", line);
    int reason = joinclient(slot->number);
    if(reason)
    {
        if(slot->kind == SLOT_REMOTE)
            dropclient(slot->number, reason);
        return -1;
    }
    return slot->number;
}

void disconnectremoteclient(ENetPeer *peer)
{
    clientslot *slot = (clientslot *)peer->data;
    if(!slot)
        return;
    fixedtext line;
    formattext(line, "disconnected client (%s)", slot->hostname);
    serverlogfrom(peer->address.host, slot->hostname, "disconnected client", line);
    leaveclient(slot->number);
    freeclientslot(slot);
}

void receiveclientpacket(ENetPeer *peer, int channel, ENetPacket *packet)
{
    const clientslot *slot = (const clientslot *)peer->data;
    if(slot)
        handleclientpacket(packet, slot->number, channel);
    if(!packet->referenceCount)
        enet_packet_destroy(packet);
}

// ---- the local player ---------------------------------------------------------------------
// The server program has no local player.

#ifndef DEDICATED_SERVER
void addlocalclient()
{
    clientslot *slot = newclientslot(SLOT_LOCAL);
    copytext(slot->hostname, "local");
    localclientattached();
    joinlocalclient(slot->number);
}

void removelocalclient(bool cleanup)
{
    bool released = false;
    for(clientslot *s : clientslots)
        if(s->kind == SLOT_LOCAL)
        {
            leavelocalclient(s->number);
            freeclientslot(s);
            released = true;
        }
    if(released)
        localclientdetached(cleanup);
}

void (*localpacketwatch)(int channel, const _ENetPacket *packet) = nullptr;

void passlocalpacket(int channel, ENetPacket *packet)
{
    for(clientslot *s : clientslots)
        if(s->kind == SLOT_LOCAL)
        {
            if(localpacketwatch)
                localpacketwatch(channel, packet);
            handleclientpacket(packet, s->number, channel);
            return;
        }
}
#endif

void handleclientpacket(ENetPacket *packet, int n, int channel)
{
    packetbuffer p = makepacketbuffer(packet, 0);
    readclientpacket(n, channel, p);
    if(p.overread())
    {
        clientslot *slot = clientslotat(n);
        if(slot && slot->kind == SLOT_REMOTE)
            dropclient(n, DISC_EOP);
    }
}

// ---- sending ---------------------------------------------------------------------------------

// The host's packet limit bounds what clients may send, but ENet checks it on
// sending too: a demo or map file the server hands out may be larger. Such a
// packet passes up to the size any ENet client takes by default.
static void sendtopeer(ENetPeer *peer, int channel, ENetPacket *packet)
{
    ENetHost *host = peer->host;
    // a peer that never joined a host sends nothing anyway
    if(!host)
    {
        enet_peer_send(peer, uint8_t(channel), packet);
        return;
    }
    const size_t limit = host->maximumPacketSize;
    if(packet->dataLength > limit && packet->dataLength <= ENET_HOST_DEFAULT_MAXIMUM_PACKET_SIZE)
        host->maximumPacketSize = packet->dataLength;
    enet_peer_send(peer, uint8_t(channel), packet);
    host->maximumPacketSize = limit;
}

void sendtoall(int channel, ENetPacket *packet, int exclude)
{
    demoappend(channel, packet->data, int(packet->dataLength));
    for(int i = 0; i < clientslots.length(); i++)
    {
        clientslot *s = clientslots[i];
        if(i == exclude || !clientready(i))
            continue;
        if(s->kind == SLOT_LOCAL)
            tolocalclient(channel, packet);
        else if(s->kind == SLOT_REMOTE)
            sendtopeer(s->peer, channel, packet);
    }
}

void sendpacketto(int n, int channel, ENetPacket *packet, int exclude)
{
    if(n < 0)
    {
        sendtoall(channel, packet, exclude);
        return;
    }
    clientslot *slot = clientslotat(n);
    if(!slot)
        return;
    if(slot->kind == SLOT_LOCAL)
        tolocalclient(channel, packet);
    else if(slot->kind == SLOT_REMOTE)
        sendtopeer(slot->peer, channel, packet);
}

// The builders hand the packet back only while ENet still queues it.
static ENetPacket *keepifreferenced(ENetPacket *packet)
{
    if(packet->referenceCount > 0)
        return packet;
    enet_packet_destroy(packet);
    return nullptr;
}

// The count after a letter: a digit 1..9 (0 for "i0"), else 1.
static int lettercount(const char *&format)
{
    if(*format >= '0' && *format <= '9')
        return *format++ - '0';
    return 1;
}

ENetPacket *sendmessage(int n, int channel, const char *format, ...)
{
    bool reliable = *format == 'r';
    if(reliable)
        format++;
    ENetPacket *packet = enet_packet_create(nullptr, PACKETGROWTH, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    packetbuffer p = makepacketbuffer(packet, PACKETGROWTH);
    int exclude = -1;
    va_list args;
    va_start(args, format);
    while(*format)
    {
        switch(*format++)
        {
        case 'x':
            exclude = va_arg(args, int);
            break;
        case 'i':
            for(int k = lettercount(format); k > 0; k--)
                encint(p, va_arg(args, int));
            break;
        case 'f':
            for(int k = lettercount(format); k > 0; k--)
                encfloat(p, float(va_arg(args, double)));
            break;
        case 's':
            encstring(va_arg(args, const char *), p);
            break;
        case 'm':
        {
            int length = va_arg(args, int);
            const uint8_t *bytes = va_arg(args, const uint8_t *);
            putbytes(p, bytes, length);
            break;
        }
        case 'v':
        {
            int count = va_arg(args, int);
            const int *values = va_arg(args, const int *);
            for(int k = 0; k < count; k++)
                encint(p, values[k]);
            break;
        }
        default:
            break;
        }
    }
    va_end(args);
    enet_packet_resize(packet, size_t(p.len));
    if(n < clientslotcount())
        sendpacketto(n, channel, packet, exclude);
    return keepifreferenced(packet);
}

ENetPacket *sendstream(int n, int channel, bytestream *stream, const char *format, ...)
{
    if(n >= 0 && n >= clientslotcount())
        return nullptr;
    int64_t size = stream->totalsize();
    if(size <= 0 || size > MAXSTREAMSIZE)
        return nullptr;
    const int room = int(size) + PACKETGROWTH;
    ENetPacket *packet = enet_packet_create(nullptr, size_t(room), ENET_PACKET_FLAG_RELIABLE);
    packetbuffer p = makepacketbuffer(packet, room);
    va_list args;
    va_start(args, format);
    while(*format)
    {
        switch(*format++)
        {
        case 'l':
            encint(p, int32_t(size));
            break;
        case 's':
            encstring(va_arg(args, const char *), p);
            break;
        case 'i':
            for(int k = lettercount(format); k > 0; k--)
                encint(p, va_arg(args, int));
            break;
        default:
            break;
        }
    }
    va_end(args);
    // the header is small, so the content always fits behind it
    stream->seekto(0, SEEK_SET);
    int got = 0;
    if(p.remaining() >= size)
        got = stream->readbytes(p.buf + p.len, int(size));
    if(got < 0)
        got = 0;
    enet_packet_resize(packet, size_t(p.len) + size_t(got));
    if(n < 0)
    {
#ifdef DEDICATED_SERVER
        enet_packet_destroy(packet);
        return nullptr;
#else
        tooutsideserver(channel, packet);
#endif
    }
    else
        sendpacketto(n, channel, packet, -1);
    return keepifreferenced(packet);
}

// ---- disconnecting ------------------------------------------------------------------------------

const char *reasontext(int reason)
{
    static const char *const texts[DISC_NUM] = {nullptr, "end of packet", "server is in local mode", "kicked/banned",
                                                "message error", "ip is banned", "server is in private mode",
                                                "server FULL", "connection timed out", "overflow", "invalid password"};
    return reason > DISC_NONE && reason < DISC_NUM ? texts[reason] : nullptr;
}

// Whether the listen server's own player takes broadcasts now: its console
// prints them and so logs them.
static bool localclientlistens()
{
    for(int i = 0; i < clientslots.length(); i++)
        if(clientslots[i]->kind == SLOT_LOCAL && clientready(i))
            return true;
    return false;
}

void dropclient(int n, int reason)
{
    clientslot *slot = clientslotat(n);
    if(!slot || slot->kind != SLOT_REMOTE)
        return;
    const uint32_t address = slot->peer->address.host;
    enet_peer_disconnect(slot->peer, uint32_t(reason));
    leaveclient(n);
    freeclientslot(slot);
    fixedtext message;
    formatdisconnect(message, slot->hostname, reason);
    // logged here as well, the host's log would have the line twice
    if(!localclientlistens())
        logdisconnect(address, slot->hostname, reason);
    broadcasttext(message);
}

void dropremoteclient(int n, int reason)
{
    clientslot *slot = clientslotat(n);
    if(slot && slot->kind == SLOT_REMOTE)
        dropclient(n, reason);
}

void dropremoteclients(int reason)
{
    for(int i = 0; i < clientslots.length(); i++)
        if(clientslots[i]->kind == SLOT_REMOTE)
            dropclient(i, reason);
}

// ---- ports and channels ------------------------------------------------------------------------

int channelcount()
{
    return 3;
}

int defaultserverport(int infoport)
{
    return infoport < 0 ? 28785 : infoport - 1;
}
