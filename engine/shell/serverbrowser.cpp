// The server browser: resolver threads, the timed connect, the server list with its pings, the master list and "servers.cfg".
#include "engine/shell/serverbrowser.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include <pthread.h>
#include <unistd.h>

#include <SDL.h>
#include <enet/enet.h>

#include "base/chainedtable.h"
#include "base/charset.h"
#include "base/memory.h"
#include "base/paths.h"
#include "base/stream.h"
#include "base/utf8stream.h"
#include "base/wirecode.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/mastersocket.h"
#include "engine/hosting/serverhost.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/list.h"
#include "engine/script/value.h"
#include "engine/shell/shell.h"
#include "engine/ui/menus.h"

// Sections: resolver threads | resolveandwait | timed connect | entries | pings |
// refresh and order | master list | servers.cfg | commands

INTVARP(searchlan, 0, 0, 1);
INTVARP(servpingrate, 1000, 5000, 60000);
INTVARP(servpingdecay, 1000, 15000, 60000);
INTVARP(maxservpings, 0, 10, 1000);
INTVARP(autosortservers, 0, 1, 1);
INTVARP(autoupdateservers, 0, 1, 1);

static void sortservers();
static void connectselected();
static void addservercmd(const char *name, int32_t *port, const char *password);
static void keepservercmd(const char *name, int32_t *port, const char *password);
static void clearservers(int32_t *full);
static void updatefrommastercmd();
static void initservers();

SCRIPTCOMMAND(sortservers, "");
SCRIPTCOMMAND(connectselected, "");
SCRIPTCOMMANDN(addserver, addservercmd, "sis");
SCRIPTCOMMANDN(keepserver, keepservercmd, "sis");
SCRIPTCOMMAND(clearservers, "i");
SCRIPTCOMMANDN(updatefrommaster, updatefrommastercmd, "");
SCRIPTCOMMAND(initservers, "");

static const int RESOLVERLIMIT = 3000;
static const int CONNECTLIMIT = 20000;
static const int MASTERLIMIT = 20000;
static const int PINGBUFFER = 5000;

// ---- resolver threads ------------------------------------------------------------------
// A query is the address of a name text: the browser queues the name inside
// a serverentry, resolveandwait its caller's text. A thread copies the text
// when it takes the query, so that the text may go away while it looks; a
// thread whose slot was given to another (its look-up abandoned) finishes on
// its own and drops its result.

struct resolverslot
{
    uint32_t generation; // the thread that owns the slot; others end
    const char *query;   // null when idle
    int32_t starttime;   // realmillis when the thread took the query
};

struct resolveresult
{
    const char *query;
    uint32_t host;
    bool found;
};

static struct
{
    SDL_mutex *mutex = nullptr; // recursive: cancelling inside the clearing loop nests it
    SDL_cond *querycond = nullptr;
    SDL_cond *resultcond = nullptr;
    resolverslot slots[2] = {};
    bool started = false;
    dynarray<const char *> pending;
    dynarray<resolveresult> results;
} resolver;

struct resolverstart
{
    int slot;
    uint32_t generation;
};

static void *resolverloop(void *data)
{
    const resolverstart start = *(resolverstart *)data;
    memfree(data);
    resolverslot &slot = resolver.slots[start.slot];
    SDL_mutexP(resolver.mutex);
    while(slot.generation == start.generation)
    {
        if(resolver.pending.empty())
        {
            SDL_CondWait(resolver.querycond, resolver.mutex);
            continue;
        }
        const char *query = dynarraypop(resolver.pending);
        slot.query = query;
        // the main thread advances the clock; read it whole
        slot.starttime = __atomic_load_n(&realmillis, __ATOMIC_RELAXED);
        fixedtext name;
        copytext(name, query);
        SDL_mutexV(resolver.mutex);

        ENetAddress address = {ENET_HOST_ANY, 0};
        const bool found = enet_address_set_host(&address, name) >= 0;

        SDL_mutexP(resolver.mutex);
        if(slot.generation == start.generation && slot.query == query)
        {
            resolveresult r = {query, found ? address.host : 0, found};
            dynarrayadd(resolver.results, r);
            slot.query = nullptr;
            slot.starttime = 0;
            SDL_CondSignal(resolver.resultcond);
        }
    }
    SDL_mutexV(resolver.mutex);
    return nullptr;
}

