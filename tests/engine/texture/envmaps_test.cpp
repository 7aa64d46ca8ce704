// Environment maps on Mesa: entity attributes, face render sizes, the nearest sphere, index lookups and the sky's cube map.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/screen.h"
#include "engine/frame/renderframe.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/render/rendersettings.h"
#include "engine/script/runscript.h"
#include "engine/texture/envmaps.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "engine/water/sky.h"
#include "engine/water/water.h"
#include "engine/world/entities.h"
#include "engine/world/worldlife.h"
#include "tests/support/envmaptest.h"
#include "tests/support/glwindow.h"
#include "tests/support/imagetesting.h"
#include "tests/support/mapbytes.h"

namespace
{

// An empty subclass gives these tests their own suite name, while setup and teardown come from
// envmaptest.
class EnvironmentMaps : public envmaptest
{
};

TEST_F(EnvironmentMaps, EntityAttributesClamp)
{
    // The first three numbers are the position, then come radius, size and blur. A radius of 0
    // becomes 128 and 20000 is cut to 10000. A size of 2 rises to 4 and 12 drops to 9, but 0 stays
    // 0.
    addenvmap(1, 2, 3, 0, 0, 0);
    addenvmap(4, 5, 6, 20000, 2, -1);
    addenvmap(7, 8, 9, 50, 12, 5);
    float o[3] = {0, 0, 0};
    int index = 0;
    // A light among the envmap entities has to be passed over, so the count below stays at 3.
    createentity(true, o, ENT_LIGHT, 64, 0, 0, 0, 0, index);
    collectenvmaps();
    ASSERT_EQ(envmaplist.count, 3);
    struct
    {
        int radius, size, blur;
    } want[] = {{128, 0, 0}, {10000, 4, 1}, {50, 9, 2}};
    for(int i = 0; i < 3; i++)
    {
        EXPECT_EQ(envmaplist[i].radius, want[i].radius) << i;
        EXPECT_EQ(envmaplist[i].size, want[i].size) << i;
        EXPECT_EQ(envmaplist[i].blur, want[i].blur) << i;
        // Collecting fills in the attributes alone; tex stays 0 until the faces have been
        // rendered.
        EXPECT_EQ(envmaplist[i].tex, 0u);
    }
    EXPECT_EQ(envmaplist[1].o[2], 6.0f);
}

TEST_F(EnvironmentMaps, FaceRenderSizes)
{
    struct
    {
        int aa, w, h, render, tex;
    } cases[] = {{2, 1024, 768, 512, 128}, {2, 400, 300, 256, 128}, {0, 1024, 768, 128, 128}, {2, 100, 100, 64, 64}};
    // Size 7 asks for 128 pixels and each aa step doubles the render side, so aa 2 wants 512. On
    // 400x300 that exceeds the height and is halved to 256. On 100x100 even 128 is too big, so
    // both sizes fall to 64.
    for(const auto &c : cases)
    {
        aaenvmap = c.aa;
        int render = 0, tex = 0;
        envmapfacesizes(7, c.w, c.h, render, tex);
        EXPECT_EQ(render, c.render) << c.w << "x" << c.h << " aa " << c.aa;
        EXPECT_EQ(tex, c.tex) << c.w << "x" << c.h << " aa " << c.aa;
    }
}

TEST_F(EnvironmentMaps, NearestCentreWinsAndTiesKeepTheEarlier)
{
    // The results count from 3 for the first list entry, so b is 4, and 2 means that no sphere
    // holds the point.
    envmapentry a = {100, 0, 0, {0, 0, 0}, 0}, b = {100, 0, 0, {30, 0, 0}, 0}, c = {100, 0, 0, {-30, 0, 0}, 0};
    dynarrayadd(envmaplist, a);
    dynarrayadd(envmaplist, b);
    dynarrayadd(envmaplist, c);
    float near_b[3] = {20, 0, 0}, tie[3] = {0, 40, 0}, between[3] = {0, 0, 0}, outside[3] = {500, 0, 0};
    // From (20, 0, 0) the centre of b is 10 away and that of a 20, though the point lies inside
    // all three spheres.
    EXPECT_EQ(nearestenvmap(near_b), 4);
    EXPECT_EQ(nearestenvmap(between), 3);
    float tiebc[3] = {0, 10, 0};
    EXPECT_EQ(nearestenvmap(tie), 3);
    // With a moved out of reach, b and c are both about 31.6 from (0, 10, 0), and the earlier
    // entry b is kept.
    envmaplist[0].o[1] = 1000;
    EXPECT_EQ(nearestenvmap(tiebc), 4);
    EXPECT_EQ(nearestenvmap(outside), 2);
    // a face's point: the upper z side of the cell at (16, 32, 0), size 8
    envmaplist.count = 0;
    envmapentry d = {3, 0, 0, {20, 36, 8}, 0};
    dynarrayadd(envmaplist, d);
    // The point tested is the middle of the face: (20, 36, 8) for orientation 5, exactly on the
    // centre. Orientation 4 gives (20, 36, 0), which is 8 away and outside the radius of 3.
    EXPECT_EQ(faceenvmap(5, 16, 32, 0, 8), 3);
    EXPECT_EQ(faceenvmap(4, 16, 32, 0, 8), 2);
}

TEST_F(EnvironmentMaps, SkyboxSidesMakeTheSkyEnvmap)
{
    const char *sides[6] = {"lf", "rt", "ft", "bk", "dn", "up"};
    for(int i = 0; i < 6; i++)
        magick("-size 16x16 xc:'rgb(" + std::to_string(40 * i) + ",10,10)' packages/sky/day_" + sides[i] + ".png");
    runscript("skybox sky/day");
    addenvmap(0, 0, 0, 0, 0, 0);
    collectenvmaps();
    ASSERT_NE(skyenvmap, nullptr);
    EXPECT_EQ(skyenvmap->type & TEX_KINDMASK, TEX_CUBEMAP);
    EXPECT_TRUE(skyenvmap->type & TEX_TRANSIENT);
    EXPECT_NE(skyenvmap->id, 0u);
    EXPECT_EQ(envmapbyindex(1), skyenvmap->id);
    EXPECT_EQ(envmapbyindex(2), skyenvmap->id);
    // Index 3 is the first collected entry. Its own faces have not been rendered, so the sky's
    // cube map stands in.
    EXPECT_EQ(envmapbyindex(3), skyenvmap->id);
    runscript("texture c plain.png");
    // A slot that names no environment map of its own gets the sky's as well.
    EXPECT_EQ(slotenvmap(*slotlist[0]), skyenvmap->id);
    // a GL reset drops it with the list
    freetextures();
    EXPECT_EQ(skyenvmap, nullptr);
    EXPECT_EQ(envmaplist.count, 0);
    EXPECT_EQ(envmapbyindex(2), 0u);

    // sides that cannot be loaded give no sky envmap, silently
    runscript("skybox sky/none");
    collectenvmaps();
    EXPECT_EQ(skyenvmap, nullptr);
}

} // namespace
