// Sounds of the local player going into and out of water and lava in the game's frames, on SDL's disk audio driver.
#include <gtest/gtest.h>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/world/world.h"
#include "game/clientnet.h"
#include "game/player.h"
#include "game/playertable.h"
#include "tests/support/coursemap.h"
#include "tests/support/floorgame.h"
#include "tests/support/gamesounds.h"
#include "tests/support/outsidetool.h"

namespace
{

struct liquidsounds : testing::Test
{
    scratchdir home;
    void SetUp() override
    {
        REQUIRE_TOOL("sox");
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        startfloorgame();
        makecoursemap();
        clientnet.lastupdate = realmillis + 1000000;
        ASSERT_TRUE(opengamesounds(home.path, 69));
    }
    void TearDown() override
    {
        closegamesounds();
        removeallplayers(false);
        clientslots.count = 0;
        player->clientnum = -1;
        player->liquid = 0;
        clientnet.outqueue.count = 0;
        clientnet.connected = false;
        clientnet.lastupdate = 0;
        gamemillis = realmillis = framemillis = simulatedmillis = 0;
    }
    static void frame()
    {
        gamemillis += 16;
        realmillis += 16;
        framemillis = 16;
        updategame();
    }
    // Every cell of the course's pool of that material.
    static void fillpool(uint16_t material)
    {
        for(int x = coursepoolx; x < coursepoolx + 64; x += 32)
            for(int y = coursepooly; y < coursepooly + 64; y += 32)
            {
                int32_t origin[3], got = 0;
                findcube(x, y, coursefloor - 32, 32, origin, &got)->material = material;
            }
    }
};

// Splashing in plays the sound for going in, climbing out the one for
// coming out; lava burns on the way in and is quiet on the way out.
TEST_F(liquidsounds, GoingInAndComingOutEachHaveTheirSound)
{
    const struct
    {
        uint16_t material;
        int in, out; // sound numbers, -1 none
    } cases[] = {
        {MAT_WATER, 28, 27},
        {MAT_LAVA, 65, -1},
    };
    for(const auto &c : cases)
    {
        fillpool(c.material);
        silencesounds();
        // dropped over the pool, it falls in
        player->origin[0] = player->stepposition[0] = coursepoolx + 32;
        player->origin[1] = player->stepposition[1] = coursepooly + 32;
        player->origin[2] = player->stepposition[2] = coursefloor + player->eyelevel + 20;
        player->motionstate = motionfall;
        for(int i = 0; i < 200 && !player->liquid; i++)
            frame();
        ASSERT_EQ(player->liquid, c.material);
        EXPECT_EQ(soundsplaying(c.in), 1) << c.material;
        for(int n : {27, 28, 65})
            EXPECT_EQ(soundsplaying(n), n == c.in ? 1 : 0) << c.material << " " << n;

        silencesounds();
        // back on the dry floor
        standonfloor(player, 300, 500);
        frame();
        EXPECT_EQ(player->liquid, 0);
        for(int n : {27, 28, 65})
            EXPECT_EQ(soundsplaying(n), n == c.out ? 1 : 0) << c.material << " " << n;
    }
}

} // namespace