// A detached thread for the slot; it runs until the slot changes hands.
static void startresolverthread(int slot)
{
    resolverstart *start = (resolverstart *)memalloc(sizeof(resolverstart));
    start->slot = slot;
    start->generation = resolver.slots[slot].generation;
    pthread_t thread;
    if(pthread_create(&thread, nullptr, resolverloop, start) != 0)
    {
        memfree(start);
        return;
    }
    pthread_detach(thread);
}

static void startresolvers()
{
    if(resolver.started)
        return;
    resolver.mutex = SDL_CreateMutex();
    resolver.querycond = SDL_CreateCond();
    resolver.resultcond = SDL_CreateCond();
    resolver.started = true;
    SDL_mutexP(resolver.mutex);
    for(int i = 0; i < 2; i++)
    {
        resolver.slots[i].generation = 1;
        startresolverthread(i);
    }
    SDL_mutexV(resolver.mutex);
}

// Under the mutex.
static void queueresolve(const char *query)
{
    dynarrayadd(resolver.pending, query);
    SDL_CondSignal(resolver.querycond);
}

// Under the mutex: a busy slot goes to a new thread; the old one, still
// looking, will find the slot no longer its own and end without publishing.
static void cancelresolve(int i)
{
    resolverslot &slot = resolver.slots[i];
    if(slot.query)
    {
        slot.generation++;
        // wakes nobody that matters: the old thread is inside its look-up
        startresolverthread(i);
    }
    slot.query = nullptr;
    slot.starttime = 0;
}

static void clearresolves()
{
    if(!resolver.started)
        return;
    SDL_mutexP(resolver.mutex);
    resolver.pending.count = 0;
    resolver.results.count = 0;
    for(int i = 0; i < 2; i++)
        cancelresolve(i);
    SDL_mutexV(resolver.mutex);
}

// A finished look-up (newest first), or one abandoned after RESOLVERLIMIT ms
// reported as finished without an address; false when there is none.
static bool collectresolved(const char *&query, uint32_t &host)
{
    bool got = false;
    SDL_mutexP(resolver.mutex);
    if(!resolver.results.empty())
    {
        const resolveresult r = dynarraypop(resolver.results);
        query = r.query;
        host = r.found ? r.host : 0;
        got = true;
    }
    else
        for(int i = 0; i < 2; i++)
        {
            resolverslot &slot = resolver.slots[i];
            if(slot.query && realmillis - slot.starttime > RESOLVERLIMIT)
            {
                query = slot.query;
                host = 0;
                cancelresolve(i);
                got = true;
                break;
            }
        }
    SDL_mutexV(resolver.mutex);
    return got;
}

// ---- resolveandwait --------------------------------------------------------------------

bool resolveandwait(const char *name, uint32_t &host)
{
    if(!name || !name[0])
        return false;
    startresolvers();
    fixedtext caption;
    formattext(caption, "resolving %s... (esc to abort)", name);
    drawprogress(0, caption, 0, false);

    SDL_mutexP(resolver.mutex);
    queueresolve(name);
    const uint32_t start = SDL_GetTicks();
    bool found = false, done = false;
    for(;;)
    {
        SDL_CondWaitTimeout(resolver.resultcond, resolver.mutex, 250);
        for(int i = 0; i < resolver.results.count; i++)
            if(resolver.results[i].query == name)
            {
                found = resolver.results[i].found;
                if(found)
                    host = resolver.results[i].host;
                dynarrayremove(resolver.results, i);
                done = true;
                break;
            }
        if(done)
            break;
        const uint32_t elapsed = SDL_GetTicks() - start;
        const float fraction = float(elapsed) / RESOLVERLIMIT;
        drawprogress(fraction < 1 ? fraction : 1, caption, 0, false);
        if(pollkeydown(SDLK_ESCAPE) || elapsed > uint32_t(RESOLVERLIMIT))
            break;
    }
    if(!done)
    {
        // The caller's text goes away: no slot, pending entry or result may
        // keep pointing at it.
        for(int i = 0; i < 2; i++)
            if(resolver.slots[i].query == name)
                cancelresolve(i);
        for(int i = resolver.pending.count - 1; i >= 0; i--)
            if(resolver.pending[i] == name)
                dynarrayremove(resolver.pending, i);
    }
    SDL_mutexV(resolver.mutex);
    return found;
}

