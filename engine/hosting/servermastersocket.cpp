// The server program's connection to the master server: a blocking look-up and a connect of limited wait, with log lines.
#include "engine/hosting/mastersocket.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>

#include <enet/enet.h>

#include "base/fixedtext.h"
#include "engine/hosting/masterlink.h"
#include "engine/hosting/serverhost.h"
#include "engine/script/serverlog.h"

// The master's address, looked up once for the name it was looked up for.
static ENetAddress masteraddress = {0, 0};
static fixedtext masterlookedup = "";

// Connects without blocking and waits for the connection at most the limit,
// so that a master that does not answer cannot stall the server.
static bool connectwithlimit(ENetSocket sock, const ENetAddress &address)
{
    enet_socket_set_option(sock, ENET_SOCKOPT_NONBLOCK, 1);
    if(enet_socket_connect(sock, &address) < 0 && errno != EINPROGRESS)
        return false;
    enet_uint32 condition = ENET_SOCKET_WAIT_SEND;
    if(enet_socket_wait(sock, &condition, MASTERCONNECTLIMIT) < 0 || !(condition & ENET_SOCKET_WAIT_SEND))
        return false;
    int error = 0;
    socklen_t length = sizeof(error);
    return getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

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
    if(!connectwithlimit(sock, masteraddress))
    {
        enet_socket_destroy(sock);
        serverlog("could not connect");
        return -1;
    }
    return int(sock);
}
