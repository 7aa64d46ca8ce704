// Generating visibility sets: view cells, worker threads, merging of equal results, abort, the single test cell and water planes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/memory.h"
#include "engine/physics/physics.h"
#include "engine/render/pvs.h"
#include "engine/render/vertexarray.h"
#include "engine/script/console.h"
#include "engine/water/water.h"
#include "engine/world/world.h"
#include "base/paths.h"
#include "engine/world/mapfile.h"
#include "tests/support/clientrun.h"
#include "tests/support/consolecapture.h"
#include "tests/support/progresscapture.h"
#include "tests/support/pvsworlds.h"
#include "tests/support/scriptrun.h"
#include "tests/support/vertexarrays.h"
#include "tests/support/virtualdisplay.h"
#include "tests/support/worldgen.h"

namespace
{

bool consolecontains(const std::string &text, int n = 20)
{
    for(int i = 0; i < consolelines.count && i < n; i++)
        if(std::string(consolelines[i].text).find(text) != std::string::npos)
            return true;
    return false;
}

std::atomic<int> largestcell{0}, computedcells{0};
std::atomic<bool> pushescape{false}, oversize{false}, holdfirst{false};
// draws of the loading screen so far, readable by the workers
std::atomic<int> progressdraws{0};
int32_t lastorigin[3], lastsize;

// A worker whose result depends on the cell, so that only some cells merge.
void cellworker(pvsthreadstate &w, const int32_t *o, int size)
{
    int h = (o[0] / size * 7 + o[1] / size * 3 + o[2] / size) % 5;
    w.output.count = 0;
    dynarraygrow(w.output, PVSNODESIZE);
    memset(w.output.buf, 0, PVSNODESIZE);
    w.output.buf[0] = 0xFF;
    w.output.buf[1] = uint8_t(h);
    w.output.count = PVSNODESIZE;
    w.waterbytes = h & 1 ? 2 : 0;
    w.watermask = h & 1 ? 0x100 : 0;
    if(oversize && o[0] == 0)
    {
        dynarraygrow(w.output, 65538);
        w.output.count = 65538;
    }
    int seen = largestcell;
    while(size > seen && !largestcell.compare_exchange_weak(seen, size))
    {
    }
    computedcells++;
    for(int k = 0; k < 3; k++)
        lastorigin[k] = o[k];
    lastsize = size;
    // the first cell waits until the driver has drawn its progress during
    // the run, beyond the draws before its first wait (the deadline only
    // ends a run that went wrong)
    if(holdfirst.exchange(false))
        for(const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
            progressdraws < 4 && std::chrono::steady_clock::now() < until;)
            SDL_Delay(1);
    if(pushescape.exchange(false))
    {
        SDL_Event e = {};
        e.type = SDL_KEYDOWN;
        e.key.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = SDLK_ESCAPE;
        SDL_PushEvent(&e);
        // held until the main thread has seen it, so no timing decides the
        // test (the deadline only ends a run that went wrong)
        for(const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
            !pvsgenerationaborted() && std::chrono::steady_clock::now() < until;)
            SDL_Delay(5);
    }
}

// Per tree slot, the bytes of its view cell ("-" for none), depth first.
std::string slotdata(const viewcellbranch *n)
{
    std::string t = "(";
    for(int i = 0; i < 8; i++)
    {
        if(!(n->leafmask & (1 << i)))
            t += slotdata(n->slots[i].child);
        else if(n->slots[i].index < 0)
            t += "-";
        else
        {
            const viewcell &vc = pvsdata.viewcells[n->slots[i].index];
            t += "[" + std::string((const char *)pvsdata.pool.buf + vc.offset, size_t(vc.length)) + "]";
        }
    }
    return t + ")";
}

std::set<std::string> viewcellrecords()
{
    std::set<std::string> out;
    for(const viewcell &vc : pvsdata.viewcells)
        out.insert(std::string((const char *)pvsdata.pool.buf + vc.offset, size_t(vc.length)));
    return out;
}

dynent camera;

class PvsGen : public ::testing::Test
{
protected:
    vertexarray *va = nullptr;