// ---- timed connect ---------------------------------------------------------------------
// The request lives on the caller's stack. The thread connects its own
// duplicate of the socket and always closes that duplicate when done; the
// caller's descriptor is the caller's to close, so a late thread can never
// close a descriptor number that has since been given to something else.

struct connectrequest
{
    int socket;
    ENetAddress address;
    int result;
    bool done; // the thread has stored its result
};

static struct
{
    SDL_mutex *mutex = nullptr;
    SDL_cond *cond = nullptr;
    uint32_t current = 0; // generation of the thread the caller waits for
    connectrequest *request = nullptr;
} connector;

struct connectstart
{
    uint32_t generation;
    int socket; // the thread's own duplicate
    ENetAddress address;
};

static void *connectloop(void *data)
{
    const connectstart start = *(connectstart *)data;
    memfree(data);
    const int result = enet_socket_connect(start.socket, &start.address) < 0 ? -1 : 0;
    SDL_mutexP(connector.mutex);
    if(connector.current == start.generation && connector.request)
    {
        connector.request->result = result;
        connector.request->done = true;
        SDL_CondSignal(connector.cond);
    }
    SDL_mutexV(connector.mutex);
    close(start.socket);
    return nullptr;
}

int timedconnect(int socket, const char *hostname, const ENetAddress &address)
{
    fixedtext caption;
    formattext(caption, "connecting to %s... (esc to abort)", hostname ? hostname : "");
    drawprogress(0, caption, 0, false);
    if(!connector.mutex)
    {
        connector.mutex = SDL_CreateMutex();
        connector.cond = SDL_CreateCond();
    }
    connectrequest request = {socket, address, -1, false};
    SDL_mutexP(connector.mutex);
    connector.current++;
    connector.request = &request;
    connectstart *start = (connectstart *)memalloc(sizeof(connectstart));
    start->generation = connector.current;
    start->socket = dup(socket);
    start->address = address;
    pthread_t thread;
    bool running = start->socket >= 0 && pthread_create(&thread, nullptr, connectloop, start) == 0;
    if(running)
        pthread_detach(thread);
    else
    {
        if(start->socket >= 0)
            close(start->socket);
        memfree(start);
    }
    const uint32_t begin = SDL_GetTicks();
    while(running)
    {
        SDL_CondWaitTimeout(connector.cond, connector.mutex, 250);
        if(request.done)
            break;
        const uint32_t elapsed = SDL_GetTicks() - begin;
        const float fraction = float(elapsed) / CONNECTLIMIT;
        drawprogress(fraction < 1 ? fraction : 1, caption, 0, false);
        if(pollkeydown(SDLK_ESCAPE) || elapsed > uint32_t(CONNECTLIMIT))
            break;
    }
    connector.current++;
    connector.request = nullptr;
    SDL_mutexV(connector.mutex);
    if(request.result < 0)
        enet_socket_destroy(socket);
    return request.result;
}

// ---- entries ---------------------------------------------------------------------------

dynarray<serverentry *> servers;
serverentry *selectedserver = nullptr;

