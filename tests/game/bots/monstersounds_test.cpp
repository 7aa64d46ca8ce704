// The monsters' sounds through SDL_mixer: each kind's pain and death sound at the monster, the waking growl, the invasion's opening sound and what stays silent (disk driver), and the sounds each mode caches (dummy driver).
#include <string>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/raycast.h"
#include "engine/shell/sound.h"
#include "engine/ui/menus.h"
#include "engine/world/entities.h"
#include "game/bots/monsters.h"
#include "game/clientnet.h"
#include "game/entitytypes.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "tests/support/consolecapture.h"
#include "tests/support/gamesounds.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

namespace
{

// A world of 1024 whose lower half is solid, the player on its floor and
// every game sound up to 69 a tone of its own.
struct monstersounds : testing::Test
{
    scratchdir home;
    bool sounds = false;

    void SetUp() override
    {
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        sounds = opengamesounds(home.path, 69);
        ASSERT_TRUE(sounds) << "the disk audio driver or sox is missing";
        resetworld(10);
        classifyleaves(worldleaves());
        resetclipcache();
        clearbodyhash();
        setupgameclient();
        camerabody = player;
        place(player, 500, 540, 600);
        player->lifestate = lifealive;
        gamemode = -3; // classic single player
        gamemillis = 5000;
        skill = 3;
        killsendsp = 0;
        clientnet.connected = true;
        mtseed(1);
    }
    void TearDown() override
    {
        gamemode = 0;
        setupmonsters();
        clearentitylist();
        players.count = 0;
        gamemillis = 0;
        clientnet.outqueue.count = 0;
        clientnet.connected = false;
        camerabody = nullptr;
        if(sounds)
            closegamesounds();
    }
    static void place(dynent *d, float x, float y, float z)
    {
        d->origin[0] = d->stepposition[0] = x;
        d->origin[1] = d->stepposition[1] = y;
        d->origin[2] = d->stepposition[2] = z;
    }
    // One sleeping monster of the kind facing away from the player.
    static spmonster *one(int kind)
    {
        liveentity *e = allocentity();
        e->o[0] = 500;
        e->o[1] = 500;
        e->o[2] = 600;
        e->type = ENT_MONSTER;
        e->attr1 = 180;
        e->attr2 = int16_t(kind);
        dynarrayadd(gameentities(), e);
        setupmonsters();
        EXPECT_EQ(monsters.count, 1);
        spmonster *m = monsters[0];
        place(m, 500, 500, 600);
        return m;
    }
    // The channel that plays game sound n, null when none.
    static const soundchannel *channelof(int n)
    {
        for(const soundchannel &c : soundchannels)
            if(c.inuse && c.slot == n)
                return &c;
        return nullptr;
    }
    static bool playsat(int n, const dynent *d)
    {
        const soundchannel *c = channelof(n);
        return c && c->position[0] == d->origin[0] && c->position[1] == d->origin[1] && c->position[2] == d->origin[2];
    }
    // The game sounds playing now, as a list of numbers.
    static std::vector<int> playing()
    {
        std::vector<int> out;
        for(int n = 0; n <= 69; n++)
            if(soundsplaying(n))
                out.push_back(n);
        return out;
    }
};

} // namespace

