// A test's own ENet client on the loopback interface.
#pragma once

#include <enet/enet.h>

// Makes a host with one peer and starts connecting it to the server on
// 127.0.0.1:port, sending from `from` (another 127.0.0.x, for a second
// address) or from any. Null when the host or the peer cannot be made; the
// host, when made, is the caller's to destroy.
inline ENetPeer *connectloopback(ENetHost *&host, int port, const char *from = nullptr)
{
    ENetAddress own = {};
    if(from)
        enet_address_set_host(&own, from);
    host = enet_host_create(from ? &own : nullptr, 1, 3, 0, 0);
    if(!host)
        return nullptr;
    ENetAddress to = {};
    enet_address_set_host(&to, "127.0.0.1");
    to.port = enet_uint16(port);
    return enet_host_connect(host, &to, 3, 0);
}