// Browser state that lasts for the whole program.
static struct
{
    ENetSocket pingsocket = ENET_SOCKET_NULL;
    int nextping = 0;
    int32_t lastbatch = 0;
    int32_t lastrefresh = -1;
    int32_t pingreset = 0;
    bool updatedfrommaster = false;
    int lanservers = 0;
} browser;

static void resetserverpings(serverentry &s)
{
    s.ping = SERVER_WAITING;
    for(int i = 0; i < SERVER_PINGSLOTS; i++)
        s.delays[i] = SERVER_WAITING;
    s.nextslot = 0;
    s.attributes.count = 0;
    s.players = 0;
}

static void freeserverentry(serverentry *s)
{
    if(selectedserver == s)
        selectedserver = nullptr;
    memfree(s->password);
    dynarrayfree(s->attributes);
    memfree(s);
}

// A master may list tens of thousands of servers, and "servers.cfg" lists
// them all again at the next start: each one is looked up by name and port in
// an open hash table of the list, not compared with every listed server. Of
// two entries with one name and port (a LAN server named by its address),
// the table holds one.
static struct
{
    serverentry **slots = nullptr; // null is free
    uint32_t size = 0;             // a power of two, or 0 before the first entry
} serverindex;

static uint32_t serverslot(const char *name, int port)
{
    uint32_t h = hashtext(name) ^ (uint32_t(port) * 0x9E3779B1u);
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    return h & (serverindex.size - 1);
}

static serverentry *findserverentry(const char *name, int port)
{
    if(!serverindex.size)
        return nullptr;
    for(uint32_t i = serverslot(name, port);; i = (i + 1) & (serverindex.size - 1))
    {
        serverentry *s = serverindex.slots[i];
        if(!s || (s->port == port && !strcmp(s->name, name)))
            return s;
    }
}

static void indexserverentry(serverentry *s)
{
    uint32_t i = serverslot(s->name, s->port);
    for(; serverindex.slots[i]; i = (i + 1) & (serverindex.size - 1))
        if(serverindex.slots[i]->port == s->port && !strcmp(serverindex.slots[i]->name, s->name))
            return;
    serverindex.slots[i] = s;
}

// Makes the table anew from the list, at most a quarter full.
static void reindexservers()
{
    uint32_t size = 64;
    while(size < 4 * uint32_t(servers.count))
        size *= 2;
    if(size != serverindex.size)
    {
        memfree(serverindex.slots);
        serverindex.slots = (serverentry **)memalloc(size * sizeof(serverentry *));
        serverindex.size = size;
    }
    memset((void *)serverindex.slots, 0, size * sizeof(serverentry *));
    for(serverentry *s : servers)
        indexserverentry(s);
}

// Null when there is neither a name nor an address to name it by.
static serverentry *newserverentry(const char *name, int port, uint32_t host)
{
    fixedtext text = "";
    if(host)
    {
        if(name)
            copytext(text, name);
        else
        {
            ENetAddress address = {host, 0};
            if(enet_address_get_host_ip(&address, text, sizeof(text)) < 0)
                return nullptr;
        }
    }
    else if(!name)
        return nullptr;
    else
        copytext(text, name);
    serverentry *s = (serverentry *)memalloc(sizeof(serverentry));
    memset((void *)s, 0, sizeof(serverentry));
    copytext(s->name, text);
    s->port = port;
    s->infoport = uint16_t(port + 1);
    s->host = host;
    s->lookup = host ? 2 : 0;
    s->lastping = -1;
    s->lastanswered = -1;
    resetserverpings(*s);
    dynarrayadd(servers, s);
    if(2 * uint32_t(servers.count) > serverindex.size)
        reindexservers();
    else
        indexserverentry(s);
    return s;
}

