// A game server over real ENet peers whose tests feed packets straight to the parser and read the server texts the clients hear.
#pragma once

#include <string>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "engine/hosting/clientslots.h"
#include "game/rules/clientrecord.h"
#include "tests/support/gamewire.h"

struct rulesparserfixture : gameserverfixture
{
    // The packet parsed as the server frame would, for slot n; whether the
    // sender is still there afterwards.
    bool feed(int n, const wire &w, int channel = 1)
    {
        clientrecord *before = clientgamedata(n);
        ENetPacket *packet = enet_packet_create(w.bytes.data(), w.bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        handleclientpacket(packet, n, channel);
        if(!packet->referenceCount)
            enet_packet_destroy(packet);
        return before && clientgamedata(n) == before;
    }

    bool feedfrom(testclient *c, const wire &w, int channel = 1) { return feed(server.slotof(c), w, channel); }

    // How many of the client's packets on channel 1 carry the text as a
    // server text (the wire's characters and terminator).
    static int heard(const testclient *c, const std::string &text)
    {
        wire w = wire().i(msg_servertext).s(text.c_str());
        const std::string needle(w.bytes.begin(), w.bytes.end());
        int count = 0;
        for(const receivedpacket &p : c->packets)
        {
            const std::string bytes(p.bytes.begin(), p.bytes.end());
            if(p.channel == 1 && bytes.find(needle) != std::string::npos)
                count++;
        }
        return count;
    }

    // Whether any packet of the client on the channel holds the bytes.
    static bool received(const testclient *c, const wire &w, int channel = 1)
    {
        const std::string needle(w.bytes.begin(), w.bytes.end());
        for(const receivedpacket &p : c->packets)
            if(p.channel == channel && std::string(p.bytes.begin(), p.bytes.end()).find(needle) != std::string::npos)
                return true;
        return false;
    }

    // The reason a client was dropped with, once it hears of it.
    uint32_t dropreason(testclient *c)
    {
        EXPECT_TRUE(server.pumpuntil([&] { return c->disconnected; }));
        return c->disconnectdata;
    }
};
