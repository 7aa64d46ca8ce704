// The server program's own parts that the shared code calls, for the fuzz targets built with the server's libraries (one per program).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <enet/enet.h>

int32_t realmillis = 0;
int32_t gamemillis = 0;

[[noreturn]] void fatalerror(const char *, ...)
{
    abort();
}

// A peer the server sends to in vain: never connected, so every send and
// disconnect returns at once.
inline ENetPeer *playerpeer()
{
    static ENetPeer peer;
    memset((void *)&peer, 0, sizeof(peer));
    enet_address_set_host(&peer.address, "127.0.0.2");
    peer.address.port = 40000;
    return &peer;
}
