// Face surfaces of cells: installing one face's vertices among the others'.
#include <gtest/gtest.h>

#include "engine/lighting/lighting.h"
#include "engine/world/world.h"

static facevertex vertexat(int x)
{
    return {uint16_t(x), 0, 0, 0, 0, 0};
}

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
    putsurface(&c, 2, {{3, 0}, 0, 1 | 0x80 | 0x20}, two, 2);

    ASSERT_NE(c.ext, nullptr);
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
