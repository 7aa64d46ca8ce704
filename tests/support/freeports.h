// Free UDP ports of 127.0.0.1 for tests that start a game server, which takes a game port and the info port after it.
#pragma once

#include <enet/enet.h>

// A port p such that p and p + 1 could both be bound a moment ago, so that
// parallel tests do not share the default ports; -1 when none was found.
// ENet must be initialised.
inline int freeportpair()
{
    for(int attempt = 0; attempt < 50; attempt++)
    {
        ENetAddress a = {};
        enet_address_set_host(&a, "127.0.0.1");
        ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        bool ok = enet_socket_bind(s, &a) == 0 && enet_socket_get_address(s, &a) == 0 && a.port < 65000;
        ENetAddress next = a;
        next.port++;
        ENetSocket t = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        ok = ok && enet_socket_bind(t, &next) == 0;
        enet_socket_destroy(t);
        enet_socket_destroy(s);
        if(ok)
            return a.port;
    }
    return -1;
}
