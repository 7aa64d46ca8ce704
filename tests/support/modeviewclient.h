// A connected game client for tests of the mode views: map entities placed by hand, server messages read as if received, and what a view writes at game start.
#pragma once

#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/wirecode.h"
#include "engine/gameseam.h"
#include "engine/world/entities.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/modeview.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/rules/protocol.h"
#include "tests/support/consolecapture.h"
#include "tests/support/gamesounds.h"
#include "tests/support/outqueue.h"
#include "tests/support/outsidetool.h"
#include "tests/support/wirebytes.h"

extern int32_t teamcolortext;

// Adds a game entity of the given type at (x, y, z) with its first two attributes.
inline liveentity *addgameentity(int type, float x, float y, float z, int a1 = 0, int a2 = 0)
{
    liveentity *e = allocentity();
    e->type = uint8_t(type);
    e->o[0] = x;
    e->o[1] = y;
    e->o[2] = z;
    e->attr1 = int16_t(a1);
    e->attr2 = int16_t(a2);
    dynarrayadd(gameentities(), e);
    return e;
}

// Reads the messages as the client reads a packet from the server.
inline void readservermessages(wire &m)
{
    bytebuffer b = makebufferview(m.bytes.data(), int(m.bytes.size()));
    readmessages(-1, nullptr, b);
}

// What the view's writeinit puts in a packet, as ints.
inline std::vector<int> writtenints(modeview &v)
{
    ENetPacket *packet = enet_packet_create(nullptr, 16, 0);
    packetbuffer p = makepacketbuffer(packet, 16);
    v.writeinit(p);
    bytebuffer r = makebufferview(packet->data, p.len);
    std::vector<int> out;
    while(r.remaining() > 0)
        out.push_back(decint(r));
    enet_packet_destroy(packet);
    return out;
}

// The local player (client 0, team good, alive) connected to a remote
// server at game time 10000, with the game sounds on the disk driver and a
// private home. A derived SetUp calls this one first and returns when it
// failed; the mode, the map and the other players are the derived one's.
struct modeviewclientfixture : testing::Test
{
    scratchdir home;
    bool sounds = false;

    void SetUp() override
    {
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        sounds = opengamesounds(home.path, 69);
        ASSERT_TRUE(sounds) << "the disk audio driver or sox is missing";
        setupgameclient();
        gamemillis = 10000;
        clientnet.connected = true;
        clientnet.remote = true;
        player->clientnum = 0;
        copytext(player->team, "good");
        player->lifestate = lifealive;
    }
    void TearDown() override
    {
        removeallplayers(false);
        clearentitylist();
        clearqueue();
        clientnet.connected = clientnet.remote = false;
        player->clientnum = -1;
        gamemode = 0;
        currentmodeview = nullptr;
        teamcolortext = 1;
        if(sounds)
            closegamesounds();
    }
};
