// A bot of skill 50 on the floor of a half-solid world, over a straight waypoint line, for headless tests of its senses and its frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "base/fixedtext.h"
#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/raycast.h"
#include "game/bots/botai.h"
#include "game/bots/botrecords.h"
#include "game/bots/waypoints.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "tests/support/botgraph.h"
#include "tests/support/worldgen.h"

extern int32_t fog;

// A world of 1024 whose lower half is solid: the floor lies at z = 512.
const float botfloorz = 512;

// The bot (client 130) stands at (500, 500) facing along +y; the local
// player only watches, neither foe nor team mate.
struct botfloortest : testing::Test
{
    gameplayer *bot = nullptr;

    // seed: where the random sequence starts, before the bot is made
    void setupfloor(uint32_t seed)
    {
        resetworld(10);
        resetclipcache();
        clearbodyhash();
        setupgameclient();
        gamemode = 0;
        intermission = false;
        gamemillis = 100000;
        mtseed(seed);
        player->clientnum = 0;
        player->lifestate = lifespectator;
        copytext(player->team, "none");
        bot = makebot(130, 500, 500, 50);
        waypointline(50, 950, 50, 500, botfloorz);
        settlewaypoint(bot);
    }
    void TearDown() override
    {
        for(gameplayer *d : players)
            freebotinfo(d);
        removeallplayers(false);
        clientslots.count = 0;
        clearentitylist();
        resetwaypoints(true);
        clearavoidset(botavoid);
        gamemode = 0;
        intermission = false;
        player->lifestate = lifealive;
    }

    static void standat(gameplayer *d, float x, float y, float floor = botfloorz)
    {
        d->origin[0] = x;
        d->origin[1] = y;
        d->origin[2] = floor + d->eyelevel;
    }
    static gameplayer *makeplayer(int cn, float x, float y, const char *team = "good")
    {
        gameplayer *d = ensureplayer(cn);
        d->lifestate = lifealive;
        copytext(d->team, team);
        standat(d, x, y);
        d->yaw = d->pitch = 0;
        return d;
    }
    static gameplayer *makebot(int cn, float x, float y, int skill)
    {
        gameplayer *d = makeplayer(cn, x, y);
        d->botkind = 1;
        d->skill = skill;
        botinfo *b = newbotinfo(d);
        skillviewfield(skill, float(fog), b->viewfield);
        return d;
    }
    botinfo *record() { return bot->botrecord; }
    botgoal *current() { return &record()->goalstack[record()->goalstack.count - 1]; }
};