void addserverentry(const char *name, int port, const char *password, bool keep)
{
    if(!name || !name[0])
        return;
    if(port <= 0)
        port = defaultserverport(-1);
    if(password && !password[0])
        password = nullptr;
    // names are kept cut to the entry's room, and looked up as kept
    fixedtext kept;
    copytext(kept, name);
    if(serverentry *s = findserverentry(kept, port))
    {
        if(password && (!s->password || strcmp(s->password, password)))
        {
            memfree(s->password);
            s->password = dupstring(password);
        }
        if(keep)
            s->keep = true;
        return;
    }
    serverentry *s = newserverentry(kept, port, 0);
    if(!s)
        return;
    s->password = password ? dupstring(password) : nullptr;
    s->keep = keep;
}

void clearserverlist(bool full)
{
    clearresolves();
    if(full)
    {
        for(serverentry *s : servers)
            freeserverentry(s);
        servers.count = 0;
    }
    else
        for(int i = servers.count - 1; i >= 0; i--)
            if(!servers[i]->keep)
                freeserverentry(dynarrayremove(servers, i));
    reindexservers();
    selectedserver = nullptr;
}

const char *serverstatustext(const serverentry &s)
{
    if(!s.host)
        return "[unknown host]";
    if(s.ping == SERVER_WAITING)
        return "[waiting for response]";
    return nullptr;
}

// ---- pings -----------------------------------------------------------------------------

static void pingservers()
{
    if(browser.pingsocket == ENET_SOCKET_NULL)
    {
        browser.pingsocket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        if(browser.pingsocket != ENET_SOCKET_NULL &&
           enet_socket_set_option(browser.pingsocket, ENET_SOCKOPT_NONBLOCK, 1) < 0)
        {
            enet_socket_destroy(browser.pingsocket);
            browser.pingsocket = ENET_SOCKET_NULL;
        }
        if(browser.pingsocket == ENET_SOCKET_NULL)
        {
            browser.lastbatch = realmillis;
            return;
        }
    }
    uint8_t ping[PINGBUFFER];
    bytebuffer b = makebufferview(ping, int(sizeof(ping)));
    encint(b, realmillis);
    ENetBuffer buf = {ping, size_t(b.len)};

    if(browser.nextping >= servers.count)
        browser.nextping = 0;
    const int n = maxservpings && maxservpings < servers.count ? maxservpings : servers.count;
    for(int i = 0; i < n; i++)
    {
        serverentry &s = *servers[browser.nextping];
        if(++browser.nextping >= servers.count)
            browser.nextping = 0;
        if(!s.host)
            continue;
        ENetAddress to = {s.host, s.infoport};
        enet_socket_send(browser.pingsocket, &to, &buf, 1);
        if(s.lastping < 0)
            s.lastping = realmillis;
        else if(realmillis - s.lastping >= servpingdecay)
        {
            resetserverpings(s);
            s.lastping = realmillis;
        }
    }
    // broadcasting is allowed for the LAN search alone: a listed server whose
    // address is a broadcast one (a master may list anything) gets no ping
    if(searchlan && enet_socket_set_option(browser.pingsocket, ENET_SOCKOPT_BROADCAST, 1) >= 0)
    {
        ENetAddress to = {ENET_HOST_BROADCAST, uint16_t(lanport())};
        enet_socket_send(browser.pingsocket, &to, &buf, 1);
        enet_socket_set_option(browser.pingsocket, ENET_SOCKOPT_BROADCAST, 0);
    }
    browser.lastbatch = realmillis;
}

static serverentry *serverat(const ENetAddress &from)
{
    for(serverentry *s : servers)
        if(s->host == from.host && s->infoport == from.port)
            return s;
    return nullptr;
}

