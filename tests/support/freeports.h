// Free UDP ports of 127.0.0.1 for tests that start a game server, which takes a game port and the info port after it.
#pragma once

#include <ctime>
#include <random>
#include <unistd.h>

#include <enet/enet.h>

// A port p such that p and p + 1 could both be bound a moment ago, so that
// parallel tests do not share the default ports; -1 when none was found.
// The ports are drawn below the kernel's ephemeral range (32768 and up),
// where the sockets other tests open for themselves never land between the
// check and the server's own bind. ENet must be initialised.
inline int freeportpair()
{
    static std::minstd_rand random(unsigned(getpid()) * 2654435761u ^ unsigned(time(nullptr)));
    for(int attempt = 0; attempt < 200; attempt++)
    {
        ENetAddress a = {};
        enet_address_set_host(&a, "127.0.0.1");
        a.port = uint16_t(20000 + random() % 12000);
        ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        bool ok = enet_socket_bind(s, &a) == 0;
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
