// Face surfaces of cells: installing one face's vertices among the others'; packed normals and canonical integer directions.
#include <gtest/gtest.h>

#include <vector>

#include "engine/world/world.h"

// Only x is set, so a record can be told apart by x alone once it has moved; the other fields stay
// zero.
static facevertex vertexat(int x)
{
    return {uint16_t(x), 0, 0, 0, 0, 0};
}

// Three puts on one cell: three records for face 2, four for face 5, then two for face 2 in place
// of its three. Face 5 is looked up through its own start index afterwards, because that index may
// change while its records may not.
TEST(PutSurface, KeepsTheOtherFacesRuns)
{
    cube c = {};
    solidcube(&c);
    defaultsurfaces(&c);
    facevertex three[3] = {vertexat(1), vertexat(2), vertexat(3)};
    putsurface(&c, 2, {{2, 0}, 0, 3 | 0x20}, three, 3);
    facevertex four[4] = {vertexat(10), vertexat(11), vertexat(12), vertexat(13)};
    putsurface(&c, 5, {{2, 0}, 0, 4 | 0x20}, four, 4);
    // face 2 again, now shorter: face 5 keeps its run wherever it moved
    facevertex two[2] = {vertexat(20), vertexat(21)};
    // The count bits say 1 but two records are handed over, since 0x80 together with 0x20 doubles
    // what the face owns.
    putsurface(&c, 2, {{3, 0}, 0, 1 | 0x80 | 0x20}, two, 2);

    ASSERT_NE(c.ext, nullptr);
    // A lower bound only: four records of face 5 plus two of face 2. Room left from the earlier,
    // longer run is allowed.
    EXPECT_GE(c.ext->vertexcapacity, 6);
    const facevertex *v = cubeextravertices(c.ext);
    const facesurface &s5 = c.ext->surfaces[5], &s2 = c.ext->surfaces[2];
    EXPECT_EQ(s5.numverts, 4 | 0x20);
    for(int i = 0; i < 4; i++)
        EXPECT_EQ(v[s5.verts + i].x, 10 + i);
    // a bottom layer with its own vertices owns twice the count
    EXPECT_EQ(surfacevertexcount(s2), 2);
    EXPECT_EQ(s2.lmid[0], 3);
    EXPECT_EQ(v[s2.verts].x, 20);
    EXPECT_EQ(v[s2.verts + 1].x, 21);
    // the faces without vertices are left as they were
    EXPECT_EQ(c.ext->surfaces[0].lmid[0], 2);
    EXPECT_EQ(c.ext->surfaces[0].numverts, 0x20);
    dropchildren(&c, false, 0);
}

namespace
{

// A run covers the records from start up to, but not including, start + count in the array that
// the cell's faces share.
struct runlayout
{
    int face, start, count;
};

// A leaf whose extension has room for capacity records and the given runs;
// each record's x names its face and place in the run.
void makerunlayout(cube &c, int capacity, const std::vector<runlayout> &runs)
{
    // The caller's cube is declared without an initialiser, so it is cleared before anything reads
    // it.
    c = {};
    solidcube(&c);
    facesurface surfaces[6] = {};
    // Slots outside the runs keep x = 0 and count towards the capacity, which is how a layout gets
    // its gaps. Each run must end within capacity, or the copy below writes past the vector.
    std::vector<facevertex> verts(size_t(capacity), vertexat(0));
    for(const runlayout &r : runs)
    {
        surfaces[r.face] = {{6, 0}, uint8_t(r.start), uint8_t(r.count | 0x20)};
        for(int k = 0; k < r.count; k++)
            verts[size_t(r.start + k)] = vertexat(100 * r.face + k);
    }
    putsurfaces(&c, surfaces, verts.data(), capacity);
}

} // namespace

