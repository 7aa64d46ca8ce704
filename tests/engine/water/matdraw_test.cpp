// Tests of the material drawing: the draw order, the flat quads, what each view collects, and the state glass and waterfalls are drawn with on a real GL under a private display.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cstdint>
#include <vector>

#include "base/random.h"
#include "engine/edit/edit.h"
#include "engine/frame/renderframe.h"
#include "engine/lighting/lighting.h"
#include "engine/physics/physics.h"
#include "engine/render/glare.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/vertarray.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/script/runscript.h"
#include "engine/shader/shader.h"
#include "engine/water/matdraw.h"
#include "engine/water/water.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/waterscene.h"

namespace
{

// Tests material quads in two stages. The first tests need no GL: they make bare quads with this
// helper and check the sort order, which depends on the matsort globals, and the corners that
// drawmatquad appends to vertarraydata. The fixture then builds a water scene on a real context
// and fills the visibleva list, from which the collecting and drawing functions take their
// surfaces. Its tests narrow that list to one material and read GL state back to learn what was
// drawn.
materialquad quadof(int material, int orient, int x, int y, int z, int rsize, int csize)
{
    materialquad q = {};
    q.material = uint16_t(material);
    q.orient = uint8_t(orient);
    q.origin[0] = x;
    q.origin[1] = y;
    q.origin[2] = z;
    q.rsize = uint16_t(rsize);
    q.csize = uint16_t(csize);
    return q;
}

TEST(MaterialOrder, LavaComesFirstOutsideTheEditViewAndTheRestRunsFarToNear)
{
    // The comparison takes only two quads and gets the view from these globals, so they have to be
    // set before it is called.
    matsortedit = false;
    matsortcamera[0] = 0;
    matsortcamera[1] = 0;
    matsortcamera[2] = 100;
    matsortaxes[0] = 1;
    matsortaxes[1] = 0;
    matsortaxes[2] = 2;
    // The two glass quads differ in y alone, 10 against 500 with the camera at y = 0, so distance
    // decides between them and the far one goes first.
    const materialquad nearglass = quadof(MAT_GLASS, 2, 0, 10, 90, 8, 8), farglass = quadof(MAT_GLASS, 2, 0, 500, 90, 8, 8);
    const materialquad farlava = quadof(MAT_LAVA, 5, 0, 900, 80, 8, 8), nearfall = quadof(MAT_WATER, 2, 0, 20, 90, 8, 8);
    struct
    {
        const materialquad *a, *b;
        bool first;
    } cases[] = {
        {&farlava, &nearglass, true}, {&nearglass, &farlava, false}, {&farlava, &nearfall, true},
        {&farglass, &nearglass, true}, {&nearglass, &farglass, false}, {&farglass, &nearfall, true},
    };
    for(const auto &c : cases)
        EXPECT_EQ(matquaddraworder(*c.a, *c.b), c.first) << c.a->material << "@" << c.a->origin[1] << " before " << c.b->material << "@" << c.b->origin[1];
    // the edit view runs near to far, lava among the rest
    matsortedit = true;
    EXPECT_TRUE(matquaddraworder(nearglass, farglass));
    EXPECT_FALSE(matquaddraworder(farlava, nearglass));
    // The flag is global and would otherwise carry the edit order into later tests.
    matsortedit = false;
}

TEST(MaterialOrder, TheSortPutsEveryLavaFirstWhateverItsPlace)
{
    matsortedit = false;
    matsortcamera[0] = matsortcamera[1] = matsortcamera[2] = 64;
    std::vector<materialquad> quads;
    for(int i = 0; i < 300; i++)
    {
        const uint32_t r = mtnext();
        const int kinds[3] = {MAT_LAVA, MAT_GLASS, MAT_WATER};
        // One random number supplies the whole quad: separate 7-bit groups give x, y and z from 0
        // to 127, and the lowest two 3-bit groups give sizes from 1 to 8.
        quads.push_back(quadof(kinds[r % 3], int((r >> 4) % 6), int((r >> 8) % 128), int((r >> 15) % 128), int((r >> 22) % 128), 1 + (r & 7), 1 + ((r >> 3) & 7)));
    }
    // Pointers are taken once the vector is full, since push_back may move its elements and leave
    // earlier pointers dangling.
    std::vector<materialquad *> list;
    for(materialquad &q : quads)
        list.push_back(&q);
    sortdrawnmatquads(list.data(), list.data() + list.size());
    bool seenother = false;
    for(const materialquad *q : list)
    {
        // The mask keeps the volume bits, so other flags in the material don't affect the
        // comparison.
        const bool lava = (q->material & MATF_VOLUME) == MAT_LAVA;
        EXPECT_FALSE(lava && seenother);
        seenother = seenother || !lava;
    }
}

TEST(MaterialQuads, CornersFollowTheOrientationAndTheOffsetMovesIntoTheVolume)
{
    // origin (10, 20, 30), rsize 8 along (d + 2) % 3, csize 4 along (d + 1) % 3, offset 0.1
    struct
    {
        // Here d is orient / 2, the axis the quad faces along. Orient 2 has d = 1, so rsize runs
        // along x from 10 to 18, csize along z from 30 to 34, and y is shifted to 20.1. Odd
        // orientations shift the other way and list their corners in the opposite turning
        // direction.
        int orient;
        float corners[4][3];
    } cases[] = {
        {0, {{10.1f, 24, 38}, {10.1f, 24, 30}, {10.1f, 20, 30}, {10.1f, 20, 38}}},
        {1, {{9.9f, 24, 38}, {9.9f, 20, 38}, {9.9f, 20, 30}, {9.9f, 24, 30}}},
        {2, {{18, 20.1f, 34}, {10, 20.1f, 34}, {10, 20.1f, 30}, {18, 20.1f, 30}}},
        {3, {{10, 19.9f, 30}, {10, 19.9f, 34}, {18, 19.9f, 34}, {18, 19.9f, 30}}},
        {4, {{10, 20, 30.1f}, {10, 28, 30.1f}, {14, 28, 30.1f}, {14, 20, 30.1f}}},
        {5, {{10, 20, 29.9f}, {14, 20, 29.9f}, {14, 28, 29.9f}, {10, 28, 29.9f}}},
    };
    for(const auto &c : cases)
    {
        const materialquad q = quadof(MAT_GLASS, c.orient, 10, 20, 30, 8, 4);
        // drawmatquad appends, so the array is emptied to make the count below cover one quad: 4
        // corners * 3 floats * 4 bytes = 48.
        dynarrayshrink(vertarraydata, 0);
        drawmatquad(q, 0.1f);
        ASSERT_EQ(vertarraydata.count, int(4 * 3 * sizeof(float))) << c.orient;
        const float *v = (const float *)vertarraydata.buf;
        for(int i = 0; i < 4; i++)
            for(int k = 0; k < 3; k++)
                EXPECT_NEAR(v[i * 3 + k], c.corners[i][k], 1e-4f) << "orient " << c.orient << " corner " << i << " axis " << k;
    }
    dynarrayshrink(vertarraydata, 0);
    drawmatquad(quadof(MAT_GLASS, 6, 0, 0, 0, 1, 1), 0.1f);
    EXPECT_EQ(vertarraydata.count, 0) << "orientations past 5 append nothing";
}

class MaterialDrawing : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(context.open(2)) << context.failure;
        texturesready = true;
        // The fallback texture and the shader definitions are loaded while this directory is in
        // force; the object lives until SetUp returns.
        workingdirectory here(PROJECT_SOURCE_DIR);
        ASSERT_TRUE(loadfallbacktexture());
        readshaderdefs();
        // Turns the environment maps and the extra waterfall effects off, so the colour tests see
        // the plain drawing.
        runscript("glassenv 0; waterfallenv 0; waterfallrefract 0; waterfallcolour 0");
        buildwaterscene(scene);
        rebuildgeometry(true);
        // Comes before the matrix loads, which copy the projection and model view of the frame it
        // composes into GL.
        composeframe(320, 240);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(view.projmatrix);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(view.mvmatrix);
        // Fills visibleva from the finished geometry and view, so it has to be the last step; the
        // tests start from that list.
        findvisiblevas(false);
    }
    void TearDown() override
    {
        // Reset here and not in the test, so a failed assertion can't leave the glare or edit view
        // on for the next one.
        glareview = false;
        editmodeon = false;
    }
    std::vector<int> collectedkinds()
    {
        dynarray<materialquad *> list = {};
        collectmatsurfaces(list);
        std::vector<int> kinds;
        for(int i = 0; i < list.count; i++)
            kinds.push_back(list[i]->material & MATF_VOLUME);
        // Frees the list of pointers alone; the quads belong to the vertex arrays.
        dynarrayfree(list);
        return kinds;
    }
    // Every array but those holding surfaces of that kind leaves the list.
    void keeponly(int kind)
    {
        // Holds the address of the pointer that leads to the current array, so dropping the first
        // array works like dropping a later one. It moves on when an array is kept; after a
        // removal it already leads to the next one.
        vertexarray **link = &visibleva;
        while(*link)
        {
            vertexarray *va = *link;
            bool has = false;
            for(int i = 0; i < va->materialquadcount; i++)
                has = has || (va->materialquads[i].material & MATF_VOLUME) == kind;
            if(has)
                link = &va->next;
            else
                *link = va->next;
        }
    }
    // Surfaces of other kinds than `kind` are made edit-only, so the play view passes them over.
    void hideallbut(int kind)
    {
        // An array kept by keeponly can still hold quads of other kinds, which is why the drawing
        // tests call both.
        for(vertexarray *va = visibleva; va; va = va->next)
            for(int i = 0; i < va->materialquadcount; i++)
                if((va->materialquads[i].material & MATF_VOLUME) != kind)
                {
                    va->materialquads[i].flags |= MATSURF_EDITONLY;
                    va->materialquads[i].skip = 0;
                }
    }

    shadercontext context;
    // Declared after the context, so it is destroyed before it.
    waterscene scene;
};

