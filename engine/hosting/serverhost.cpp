// The game server's host: ENet host and info sockets, the server frame, the dedicated loop and the host's command-line options.
#include "engine/hosting/serverhost.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <enet/enet.h>

#include "base/fixedtext.h"
#include "base/paths.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/infoprotocol.h"
#include "engine/hosting/masterlink.h"
#include "engine/hosting/rulesseam.h"
#include "engine/script/assign.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/script/serverlog.h"

static void checkmaxclients();
static void checkserverport();
static void masterchanged();

INTVARF(maxclients, 0, 8, 128, checkmaxclients);
INTVARF(serverport, 0, 28785, 65535, checkserverport);
STRINGVAR(serverip, "");
INTVAR(serveruprate, 0, 0, 2147483647);
STRINGVARF(mastername, builtinmasterhost(), masterchanged);
INTVARF(masterport, 1, 28787, 65535, masterchanged);
INTVAR(updatemaster, 0, 1, 1);

#ifndef DEDICATED_SERVER
static void startlistenservercmd(int *list);
static void stoplistenservercmd();
SCRIPTCOMMANDN(startlistenserver, startlistenservercmd, "i");
SCRIPTCOMMANDN(stoplistenserver, stoplistenservercmd, "");
#endif

// ---- host state (lasts until the host is closed) ----------------------------------------

static ENetSocket infosocket = ENET_SOCKET_NULL;
static ENetSocket lansocket = ENET_SOCKET_NULL;
// The address the host binds to; also binds the master connection.
static ENetAddress serveraddress = {ENET_HOST_ANY, ENET_PORT_ANY};
static int32_t clientpeers = 0;

// ---- state of the whole run ------------------------------------------------------------------

static bool dedicatedserver = false;
static int32_t laststatustime = 0;
static int32_t lastsecondmark = 0;
int32_t serverseconds = 0;
// Hundredths of a millisecond left over by the last game-time scaling.
static int32_t scaledremainder = 0;

enum
{
    EXTRAPEERS = 3,
    MAXHOSTPEERS = 128,
    // a listen server's own player takes a number too, so its host leaves one free
    MAXLISTENPEERS = 127,
    // peers beyond the clients' that only carry the "server FULL" answer;
    // without them ENet leaves a further client unanswered until it times out
    REFUSALPEERS = 4,
    // peers one address may hold, half-open ones included: room for a LAN
    // party behind one router, while a flood of hand-made connects from one
    // address leaves the rest of the table to everyone else (ENet refuses
    // the connects beyond it before a peer exists, so without an answer)
    MAXPEERSPERADDRESS = 8,
    // a whole map (4 MiB) and the header around it
    MAXCLIENTPACKET = 4 * 1024 * 1024 + 64 * 1024,
    STATUSINTERVAL = 60 * 1000,
    REGISTERINTERVAL = 60 * 60 * 1000
};

static void checkmaxclients()
{
    if(!maxclients)
        maxclients = 8;
}

static void checkserverport()
{
    if(!serverport)
        serverport = 28785;
}

static void masterchanged()
{
    closemaster();
}

int infoport(int gameport)
{
    return gameport < 0 ? 28786 : gameport + 1;
}

int lanport()
{
    return 28784;
}

int defaultmasterport()
{
    return 28787;
}

const char *builtinmasterhost()
{
    // no outside host is contacted unless -m or "server-init.cfg" names one
    return "";
}

int maxclientpacketsize()
{
    return MAXCLIENTPACKET;
}

int hostclientpeers()
{
    return clientpeers;
}

int infosockethandle()
{
    return infosocket == ENET_SOCKET_NULL ? -1 : int(infosocket);
}

int lansockethandle()
{
    return lansocket == ENET_SOCKET_NULL ? -1 : int(lansocket);
}

uint32_t serverbindhost()
{
    return serveraddress.host;
}

bool serverhosting()
{
    return serverhost != nullptr;
}

bool isdedicated()
{
    return dedicatedserver;
}

// ---- making and closing the host ---------------------------------------------------------------

static void closeinfosockets()
{
    if(infosocket != ENET_SOCKET_NULL)
        enet_socket_destroy(infosocket);
    if(lansocket != ENET_SOCKET_NULL)
        enet_socket_destroy(lansocket);
    infosocket = ENET_SOCKET_NULL;
    lansocket = ENET_SOCKET_NULL;
}

static ENetSocket opendatagramsocket(const ENetAddress &address, bool reuse)
{
    ENetSocket sock = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if(sock == ENET_SOCKET_NULL)
        return sock;
    if(reuse)
        enet_socket_set_option(sock, ENET_SOCKOPT_REUSEADDR, 1);
    if(enet_socket_bind(sock, &address) < 0)
    {
        enet_socket_destroy(sock);
        return ENET_SOCKET_NULL;
    }
    enet_socket_set_option(sock, ENET_SOCKOPT_NONBLOCK, 1);
    return sock;
}

