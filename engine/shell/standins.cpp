// Weak stand-ins for window, frame-loop, menu, game and hosting services that sound and the server browser use.
#include "engine/shell/standins.h"

#include <cstring>

#include <SDL.h>
#include <enet/enet.h>

#include "base/fixedtext.h"
#include "engine/script/ident.h"
#include "engine/shell/serverbrowser.h"
#include "engine/ui/guibuilder.h"

__attribute__((weak)) bool appminimized = false;

__attribute__((weak)) bool deferchange(const char *, int, int)
{
    // no apply-changes dialog yet: the value waits for the next set-up
    return false;
}

__attribute__((weak)) void dropchanges(int)
{
}

__attribute__((weak)) bool pollkeydown(int key)
{
    // Looks through the pending key presses without a window of our own;
    // the others go back to the queue.
    if(!SDL_WasInit(SDL_INIT_VIDEO))
        return false;
    SDL_PumpEvents();
    SDL_Event events[64];
    const int n = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_EVENTMASK(SDL_KEYDOWN));
    bool found = false;
    for(int i = 0; i < n; i++)
    {
        if(!found && int(events[i].key.keysym.sym) == key)
            found = true;
        else
            SDL_PushEvent(&events[i]);
    }
    return found;
}

__attribute__((weak)) const char *serversfilename()
{
    return "servers.cfg";
}

__attribute__((weak)) int lanport()
{
    return 28784;
}

__attribute__((weak)) bool protocolmatches(const char *, const char *, const char *, int, const int *attributes, int numattributes)
{
    return numattributes > 0 && attributes[0] == 259;
}

// The master's host and port come from the hosting settings when they exist.
static const char *stringsetting(const char *name)
{
    identifier *id = findident(name);
    return id && id->kind == ID_STRINGVAR && *id->stringstore ? *id->stringstore : "";
}

__attribute__((weak)) int openmastersocket()
{
    // looked up once, then kept for as long as the name stays the same
    static fixedtext lookedup = "";
    static ENetAddress master = {ENET_HOST_ANY, 0};
    const char *name = stringsetting("mastername");
    if(!name[0])
        return -1;
    if(!master.host || strcmp(lookedup, name))
    {
        uint32_t host = 0;
        if(!resolveandwait(name, host))
            return -1;
        master.host = host;
        copytext(lookedup, name);
    }
    const int port = findident("masterport") ? getivarbyname("masterport") : 28787;
    master.port = uint16_t(port);
    ENetSocket sock = enet_socket_create(ENET_SOCKET_TYPE_STREAM);
    if(sock == ENET_SOCKET_NULL)
        return -1;
    const char *ip = stringsetting("serverip");
    if(ip[0])
    {
        ENetAddress local = {ENET_HOST_ANY, 0};
        if(enet_address_set_host(&local, ip) < 0 || enet_socket_bind(sock, &local) < 0)
        {
            enet_socket_destroy(sock);
            return -1;
        }
    }
    if(timedconnect(sock, name, master) < 0)
        return -1;
    enet_socket_set_option(sock, ENET_SOCKOPT_NONBLOCK, 1);
    return sock;
}

// A plain browser: one column of names, each a button.
__attribute__((weak)) bool browserheader(guibuilder *g, int column)
{
    if(column > 0)
        return false;
    g->pushlist();
    g->text("server", 0xFFFF80);
    return true;
}

__attribute__((weak)) void browsercolumnend(guibuilder *g, int)
{
    g->poplist();
}

__attribute__((weak)) bool browsercell(guibuilder *g, int, const char *name, int port, const char *text, const char *, int,
                                       const int *, int, int)
{
    fixedtext label;
    formattext(label, "%s:%d %s", name, port, text);
    return g->button(label, 0xFFFFFF);
}
