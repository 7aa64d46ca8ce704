// Looking up a player argument by a name that matches nobody on a full 256-player table (both name walks run to the end), beside a plain loop of strcmp and strcasecmp over the same names.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "engine/gameseam.h"
#include "game/player.h"
#include "game/playerqueries.h"
#include "game/playertable.h"

enum
{
    TABLESIZE = 256
};

// Names that share a long prefix with the one looked for, so each compare
// runs into the name before it differs.
static const char *const missing = "player_name_nobody";

static void filltable()
{
    if(playercount() > 1)
        return;
    setupgameclient();
    player->clientnum = -1;
    for(int cn = 0; cn < TABLESIZE; cn++)
    {
        gameplayer *who = ensureplayer(cn);
        snprintf(who->name, sizeof(who->name), "player_name_%03d", cn);
    }
}

static void BM_lookupplayer(benchmark::State &state)
{
    filltable();
    for(auto _ : state)
        benchmark::DoNotOptimize(lookupplayer(missing));
    state.SetItemsProcessed(int64_t(state.iterations()) * playercount());
}
BENCHMARK(BM_lookupplayer);

// The same two walks without the lookup's number check and list access.
static void BM_plaincompares(benchmark::State &state)
{
    filltable();
    for(auto _ : state)
    {
        int found = -1;
        for(int i = 0; i < playercount() && found < 0; i++)
            if(!strcmp(playerat(i)->name, missing))
                found = i;
        for(int i = 0; i < playercount() && found < 0; i++)
            if(!strcasecmp(playerat(i)->name, missing))
                found = i;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * playercount());
}
BENCHMARK(BM_plaincompares);
