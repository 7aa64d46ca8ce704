// The soft-particle depth ranges: which explosions get one, in which order, and the parameters soft particles receive.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/clock.h"
#include "engine/frame/renderframe.h"
#include "engine/particles/particlerenderer.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/visibility.h"
#include "engine/shader/shader.h"
#include "tests/support/mapbytes.h"
#include "tests/support/scriptrun.h"

namespace
{

// The floor at z = 512; the camera at y = 512 looks along +y, so a point's
// view depth is its y - 512.
class depthranges : public ::testing::Test
{
protected:
    dynent camera;
    void SetUp() override
    {
        resetmap(10);
        camera.origin[0] = camera.origin[1] = 512;
        camera.origin[2] = 540;
        camerabody = &camera;
        bodiesdrawn = false;
        frustum = viewfrustum();
        for(frustumplane &p : frustum.planes)
            p.d = 1e6f;
        frustum.fogdist = 1e7f;
        view = viewstate();
        view.mvmatrix[6] = -1;
        view.mvmatrix[14] = 512;
        runscripttext("depthfxscissor 0; depthfxblend 16; depthfxscale 64; depthfxbias 1; depthfxmargin 16; depthfxparts 1; maxparticles 4000");
        setupparticles();
        resetparticles();
        gamemillis = 1000;
    }
    void TearDown() override
    {
        resetparticles();
        camerabody = nullptr;
    }
    // An explosion of the first fireball kind; its record.
    static const void *explode(float x, float y, float z, float size, float maxsize)
    {
        fireballparticle(makevec3(x, y, z), maxsize, 10, 1000, 0xFFFFFF, size);
        return static_cast<listparticlerenderer *>(particlerenderers[10])->list;
    }
    static std::vector<float> params(const shaderparamslot &p) { return {p.val[0], p.val[1], p.val[2], p.val[3]}; }
};

TEST_F(depthranges, explosionsawayfromtheworldgetnone)
{
    explode(512, 700, 800, 10, 20);
    gatherdepthfxranges();
    EXPECT_EQ(numdepthfxranges, 0);
    // a range-less frame sets no parameters at all
    vertexparamslots[5].val[1] = 42;
    setdepthfxparams(true, nullptr, 16, 0);
    EXPECT_EQ(vertexparamslots[5].val[1], 42);
}

TEST_F(depthranges, thefournearestgetrangesinascendingdepth)
{
    // touching the floor, spawned far to near
    std::vector<const void *> owners;
    for(int k = 4; k >= 0; k--)
        owners.insert(owners.begin(), explode(512, 600 + 100 * float(k), 515, 10, 20));
    // too small to be soft, although it touches the floor nearest of all
    explode(512, 560, 514, 2, 4);
    gatherdepthfxranges();
    ASSERT_EQ(numdepthfxranges, 4);
    for(int i = 0; i < 4; i++)
    {
        EXPECT_EQ(depthfxowners[i], owners[i]) << i;
        if(i)
        {
            EXPECT_LT(depthfxranges[i - 1], depthfxranges[i]);
        }
    }
    // the nearest point of the first lies 12.5 towards the camera
    EXPECT_NEAR(depthfxranges[0], 88 - 12.5f * 88 / sqrtf(88 * 88 + 25 * 25), 1e-3);
    // the box holds them all, widened by the margin
    EXPECT_FLOAT_EQ(depthfxmin.y, 600 - 12.5f - 16);
    EXPECT_FLOAT_EQ(depthfxmax.y, 1000 + 12.5f + 16);

    // the second range: its own channel, offset by its depth
    setdepthfxparams(true, owners[1], 16, 0.25f);
    const std::vector<float> p = params(vertexparamslots[5]);
    EXPECT_FLOAT_EQ(p[0], 1.0f / 16);
    EXPECT_FLOAT_EQ(p[1], (1 - depthfxranges[1]) / 16);
    EXPECT_FLOAT_EQ(p[3], 0.25f);
    EXPECT_EQ(params(pixelparamslots[5]), p);
    EXPECT_EQ(params(pixelparamslots[6]), (std::vector<float>{0, 64.0f / 16, 0, 0}));
    // the fifth has no range: hard, whatever the soft flag says
    setdepthfxparams(true, owners[4], 16, 0.5f);
    EXPECT_EQ(params(vertexparamslots[5]), (std::vector<float>{0, -1, 0, 0.5f}));
    EXPECT_EQ(params(pixelparamslots[6]), (std::vector<float>{0, 0, 0, 0}));
}

TEST_F(depthranges, culledandoversizedexplosionsareleftout)
{
    // beyond the range encoding's reach (radius above scale - bias)
    explode(700, 700, 515, 60, 70);
    // outside the view
    frustum.planes[0].n[0] = 1;
    frustum.planes[0].d = -600;
    explode(300, 700, 515, 10, 20);
    gatherdepthfxranges();
    EXPECT_EQ(numdepthfxranges, 0);
}

} // namespace
