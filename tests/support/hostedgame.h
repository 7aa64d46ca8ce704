// A game server hosted as the program hosts it (host, info and LAN sockets on free ports of 127.0.0.1, driven by server frames) and ENet test clients that join it.
#pragma once

#include <functional>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "engine/hosting/clientslots.h"
#include "engine/hosting/masterlink.h"
#include "engine/hosting/serverhost.h"
#include "engine/script/assign.h"
#include "game/rules/clientrecord.h"
#include "game/rules/joining.h"
#include "game/rules/servergame.h"
#include "tests/support/enetpeers.h"
#include "tests/support/freeports.h"
#include "tests/support/gamewire.h"

// A fresh server game (startservergame) for up to 8 clients and no master
// server, its host opened as the program opens it on a free port pair of
// 127.0.0.1 (ten pairs tried, as another program may take one first);
// false when none opened.
inline bool openhostedserver()
{
    setsvarbyname("serverip", "127.0.0.1", true);
    setsvarbyname("mastername", "", true);
    setivarbyname("maxclients", 8, true, true);
    startservergame();
    for(int attempt = 0; attempt < 10; attempt++)
    {
        const int port = freeportpair();
        if(port < 0)
            continue;
        setivarbyname("serverport", port, true, true);
        if(createserverhost(false))
            return true;
    }
    return false;
}

struct hostedgamefixture : testing::Test
{
    testserver server; // only its clients and helpers: the host is the program's

    void SetUp() override
    {
        if(enet_initialize() != 0)
            FAIL() << "cannot start ENet";
        itemsunknown = false;
        hadclients = true;
        serverispaused = false;
        servergamespeed = 100;
        if(!openhostedserver())
            FAIL() << "no free port pair on 127.0.0.1 in ten tries";
        enet_address_set_host(&server.address, "127.0.0.1");
        server.address.port = enet_uint16(serverport);
    }

    void TearDown() override
    {
        dropremoteclients(DISC_NONE);
        removelocalclient(false);
        closeserverhost();
        closemaster();
        for(testclient *c : server.clients)
        {
            if(c->host)
                enet_host_destroy(c->host);
            delete c;
        }
        server.clients.clear();
        removeallbots();
        botslots.count = 0;
        keptscores.count = 0;
        clearbans();
        teamscoretable.count = 0;
        enet_deinitialize();
    }

    // One server frame and the clients' events.
    void frame()
    {
        serverframe(false, 1);
        server.pumpclients();
    }

    // Frames until done holds; the bound only ends a test that went wrong.
    bool frameuntil(const std::function<bool()> &done)
    {
        for(int round = 0; round < 3000; round++)
        {
            if(done())
                return true;
            frame();
        }
        return done();
    }

    void settle()
    {
        for(int round = 0; round < 30; round++)
            frame();
    }

    void send(testclient *c, const wire &w)
    {
        enet_peer_send(c->peer, 1, enet_packet_create(w.bytes.data(), w.bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    }

    // A client that joined by name, or null (refused, or it never got in).
    testclient *join(const char *name, const char *from = "127.0.0.1")
    {
        const int before = remoteslotcount;
        testclient *c = server.connect(from);
        if(!frameuntil([&] { return c->connected && remoteslotcount > before; }))
            return nullptr;
        send(c, wire().connect(name));
        frameuntil([&] { return !c->withcode(msg_joined).empty() || c->disconnected; });
        return c->withcode(msg_joined).empty() ? nullptr : c;
    }

    clientrecord *recordof(const testclient *c) { return clientgamedata(server.slotof(c)); }

    clientrecord *addbot(clientrecord *owner) { return addserverbot(owner); }
};
