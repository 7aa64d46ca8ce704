// The client's connection to a game server: the client host, connection attempts, the per-frame service and the local connection.
#include "engine/shell/shell.h"

#include <cstring>

#include <enet/enet.h>

#include "base/wirecode.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/hosting/clientslots.h"
#include "engine/script/assign.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/value.h"
#include "engine/shell/serverbrowser.h"
#include "engine/ui/menus.h"

static void applyrate();
static void applythrottle();
static void connectcmd(const char *name, int32_t *port, const char *password);
static void lanconnect(int32_t *port, const char *password);
static void reconnect(const char *password);
static void disconnectcmd(int32_t *local);
static void localconnect();
static void localdisconnect();
static void isconnected(int32_t *attempt, int32_t *local);
static void connectedip();
static void connectedport();

// 0 = unlimited; kilobytes per second each way
INTVARF(rate, 0, 0, 1024, applyrate);
INTVARF(throttle_interval, 0, 5, 30, applythrottle);
INTVARF(throttle_accel, 0, 2, 32, applythrottle);
INTVARF(throttle_decel, 0, 2, 32, applythrottle);
// the last server connected to by name, for reconnect
STRINGVARP(connectname, "");
INTVARP(connectport, 0, 0, 65535);
SCRIPTCOMMANDN(connect, connectcmd, "sis");
SCRIPTCOMMAND(lanconnect, "is");
SCRIPTCOMMAND(reconnect, "s");
SCRIPTCOMMANDN(disconnect, disconnectcmd, "b");
SCRIPTCOMMAND(localconnect, "");
SCRIPTCOMMAND(localdisconnect, "");
SCRIPTCOMMAND(isconnected, "bb");
SCRIPTCOMMAND(connectedip, "");
SCRIPTCOMMAND(connectedport, "");

enum
{
    // the connected server and one attempt
    CLIENTHOST_PEERS = 2,
    // an attempt prints a line at each new period and gives up after this many
    CONNECT_PERIOD = 3000,
    CONNECT_TRIES = 3,
    // how long an asked disconnection waits for the server's acknowledgement
    DISCONNECT_WAIT = 3000,
    MAXREASON = 10
};

// ---- connection state (lasts for the program; see shell.h) ---------------------------

ENetHost *clienthost = nullptr;
ENetPeer *serverpeer = nullptr;
ENetPeer *pendingpeer = nullptr;
int32_t connectmillis = 0;
int32_t connectattempts = 0;
int32_t disconnectmillis = 0;

bool simulatedremoteserver = false;

// ---- bandwidth settings ---------------------------------------------------------------

static void applyrate()
{
    if(serverpeer)
        enet_host_bandwidth_limit(clienthost, uint32_t(rate) * 1024, uint32_t(rate) * 1024);
}

static void applythrottle()
{
    if(serverpeer)
        enet_peer_throttle_configure(serverpeer, uint32_t(throttle_interval) * 1000, uint32_t(throttle_accel), uint32_t(throttle_decel));
}

// ---- queries ----------------------------------------------------------------------------

// inmultiplayer's answer (core/multiplayer.h)
static bool multiplayeranswer(bool message)
{
    if(!serverpeer && !simulatedremoteserver && !anyremoteclient())
        return false;
    if(message)
        consoleprinttype(CON_ERROR, "operation not available in multiplayer");
    return true;
}

// clientconnected's answer (core/multiplayer.h)
static bool connectedanswer(bool attempt, bool local)
{
    if(serverpeer || simulatedremoteserver)
        return true;
    if(attempt && pendingpeer)
        return true;
    return local && anylocalclient();
}

static ENetPeer *connectedserver()
{
    return serverpeer;
}

static void returntomenu()
{
    mainmenu = 1;
}

static const bool questionsanswered = (inmultiplayerhook = multiplayeranswer, clientconnectedhook = connectedanswer, true);
static const bool hostingtold = (connectedserverhook = connectedserver, localclientlefthook = returntomenu, true);

const ENetAddress *connectedaddress()
{
    return serverpeer ? &serverpeer->address : nullptr;
}

// ---- attempts and their end -------------------------------------------------------------