    void SetUp() override
    {
        generateterrain(8, 8, 7);
        va = nestedvertexarray(nullptr);
        for(int k = 0; k < 3; k++)
        {
            va->geometrymin[k] = 0;
            va->geometrymax[k] = mapsize;
        }
        pvscellcomputer = cellworker;
        largestcell = 0;
        computedcells = 0;
        pushescape = false;
        oversize = false;
        holdfirst = false;
        progressdraws = 0;
        pvsthreads = 1;
        camerabody = &camera;
    }
    void TearDown() override
    {
        clearpvs();
        if(va->materialquads)
        {
            memfree(va->materialquads);
            va->materialquads = nullptr;
            va->materialquadcount = 0;
        }
        freevertexarray(va, false);
        pvscellcomputer = computeviewcellpvs;
        camerabody = nullptr;
        pvsprogressinterval = 500;
        releaseprogress();
    }
};

void countprogress(float fraction, const char *caption, uint32_t texture, bool background)
{
    recordprogress(fraction, caption, texture, background);
    progressdraws++;
}

// The captions drawn from "creating threads" on.
std::vector<std::string> threadedcaptions()
{
    std::vector<std::string> out;
    bool threads = false;
    for(const progresscall &c : progresscalls())
    {
        threads = threads || c.caption == "creating threads";
        if(threads)
            out.push_back(c.caption);
    }
    return out;
}

} // namespace

TEST_F(PvsGen, OneThreadAndSixteenGiveTheSameSets)
{
    runscripttext("genpvs 0");
    EXPECT_TRUE(consolecontains("generated "));
    std::string single = slotdata(pvsdata.tree);
    std::set<std::string> records = viewcellrecords();
    int cells = computedcells;
    // merging is exact: five distinct results from many cells
    EXPECT_EQ(viewcellcount(), 5);
    EXPECT_GT(cells, 20);

    pvsthreads = 16;
    computedcells = 0;
    captureprogress();
    runscripttext("genpvs 0");
    releaseprogress();
    std::vector<std::string> captions;
    for(const progresscall &c : progresscalls())
        captions.push_back(c.caption);
    ASSERT_GE(captions.size(), 3u);
    EXPECT_EQ(captions[0], "finding view cells");
    EXPECT_EQ(captions[1], "creating threads");
    // workers may still hold their last cells when it is drawn
    EXPECT_NE(captions.back().find(" of " + std::to_string(cells) + " view cells ("), std::string::npos) << captions.back();
    EXPECT_EQ(computedcells, cells);
    EXPECT_EQ(slotdata(pvsdata.tree), single);
    EXPECT_EQ(viewcellrecords(), records);
    EXPECT_EQ(viewcellcount(), 5);
    runscripttext("pvsstats");
    EXPECT_TRUE(consolecontains("5 unique view cells totaling"));

    // size 0 means 32: the same cells as 32, not as 16
    runscripttext("genpvs 32");
    EXPECT_EQ(slotdata(pvsdata.tree), single);
    runscripttext("genpvs 16");
    EXPECT_NE(slotdata(pvsdata.tree), single);
}

