// The occluder search: real occlusion in generated worlds, checked by rays, the blocker size limit and the abort flag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/pvs.h"
#include "engine/world/world.h"
#include "tests/support/pvsworlds.h"

namespace
{

class PvsBlockers : public ::testing::Test
{
protected:
    pvsthreadstate state;
    int32_t heights[MAXWATERPLANES] = {};

    void SetUp() override
    {
        pvsleafsize = 64;
        maxpvsblocker = 512;
        pvsabort = false;
        pvsdata.numwaterplanes = 0;
    }
    void TearDown() override
    {
        pvsabort = false;
        maxpvsblocker = 512;
        unlockviewcell();
        dynarrayfree(state.nodes);
        dynarrayfree(state.output);
        dynarrayfree(pvsworktemplate);
        resetclipcache();
    }

    std::vector<pvsbox> compute(const int *origin, int size)
    {
        computeviewcellpvs(state, origin, size);
        return recordhiddenboxes(state.output.buf, state.output.count);
    }

    // Whether the record just computed hides the region, by the store's own query.
    bool hides(const pvsregion &r)
    {
        setlockedviewcell(state.output.buf, state.output.count / PVSNODESIZE, state.watermask, heights);
        const float anywhere[3] = {1, 1, 1};
        selectviewcell(anywhere);
        const int32_t size[3] = {r.hi[0] - r.lo[0], r.hi[1] - r.lo[1], r.hi[2] - r.lo[2]};
        bool hidden = pvsboxoccluded(r.lo, size);
        unlockviewcell();
        return hidden;
    }
};

} // namespace

TEST_F(PvsBlockers, TheFarRoomIsHiddenFromEveryCellOfTheNearOne)
{
    pvsregion nearroom, farroom;
    maketworooms(nearroom, farroom);
    buildpvsworktemplate();
    for(int z = nearroom.lo[2]; z < nearroom.hi[2]; z += 32)
        for(int y = nearroom.lo[1]; y < nearroom.hi[1]; y += 32)
            for(int x = nearroom.lo[0]; x < nearroom.hi[0]; x += 32)
            {
                const int origin[3] = {x, y, z};
                std::vector<pvsbox> hidden = compute(origin, 32);
                EXPECT_TRUE(hides(farroom)) << x << " " << y << " " << z;
                EXPECT_FALSE(hides(nearroom)) << x << " " << y << " " << z;
                EXPECT_EQ(firstpvsleak(hidden, origin, 32), "");
            }
    // and the other way round
    const int origin[3] = {160, 96, 64};
    std::vector<pvsbox> hidden = compute(origin, 32);
    // records are no finer than pvsleafsize: the 64 cells holding the wall's
    // face stay visible, the rest of the near room is hidden
    const pvsregion behindwall = {{32, 32, 32}, {64, 224, 96}};
    EXPECT_TRUE(hides(behindwall));
    EXPECT_FALSE(hides(nearroom));
    EXPECT_FALSE(hides(farroom));
    EXPECT_EQ(firstpvsleak(hidden, origin, 32), "");
}

TEST_F(PvsBlockers, CityBlocksHideTheStreetsBehindThem)
{
    makecityblocks(9);
    buildpvsworktemplate();
    // a street corner, the middle of a street and a crossing
    const int cells[][3] = {{0, 0, 32}, {0, 160, 64}, {256, 256, 32}};
    for(const auto &c : cells)
    {
        std::vector<pvsbox> hidden = compute(c, 32);
        EXPECT_FALSE(hidden.empty()) << c[0] << " " << c[1];
        EXPECT_EQ(firstpvsleak(hidden, c, 32), "") << c[0] << " " << c[1];
    }
    // from the corner, a crossing two blocks along both axes lies behind towers
    const int corner[3] = {0, 0, 32};
    compute(corner, 32);
    const pvsregion crossing = {{256, 256, 32}, {288, 288, 64}};
    EXPECT_TRUE(hides(crossing));
    const pvsregion ownstreet = {{0, 256, 32}, {32, 288, 64}};
    EXPECT_FALSE(hides(ownstreet));
}

TEST_F(PvsBlockers, SmallestBlockersStayConservative)
{
    pvsregion nearroom, farroom;
    maketworooms(nearroom, farroom);
    buildpvsworktemplate();
    const int origin[3] = {32, 96, 32};
    std::vector<pvsbox> wide = compute(origin, 32);
    maxpvsblocker = 1;
    std::vector<pvsbox> narrow = compute(origin, 32);
    EXPECT_EQ(firstpvsleak(narrow, origin, 32), "");
    // blockers no larger than a seed's face hide less than grown ones:
    // here a 32 face seen from a 32 cell casts no shadow deep enough for a node
    long widevolume = 0, narrowvolume = 0;
    for(const pvsbox &b : wide)
        widevolume += long(b.size) * b.size * b.size;
    for(const pvsbox &b : narrow)
        narrowvolume += long(b.size) * b.size * b.size;
    EXPECT_LT(narrowvolume, widevolume);
}

TEST_F(PvsBlockers, AbortEndsTheWalkAtTheNextNode)
{
    pvsregion nearroom, farroom;
    maketworooms(nearroom, farroom);
    buildpvsworktemplate();
    const int origin[3] = {32, 96, 32};
    pvsabort = true;
    std::vector<pvsbox> hidden = compute(origin, 32);
    // nothing was walked: the partial (empty) result is still a valid record
    EXPECT_TRUE(hidden.empty());
    ASSERT_EQ(state.output.count, PVSNODESIZE);
    EXPECT_EQ(state.output.buf[0], 0xFF);
    pvsabort = false;
    EXPECT_FALSE(compute(origin, 32).empty());
}

TEST_F(PvsBlockers, DeformedTerrainStaysConservativeAtFineRecords)
{
    // deformed, split and material cells; records down to 8 units
    generateterrain(8, 8, 7);
    pvsleafsize = 8;
    buildpvsworktemplate();
    int hiddenboxes = 0;
    for(int z = 64; z < 256; z += 64)
        for(int y = 0; y < 256; y += 96)
            for(int x = 0; x < 256; x += 96)
            {
                const int origin[3] = {x, y, z};
                std::vector<pvsbox> hidden = compute(origin, 32);
                hiddenboxes += int(hidden.size());
                EXPECT_EQ(firstpvsleak(hidden, origin, 32), "") << x << " " << y << " " << z;
            }
    EXPECT_GT(hiddenboxes, 0);
}
