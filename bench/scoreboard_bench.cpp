// Building the scoreboard for 128 players in 4 teams into a counting GUI builder, beside std::sort of the same 128 records by the player order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/random.h"
#include "engine/gameseam.h"
#include "engine/ui/guibuilder.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/scoreboard.h"

namespace
{

// Counts the items so that the building itself is what is measured.
class countinggui : public guibuilder
{
public:
    // Raised by text, button, title and background alone; it keeps growing across iterations and
    // gives the benchmark loop a value to hold on to.
    long items = 0;
    void start(int, float, int *, bool) override {}
    void finish() override {}
    // The mask with 0 drops the count from the result, so the item is counted and the return value
    // is 0 on every call.
    int text(const char *, int, const char *) override { return int(++items & 0); }
    int button(const char *, int, const char *) override { return int(++items & 0); }
    int title(const char *, int, const char *) override { return int(++items & 0); }
    void background(int, int, int) override { items++; }
    bool allowautotab(bool on) override { return on; }
    void tab(const char *, int) override {}
    int imageitem(textureentry *, float, bool) override { return 0; }
    int slotpreview(vslot &, float, bool) override { return 0; }
    void slider(int &, int, int, int, const char *) override {}
    void separator() override {}
    void progress(float) override {}
    void strut(float) override {}
    void space(float) override {}
    void spring(int) override {}
    void column(int) override {}
    char *keyfield(const char *, int, int, int, const char *, int) override { return nullptr; }
    char *field(const char *, int, int, int, const char *, int) override { return nullptr; }
    void textbox(const char *, int, int, int) override {}
    bool mergehits(bool on) override { return on; }
};

// Indexed by i % 4 in setupplayers: 31 of the added players go to the first team and 32 to each
// other one, so the local player in "good" evens them out at 32.
const char *const teams[4] = {"good", "evil", "red", "blue"};

// Both benchmarks call this first. The static flag lets the work run once, so they measure the
// same records whichever runs first and however often the library calls them again.
void setupplayers()
{
    static bool done = false;
    if(done)
        return;
    done = true;
    setupgameclient();
    gamemode = 2;
    copytext(player->name, "me");
    copytext(player->team, "good");
    for(int i = 1; i < 128; i++)
    {
        gameplayer *d = ensureplayer(i);
        // The remainder keeps the number within the three digits of the format. Two players can
        // draw the same name.
        formattext(d->name, "player%03u", mtnext() % 1000);
        copytext(d->team, teams[i % 4]);
        // 128 players share 50 possible values, so equal frags are certain and the sort has to
        // reach its name comparison.
        d->frags = int(mtnext() % 50);
        // Multiples of 9 are dead, which makes 14 of the 127 added players; none of them is a
        // spectator.
        d->lifestate = i % 9 ? lifealive : lifedead;
    }
    for(int t = 0; t < 4; t++)
        storeteamfrags(teams[t], t * 10);
}

void BM_buildscoreboard(benchmark::State &state)
{
    setupplayers();
    countinggui g;
    for(auto _ : state)
    {
        drawscoreboard(g);
        benchmark::DoNotOptimize(g.items);
    }
}
BENCHMARK(BM_buildscoreboard);

// The baseline: the same 128 records sorted by spectating, frags and name.
void BM_sortplayers(benchmark::State &state)
{
    setupplayers();
    std::vector<gameplayer *> records(players.buf, players.buf + players.count);
    for(auto _ : state)
    {
        // A fresh copy puts the pointers back in their unsorted order; otherwise every iteration
        // after the first would sort a sorted list. The copy is part of the measured time.
        std::vector<gameplayer *> v = records;
        // Spectators go last, then higher frags come first, then names in strcmp order. With a
        // playing and b spectating, the first test returns true and a stays ahead.
        std::sort(v.begin(), v.end(), [](const gameplayer *a, const gameplayer *b) {
            if((a->lifestate == lifespectator) != (b->lifestate == lifespectator))
                return b->lifestate == lifespectator;
            if(a->frags != b->frags)
                return a->frags > b->frags;
            return strcmp(a->name, b->name) < 0;
        });
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_sortplayers);

} // namespace