void hostingerror(bool fatal, const char *error)
{
#ifdef DEDICATED_SERVER
    // the server program has nothing to go on with
    fatal = true;
#endif
    if(fatal)
        fatalerror("%s", error);
    consoleprinttype(CON_ERROR, "%s", error);
    if(serverhost)
        enet_host_destroy(serverhost);
    serverhost = nullptr;
    clientpeers = 0;
    closeinfosockets();
}

bool createserverhost(bool fatal)
{
    ENetAddress address = {ENET_HOST_ANY, enet_uint16(serverport <= 0 ? 28785 : serverport)};
    if(serverip[0])
    {
        if(enet_address_set_host(&address, serverip) < 0)
        {
            consoleprinttype(CON_WARN, "WARNING: server ip not resolved");
            address.host = ENET_HOST_ANY;
        }
        else
            serveraddress.host = address.host;
    }
    int peers = maxclients + EXTRAPEERS;
    int cap = fatal ? MAXHOSTPEERS : MAXLISTENPEERS;
    if(peers > cap)
        peers = cap;
    serverhost = enet_host_create(&address, size_t(peers + REFUSALPEERS), size_t(channelcount()), 0,
                                  enet_uint32(serveruprate));
    if(!serverhost)
    {
        hostingerror(fatal, "could not create server host");
        return false;
    }
    clientpeers = peers;
    serverhost->maximumPacketSize = MAXCLIENTPACKET;
    serverhost->duplicatePeers = MAXPEERSPERADDRESS;
    for(int i = 0; i < maxclients && i < peers; i++)
        serverhost->peers[i].data = nullptr;

    ENetAddress infoaddress = address;
    const int info = infoport(serverport <= 0 ? -1 : serverport);
    infoaddress.port = enet_uint16(info);
    // past the last port the number would wrap to 0, and the system would
    // bind a port of its choosing that no browser asks
    infosocket = info <= 65535 ? opendatagramsocket(infoaddress, false) : ENET_SOCKET_NULL;
    if(infosocket == ENET_SOCKET_NULL)
    {
        hostingerror(fatal, "could not create server info socket");
        return false;
    }
    ENetAddress lanaddress = address;
    lanaddress.port = enet_uint16(lanport());
    lansocket = opendatagramsocket(lanaddress, true);
    if(lansocket == ENET_SOCKET_NULL)
        consoleprinttype(CON_WARN, "WARNING: could not create LAN server info socket");
    return true;
}

void closeserverhost()
{
    if(serverhost)
        enet_host_destroy(serverhost);
    serverhost = nullptr;
    clientpeers = 0;
    closeinfosockets();
}

static void registerwithmaster()
{
    if(mastername[0] && updatemaster)
    {
        fixedtext line;
        formattext(line, "regserv %d\n", serverport);
        // an unreachable master is asked again each frame; the link itself
        // waits out its retry delay before it connects again
        if(!masterline(line))
        {
            lastregistertime = 0;
            return;
        }
    }
    lastregistertime = realmillis ? realmillis : 1;
}

void startserver(bool listen, bool dedicated)
{
    runcfgfile("server-init.cfg", false);
    if(!listen)
    {
        initservergame();
        return;
    }
    bool hosting = createserverhost(dedicated);
    initservergame();
    registerwithmaster();
    if(dedicated)
        dedicatedloop();
    // a listen server that failed to open must not claim to have started
    if(hosting)
        consoleprint("listen server started");
    else
        consoleprinttype(CON_ERROR, "listen server not started");
}

#ifndef DEDICATED_SERVER
void startlistenserver(int list)
{
    if(serverhost)
    {
        consoleprinttype(CON_ERROR, "listen server is already running");
        return;
    }
    updatemaster = list > 0 ? 1 : 0;
    if(!createserverhost(false))
        return;
    registerwithmaster();
    // without a master server (none is built in) there is nothing to list with
    const char *listed = "";
    if(updatemaster)
        listed = mastername[0] ? " and listed with master server" : ", not listed: no master server is set";
    consoleprint("listen server started for %d clients%s", maxclients, listed);
}

void stoplistenserver()
{
    if(!serverhost)
    {
        consoleprinttype(CON_ERROR, "listen server is not running");
        return;
    }
    dropremoteclients(DISC_NONE);
    enet_host_flush(serverhost);
    enet_host_destroy(serverhost);
    serverhost = nullptr;
    clientpeers = 0;
    closeinfosockets();
    consoleprint("listen server stopped");
}

static void startlistenservercmd(int *list)
{
    startlistenserver(*list);
}

static void stoplistenservercmd()
{
    stoplistenserver();
}
#endif

// ---- the frame -----------------------------------------------------------------------------------

void countseconds()
{
    int32_t elapsed = realmillis - lastsecondmark;
    if(elapsed >= 1000)
    {
        int32_t seconds = elapsed / 1000;
        serverseconds += seconds;
        lastsecondmark += seconds * 1000;
    }
}

