// The capture rules' move hook for a stream of positions from 64 live players over 100 bases, beside a plain loop doing the same inside-the-base tests.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "base/random.h"
#include "engine/world/entities.h"
#include "game/entitytypes.h"
#include "game/rules/capturerules.h"
#include "game/rules/clientrecord.h"
#include "game/rules/mapchange.h"
#include "game/rules/servergame.h"

namespace
{

// Measures what capturemoderules.onmove costs per player move, with a bare loop of insidebase
// tests as the yardstick. Each benchmark builds its own world, which fills the server's global
// state and draws the positions in advance, so the timed loops only look them up. Both count one
// item per player move.
enum
{
    PLAYERS = 64,
    BASES = 100,
    STEPS = 1024
};

struct world
{
    std::vector<clientrecord *> players;
    std::vector<float> positions; // STEPS positions per player, 3 floats each

    world()
    {
        servergamemode = 9;
        mapmillis = 1000;
        maptimelimit = 600000;
        itemsunknown = false;
        dynarrayfree(servermapentities);
        mtseed(7);
        for(int i = 0; i < BASES; i++)
        {
            mapentity e = {};
            e.type = ENT_BASE;
            e.attr1 = int16_t(1 + i % 6);
            // A 10 by 10 grid, 400 units apart: i = 37 stands at (2800, 1200).
            e.o[0] = float((i % 10) * 400);
            e.o[1] = float((i / 10) * 400);
            dynarrayadd(servermapentities, e);
        }
        // Runs after the entities are listed, since nothing else here gives the mode its bases.
        capturemoderules.setupmode();
        for(int i = 0; i < PLAYERS; i++)
        {
            clientrecord *r = newclientrecord();
            r->number = BOTNUMBERBASE + i;
            copytext(r->teamname, i % 2 ? "good" : "evil");
            r->state.lifestate = CS_ALIVE;
            players.push_back(r);
        }
        // walks that pass near the bases now and then
        positions.resize(size_t(PLAYERS) * STEPS * 3);
        for(size_t k = 0; k < positions.size(); k += 3)
        {
            // Each position is drawn on its own, so successive steps can lie far apart.
            positions[k] = float(mtnext() % 4000);
            positions[k + 1] = float(mtnext() % 4000);
            positions[k + 2] = float(mtnext() % 40);
        }
    }
    ~world()
    {
        for(clientrecord *r : players)
            freeclientrecord(r);
        capturemoderules.cleanupmode();
        dynarrayfree(servermapentities);
    }
    // A step of STEPS or more would read the next player's row; player 2 at step 5 starts at float
    // (2 * 1024 + 5) * 3 = 6159.
    const float *at(int player, int step) const { return &positions[(size_t(player) * STEPS + size_t(step)) * 3]; }
};

void capturemoves(benchmark::State &state)
{
    world w;
    int step = 0;
    for(auto _ : state)
    {
        // Step 1023 wraps to 0, and each move starts where the last one ended.
        const int next = (step + 1) % STEPS;
        for(int p = 0; p < PLAYERS; p++)
            capturemoderules.onmove(w.players[size_t(p)], w.at(p, step), false, w.at(p, next), false);
        step = next;
    }
    state.SetItemsProcessed(state.iterations() * PLAYERS);
}
BENCHMARK(capturemoves);

// The floor: the same 100 inside tests per position and nothing else.
void plaininsidetests(benchmark::State &state)
{
    world w;
    int step = 0;
    for(auto _ : state)
    {
        const int next = (step + 1) % STEPS;
        int inside = 0;
        // Both ends of the move are tested, so each base costs two tests per player.
        for(int p = 0; p < PLAYERS; p++)
            for(const basestate &b : capturemoderules.bases)
                inside += insidebase(b.baseposition, w.at(p, step)) + insidebase(b.baseposition, w.at(p, next));
        benchmark::DoNotOptimize(inside);
        step = next;
    }
    state.SetItemsProcessed(state.iterations() * PLAYERS);
}
BENCHMARK(plaininsidetests);

} // namespace