// Runs lie in face order, so face 2 starts right after the records of the lower faces, here always
// at 2. In the growing case 2 + 5 + 2 + 2 = 11 records exceed the 10 slots, and faces 3 and 5 end
// up at 7 and 9. In the third case face 1 drops from 3 to 0, the new run takes 2 to 4, and face 4
// can stay at 5.
TEST(PutSurface, PlacesTheRunAndMovesOthersOnlyWhereNeeded)
{
    struct layoutcase
    {
        const char *what;
        int capacity;
        std::vector<runlayout> before;
        int count;                    // records of face 2
        int start;                    // where face 2's run must go
        int newcapacity;              // 0: the extension stays
        std::vector<runlayout> after; // the other runs afterwards
    };
    const layoutcase cases[] = {
        {"the gap between the runs holds it", 10, {{1, 0, 2}, {3, 6, 2}, {5, 8, 2}}, 3, 2, 0, {{1, 0, 2}, {3, 6, 2}, {5, 8, 2}}},
        {"too little room grows the extension to fit exactly", 10, {{1, 0, 2}, {3, 6, 2}, {5, 8, 2}}, 5, 2, 11,
         {{1, 0, 2}, {3, 7, 2}, {5, 9, 2}}},
        {"runs below are packed from the start", 8, {{1, 3, 2}, {4, 5, 2}}, 3, 2, 0, {{1, 0, 2}, {4, 5, 2}}},
        {"runs above move up behind the new run", 8, {{1, 0, 2}, {3, 2, 2}}, 3, 2, 0, {{1, 0, 2}, {3, 5, 2}}},
    };
    for(const layoutcase &lc : cases)
    {
        cube c;
        makerunlayout(c, lc.capacity, lc.before);
        // Kept for comparing addresses only, to tell whether the extension was reused; it is not
        // read through after the put.
        const cubeextra *old = c.ext;
        facevertex mine[5] = {vertexat(900), vertexat(901), vertexat(902), vertexat(903), vertexat(904)};
        // The start of 99 handed in must be ignored: the put works out the real one and stores it.
        putsurface(&c, 2, {{7, 0}, 99, uint8_t(lc.count | 0x20)}, mine, lc.count);
        const cubeextra *ext = c.ext;
        if(lc.newcapacity)
            EXPECT_EQ(ext->vertexcapacity, lc.newcapacity) << lc.what;
        else
            EXPECT_EQ(ext, old) << lc.what;
        const facevertex *v = cubeextravertices(ext);
        EXPECT_EQ(ext->surfaces[2].verts, lc.start) << lc.what;
        EXPECT_EQ(ext->surfaces[2].lmid[0], 7) << lc.what;
        for(int k = 0; k < lc.count; k++)
            EXPECT_EQ(v[lc.start + k].x, 900 + k) << lc.what;
        // Both the start index and the records are checked, as a run that moves needs the two
        // changed together.
        for(const runlayout &r : lc.after)
        {
            EXPECT_EQ(ext->surfaces[r.face].verts, r.start) << lc.what << " face " << r.face;
            for(int k = 0; k < r.count; k++)
                EXPECT_EQ(v[ext->surfaces[r.face].verts + k].x, 100 * r.face + k) << lc.what << " face " << r.face;
        }
        dropchildren(&c, false, 0);
    }
}

TEST(PutSurface, ACellWithoutExtensionGetsOneForTheRunAlone)
{
    cube c = {};
    solidcube(&c);
    facevertex two[2] = {vertexat(5), vertexat(6)};
    // The start of 40 is replaced by 0, as no other face owns records.
    putsurface(&c, 3, {{9, 0}, 40, 2 | 0x20}, two, 2);
    ASSERT_NE(c.ext, nullptr);
    EXPECT_EQ(c.ext->vertexcapacity, 2);
    EXPECT_EQ(c.ext->surfaces[3].verts, 0);
    EXPECT_EQ(cubeextravertices(c.ext)[1].x, 6);
    // Without a call to defaultsurfaces the other faces come out zeroed, not with the 2 and 0x20
    // seen in the first test.
    for(int f : {0, 1, 2, 4, 5})
    {
        EXPECT_EQ(c.ext->surfaces[f].lmid[0], 0);
        EXPECT_EQ(c.ext->surfaces[f].numverts, 0);
    }
    dropchildren(&c, false, 0);
}

// The result is not always in lowest terms: {12, 18, 0} becomes {6, 9, 0} and keeps its common
// factor 3.
TEST(CanonicalIntNormal, Cases)
{
    struct normalcase
    {
        int32_t in[3], out[3];
    };
    const normalcase cases[] = {
        {{2, 4, 6}, {1, 2, 3}},
        {{4, 6, 0}, {2, 3, 0}},     // 4 does not divide 6: only the factor 2 goes
        {{-3, 0, 6}, {-1, 0, 2}},   // signs stay
        {{0, 0, -8}, {0, 0, -1}},
        {{32, 0, 64}, {1, 0, 2}},
        {{6, 10, 15}, {6, 10, 15}}, // nothing in common
        {{12, 18, 0}, {6, 9, 0}},   // 12 does not divide 18, and 2 goes only once
        {{0, 0, 0}, {0, 0, 0}},
    };
    for(const normalcase &c : cases)
    {
        // The function changes its argument in place, so it gets a copy of the constant input.
        int32_t n[3] = {c.in[0], c.in[1], c.in[2]};
        canonicalintnormal(n);
        // Vectors make this compare the three values; bare arrays would be compared by address.
        EXPECT_EQ(std::vector<int32_t>(n, n + 3), std::vector<int32_t>(c.out, c.out + 3)) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    }
}

// The packed value is 1 + pitch * 360 + yaw in whole degrees, with pitch counted from 0 straight
// down to 180 straight up. Yaw is 0 along +y and 270 along +x, so {1, 0, 0} gives 1 + 32400 + 270
// = 32671. The added 1 keeps straight down apart from the zero vector, which packs to 0.
TEST(PackedNormals, PackByYawAndPitch)
{
    struct normalcase
    {
        float n[3];
        int packed;
    };
    const normalcase cases[] = {
        {{0, 0, 1}, 1 + 180 * 360},
        {{0, 0, -1}, 1},
        {{0, 1, 0}, 1 + 90 * 360},
        {{1, 0, 0}, 1 + 90 * 360 + 270},
        {{0, 0, 0}, 0},
    };
    for(const normalcase &c : cases)
        EXPECT_EQ(packnormalangles(c.n), c.packed) << c.n[0] << " " << c.n[1] << " " << c.n[2];
}