void flushnetwork(bool force)
{
    if(flushgamepackets(force) && serverhost)
        enet_host_flush(serverhost);
}

static void updateserverclocks()
{
    int32_t millis = int32_t(enet_time_get());
    int32_t scaled = speedadjustedtime(millis - realmillis) + scaledremainder;
    framemillis = scaled / 100;
    scaledremainder = scaled % 100;
    if(serverpaused())
        framemillis = 0;
    realmillis = millis;
    gamemillis += framemillis;
    if(millis - lastsecondmark > 999)
        countseconds();
}

static void logstatus()
{
    if(realmillis - laststatustime <= STATUSINTERVAL)
        return;
    laststatustime = realmillis;
    if(remoteslotcount > 0 || serverhost->totalSentData || serverhost->totalReceivedData)
        serverlog("status: %d remote clients, %.1f send, %.1f rec (K/sec)", remoteslotcount,
                  serverhost->totalSentData / 60.0f / 1024, serverhost->totalReceivedData / 60.0f / 1024);
    serverhost->totalSentData = 0;
    serverhost->totalReceivedData = 0;
}

static void handlehostevent(ENetEvent &event)
{
    switch(event.type)
    {
    case ENET_EVENT_TYPE_CONNECT:
        connectremoteclient(event.peer);
        break;
    case ENET_EVENT_TYPE_RECEIVE:
        receiveclientpacket(event.peer, event.channelID, event.packet);
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        disconnectremoteclient(event.peer);
        break;
    default:
        break;
    }
}

void serverframe(bool updateclocks, int waitms)
{
    if(!serverhost)
    {
        servertick();
        flushgamepackets(false);
        return;
    }
    if(updateclocks)
        updateserverclocks();
    servertick();
    flushmasteroutput();
    pollinfosockets();
    if(!lastregistertime || realmillis - lastregistertime > REGISTERINTERVAL)
        registerwithmaster();
    logstatus();
    serverlogminutes();

    ENetEvent event;
    for(;;)
    {
        // a handler may close the host (a listen server stopped by a command)
        if(!serverhost)
            return;
        int got = enet_host_check_events(serverhost, &event);
        if(got > 0)
        {
            handlehostevent(event);
            continue;
        }
        if(enet_host_service(serverhost, &event, enet_uint32(waitms > 0 ? waitms : 0)) > 0)
            handlehostevent(event);
        break;
    }
    if(flushgamepackets(false) && serverhost)
        enet_host_flush(serverhost);
}

void dedicatedframe()
{
    serverframe(true, 5);
}

void dedicatedloop()
{
    dedicatedserver = true;
    serverlog("dedicated server started, waiting for clients...");
    for(;;)
        dedicatedframe();
}

// ---- command-line options --------------------------------------------------------------------------

static void setintoption(const char *name, const char *value)
{
    long number = strtol(value, nullptr, 10);
    // out-of-range numbers go to the variable's range check, not wrap around
    if(number > INT32_MAX)
        number = INT32_MAX;
    if(number < INT32_MIN)
        number = INT32_MIN;
    setivarbyname(name, int32_t(number), true, true);
}

bool hostoption(const char *option)
{
    if(!option || option[0] != '-' || !option[1])
        return false;
    const char *value = option + 2;
    switch(option[1])
    {
#ifdef DEDICATED_SERVER
    // the client reads these three itself, in its own order
    case 'g':
        serverlog("Setting log file: %s", option);
        startlogfile(value);
        return true;
    case 'k':
        serverlog("Adding package directory: %s", option);
        addpackagedirectory(value);
        return true;
    case 'q':
    {
        // the directory as it will be used, expanded and with its slash, as
        // the client prints it
        const char *dir = sethomedirectory(value);
        if(dir)
            serverlog("Using home directory: %s", dir);
        return true;
    }
#endif
    case 'c':
        setintoption("maxclients", value);
        return true;
    case 'i':
        setsvarbyname("serverip", value, true);
        return true;
    case 'j':
        setintoption("serverport", value);
        return true;
    case 'm':
        setsvarbyname("mastername", value, true);
        setivarbyname("updatemaster", value[0] ? 1 : 0, true, true);
        return true;
    case 'u':
        setintoption("serveruprate", value);
        return true;
    default:
        return false;
    }
}

bool gameoption(const char *option)
{
    if(!option || option[0] != '-' || !option[1])
        return false;
    const char *value = option + 2;
    switch(option[1])
    {
    case 'n':
        setsvarbyname("serverdesc", value, true);
        return true;
    case 'o':
        setintoption("publicserver", value);
        return true;
    case 'p':
        setsvarbyname("adminpass", value, true);
        return true;
    case 'y':
        setsvarbyname("serverpass", value, true);
        return true;
    default:
        return false;
    }
}

void gameoptions(const char *const *arguments, int count)
{
    for(int i = 0; i < count; i++)
        if(!gameoption(arguments[i]))
            consoleprinttype(CON_ERROR, "unknown command-line option: %s", arguments[i]);
}