void connecttoserver(const char *name, int port, const char *password)
{
    // ENet ports are 16 bits: a larger number would quietly reach another port
    if(port > 65535)
    {
        consoleprinttype(CON_ERROR, "\f3invalid server port %d", port);
        return;
    }
    if(pendingpeer)
    {
        consoleprint("aborting connection attempt");
        cancelconnect();
    }
    if(port <= 0)
        port = defaultserverport(-1);

    ENetAddress address = {ENET_HOST_BROADCAST, uint16_t(port)};
    // a copy, since name may be connectname itself, which setting replaces
    fixedtext servername = "";
    if(name)
    {
        copytext(servername, name);
        if(strcmp(servername, connectname))
            setsvarbyname("connectname", servername, true);
        if(port != connectport)
            setivarbyname("connectport", port, true, false);
        addserverentry(servername, port, password && *password ? password : nullptr, false);
        consoleprint("attempting to connect to %s:%d", servername, port);
        uint32_t host = 0;
        if(!resolveandwait(servername, host))
        {
            consoleprint("\f3could not resolve server %s", servername);
            return;
        }
        address.host = host;
    }
    else
    {
        setsvarbyname("connectname", "", true);
        setivarbyname("connectport", 0, true, false);
        consoleprint("attempting to connect over LAN");
    }

    if(!clienthost)
    {
        clienthost = enet_host_create(nullptr, CLIENTHOST_PEERS, size_t(channelcount()), uint32_t(rate) * 1024, uint32_t(rate) * 1024);
        if(!clienthost)
        {
            consoleprint("\f3could not connect to server");
            return;
        }
    }
    pendingpeer = enet_host_connect(clienthost, &address, size_t(channelcount()), 0);
    if(!pendingpeer)
    {
        // no free peer: reported, and the host goes unless a connection needs it
        consoleprint("\f3could not connect to server");
        if(!serverpeer)
        {
            enet_host_destroy(clienthost);
            clienthost = nullptr;
        }
        return;
    }
    enet_host_flush(clienthost);
    connectmillis = realmillis;
    connectattempts = 0;
    setconnectpass(servername, password ? password : "", &address);
}

void cancelconnect()
{
    if(pendingpeer)
    {
        clearconnectpass();
        if(pendingpeer->state != ENET_PEER_STATE_DISCONNECTED)
            enet_peer_reset(pendingpeer);
        pendingpeer = nullptr;
    }
    if(!serverpeer && clienthost)
    {
        enet_host_destroy(clienthost);
        clienthost = nullptr;
    }
}

void dropconnection(bool asynchronous, bool cleanup)
{
    if(serverpeer)
    {
        if(!disconnectmillis)
        {
            enet_peer_disconnect(serverpeer, 0);
            enet_host_flush(clienthost);
            // 0 means "none asked", so a request in the clock's first millisecond counts as 1
            disconnectmillis = realmillis ? realmillis : 1;
        }
        if(serverpeer->state != ENET_PEER_STATE_DISCONNECTED)
        {
            // the server's acknowledgement ends it in serviceclient
            if(asynchronous)
                return;
            enet_peer_reset(serverpeer);
        }
        serverpeer = nullptr;
        disconnectmillis = 0;
        consoleprint("disconnected");
        ondisconnected(cleanup);
        mainmenu = 1;
    }
    if(!pendingpeer && clienthost)
    {
        enet_host_destroy(clienthost);
        clienthost = nullptr;
    }
}

// ---- packets ----------------------------------------------------------------------------

void sendtoserver(ENetPacket *packet, int channel)
{
    if(serverpeer)
    {
        // enet takes the channel as a byte: one out of range must not wrap to another
        if(channel >= 0 && channel < channelcount() && enet_peer_send(serverpeer, uint8_t(channel), packet) >= 0)
            return;
    }
    else
        passlocalpacket(channel, packet);
    if(!packet->referenceCount)
        enet_packet_destroy(packet);
}

void flushclienthost()
{
    if(clienthost)
        enet_host_flush(clienthost);
}

void illegalmessage(const char *text, bool drop)
{
    consoleprinttype(CON_ERROR, "\f3illegal network message (%s)", text);
    if(drop)
        dropconnection(false, true);
}

// The game reads a packet only through a view bounded by its data that
// never grows it.
static void parsepacket(int channel, ENetPacket *packet)
{
    packetbuffer p = makepacketbuffer(packet, 0);
    readpacket(channel, p);
}

void deliverlocalpacket(int channel, ENetPacket *packet)
{
    parsepacket(channel, packet);
}

static const bool localdelivery = (localclientpackethook = deliverlocalpacket, true);

// ---- per-frame service ------------------------------------------------------------------

