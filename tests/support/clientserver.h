// The game server fixture with this process's own client joined to it, and frames that run both in one thread.
#pragma once

#include <functional>

#include <enet/enet.h>

#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/rulesseam.h"
#include "engine/shell/shell.h"
#include "game/clientnet.h"
#include "game/rules/serverupdate.h"
#include "tests/support/gamewire.h"

struct clientserverfixture : gameserverfixture
{
    // One frame of both programs: the server's events and flush, the
    // client's events and its updates.
    void frame()
    {
        server.pumponce();
        lastflushtime = enet_time_get() - 33;
        flushgamepackets(false);
        enet_host_flush(serverhost);
        serviceclient();
        realmillis += 40;
        sendupdates(false);
        ENetEvent event;
        if(serverhost && enet_host_service(serverhost, &event, 1) > 0)
            testserver::serverevent(event);
    }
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
};