static void readpingreply(serverentry &s, const uint8_t *data, int len)
{
    bytebuffer b = makebufferview((uint8_t *)data, len);
    const int32_t t = decint(b);
    // one delay per ping sent: a reply the network duplicated measures
    // nothing new, nor does one stamped later than now
    if(t >= browser.pingreset && t > s.lastanswered && t <= realmillis)
    {
        s.lastanswered = t;
        int32_t delay = realmillis - t;
        const int32_t limit = servpingdecay < realmillis ? servpingdecay : realmillis;
        delay = delay > limit ? limit : delay;
        if(delay < servpingdecay)
        {
            if(t >= s.lastping)
                s.lastping = -1;
            s.delays[s.nextslot] = delay;
            s.nextslot = (s.nextslot + 1) % SERVER_PINGSLOTS;
            int64_t sum = 0;
            int count = 0;
            for(int i = 0; i < SERVER_PINGSLOTS; i++)
                if(s.delays[i] != SERVER_WAITING)
                {
                    sum += s.delays[i];
                    count++;
                }
            s.ping = count ? int32_t(sum / count) : SERVER_WAITING;
        }
    }
    s.players = decint(b);
    const int32_t n = decint(b);
    s.attributes.count = 0;
    for(int i = 0; i < n; i++)
    {
        const int32_t a = decint(b);
        if(b.flags & BUFFER_OVERREAD)
            break;
        dynarrayadd(s.attributes, a);
    }
    char text[PINGBUFFER];
    decstring(text, int(sizeof(text)), b);
    cleantext(s.map, text, false, FIXEDTEXT_SIZE - 1);
    decstring(text, int(sizeof(text)), b);
    cleantext(s.description, text, true, FIXEDTEXT_SIZE - 1);
}

static void readpingreplies()
{
    if(browser.pingsocket == ENET_SOCKET_NULL)
        return;
    for(int read = 0; read < MAXPINGREPLIES; read++)
    {
        enet_uint32 events = ENET_SOCKET_WAIT_RECEIVE;
        if(enet_socket_wait(browser.pingsocket, &events, 0) < 0 || !(events & ENET_SOCKET_WAIT_RECEIVE))
            break;
        uint8_t data[PINGBUFFER];
        ENetBuffer buf = {data, sizeof(data)};
        ENetAddress from = {0, 0};
        const int len = enet_socket_receive(browser.pingsocket, &from, &buf, 1);
        if(len <= 0)
            break;
        serverentry *s = serverat(from);
        if(!s)
        {
            // strangers are listened to only when looking for LAN servers,
            // and only up to a limit
            if(!searchlan || browser.lanservers >= MAXLANSERVERS)
                continue;
            s = newserverentry(nullptr, defaultserverport(from.port), from.host);
            if(!s)
                continue;
            browser.lanservers++;
        }
        readpingreply(*s, data, len);
    }
}

// ---- refresh and order -----------------------------------------------------------------

static void checkresolvers()
{
    bool waiting = false;
    for(serverentry *s : servers)
    {
        if(s->host || s->lookup > 1)
            continue;
        if(!s->lookup)
        {
            s->lookup = 1;
            startresolvers();
            SDL_mutexP(resolver.mutex);
            queueresolve(s->name);
            SDL_mutexV(resolver.mutex);
        }
        waiting = true;
    }
    if(!waiting || !resolver.started)
        return;
    const char *query = nullptr;
    uint32_t host = 0;
    while(collectresolved(query, host))
        for(serverentry *s : servers)
            if(s->name == query)
            {
                s->lookup = 2;
                s->host = host;
                break;
            }
}

static bool protocolmatch(const serverentry &s)
{
    return protocolmatches(s.name, s.description, s.map, s.ping, s.attributes.buf, s.attributes.count);
}

static int compareservers(const serverentry *a, const serverentry *b)
{
    const bool ap = protocolmatch(*a), bp = protocolmatch(*b);
    if(ap != bp)
        return ap ? -1 : 1;
    if(a->keep != b->keep)
        return a->keep ? -1 : 1;
    if(a->players != b->players)
        return a->players > b->players ? -1 : 1;
    if(a->ping != b->ping)
        return a->ping < b->ping ? -1 : 1;
    const int names = strcmp(a->name, b->name);
    if(names)
        return names;
    return a->port < b->port ? -1 : (a->port > b->port ? 1 : 0);
}

