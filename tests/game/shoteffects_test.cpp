// Shot effects and weapon sounds: remote shotgun rays, guns from the network, the fist's loops and the quad sound, on SDL's disk audio driver with sox-made tones.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <SDL.h>
#include <SDL_mixer.h>

#include "base/paths.h"
#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/shell/sound.h"
#include "engine/ui/menus.h"
#include "game/gameeffects.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/rules/gametables.h"
#include "game/shoteffects.h"
#include "game/weapons.h"
#include "tests/support/consolecapture.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

extern int32_t maxsoundsatonce;

namespace
{

const float Z = 2348;

struct shoteffects : testing::Test
{
    scratchdir home;
    gameplayer *other = nullptr;
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (home.path / "mix.raw").string().c_str(), 1);
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        std::filesystem::create_directories(home.path / "packages/sounds");
        const std::string tone = (home.path / "packages/sounds/t0.wav").string();
        ASSERT_TRUE(runsilently("sox -n -r 22050 -c 1 -b 16 " + shellquote(tone) + " synth 3 sine 440"));
        // the game sounds 0..68, each its own registration
        for(int i = 1; i <= 68; i++)
            std::filesystem::copy_file(tone, home.path / ("packages/sounds/t" + std::to_string(i) + ".wav"));
        mainmenu = 0;
        // every start here happens within one real millisecond
        maxsoundsatonce = 0;
        opensounddevice();
        ASSERT_FALSE(audiounavailable) << lastconsoleline();
        for(int i = 0; i <= 68; i++)
            ASSERT_EQ(atoi(runscripttext(("registersound t" + std::to_string(i) + " 0").c_str()).text.c_str()), i);
        resetmap(12);
        setupgameclient();
        gamemillis = 10000;
        player->clientnum = 0;
        player->lifestate = lifealive;
        player->activeweapon = GUN_FIST;
        player->lastshotweapon = GUN_FIST;
        other = ensureplayer(1);
        other->lifestate = lifealive;
        other->origin[0] = other->origin[1] = 100;
        other->origin[2] = Z;
    }
    void TearDown() override
    {
        removeallplayers(false);
        clientslots.count = 0;
        player->attackloopsound = player->attackloopchannel = player->idleloopsound = player->idleloopchannel = -1;
        closesounddevice();
        SDL_Quit();
        gamemillis = 0;
    }
    // one slot per registered sound, so a channel's slot is its sound number
    static bool playing(int channel, int sound)
    {
        return channel >= 0 && channel < soundchannels.count && soundchannels[channel].inuse && soundchannels[channel].slot == sound;
    }
    static int channelsof(int sound)
    {
        int n = 0;
        for(const soundchannel &c : soundchannels)
            n += c.inuse && c.slot == sound;
        return n;
    }
    void shoot(gameplayer *d, int gun)
    {
        const float from[3] = {100, 100, Z}, to[3] = {100, 400, Z};
        const int previous = d->lastshottime;
        d->lastshottime = gamemillis;
        d->lastshotweapon = gun;
        firingeffects(gun, from, to, d, d == player, 0, previous);
    }
};

TEST_F(shoteffects, FistLoopsIdleAttackAndBack)
{
    updateattackloop(player, true);
    updateidleloop(player, true);
    EXPECT_EQ(player->idleloopsound, 67);
    EXPECT_TRUE(playing(player->idleloopchannel, 67));

    shoot(player, GUN_FIST);
    EXPECT_EQ(player->idleloopsound, -1);
    EXPECT_EQ(player->attackloopsound, 66);
    EXPECT_TRUE(playing(player->attackloopchannel, 66));
    gamemillis += 299;
    updateattackloop(player, true);
    updateidleloop(player, true);
    EXPECT_TRUE(playing(player->attackloopchannel, 66));
    EXPECT_EQ(player->idleloopsound, -1);
    // a second punch keeps the one loop going
    shoot(player, GUN_FIST);
    EXPECT_EQ(channelsof(66), 1);
    gamemillis += 300;
    updateattackloop(player, true);
    updateidleloop(player, true);
    EXPECT_EQ(player->attackloopsound, -1);
    EXPECT_EQ(player->idleloopsound, 67);

    // another weapon held: no idle loop
    player->activeweapon = GUN_PISTOL;
    updateidleloop(player, true);
    EXPECT_EQ(player->idleloopsound, -1);
}

// A punch after the idle loop has played a while: the idle loop fades out
// on its channel while the attack loop starts there, and the attack loop
// still stops when the punches do.
TEST_F(shoteffects, TheAttackLoopBegunAsTheIdleLoopFadesOutStops)
{
    updateidleloop(player, true);
    const int idle = player->idleloopchannel;
    ASSERT_TRUE(playing(idle, 67));
    // the mixer's fade-in is over once it has mixed that long
    for(const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        Mix_FadingChannel(idle) != MIX_NO_FADING && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(Mix_FadingChannel(idle), MIX_NO_FADING);

    // the mixer stands still from here, so the idle loop's fade-out cannot
    // end before the attack loop starts, however late this thread gets there
    SDL_PauseAudio(1);
    shoot(player, GUN_FIST);
    const int attack = player->attackloopchannel;
    ASSERT_EQ(attack, idle);
    ASSERT_TRUE(playing(attack, 66));
    gamemillis += 100;
    updateattackloop(player, true);
    updateidleloop(player, true);
    EXPECT_EQ(player->attackloopsound, 66);
    EXPECT_EQ(player->attackloopchannel, attack);
    gamemillis += 300;
    updateattackloop(player, true);
    EXPECT_EQ(player->attackloopsound, -1);
    EXPECT_EQ(channelsof(66), 0);
    EXPECT_TRUE(!Mix_Playing(attack) || Mix_FadingChannel(attack) == MIX_FADING_OUT);
}

TEST_F(shoteffects, QuadSoundOnlyAfterAPause)
{
    player->quadtimeleft = 10000;
    player->lastshottime = gamemillis - 1000;
    shoot(player, GUN_CHAINGUN);
    EXPECT_EQ(channelsof(12), 1);
    gamemillis += 100;
    shoot(player, GUN_CHAINGUN);
    EXPECT_EQ(channelsof(12), 1);
    EXPECT_GE(channelsof(weapontable[GUN_CHAINGUN].sound), 2);
}

TEST_F(shoteffects, RemoteShotgunDrawsNewRaysAndBadGunsAreIgnored)
{
    for(vec3 &r : shotgunrays)
        r = makevec3(0, 0, 0);
    mtseed(3);
    shoot(other, GUN_SHOTGUN);
    int changed = 0;
    for(const vec3 &r : shotgunrays)
        changed += r.y > 100;
    EXPECT_EQ(changed, MAXSHOTRAYS);
    vec3 first = shotgunrays[0];
    // the own shot keeps the rays fireweapon resolved
    shoot(player, GUN_SHOTGUN);
    EXPECT_EQ(shotgunrays[0].x, first.x);

    for(int gun : {-1, 12, 1000000, -2147483647})
    {
        const float from[3] = {1e30f, -1e30f, 0}, to[3] = {0, 0, 0};
        firingeffects(gun, from, to, other, false, 0, 0);
    }
    EXPECT_EQ(other->attackloopsound, -1);
}

} // namespace
