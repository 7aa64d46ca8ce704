// A game server fixture for the objective rules: one watching client that hears every broadcast, bots as the players, a game clock the test turns, and a reader for the messages heard.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/wirecode.h"
#include "engine/world/entities.h"
#include "game/rules/clientrecord.h"
#include "game/rules/mapchange.h"
#include "game/rules/moderules.h"
#include "game/rules/servergame.h"
#include "tests/support/mapgame.h"

// Reads the values of one received message in order.
struct messagereader
{
    std::vector<uint8_t> bytes;
    bytebuffer b;

    explicit messagereader(const std::vector<uint8_t> &from) : bytes(from)
    {
        b = makebufferview(bytes.data(), int(bytes.size()));
    }
    int i() { return decint(b); }
    std::string s()
    {
        char text[512];
        decstring(text, sizeof(text), b);
        return text;
    }
    bool atend() const { return b.len >= b.maxlen; }
    bool overread() const { return (b.flags & BUFFER_OVERREAD) != 0; }
};

struct rulesgamefixture : mapgamefixture
{
    testclient *watcher = nullptr;

    void SetUp() override
    {
        mapgamefixture::SetUp();
        if(IsSkipped())
            return;
        watcher = join("watcher");
        ASSERT_NE(watcher, nullptr);
        recordof(watcher)->state.lifestate = CS_SPECTATOR;
        copytext(recordof(watcher)->teamname, "");
    }

    void TearDown() override
    {
        if(activemoderules)
            activemoderules->cleanupmode();
        mapgamefixture::TearDown();
    }

    // A live bot of the team that just spawned at the position, full health,
    // no armour.
    clientrecord *player(const char *team, float x, float y, float z)
    {
        clientrecord *bot = addbot(recordof(watcher));
        copytext(bot->teamname, team);
        playergamestate &s = bot->state;
        s.lifestate = CS_ALIVE;
        s.health = s.maxhealth = 100;
        s.position[0] = x;
        s.position[1] = y;
        s.position[2] = z;
        if(activemoderules)
            activemoderules->onspawn(bot);
        return bot;
    }

    // Moves a live player as the position parser would.
    void moveto(clientrecord *r, float x, float y, float z)
    {
        const float to[3] = {x, y, z};
        activemoderules->onmove(r, r->state.position, r->gameclip, to, false);
        r->state.position[0] = x;
        r->state.position[1] = y;
        r->state.position[2] = z;
    }

    // Turns both clocks by ms and runs the rules' update once.
    void tick(int ms = 1000)
    {
        mapmillis += ms;
        gamemillis += ms;
        framemillis = ms;
        activemoderules->updatemode();
    }

    void seconds(int n)
    {
        for(int k = 0; k < n; k++)
            tick();
    }

    // Every message the watcher heard that starts a packet with the code,
    // positioned after the code.
    std::vector<messagereader> heard(int code)
    {
        deliver();
        std::vector<messagereader> found;
        for(const receivedpacket &p : watcher->withcode(code))
        {
            found.emplace_back(p.bytes);
            found.back().i();
        }
        return found;
    }

    void forget()
    {
        deliver();
        watcher->packets.clear();
    }

    // Map entities the set-up reads, as if the server had loaded the map.
    void mapwith(const std::vector<mapentity> &ents)
    {
        dynarrayfree(servermapentities);
        for(const mapentity &e : ents)
            dynarrayadd(servermapentities, e);
        itemsunknown = false;
    }

    static mapentity entity(int type, float x, float y, float z, int attr1 = 0, int attr2 = 0)
    {
        mapentity e = {};
        e.o[0] = x;
        e.o[1] = y;
        e.o[2] = z;
        e.type = uint8_t(type);
        e.attr1 = int16_t(attr1);
        e.attr2 = int16_t(attr2);
        return e;
    }

    // Makes the rules active for the mode, as the map change does.
    void activate(moderules &rules, int mode)
    {
        servergamemode = mode;
        activemoderules = &rules;
        rules.setupmode();
    }
};
