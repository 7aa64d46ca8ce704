// A game server host on a free port of 127.0.0.1 and ENet clients of it, for tests that talk to the client slots over the network.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "engine/hosting/clientslots.h"

// What a test client received: channel, packet flags and bytes.
struct receivedpacket
{
    int channel;
    uint32_t flags;
    std::vector<uint8_t> bytes;
};

struct testclient
{
    ENetHost *host = nullptr;
    ENetPeer *peer = nullptr;
    bool connected = false;
    bool disconnected = false;
    uint16_t port = 0; // the client's own port
    uint32_t disconnectdata = 0;
    std::vector<receivedpacket> packets;

    // Packets received on a channel whose first byte is the code.
    std::vector<receivedpacket> withcode(int code, int channel = 1) const
    {
        std::vector<receivedpacket> found;
        for(const receivedpacket &p : packets)
            if(p.channel == channel && !p.bytes.empty() && p.bytes[0] == uint8_t(code))
                found.push_back(p);
        return found;
    }
};

// The server host the client slots send through (serverhost), bound to a
// port the system picks, so parallel tests never share one. Events of the
// host go to the slot operations as the server frame would hand them on.
struct testserver
{
    ENetAddress address = {};
    std::vector<testclient *> clients;

    bool open()
    {
        if(enet_initialize() != 0)
            return false;
        ENetAddress bind = {};
        enet_address_set_host(&bind, "127.0.0.1");
        bind.port = 0;
        serverhost = enet_host_create(&bind, 130, 3, 0, 0);
        if(!serverhost)
            return false;
        if(enet_socket_get_address(serverhost->socket, &address) < 0)
            return false;
        enet_address_set_host(&address, "127.0.0.1");
        return true;
    }

    void close()
    {
        for(testclient *c : clients)
        {
            if(c->host)
                enet_host_destroy(c->host);
            delete c;
        }
        clients.clear();
        if(serverhost)
            enet_host_destroy(serverhost);
        serverhost = nullptr;
        enet_deinitialize();
    }

    static void serverevent(const ENetEvent &event)
    {
        if(event.type == ENET_EVENT_TYPE_CONNECT)
            connectremoteclient(event.peer);
        else if(event.type == ENET_EVENT_TYPE_RECEIVE)
            receiveclientpacket(event.peer, event.channelID, event.packet);
        else if(event.type == ENET_EVENT_TYPE_DISCONNECT)
            disconnectremoteclient(event.peer);
    }

    // One round of both sides' events, without waiting.
    void pumponce()
    {
        ENetEvent event;
        while(serverhost && enet_host_service(serverhost, &event, 0) > 0)
            serverevent(event);
        pumpclients();
    }

    // The test clients' events only.
    void pumpclients()
    {
        ENetEvent event;
        for(testclient *c : clients)
        {
            while(c->host && enet_host_service(c->host, &event, 0) > 0)
            {
                if(event.type == ENET_EVENT_TYPE_CONNECT)
                    c->connected = true;
                else if(event.type == ENET_EVENT_TYPE_DISCONNECT)
                {
                    c->disconnected = true;
                    c->disconnectdata = event.data;
                }
                else if(event.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    receivedpacket got = {event.channelID, event.packet->flags,
                                          std::vector<uint8_t>(event.packet->data, event.packet->data + event.packet->dataLength)};
                    c->packets.push_back(got);
                    enet_packet_destroy(event.packet);
                }
            }
        }
    }

    // Pumps until the condition holds; the bound only ends a test that went
    // wrong, it paces nothing.
    bool pumpuntil(const std::function<bool()> &done)
    {
        for(int round = 0; round < 20000; round++)
        {
            if(done())
                return true;
            pumponce();
            enet_host_flush(serverhost);
            if(done())
                return true;
            // wait for the loopback instead of spinning
            ENetEvent event;
            if(serverhost && enet_host_service(serverhost, &event, 1) > 0)
                serverevent(event);
        }
        return done();
    }

    // Lets queued traffic settle: a few rounds after the last change.
    void settle()
    {
        for(int round = 0; round < 50; round++)
        {
            pumponce();
            enet_host_flush(serverhost);
            enet_host_service(serverhost, nullptr, 0);
        }
    }

    // from: the client's own loopback address, so tests can have clients of
    // distinct addresses
    testclient *connect(const char *from = "127.0.0.1")
    {
        testclient *c = new testclient;
        // bound at once, so its port is known before it sends
        ENetAddress own = {};
        enet_address_set_host(&own, from);
        c->host = enet_host_create(&own, 1, 3, 0, 0);
        enet_socket_get_address(c->host->socket, &own);
        c->port = own.port;
        c->peer = enet_host_connect(c->host, &address, 3, 0);
        clients.push_back(c);
        return c;
    }

    // A client connected on both sides, or null.
    testclient *connectandwait(const char *from = "127.0.0.1")
    {
        const int before = remoteslotcount;
        testclient *c = connect(from);
        if(!pumpuntil([&] { return c->connected && remoteslotcount > before; }))
            return nullptr;
        return c;
    }

    // The slot number of a connected test client.
    int slotof(const testclient *c) const
    {
        for(int i = 0; i < clientslotcount(); i++)
        {
            ENetPeer *peer = clientnetpeer(i);
            if(peer && peer->address.port == c->port && peer->address.host == c->host->address.host)
                return i;
        }
        return -1;
    }
};
