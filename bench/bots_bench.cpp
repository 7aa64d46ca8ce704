// The listen server's frame while its own client runs 32 playing bots, beside the idle frame of the same server without bots; and the bots' update per frame for 16 and 32 bots, think frames apart from plain ones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <enet/enet.h>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/serverhost.h"
#include "engine/model/ragdoll.h"
#include "engine/physics/physics.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "game/bots/botai.h"
#include "game/bots/botrecords.h"
#include "game/bots/monsters.h"
#include "game/bots/waypoints.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/movables.h"
#include "game/player.h"
#include "game/playerdraw.h"
#include "game/playertable.h"
#include "game/rules/servergame.h"
#include "game/weapons.h"
#include "tests/support/botarena.h"

namespace
{

// Both sides of the program in this process: the server without sockets and
// its local client on the arena. Set up once for the whole run and shared by
// every benchmark, so the idle and the busy frames come from one server.
struct listengame
{
    bool ready = false;
    std::string home;

    // One frame of the program as the client's main loop runs it, 33 ms of game time.
    void clientframe()
    {
        framemillis = 33;
        gamemillis += framemillis;
        realmillis += framemillis;
        updategame();
    }

    void frame()
    {
        clientframe();
        serverframe(false, 0);
    }

    bool open()
    {
        if(ready)
            return true;
        char pattern[] = "/tmp/botsbenchXXXXXX";
        if(!mkdtemp(pattern))
            return false;
        home = pattern;
        std::filesystem::create_directories(home + "/packages/base");
        if(!sethomedirectory(home.c_str()))
            return false;
        if(!writebotarena("botarena", ARENA_PLAIN) || !writebotarenawaypoints(home + "/packages/base/botarena.wpt"))
            return false;
        enet_initialize();
        servergamemode = 0;
        copytext(servermapname, "botarena");
        maptimelimit = 1 << 30;
        itemsunknown = false;
        gamemillis = realmillis = 10000;
        setupgameclient();
        copytext(player->name, "bench");
        addlocalclient();
        for(int round = 0; round < 3000 && !(clientnet.connected && player->clientnum >= 0 && !strcmp(curmapname(), "botarena")); round++)
            frame();
        if(!clientnet.connected || strcmp(curmapname(), "botarena"))
            return false;
        // the local player watches; its bots play
        runscript("spectator 1");
        runscript("botlimit 32");
        ready = true;
        return true;
    }

    static int hostedcount()
    {
        int n = 0;
        for(gameplayer *d : clientslots)
            n += d && d->botrecord;
        return n;
    }

    // Adds or removes bots until count run here, then lets them play a few
    // seconds of game time; false when the server did not give them.
    bool setbots(int count)
    {
        for(int round = 0; round < 3000 && hostedcount() != count; round++)
        {
            if(round % 10 == 0)
            {
                const int n = hostedcount();
                for(int i = n; i < count; i++)
                    runscript("addbot 60");
                for(int i = count; i < n; i++)
                    runscript("delbot");
            }
            frame();
        }
        for(int i = 0; i < 90; i++)
            frame();
        return hostedcount() == count;
    }
};

listengame game;

void addpercentiles(benchmark::State &state, std::vector<double> &times, const char *prefix)
{
    if(times.empty())
        return;
    std::sort(times.begin(), times.end());
    state.counters[std::string(prefix) + "p50_us"] = times[times.size() / 2];
    state.counters[std::string(prefix) + "p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    state.counters[std::string(prefix) + "frames"] = double(times.size());
}

// The timed server frame after the untimed client frame, with args(0) bots.
void BM_serverframe(benchmark::State &state)
{
    if(!game.open() || !game.setbots(int(state.range(0))))
    {
        state.SkipWithError("the listen game or its bots could not be set up");
        return;
    }
    std::vector<double> times;
    int alive = 0;
    for(auto _ : state)
    {
        state.PauseTiming();
        game.clientframe();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        serverframe(false, 0);
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    for(gameplayer *d : clientslots)
        alive += d && d->botrecord && d->lifestate == lifealive;
    addpercentiles(state, times, "");
    state.counters["bots_alive"] = alive;
}

// The timed bots' update of each frame, with the rest of the frame untimed;
// a frame is a think frame when a bot's think pass ran in it.
void BM_botupdate(benchmark::State &state)
{
    if(!game.open() || !game.setbots(int(state.range(0))))
    {
        state.SkipWithError("the listen game or its bots could not be set up");
        return;
    }
    std::vector<double> think, plain;
    for(auto _ : state)
    {
        state.PauseTiming();
        // the game update as the client runs it, with only the bots' share timed
        framemillis = 33;
        gamemillis += framemillis;
        realmillis += framemillis;
        serverframe(false, 0);
        planphysicssteps();
        weaponsframe(framemillis);
        updateremoteplayers(framemillis);
        serviceclient();
        stepmovables(framemillis);
        tickmonsters(framemillis);
        for(gameplayer *d : players)
            if(d->lifestate == lifedead)
                stepragdoll(d);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        botupdate();
        const auto end = std::chrono::steady_clock::now();
        state.PauseTiming();
        (thinkturn > 0 ? think : plain).push_back(std::chrono::duration<double, std::micro>(end - start).count());
        tickwaypoints();
        updatecorpses();
        if(player->clientnum >= 0)
            sendupdates(false);
        state.ResumeTiming();
    }
    addpercentiles(state, think, "think_");
    addpercentiles(state, plain, "plain_");
}

} // namespace

// registration order is run order: the idle frame comes first, from the same server
BENCHMARK(BM_serverframe)->Arg(0)->Iterations(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_botupdate)->Arg(16)->Iterations(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_botupdate)->Arg(32)->Iterations(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_serverframe)->Arg(32)->Iterations(3000)->Unit(benchmark::kMicrosecond);
