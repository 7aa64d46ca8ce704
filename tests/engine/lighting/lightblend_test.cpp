// Blend-layer relighting: layered faces after the blend map changed in a box, their one-layer shapes, alpha lightmaps and their reuse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/lighting/lighting_local.h"
#include "engine/texture/slots.h"
#include "engine/world/blendmap.h"
#include "tests/support/mapbytes.h"
#include "tests/support/scriptrun.h"

namespace
{

int rebuilds = 0;

void countrebuilds(const char *step, const int *, const int *)
{
    if(!strcmp(step, "buildvertexarrays"))
        rebuilds++;
}

// Floor cells of 32 units at height 480 in a world of 1024 whose lower half
// is solid. Slot 2 is layered over slot 1; slot 3 has no layer. At
// precision 256 a floor face gets 3 x 3 texels, small enough for reuse.
class BlendRelight : public ::testing::Test
{
protected:
    void SetUp() override
    {
        emptyslots();
        resetmap(10);
        clearentitylist();
        runscripttext("texture c s.png; texture c bottom.png; texture c top.png; texlayer 1 \"\" 0 0; texture c plain.png");
        runscripttext("ambient 0x191919; skylight 0; sunlight 0; lightprecision 256; blurlms 0");
        emptyblendmap();
        rebuilds = 0;
        editchangetrace = countrebuilds;
    }
    void TearDown() override
    {
        editchangetrace = nullptr;
        emptyblendmap();
        droplightmaps(true);
        emptyslots();
        runscripttext("lightprecision 32");
        resetmap(10);
    }
    static cube *floorcell(int x, int y, int texture)
    {
        int32_t origin[3], size = 0;
        cube *c = findcube(x, y, 480, 32, origin, &size);
        c->texture[5] = uint16_t(texture);
        return c;
    }
    static facesurface top(const cube *c)
    {
        static const facesurface none = {{0, 0}, 0, 0};
        return c->ext ? c->ext->surfaces[5] : none;
    }
    // Relights the whole floor, as painting over all of it does.
    static void relightfloor()
    {
        const int origin[3] = {0, 0, 0}, size[3] = {mapsize, mapsize, mapsize};
        if(updateblendsurfaces(origin, size))
            flushpendingedits(true);
    }
};

TEST_F(BlendRelight, UniformBlendTakesOneLayerAndNoPageSpace)
{
    cube *clear = floorcell(0, 0, 2), *opaque = floorcell(64, 0, 2);
    // the first cell's texels all transparent; the second, in the same
    // image node, keeps 255
    fillblendregion(0, 0, 18, 18, 0);
    relightfloor();
    EXPECT_EQ(rebuilds, 1);
    facesurface a = top(clear), b = top(opaque);
    EXPECT_EQ(a.lmid[0], 0);
    EXPECT_EQ(a.lmid[1], 2);
    EXPECT_EQ(a.numverts, SURFACE_BOTTOM);
    EXPECT_EQ(b.lmid[0], 2);
    EXPECT_EQ(b.lmid[1], 0);
    EXPECT_EQ(b.numverts, SURFACE_TOP);
    EXPECT_EQ(lightmappages.count, 0);
}

TEST_F(BlendRelight, MixedFacesGetAlphaLightmapsAndClearingLeavesPagesAlone)
{
    cube *c = floorcell(0, 0, 2);
    fillblendregion(0, 0, 8, 18, 0);
    relightfloor();
    facesurface s = top(c);
    ASSERT_GE(s.lmid[0], LM_FIRSTPAGEID);
    EXPECT_EQ(s.lmid[1], s.lmid[0]);
    EXPECT_EQ(s.numverts & (SURFACE_TOP | SURFACE_BOTTOM), SURFACE_TOP | SURFACE_BOTTOM);
    EXPECT_EQ(s.numverts & SURFACE_COUNT, 4);
    ASSERT_EQ(lightmappages.count, 1);
    const lightmappage &page = lightmappages[0];
    EXPECT_EQ(page.kind, LM_ALPHA);
    EXPECT_EQ(page.bpp, 4);
    // its 3 x 3 texels run from transparent to opaque
    const facevertex *v = cubeextravertices(c->ext) + s.verts;
    int lowu = 65535, lowv = 65535;
    for(int k = 0; k < 4; k++)
    {
        lowu = v[k].u < lowu ? v[k].u : lowu;
        lowv = v[k].v < lowv ? v[k].v : lowv;
    }
    int least = 255, greatest = 0;
    for(int y = 0; y < 3; y++)
        for(int x = 0; x < 3; x++)
        {
            int alpha = page.pixels[((size_t(lowv / 128 + y) * LM_PAGESIZE) + size_t(lowu / 128 + x)) * 4 + 3];
            least = alpha < least ? alpha : least;
            greatest = alpha > greatest ? alpha : greatest;
        }
    EXPECT_EQ(least, 0);
    EXPECT_EQ(greatest, 255);
    const std::string pixels((const char *)page.pixels, size_t(LM_PAGESIZE) * LM_PAGESIZE * 4);
    const int lightmaps = page.lightmaps;

    // clearing shows the top layer alone; the page stays as it was
    fillblendregion(0, 0, 64, 64, 255);
    EXPECT_FALSE(blendmapused());
    rebuilds = 0;
    relightfloor();
    EXPECT_EQ(rebuilds, 1);
    s = top(c);
    EXPECT_EQ(s.lmid[0], 2);
    EXPECT_EQ(s.lmid[1], 0);
    EXPECT_EQ(s.numverts & ~SURFACE_COUNT, SURFACE_TOP);
    ASSERT_EQ(lightmappages.count, 1);
    EXPECT_EQ(lightmappages[0].lightmaps, lightmaps);
    EXPECT_TRUE(std::string((const char *)lightmappages[0].pixels, pixels.size()) == pixels);
}

TEST_F(BlendRelight, TheSamePatternOnTwoFacesStoresOneLightmap)
{
    // away from the map's edge, where sampling clamps, and across two image
    // nodes of the blend map
    cube *a = floorcell(64, 0, 2), *b = floorcell(128, 0, 2);
    fillblendregion(32, 0, 8, 18, 0);
    fillblendregion(64, 0, 8, 18, 0);
    relightfloor();
    facesurface sa = top(a), sb = top(b);
    ASSERT_GE(sa.lmid[0], LM_FIRSTPAGEID);
    EXPECT_EQ(sb.lmid[0], sa.lmid[0]);
    ASSERT_EQ(lightmappages.count, 1);
    EXPECT_EQ(lightmappages[0].lightmaps, 1);
    const facevertex *va = cubeextravertices(a->ext) + sa.verts, *vb = cubeextravertices(b->ext) + sb.verts;
    for(int k = 0; k < 4; k++)
    {
        EXPECT_EQ(va[k].u, vb[k].u);
        EXPECT_EQ(va[k].v, vb[k].v);
    }

    // repainting one of them leaves the other's texels as they were
    auto rectangle = [](const facevertex *v) {
        int lowu = 65535, lowv = 65535;
        for(int k = 0; k < 4; k++)
        {
            lowu = v[k].u < lowu ? v[k].u : lowu;
            lowv = v[k].v < lowv ? v[k].v : lowv;
        }
        std::string out;
        for(int y = 0; y < 3; y++)
            out.append((const char *)lightmappages[0].pixels + ((size_t(lowv / 128 + y) * LM_PAGESIZE) + size_t(lowu / 128)) * 4, 12);
        return out;
    };
    const std::string shared = rectangle(vb);
    fillblendregion(32, 0, 16, 18, 255);
    fillblendregion(40, 0, 8, 18, 0);
    relightfloor();
    EXPECT_EQ(top(b).lmid[0], sb.lmid[0]);
    EXPECT_TRUE(rectangle(cubeextravertices(b->ext) + top(b).verts) == shared);
    EXPECT_FALSE(rectangle(cubeextravertices(a->ext) + top(a).verts) == shared);
}

TEST_F(BlendRelight, FacesWithoutLayersAndAlphaCellsAreLeftAlone)
{
    cube *plain = floorcell(0, 0, 3), *glass = floorcell(64, 0, 2);
    glass->material = MAT_ALPHA;
    const facesurface before[2] = {top(plain), top(glass)};
    fillblendregion(0, 0, 64, 18, 100);
    relightfloor();
    EXPECT_EQ(rebuilds, 0);
    const facesurface after[2] = {top(plain), top(glass)};
    EXPECT_EQ(memcmp(before, after, sizeof(before)), 0);
    EXPECT_EQ(lightmappages.count, 0);
}

} // namespace