// pingclienthost's ping (core/multiplayer.h)
static void pinghost()
{
    if(clienthost)
        enet_host_service(clienthost, nullptr, 0);
}

static const bool hostpinged = (pingclienthosthook = pinghost, true);

// The connect event of the pending attempt: it replaces any current connection.
static void acceptserver()
{
    dropconnection(false, false);
    removelocalclient(false);
    serverpeer = pendingpeer;
    pendingpeer = nullptr;
    consoleprint("connected to server");
    applythrottle();
    if(rate)
        applyrate();
    onconnected(true);
}

void serviceclient()
{
    if(!clienthost)
        return;
    // the server forgets the peer once the request is in, so an
    // acknowledgement lost on the way is never sent again: without a bound
    // the client would stay connected until ENet timed the peer out
    if(serverpeer && disconnectmillis && realmillis - disconnectmillis >= DISCONNECT_WAIT)
    {
        dropconnection(false, true);
        if(!clienthost)
            return;
    }
    if(pendingpeer && realmillis / CONNECT_PERIOD > connectmillis / CONNECT_PERIOD)
    {
        consoleprint("attempting to connect...");
        connectmillis = realmillis;
        connectattempts++;
        if(connectattempts > CONNECT_TRIES)
        {
            consoleprint("\f3could not connect to server");
            cancelconnect();
            return;
        }
    }
    ENetEvent event;
    while(clienthost && enet_host_service(clienthost, &event, 0) > 0)
    {
        switch(event.type)
        {
        case ENET_EVENT_TYPE_CONNECT:
            // anyone may connect to the client's host: only the attempt counts,
            // and a stranger's peer is freed at once
            if(event.peer != pendingpeer)
            {
                enet_peer_reset(event.peer);
                break;
            }
            acceptserver();
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            // only the server's packets are read; a stranger's go unread
            if(event.peer == serverpeer)
            {
                if(disconnectmillis)
                    consoleprint("attempting to disconnect...");
                else
                    parsepacket(event.channelID, event.packet);
            }
            enet_packet_destroy(event.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
        {
            uint32_t reason = event.data > MAXREASON ? 0 : event.data;
            if(event.peer == pendingpeer)
            {
                consoleprint("\f3could not connect to server");
                cancelconnect();
                return;
            }
            // a stranger that left concerns nobody
            if(event.peer != serverpeer)
                break;
            if(!disconnectmillis || reason)
            {
                const char *text = reasontext(int(reason));
                if(text)
                    consoleprint("\f3server network error, disconnecting (%s) ...", text);
                else
                    consoleprint("\f3server network error, disconnecting...");
            }
            dropconnection(false, true);
            return;
        }
        default:
            break;
        }
    }
}

// ---- commands ---------------------------------------------------------------------------

static void connectcmd(const char *name, int32_t *port, const char *password)
{
    connecttoserver(name, *port, password);
}

static void lanconnect(int32_t *port, const char *password)
{
    connecttoserver(nullptr, *port, password);
}

static void reconnect(const char *password)
{
    if(!connectname[0] || connectport <= 0)
    {
        consoleprinttype(CON_ERROR, "no previous connection");
        return;
    }
    connecttoserver(connectname, connectport, password);
}

static void disconnectcmd(int32_t *local)
{
    if(pendingpeer)
    {
        consoleprint("aborting connection attempt");
        cancelconnect();
    }
    else if(!serverpeer)
    {
        if(*local != 0 && anylocalclient())
            removelocalclient(true);
        else
            consoleprint("not connected");
    }
    else
    {
        consoleprint("attempting to disconnect...");
        dropconnection(true, true);
    }
}

static void localconnect()
{
    if(!serverpeer && !anylocalclient())
        addlocalclient();
}

static void localdisconnect()
{
    if(anylocalclient())
        removelocalclient(true);
}

static void isconnected(int32_t *attempt, int32_t *local)
{
    bool connected = serverpeer || (*attempt > 0 && pendingpeer) || (*local != 0 && anylocalclient());
    returnint(connected ? 1 : 0);
}

static void connectedip()
{
    const ENetAddress *address = connectedaddress();
    fixedtext ip = "";
    if(address && enet_address_get_host_ip(address, ip, sizeof(ip)) < 0)
        ip[0] = '\0';
    returntextcopy(ip);
}

static void connectedport()
{
    const ENetAddress *address = connectedaddress();
    returnint(address ? int32_t(address->port) : -1);
}