// Every kind's pain sound on a hit it survives, its death sound on the
// killing one, and nothing else.
TEST_F(monstersounds, eachkindcriesitsownpainanddeath)
{
    for(int kind = 0; kind < MONSTERKINDS; kind++)
    {
        SCOPED_TRACE(kind);
        const monsterkind &k = monsterkinds[kind];
        clearentitylist();
        spmonster *m = one(kind);
        silencesounds();
        EXPECT_EQ(playing(), std::vector<int>{});
        monsterpain(m, 1, player);
        EXPECT_EQ(playing(), std::vector<int>{k.painsound});
        EXPECT_TRUE(playsat(k.painsound, m)) << "at the monster";
        silencesounds();
        monsterpain(m, 100000, player);
        EXPECT_EQ(playing(), std::vector<int>{k.deathsound});
        EXPECT_TRUE(playsat(k.deathsound, m)) << "at the monster";
        // a corpse hit again cries no more
        silencesounds();
        gamemillis += 100;
        tickmonsters(100);
        EXPECT_EQ(playing(), std::vector<int>{});
    }
    // the nine kinds' numbers of the table
    const int pain[MONSTERKINDS] = {32, 33, 35, 37, 39, 41, 43, 45, 45}, death[MONSTERKINDS] = {23, 34, 36, 38, 40, 42, 44, 46, 46};
    for(int kind = 0; kind < MONSTERKINDS; kind++)
    {
        EXPECT_EQ(monsterkinds[kind].painsound, pain[kind]) << kind;
        EXPECT_EQ(monsterkinds[kind].deathsound, death[kind]) << kind;
    }
}

// A sleeper that notices the player growls once (29 or 30) as it wakes; one
// that does not notice stays silent.
TEST_F(monstersounds, wakinggrowlsonce)
{
    spmonster *m = one(1);
    // behind its back, 40 away: unnoticed
    silencesounds();
    for(int i = 0; i < 10; i++)
    {
        gamemillis += 10;
        tickmonsters(10);
    }
    EXPECT_EQ(m->monsterstate, MONSTER_SLEEP);
    EXPECT_EQ(playing(), std::vector<int>{});
    // within 32: noticed and awake
    place(player, 500, 520, 600);
    gamemillis += 10;
    tickmonsters(10);
    ASSERT_EQ(m->monsterstate, MONSTER_CHASE);
    const std::vector<int> growl = playing();
    ASSERT_EQ(growl.size(), 1u);
    EXPECT_TRUE(growl[0] == 29 || growl[0] == 30) << growl[0];
    EXPECT_TRUE(playsat(growl[0], m)) << "at the monster";
    silencesounds();
    gamemillis += 10;
    tickmonsters(10);
    EXPECT_FALSE(soundsplaying(29) || soundsplaying(30)) << "awake, it growls no more";
}

// The invasion opens with sound 54 at its first monster, and only then.
TEST_F(monstersounds, theinvasionopenswithitssound)
{
    gamemode = -2;
    setupmonsters();
    silencesounds();
    const int start = gamemillis;
    int opened = 0, arrived = 0;
    for(gamemillis = start; gamemillis <= start + 13000; gamemillis += 10)
    {
        const int before = monsters.count;
        tickmonsters(10);
        if(monsters.count > before)
        {
            arrived++;
            if(soundsplaying(54))
            {
                opened++;
                EXPECT_LE(channelof(54)->position[0], -1e15f) << "without a position";
            }
            silencesounds();
        }
        else
            EXPECT_FALSE(soundsplaying(54)) << gamemillis - start;
    }
    EXPECT_GE(arrived, 3);
    EXPECT_EQ(opened, 1);
}

// The assets of a single-player mode cache sounds 29 to 49 and the mode's
// own: 54 for the invasion, 59 for classic single player. Each sound file
// is missing, so every cached sound names itself in a failure line.
class monsterassets : public testing::TestWithParam<int>
{
};

TEST_P(monsterassets, cachethemonstersoundsandthemodes)
{
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    if(!openmissingsounds())
        FAIL() << "no audio through SDL's dummy driver: " << lastconsoleline();
    gamemode = GetParam();
    clearconsole();
    loadmonsterassets();
    const std::vector<int> cached = failedsamples();
    std::vector<int> expected;
    for(int i = 29; i <= 49; i++)
        expected.push_back(i);
    expected.push_back(GetParam() == -2 ? 54 : 59);
    EXPECT_EQ(cached, expected);
    gamemode = 0;
    closegamesounds();
}

INSTANTIATE_TEST_SUITE_P(Modes, monsterassets, testing::Values(-2, -3));
