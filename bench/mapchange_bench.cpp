// The server's map change on a generated map of 10000 items with 64 connected players, beside the entities-only map reader alone on the same file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "base/paths.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "game/rules/clientrecord.h"
#include "game/rules/gametables.h"
#include "game/rules/mapchange.h"
#include "game/rules/servergame.h"
#include "tests/support/mapbytes.h"

static std::string home;

static void removehome()
{
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}

// packages/base/items.ogz of a home made once and removed at exit: every
// entity an item, of every item type in turn.
static void benchsetup()
{
    if(!home.empty())
        return;
    home = "/tmp/mapchangebench_" + std::to_string(getpid()) + "/";
    atexit(removehome);
    std::filesystem::create_directories(home + "packages/base");
    sethomedirectory(home.c_str());
    mapfixture fix;
    for(int i = 0; i < MAXENTS; i++)
        fix.ents.push_back(makemapentity(FIRSTITEM + i % NUMITEMS, float(i % 1000), float(i / 1000), 64));
    writegzipbytes(home + "packages/base/items.ogz", fix.bytes());
    // 64 players without network slots: nothing is sent, all else is done
    for(int i = 0; i < 64; i++)
    {
        clientrecord *record = newclientrecord();
        record->number = i;
        record->ownernumber = i;
        record->connected = true;
        copytext(record->playername, "player");
        record->state.effectiveness = float(i);
        record->state.timeplayed = 1000;
        dynarrayadd(clientlist, record);
    }
}

static void readmapentsbench(benchmark::State &state)
{
    benchsetup();
    dynarray<mapentity> ents;
    for(auto _ : state)
    {
        ents.count = 0;
        uint32_t crc = 0;
        benchmark::DoNotOptimize(readmapents("items", ents, &crc));
    }
    state.counters["entities"] = ents.count;
    dynarrayfree(ents);
}
BENCHMARK(readmapentsbench)->Unit(benchmark::kMillisecond);

// The argument is the mode: 0 free for all, 2 teamplay (with the team split).
static void changeservermapbench(benchmark::State &state)
{
    benchsetup();
    const int32_t mode = int32_t(state.range(0));
    for(auto _ : state)
        changeservermap("items", mode);
    state.counters["items"] = serveritems.count;
    state.counters["players"] = clientlist.count;
}
BENCHMARK(changeservermapbench)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
