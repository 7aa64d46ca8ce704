// The server program's connection to the master server: a blocking look-up and connect, with log lines.
#include "engine/hosting/mastersocket.h"

#include <cstring>

#include <enet/enet.h>

#include "base/fixedtext.h"
#include "engine/hosting/serverhost.h"
#include "engine/hosting/serverlog.h"

// The master's address, looked up once for the name it was looked up for.
static ENetAddress masteraddress = {0, 0};
static fixedtext masterlookedup = "";

int openmastersocket()
{
    if(!mastername[0])
        return -1;
    if(!masteraddress.host || strcmp(masterlookedup, mastername))
    {
        // the whole server waits here: nothing else runs while it looks up
        serverlog("looking up %s...", mastername);
        masteraddress.host = 0;
        if(enet_address_set_host(&masteraddress, mastername) < 0)
        {
            masteraddress.host = 0;
            return -1;
        }
        copytext(masterlookedup, mastername);
    }
    masteraddress.port = enet_uint16(masterport);
    ENetSocket sock = enet_socket_create(ENET_SOCKET_TYPE_STREAM);
    if(sock == ENET_SOCKET_NULL)
    {
        serverlog("could not open socket");
        return -1;
    }
    if(serverbindhost() != ENET_HOST_ANY)
    {
        ENetAddress local = {serverbindhost(), 0};
        if(enet_socket_bind(sock, &local) < 0)
        {
            enet_socket_destroy(sock);
            serverlog("could not open socket");
            return -1;
        }
    }
    if(enet_socket_connect(sock, &masteraddress) < 0)
    {
        enet_socket_destroy(sock);
        serverlog("could not connect");
        return -1;
    }
    enet_socket_set_option(sock, ENET_SOCKOPT_NONBLOCK, 1);
    return int(sock);
}
