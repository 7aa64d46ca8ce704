// A game server fixture whose clients join over real ENet peers, and the start of the server game and the bots its tests share.
#pragma once

#include <string>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/rulesseam.h"
#include "game/rules/clientrecord.h"
#include "game/rules/joining.h"
#include "game/rules/moderules.h"
#include "game/rules/passwordguard.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "tests/support/enetpeers.h"
#include "tests/support/wirebytes.h"

// The server's game clock and map as a test starts them: mode 0 on "dust",
// the map at mapnow of a ten-minute limit, no intermission, both clocks at
// 5000. A fixture sets whatever else it depends on itself.
inline void startservergame(int mapnow = 10000)
{
    servergamemode = 0;
    copytext(servermapname, "dust");
    mapmillis = mapnow;
    maptimelimit = 600000;
    intermissionend = 0;
    realmillis = 5000;
    gamemillis = 5000;
}

// A connected bot run by owner in the next bot slot.
inline clientrecord *addserverbot(clientrecord *owner)
{
    clientrecord *bot = newclientrecord();
    bot->number = BOTNUMBERBASE + botslots.length();
    bot->state.aitype = 1;
    bot->connected = true;
    bot->ownernumber = owner->number;
    dynarrayadd(owner->bots, bot);
    dynarrayadd(botslots, bot);
    dynarrayadd(clientlist, bot);
    return bot;
}

// A game server on a free port with a plain map and mode; clients join by
// name and the test reads what they receive.
// Adds the host's own player; its slot, or -1.
inline int addlocal()
{
    addlocalclient();
    for(int i = 0; i < clientslotcount(); i++)
        if(clientslotat(i)->kind == SLOT_LOCAL)
            return i;
    return -1;
}

// The host's own player, joined as its client does before a frame runs.
inline int joinlocal()
{
    const int local = addlocal();
    if(local >= 0 && !clientgamedata(local)->connected)
        finishhandshake(clientgamedata(local));
    return local;
}

struct gameserverfixture : testing::Test
{
    testserver server;

    void SetUp() override
    {
        if(!server.open())
            FAIL() << "cannot open an ENet host on 127.0.0.1";
        startservergame();
        itemsunknown = false;
        framemillis = 0;
        hadclients = true;
        serverispaused = false;
        servergamespeed = 100;
    }

    void TearDown() override
    {
        activemoderules = nullptr;
        dropremoteclients(DISC_NONE);
        server.close();
        removeallbots();
        botslots.count = 0;
        keptscores.count = 0;
        bannedips.count = 0;
        teamscoretable.count = 0;
        serveritems.count = 0;
        clearpasswordguards();
    }

    testclient *join(const char *name)
    {
        testclient *c = server.connectandwait();
        if(!c)
            return nullptr;
        wire w = wire().connect(name);
        enet_peer_send(c->peer, 1, enet_packet_create(w.bytes.data(), w.bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        if(!server.pumpuntil([&] { return !c->withcode(msg_joined).empty(); }))
            return nullptr;
        return c;
    }

    clientrecord *recordof(const testclient *c) { return clientgamedata(server.slotof(c)); }

    clientrecord *addbot(clientrecord *owner) { return addserverbot(owner); }
};
