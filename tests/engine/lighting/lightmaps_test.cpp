// Lighting services of the world model: surfaces put into cells, lightmap pages and the fix-up of old maps' faces.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/lighting/lighting.h"
#include "engine/world/world.h"
#include "tests/support/mapbytes.h"

TEST(Lighting, PagesStartEmptyAndDropWithTheirPixels)
{
    lightmappage *page = appendlightmappage();
    EXPECT_EQ(page->kind, 0);
    EXPECT_EQ(page->bpp, 3);
    EXPECT_EQ(page->unlitx, -1);
    EXPECT_EQ(page->gltex, -1);
    EXPECT_EQ(page->packing.available, LM_PAGESIZE);
    page->pixels = (uint8_t *)memalloc(16);
    page->packing.child[0] = (packingnode *)memalloc(sizeof(packingnode));
    memset((void *)page->packing.child[0], 0, sizeof(packingnode));
    droplightmaps(true);
    EXPECT_EQ(lightmappages.count, 0);
}

TEST(Lighting, OldFacesWithOneVisibleTriangleBecomeThatTriangle)
{
    resetmap(10);
    for(int i = 0; i < 8; i++)
        emptycube(&octreeroot[i]);
    // the far cell keeps only three corners on the shared plane, so of the
    // near cell's x-high face only the other diagonal's second triangle shows
    solidcube(&octreeroot[0]);
    solidcube(&octreeroot[1]);
    octreeroot[1].edges[3] = 0x84;
    ASSERT_EQ(exposedtris(&octreeroot[0], 1, 0, 0, 0, 512, MAT_ALPHA, MAT_ALPHA), 6);
    facesurface surfaces[6];
    memset(surfaces, 0, sizeof(surfaces));
    surfaces[1] = {{6, 0}, 0, 0xE4};
    facevertex v[8];
    for(int k = 0; k < 8; k++)
    {
        v[k] = {uint16_t(10 * k), uint16_t(10 * k + 1), uint16_t(10 * k + 2), uint16_t(100 + k), uint16_t(200 + k), uint16_t(k)};
    }
    // corners 0 and 1 share their lightmap coordinates
    v[1].u = v[0].u;
    v[1].v = v[0].v;
    putsurfaces(&octreeroot[0], surfaces, v, 8);
    fixoldlmcoords();
    const cubeextra *ext = octreeroot[0].ext;
    EXPECT_EQ(ext->surfaces[1].numverts, 0xE3);
    const facevertex *r = cubeextravertices(ext);
    // positions turn by one corner, then corners 2 and 3 move up to 1 and 2
    EXPECT_EQ(r[0].x, v[1].x);
    EXPECT_EQ(r[0].u, v[0].u);
    EXPECT_EQ(r[1].x, v[3].x);
    EXPECT_EQ(r[1].u, v[2].u);
    EXPECT_EQ(r[2].x, v[0].x);
    EXPECT_EQ(r[2].u, v[3].u);
    // the bottom run: its records 4, 6 and 7 with the turned positions
    EXPECT_EQ(r[3].u, v[4].u);
    EXPECT_EQ(r[3].x, v[1].x);
    EXPECT_EQ(r[4].u, v[6].u);
    EXPECT_EQ(r[5].u, v[7].u);
    EXPECT_EQ(r[5].x, v[0].x);
    resetmap(10);
}