void sortserverlist()
{
    // an empty list may have no buffer, which qsort must not be given
    if(servers.count < 2)
        return;
    qsort(servers.buf, size_t(servers.count), sizeof(serverentry *), [](const void *x, const void *y) {
        return compareservers(*(const serverentry *const *)x, *(const serverentry *const *)y);
    });
}

void refreshservers()
{
    if(realmillis == browser.lastrefresh)
        return;
    if(realmillis - browser.lastrefresh > 1000)
    {
        for(serverentry *s : servers)
            s->lastping = -1;
        browser.pingreset = realmillis;
    }
    browser.lastrefresh = realmillis;
    checkresolvers();
    readpingreplies();
    int batches = 1;
    if(maxservpings && servers.count > 0)
    {
        const int b = (servers.count + maxservpings - 1) / maxservpings;
        if(b > 0)
            batches = b;
    }
    if(realmillis - browser.lastbatch >= servpingrate / batches)
        pingservers();
    if(autosortservers)
        sortserverlist();
}

// ---- master list -----------------------------------------------------------------------

// Waits at most 250 ms for the socket; true when it is ready that way.
static bool waitsocket(ENetSocket sock, enet_uint32 what)
{
    enet_uint32 events = what;
    return enet_socket_wait(sock, &events, 250) >= 0 && (events & what);
}

// The master's reply as a heap text, or null when no byte arrived.
static char *retrieveservers()
{
    const ENetSocket sock = openmastersocket();
    if(sock == ENET_SOCKET_NULL)
        return nullptr;
    fixedtext caption;
    identifier *master = findident("mastername");
    formattext(caption, "retrieving servers from %s... (esc to abort)",
               master && master->kind == ID_STRINGVAR ? *master->stringstore : "");
    drawprogress(0, caption, 0, false);

    const uint32_t start = SDL_GetTicks();
    bool aborted = false;
    auto overtime = [&]() {
        const uint32_t elapsed = SDL_GetTicks() - start;
        const float fraction = float(elapsed) / MASTERLIMIT;
        drawprogress(fraction < 1 ? fraction : 1, caption, 0, false);
        if(pollkeydown(SDLK_ESCAPE) || elapsed > uint32_t(MASTERLIMIT))
            aborted = true;
        return aborted;
    };

    static const char request[] = "list\n";
    int sent = 0;
    while(sent < 5 && !overtime())
    {
        if(!waitsocket(sock, ENET_SOCKET_WAIT_SEND))
            continue;
        ENetBuffer buf = {(void *)(request + sent), size_t(5 - sent)};
        const int n = enet_socket_send(sock, nullptr, &buf, 1);
        if(n < 0)
        {
            aborted = true;
            break;
        }
        sent += n;
    }

    dynarray<char> reply;
    bool complete = false;
    while(sent == 5 && !aborted && !overtime())
    {
        if(!waitsocket(sock, ENET_SOCKET_WAIT_RECEIVE))
            continue;
        if(reply.count >= MAXMASTERREPLY)
        {
            aborted = true;
            break;
        }
        dynarraygrow(reply, reply.count + 4096);
        int room = reply.capacity - reply.count;
        if(room > MAXMASTERREPLY - reply.count)
            room = MAXMASTERREPLY - reply.count;
        ENetBuffer buf = {reply.buf + reply.count, size_t(room)};
        const int n = enet_socket_receive(sock, nullptr, &buf, 1);
        if(n <= 0)
        {
            complete = n == 0;
            break;
        }
        reply.count += n;
    }
    enet_socket_destroy(sock);
    if(!reply.count)
    {
        dynarrayfree(reply);
        return nullptr;
    }
    // A reply cut short may end in half a line: drop it.
    if(!complete)
    {
        int end = reply.count;
        while(end > 0 && reply.buf[end - 1] != '\n')
            end--;
        reply.count = end;
    }
    dynarrayadd(reply, '\0');
    return reply.buf;
}