TEST_F(PvsGen, ThreadedRunEndsWithItsWorkers)
{
    runscripttext("genpvs 0");
    const int cells = computedcells;
    const std::string single = slotdata(pvsdata.tree);
    const std::string done = "100% - " + std::to_string(cells) + " of " + std::to_string(cells) + " view cells (5 unique)";

    // an hour between draws: the run ends when the workers do, not at the
    // end of a wait, and draws once on entering the wait and once at the end
    pvsprogressinterval = 3600 * 1000;
    pvsthreads = 4;
    computedcells = 0;
    captureprogress();
    runscripttext("genpvs 0");
    std::vector<std::string> captions = threadedcaptions();
    ASSERT_EQ(captions.size(), 3u);
    EXPECT_EQ(captions[0], "creating threads");
    EXPECT_EQ(captions[2], done);
    EXPECT_EQ(computedcells, cells);
    EXPECT_EQ(slotdata(pvsdata.tree), single);
    EXPECT_TRUE(consolecontains("generated 5 unique view cells"));

    // a short interval while a worker holds its cell: the progress is drawn
    // during the run, and the last draw still shows every cell done
    pvsprogressinterval = 5;
    holdfirst = true;
    captureprogress();
    progressdrawer = countprogress;
    runscripttext("genpvs 0");
    captions = threadedcaptions();
    ASSERT_GE(captions.size(), 4u);
    bool during = false;
    for(size_t i = 1; i + 1 < captions.size(); i++)
        during = during || captions[i].find(" of " + std::to_string(cells) + " view cells") != std::string::npos;
    EXPECT_TRUE(during);
    EXPECT_EQ(captions.back(), done);
    EXPECT_EQ(slotdata(pvsdata.tree), single);
}

TEST_F(PvsGen, SolidSpaceAndEqualResults)
{
    // lower half solid, upper half four empty cells: every upper cell sees
    // the same, so they all share one view cell
    resetworld(8);
    pvscellcomputer = computeviewcellpvs;
    runscripttext("genpvs 16");
    ASSERT_EQ(viewcellcount(), 1);
    int named = 0, none = 0;
    for(int i = 0; i < 8; i++)
    {
        ASSERT_TRUE(pvsdata.tree->leafmask & (1 << i));
        (pvsdata.tree->slots[i].index == 0 ? named : none)++;
    }
    EXPECT_EQ(named, 4);
    EXPECT_EQ(none, 4);
    const float solid[3] = {10, 10, 10};
    selectviewcell(solid);
    EXPECT_EQ(pvsdata.curnodes, nullptr);
}

TEST_F(PvsGen, OversizedCellsGetNoViewCell)
{
    oversize = true;
    runscripttext("genpvs 32");
    for(const viewcell &vc : pvsdata.viewcells)
        EXPECT_LE(vc.length, 65535);
    EXPECT_TRUE(consolecontains(" view cells need more than 65535 B and get no visibility set"));
    const float atzero[3] = {1, 200, 200}, other[3] = {200, 200, 200};
    selectviewcell(atzero);
    EXPECT_EQ(pvsdata.curnodes, nullptr);
    selectviewcell(other);
    EXPECT_NE(pvsdata.curnodes, nullptr);
}

TEST_F(PvsGen, TooLargeMapsAreRefused)
{
    runscripttext("genpvs 32");
    int before = viewcellcount();
    resetworld(16);
    runscripttext("genpvs 32");
    EXPECT_TRUE(consolehas("map is too large for PVS"));
    EXPECT_EQ(viewcellcount(), before);
}

TEST_F(PvsGen, EscapeAbortsAThreadedRun)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if(SDL_InitSubSystem(SDL_INIT_VIDEO) < 0)
        FAIL() << "SDL's event queue is not available: " << SDL_GetError();
    pvsthreads = 2;
    pushescape = true;
    runscripttext("genpvs 8");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    EXPECT_TRUE(consolehas("genpvs aborted"));
    EXPECT_EQ(viewcellcount(), 0);
    EXPECT_EQ(pvsdata.tree, nullptr);
    EXPECT_EQ(pvsdata.pool.count, 0);
}

TEST_F(PvsGen, TestCellLocksWithoutTouchingTheStore)
{
    runscripttext("genpvs 32");
    std::string before = slotdata(pvsdata.tree);
    pvsdata.numwaterplanes = 2;
    pvsdata.waterplanes[0].height = 77;
    pvsdata.waterplanes[1].height = -1;
    camera.origin[0] = 100.5f;
    camera.origin[1] = 150.0f;
    camera.origin[2] = 200.0f;
    runscripttext("testpvs 48");
    EXPECT_EQ(lastsize, 32);
    EXPECT_EQ(lastorigin[0], 96);
    EXPECT_EQ(lastorigin[1], 128);
    EXPECT_EQ(lastorigin[2], 192);
    EXPECT_EQ(lockpvs, 1);
    EXPECT_TRUE(consolehas("generated test view cell of size 32 at 100.5, 150.0, 200.0 (9 B)"));
    EXPECT_EQ(slotdata(pvsdata.tree), before);
    EXPECT_EQ(pvsdata.numwaterplanes, 2);
    EXPECT_EQ(pvsdata.waterplanes[0].height, 77);
    EXPECT_EQ(pvsdata.waterplanes[1].height, -1);
    // the locked cell answers from anywhere
    const float away[3] = {-5, -5, -5};
    selectviewcell(away);
    EXPECT_NE(pvsdata.curnodes, nullptr);
}