TEST_F(MaterialDrawing, AViewWithoutSurfacesChangesNoState)
{
    visibleva = nullptr;
    // Culling is switched off as a marker: a draw with no surfaces must leave it off, while the
    // real draw below ends with it on.
    glDisable(GL_CULL_FACE);
    drawmaterialsurfaces();
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    findvisiblevas(false);
    drawmaterialsurfaces();
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLboolean depthwrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthwrites);
    EXPECT_TRUE(depthwrites);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MaterialDrawing, EachViewCollectsItsOwnKinds)
{
    const std::vector<int> play = collectedkinds();
    ASSERT_FALSE(play.empty());
    bool lava = false, glass = false, fall = false, other = false;
    for(size_t i = 0; i < play.size(); i++)
    {
        lava = lava || play[i] == MAT_LAVA;
        glass = glass || play[i] == MAT_GLASS;
        fall = fall || play[i] == MAT_WATER;
        other = other || (play[i] != MAT_LAVA && play[i] != MAT_GLASS && play[i] != MAT_WATER);
        // Checking that each lava entry follows another lava entry, or is the first, proves that
        // the lava forms one block at the front.
        if(i > 0 && play[i] == MAT_LAVA)
        {
            EXPECT_EQ(play[i - 1], MAT_LAVA) << "lava comes before all else";
        }
    }
    EXPECT_TRUE(lava && glass && fall);
    EXPECT_FALSE(other);

    glareview = true;
    const std::vector<int> glare = collectedkinds();
    EXPECT_FALSE(glare.empty());
    for(int k : glare)
        EXPECT_EQ(k, MAT_LAVA) << "the glare scene draws lava alone";
    // Both views are on at once here, and the glare scene wins: nothing is collected until
    // glareview is cleared below.
    editmodeon = true;
    showmat = 1;
    EXPECT_TRUE(collectedkinds().empty()) << "the edit view draws nothing into the glare scene";
    glareview = false;
    EXPECT_GT(collectedkinds().size(), play.size()) << "the edit view shows every surface";
}

