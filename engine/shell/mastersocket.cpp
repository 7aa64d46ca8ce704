// The client's side of the master server and the info protocol: the protocol check of replies and the master connection.
#include "engine/hosting/mastersocket.h"

#include <cstring>

#include <enet/enet.h>

#include "base/fixedtext.h"
#include "engine/script/ident.h"
#include "engine/shell/serverbrowser.h"

bool protocolmatches(const char *, const char *, const char *, int, const int *attributes, int numattributes)
{
    return numattributes > 0 && attributes[0] == 259;
}

// The master's host and port come from the hosting settings when they exist.
static const char *stringsetting(const char *name)
{
    identifier *id = findident(name);
    return id && id->kind == ID_STRINGVAR && *id->stringstore ? *id->stringstore : "";
}

int openmastersocket()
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