// One element of a master line as a plain text (quoted ones unescaped).
static bool masterword(const char *&p, char *word)
{
    listelement e;
    if(!parselistelement(p, e))
        return false;
    int n = int(e.end - e.start);
    if(n > FIXEDTEXT_SIZE - 1)
        n = FIXEDTEXT_SIZE - 1;
    if(e.fullstart < e.start && *e.fullstart == '"')
        unescapetext(word, e.start, n);
    else
    {
        memcpy(word, e.start, size_t(n));
        word[n] = '\0';
    }
    return true;
}

// The master answers with "addserver name port password" lines; nothing of
// it runs as script, so a line can only ever add a server.
static void readmasterlist(char *text)
{
    for(char *line = text; line && *line;)
    {
        char *next = strchr(line, '\n');
        if(next)
            *next++ = '\0';
        const char *p = line;
        fixedtext command, name, port, password;
        name[0] = port[0] = password[0] = '\0';
        if(masterword(p, command) && !strcmp(command, "addserver") && masterword(p, name))
        {
            if(masterword(p, port))
                masterword(p, password);
            addserverentry(name, atoi(port), password, false);
        }
        line = next;
    }
}

void updatefrommaster()
{
    char *reply = retrieveservers();
    if(reply)
    {
        clearserverlist(false);
        readmasterlist(reply);
        memfree(reply);
    }
    else
        consoleprint("master server not replying");
    refreshservers();
    browser.updatedfrommaster = true;
}

// ---- servers.cfg -----------------------------------------------------------------------

// A name from a server list may hold anything; one that is not plainly a
// host name is quoted, so that running the file can only add servers.
static const char *servernametext(const char *name)
{
    for(const char *c = name; *c; c++)
        if(!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || strchr(".-_:", *c)))
            return quotetext(name);
    return quoteifneeded(name);
}

static void writeserverline(bytestream *f, const char *command, const serverentry &s)
{
    if(s.password)
        f->writeformatted("%s %s %d %s\n", command, servernametext(s.name), s.port, quotetext(s.password));
    else
        f->writeformatted("%s %s %d\n", command, servernametext(s.name), s.port);
}

void writeservers()
{
    const char *name = serversfilename();
    safeoutfile file;
    utf8textstream *f = opensafeoutfile(file, name, ".new") ? openutf8textfile(nullptr, "w", &file.stream) : nullptr;
    if(!f)
    {
        closesafeoutfile(file, false);
        consoleprinttype(CON_ERROR, "could not write \"%s\"", name);
        return;
    }
    bool anykept = false;
    for(serverentry *s : servers)
        if(s->keep)
            anykept = true;
    if(anykept)
    {
        f->writetext("// servers that should never be cleared from the server list\n\n");
        for(serverentry *s : servers)
            if(s->keep)
                writeserverline(f, "keepserver", *s);
        f->writetext("\n");
    }
    f->writetext("// servers connected to are added here automatically\n\n");
    for(serverentry *s : servers)
        if(!s->keep)
            writeserverline(f, "addserver", *s);
    // a failed write ends the text stream
    bool written = !f->atend();
    delete f;
    // Only a complete file replaces the old one.
    if(!closesafeoutfile(file, written))
        consoleprinttype(CON_ERROR, "could not write \"%s\"", name);
}

// ---- commands --------------------------------------------------------------------------

static void sortservers()
{
    sortserverlist();
}

static void connectselected()
{
    if(!selectedserver)
        return;
    serverentry *s = selectedserver;
    selectedserver = nullptr;
    connecttoserver(s->name, s->port, s->password);
}

static void addservercmd(const char *name, int32_t *port, const char *password)
{
    addserverentry(name, *port, password, false);
}

static void keepservercmd(const char *name, int32_t *port, const char *password)
{
    addserverentry(name, *port, password, true);
}

static void clearservers(int32_t *full)
{
    clearserverlist(*full != 0);
}

static void updatefrommastercmd()
{
    updatefrommaster();
}

static void initservers()
{
    selectedserver = nullptr;
    if(autoupdateservers && !browser.updatedfrommaster)
        updatefrommaster();
}