TEST_F(MaterialDrawing, GlassWithoutEnvironmentMapIsAFaintFlatQuad)
{
    keeponly(MAT_GLASS);
    hideallbut(MAT_GLASS);
    // Black with full alpha is a marker. GL keeps the last colour set, so the values read back
    // show what the glass draw used.
    glColor4f(0, 0, 0, 1);
    drawmaterialsurfaces();
    GLfloat colour[4] = {0, 0, 0, 0};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    const uint8_t *rgb = glasscolourof(MAT_GLASS);
    for(int k = 0; k < 3; k++)
        EXPECT_NEAR(colour[k], rgb[k] / 255.0f, 1e-3f) << k;
    EXPECT_NEAR(colour[3], 0.15f, 1e-3f);
}

TEST_F(MaterialDrawing, AWaterfallTakesTheWaterColourAndNeedsTwoSlotTextures)
{
    keeponly(MAT_WATER);
    hideallbut(MAT_WATER);
    // The bytes become 32, 64 and 96 out of 255, about 0.125, 0.251 and 0.376, well away from the
    // magenta set next.
    runscript("watercolour 0x204060");
    glColor4f(1, 0, 1, 1);
    drawmaterialsurfaces();
    GLfloat colour[4] = {0, 0, 0, 0};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_NEAR(colour[0], 0x20 / 255.0f, 1e-3f);
    EXPECT_NEAR(colour[1], 0x40 / 255.0f, 1e-3f);
    EXPECT_NEAR(colour[2], 0x60 / 255.0f, 1e-3f);

    const uint8_t white[3] = {255, 255, 255};
    // With one texture in the slot the waterfall is skipped, so the magenta marker survives. Its 1
    // and 0 are exact in floating point and can be compared without a tolerance.
    setmaterialslottextures(MAT_WATER, {solidtexture("test/onefall", 4, 4, 3, white)});
    glColor4f(1, 0, 1, 1);
    drawmaterialsurfaces();
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0], 1.0f) << "no waterfall was drawn";
    EXPECT_EQ(colour[1], 0.0f);
    // Script variables outlive the test, so the colour used above is replaced before the next one
    // runs.
    runscript("watercolour 0x144650");
}

} // namespace