// The test cell's size is the largest power of two up to the argument,
// 32 for none, at most 2^30 whatever is typed.
TEST_F(PvsGen, TestCellSizesFollowTheArgument)
{
    const struct
    {
        const char *script;
        int size;
    } cases[] = {
        {"testpvs 0", 32}, {"testpvs -2147483648", 32}, {"testpvs 1", 1}, {"testpvs 100", 64}, {"testpvs 2147483647", 1 << 30},
    };
    for(const auto &c : cases)
    {
        lastsize = -1;
        runscripttext(c.script);
        EXPECT_EQ(lastsize, c.size) << c.script;
    }
}

TEST_F(PvsGen, WaterPlanesKeepTheFirstThirtyTwo)
{
    const int n = 44;
    va->materialquads = (materialquad *)memalloc(sizeof(materialquad) * n);
    va->materialquadcount = n;
    for(int i = 0; i < n; i++)
    {
        materialquad &q = va->materialquads[i];
        q = {};
        q.material = MAT_WATER;
        q.orient = 5;
        q.origin[2] = 10 + i;
    }
    // a side surface, a lower surface and a glass quad with a run behind it
    va->materialquads[40].orient = 1;
    va->materialquads[41].orient = 4;
    va->materialquads[42].material = 12;
    va->materialquads[42].skip = 1;
    collectwaterplanes();
    EXPECT_EQ(pvsdata.numwaterplanes, 32);
    EXPECT_EQ(pvsdata.waterplanes[31].height, 41);
    EXPECT_EQ(pvsdata.otherwater.count, 1);

    // side water alone gives one slot of height -1
    for(int i = 0; i < n; i++)
        va->materialquads[i].orient = i == 40 ? 1 : 4;
    collectwaterplanes();
    EXPECT_EQ(pvsdata.numwaterplanes, 1);
    EXPECT_EQ(pvsdata.waterplanes[0].height, -1);
}

TEST(PvsGenClient, EscapeAbortsGenpvsAndLeavesNoSets)
{
    REQUIRE_TOOL("xdotool");
    virtualdisplay display("800x600x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    clientrun client;
    // a city whose generation lasts far longer than Escape takes to arrive
    ASSERT_NE(sethomedirectory(client.home.path.string().c_str()), nullptr);
    makecityblocks(11);
    ASSERT_TRUE(savemapfile("pvscity", true));
    homedirectory[0] = '\0';
    resetworld(8);
    ASSERT_TRUE(client.start({"-t0", "-w640", "-h480", "-lpvscity",
                              "-xpvsthreads 2; sleep 1 [echo GENPVS-START; genpvs 32; pvsstats; echo GENPVS-END; quit]"}));
    ASSERT_TRUE(client.waitforlog("GENPVS-START", 120)) << client.logsofar();
    // pressed until the generation has ended either way
    for(int i = 0; i < 1200 && client.logsofar().find("GENPVS-END") == std::string::npos; i++)
    {
        runsilently("xdotool mousemove 10 10 key Escape");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    clientresult r = client.finish(120);
    EXPECT_TRUE(r.haslog("genpvs aborted")) << r.out;
    EXPECT_TRUE(r.haslog("0 unique view cells totaling 0.0 kB and averaging 0 B")) << r.out;
    EXPECT_EQ(r.out.find("generated "), std::string::npos) << r.out;
}
