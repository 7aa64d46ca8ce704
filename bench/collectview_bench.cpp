// The skull collector view's touches and the bots' interest building for 8 bots, 20 bases and 100 loose skulls, beside a plain loop of the same distance tests.
#include <benchmark/benchmark.h>

#include <cmath>

#include "base/random.h"
#include "engine/gameseam.h"
#include "game/bots/botrecords.h"
#include "game/clientnet.h"
#include "game/collectview.h"
#include "game/gamemode.h"
#include "game/player.h"

namespace
{

// Both benchmarks work on one scene that setupscene builds on its first call, so whichever runs
// first pays for the setup before its timed loop starts. touchesandinterests sends every bot
// through checkplayer and then botfindtargets on the shared collectmodeview. plainloop measures
// from the same bots to the same bases and skulls with its own arithmetic. This array keeps the
// pointers ensureplayer returned, so neither loop may run before setupscene.
gameplayer *bots[8];

void setupscene()
{
    static bool done = false;
    if(done)
        return;
    done = true;
    setupgameclient();
    gamemode = 20;
    copytext(player->team, "good");
    player->lifestate = lifealive;
    for(int i = 0; i < 20; i++)
    {
        skullbase *b = dynarrayaddzero(collectmodeview.bases);
        b->index = i;
        b->team = 1 + i % 2;
        b->position[0] = float(mtnext() % 4000);
        b->position[1] = float(mtnext() % 4000);
        b->position[2] = 512;
    }
    for(int i = 0; i < 100; i++)
    {
        looseskull *s = dynarrayaddzero(collectmodeview.skulls);
        s->id = i + 1;
        // Every third skull gets team -1 and the rest split evenly: i = 0 gives -1, i = 1 gives 2,
        // i = 2 gives 1. Over 100 skulls that makes 34, 33 and 33.
        s->team = i % 3 == 0 ? -1 : 1 + i % 2;
        s->position[0] = float(mtnext() % 4000);
        s->position[1] = float(mtnext() % 4000);
        s->position[2] = 512;
    }
    for(int i = 0; i < 8; i++)
    {
        gameplayer *d = bots[i] = ensureplayer(128 + i);
        copytext(d->team, i % 2 ? "good" : "evil");
        d->lifestate = lifealive;
        // With the teams above, the bots on "evil" carry 0 or 2 skulls and those on "good" carry 1
        // or 3, so bots 0 and 4 have none.
        d->skullscarried = i % 4;
        d->origin[0] = float(mtnext() % 4000);
        d->origin[1] = float(mtnext() % 4000);
        // The origin is at eye height, so adding eyelevel puts the feet at 512, level with the
        // bases and skulls. plainloop subtracts it again.
        d->origin[2] = 512 + d->eyelevel;
        newbotinfo(d);
    }
}

void touchesandinterests(benchmark::State &state)
{
    setupscene();
    dynarray<botinterest> list;
    for(auto _ : state)
    {
        for(gameplayer *d : bots)
        {
            collectmodeview.checkplayer(d);
            // Emptied for each bot, so the list holds one bot's interests and does not grow from
            // one iteration to the next.
            dynarrayshrink(list, 0);
            collectmodeview.botfindtargets(d, &d->botrecord->goalstack[0], list);
            benchmark::DoNotOptimize(list.buf);
        }
        // the touches queue nothing away from bases and skulls; keep the queue empty regardless
        clientnet.outqueue.count = 0;
    }
    dynarrayfree(list);
}
BENCHMARK(touchesandinterests);

// The same base and skull distance tests without the view's bookkeeping.
void plainloop(benchmark::State &state)
{
    setupscene();
    for(auto _ : state)
    {
        float sum = 0;
        for(const gameplayer *d : bots)
        {
            const float feet[3] = {d->origin[0], d->origin[1], d->origin[2] - d->eyelevel};
            for(const skullbase &b : collectmodeview.bases)
            {
                const float dx = feet[0] - b.position[0], dy = feet[1] - b.position[1], dz = feet[2] - b.position[2];
                // Comparing squares avoids a root: 256 is a radius of 16. Offsets of 12 and 10
                // give 244 and count as a touch, 12 and 12 give 288 and do not. Height is tested
                // apart from the radius.
                sum += dx * dx + dy * dy <= 256 && fabsf(dz) <= 16;
                sum += (dx * dx + dy * dy + dz * dz) / 100;
            }
            for(const looseskull &s : collectmodeview.skulls)
            {
                const float dx = feet[0] - s.position[0], dy = feet[1] - s.position[1], dz = feet[2] - s.position[2];
                const float d2 = dx * dx + dy * dy + dz * dz;
                sum += sqrtf(d2) < 16;
                sum += d2;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(plainloop);

} // namespace
