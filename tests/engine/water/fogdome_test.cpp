// The fog dome: its mesh for each clip and cap, its alpha bytes, and on Mesa one upload, one indexed draw and rebuilds only when its inputs change.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>
#include <vector>

#include "engine/render/batches.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/script/assign.h"
#include "engine/water/sky.h"
#include "tests/support/glwindow.h"

namespace
{

// Checks the fog dome first as plain data and then as something drawn. The mesh tests set the
// fogdome globals, call buildfogdome without an upload and read the vertices and indices straight
// from the shared fogdome object. The drawing tests build on the same fixture but go through
// renderfogdome, which decides whether to rebuild, moves the mesh into GL buffers and draws it.
// They judge it by differences in the build and draw call counters, since both keep running across
// tests.
struct domesettings
{
    float clip, mina, maxa;
};

class FogDomeMesh : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The mesh and its settings are globals, so each test drops what the last one built and
        // sets the values anew.
        releaseskybuffers();
        fogdomeclip = 1;
        fogdomemin = 0;
        fogdomemax = 0.5f;
        fogdomeheight = -0.5f;
        fogdomecap = 1;
    }
    void TearDown() override { releaseskybuffers(); }

    int triangles() const { return fogdome.numindices / 3; }
    // Cap indices are counted apart from the dome's, although both sit in one array with the cap's
    // after the dome's.
    int captriangles() const { return fogdome.numcapindices / 3; }
};

TEST_F(FogDomeMesh, ClipAndCapGiveTheirVertexAndTriangleCounts)
{
    struct
    {
        float clip;
        float cap; // -1 none
        // The cap adds one vertex, its centre, and 64 triangles: 257 becomes 258 at clip 1. At
        // clip 0 just the 64 vertices of the horizon ring are left, with no dome triangles.
        int verts, tris, captris;
    } cases[] = {
        {1, -1, 257, 256, 0}, {1, 1, 258, 256, 64}, {0.5f, -1, 192, 192, 0},
        {0.5f, 1, 193, 192, 64}, {0, -1, 64, 0, 0}, {0, 1, 65, 0, 64},
    };
    for(const auto &c : cases)
    {
        fogdomeclip = c.clip;
        // With false the arrays stay in client memory, so the checks below can read them directly.
        buildfogdome(c.cap, false);
        EXPECT_EQ(fogdome.numverts, c.verts) << "clip " << c.clip << " cap " << c.cap;
        EXPECT_EQ(triangles(), c.tris) << "clip " << c.clip;
        EXPECT_EQ(captriangles(), c.captris) << "clip " << c.clip << " cap " << c.cap;
        // every index names a vertex, and the cap closes the horizon ring
        for(int i = 0; i < fogdome.numindices + fogdome.numcapindices; i++)
            ASSERT_LT(int(fogdome.indices[i]), fogdome.numverts);
        for(int i = 0; i < fogdome.numverts; i++)
        {
            const float *p = fogdome.verts[i].pos;
            const float len = sqrtf(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            // The cap's centre is the last vertex and lies below the horizon at z = -cap, so a cap
            // of 0.5 puts it at -0.5. The other vertices lie on the unit sphere.
            if(c.cap >= 0 && i == fogdome.numverts - 1)
                EXPECT_FLOAT_EQ(p[2], -c.cap);
            else
                EXPECT_NEAR(len, 1, 1e-5f) << "vertex " << i;
        }
    }
}

TEST_F(FogDomeMesh, AlphaRunsFromTheTopToTheHorizonAndTruncates)
{
    fogdomemin = 0.2f;
    fogdomemax = 0.5f;
    buildfogdome(-1, false);
    EXPECT_EQ(fogdome.verts[0].colour[3], 51);
    // 0.5 * 255 is 127.5, which is cut to 127 and not rounded to 128. The top's 0.2 * 255 gives
    // 51.
    EXPECT_EQ(fogdome.verts[1].colour[3], 127);
    // alpha follows height: never outside the two ends, lower up the dome
    for(int i = 0; i < fogdome.numverts; i++)
    {
        const fogdomevertex &v = fogdome.verts[i];
        EXPECT_GE(v.colour[3], 51);
        EXPECT_LE(v.colour[3], 127);
        if(v.pos[2] == 0)
        {
            EXPECT_EQ(v.colour[3], 127);
        }
    }

    // a top above the horizon makes the dome uniform
    fogdomemin = 0.9f;
    // The minimum of 0.9 is above the maximum of 0.5, and the maximum wins: the vertices get 127,
    // not 229.
    buildfogdome(-1, false);
    for(int i = 0; i < fogdome.numverts; i++)
        ASSERT_EQ(fogdome.verts[i].colour[3], 127) << "vertex " << i;
}

TEST_F(FogDomeMesh, CapTrianglesRunAroundTheHorizonInOrder)
{
    for(float clip : {1.0f, 0.5f, 0.0f})
    {
        fogdomeclip = clip;
        buildfogdome(0.5f, false);
        ASSERT_EQ(captriangles(), 64);
        const uint16_t *cap = fogdome.indices + fogdome.numindices;
        // Lower than any angle atan2f can return, so the first triangle passes the comparison.
        float last = -1000;
        for(int i = 0; i < 64; i++)
        {
            const float *p = fogdome.verts[cap[3 * i]].pos;
            EXPECT_EQ(p[2], 0);
            EXPECT_EQ(int(cap[3 * i + 2]), fogdome.numverts - 1);
            // each triangle starts where the last one ended
            EXPECT_EQ(cap[3 * i + 1], cap[(3 * (i + 1)) % 192]);
            const float angle = atan2f(p[1], p[0]);
            EXPECT_GT(angle, last) << "clip " << clip << " triangle " << i;
            last = angle;
        }
    }
}

// ---- drawing on Mesa ----------------------------------------------------------------------------

class FogDomeDraw : public FogDomeMesh
{
protected:
    void SetUp() override
    {
        REQUIRE_GLWINDOW();
        FogDomeMesh::SetUp();
        renderpath = 0;
        // Follows whether the entry point was loaded, so the flag matches what the context really
        // offers.
        glcaps.hasvbo = glGenBuffersARB_ != nullptr;
        fogdomecolour = 0;
        setivarbyname("fogdomecolour", 0, true, false);
    }

    GLint boundbuffersize(GLenum target)
    {
        GLint size = 0;
        auto getparameter = (PFNGLGETBUFFERPARAMETERIVARBPROC)SDL_GL_GetProcAddress("glGetBufferParameterivARB");
        // A missing entry point gives -1, which makes the size comparison fail instead of calling
        // through null.
        if(!getparameter)
            return -1;
        glBindBufferARB_(target, target == GL_ARRAY_BUFFER_ARB ? fogdome.vertexbuffer : fogdome.indexbuffer);
        getparameter(target, GL_BUFFER_SIZE_ARB, &size);
        // Unbound again, because a buffer left bound would make GL read later client array
        // pointers as offsets into it.
        glBindBufferARB_(target, 0);
        return size;
    }
};

TEST_F(FogDomeDraw, UnchangedFramesBuildOnceAndChangesRebuild)
{
    ASSERT_TRUE(glcaps.hasvbo) << "Mesa offers buffer objects";
    const int before = fogdome.builds;
    const int calls = drawcallcount;
    for(int i = 0; i < 1000; i++)
        renderfogdome(2048);
    EXPECT_EQ(fogdome.builds, before + 1);
    // One call per frame although there is a cap, so dome and cap go out in a single draw.
    EXPECT_EQ(drawcallcount, calls + 1000);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // the mesh lives in buffers: 16 bytes per vertex, the dome's and cap's indices
    EXPECT_EQ(fogdome.verts, nullptr);
    ASSERT_NE(fogdome.vertexbuffer, 0u);
    EXPECT_EQ(boundbuffersize(GL_ARRAY_BUFFER_ARB), 258 * 16);
    // 256 dome triangles give 768 indices and 64 cap triangles give 192, two bytes each: 1920
    // bytes in all.
    EXPECT_EQ(boundbuffersize(GL_ELEMENT_ARRAY_BUFFER_ARB), (768 + 192) * 2);

    // the world fog colour followed while the dome has none of its own
    setivarbyname("fogcolour", 0x102030, true, false);
    renderfogdome(2048);
    EXPECT_EQ(fogdome.builds, before + 2);
    EXPECT_EQ(fogdome.colour[0], 0x10);
    EXPECT_EQ(fogdome.colour[2], 0x30);
    // Once set, the dome's own colour takes over from the world fog: the middle byte 0x50 shows up
    // as green.
    setivarbyname("fogdomecolour", 0x405060, true, false);
    renderfogdome(2048);
    EXPECT_EQ(fogdome.builds, before + 3);
    EXPECT_EQ(fogdome.colour[1], 0x50);
    setivarbyname("fogdomecolour", 0, true, false);
    setivarbyname("fogcolour", 0x8099B3, true, false);

    // every shaping input rebuilds; the height alone only moves it
    renderfogdome(2048);
    int builds = fogdome.builds;
    fogdomecap = 0;
    renderfogdome(2048);
    EXPECT_EQ(fogdome.builds, ++builds);
    // Changed while the cap is off. The height also decides whether there is a cap, as the height
    // of 1 in the next test shows.
    fogdomeheight = 0.25f;
    renderfogdome(2048);
    EXPECT_EQ(fogdome.builds, builds);
    fogdomeclip = 0.5f;
    renderfogdome(2048);
    EXPECT_EQ(fogdome.builds, ++builds);

    releaseskybuffers();
    EXPECT_EQ(fogdome.vertexbuffer, 0u);
    EXPECT_EQ(fogdome.numverts, 0);
    // No setting changed since the last frame, so it is the missing mesh alone that forces this
    // build.
    renderfogdome(2048);
    EXPECT_EQ(fogdome.builds, ++builds);
    EXPECT_NE(fogdome.vertexbuffer, 0u);
}

TEST_F(FogDomeDraw, NothingIsDrawnWithoutTrianglesAndHeightOneHasNoCap)
{
    // only the horizon ring: the cap alone, and no draw at all without it
    fogdomeclip = 0;
    int calls = drawcallcount;
    renderfogdome(2048);
    EXPECT_EQ(drawcallcount, calls + 1);
    EXPECT_EQ(fogdome.numcapindices, 192);
    fogdomecap = 0;
    calls = drawcallcount;
    // Without a cap both index counts are zero, and the draw call is skipped altogether.
    renderfogdome(2048);
    EXPECT_EQ(drawcallcount, calls);

    fogdomeclip = 1;
    fogdomecap = 1;
    fogdomeheight = 1;
    renderfogdome(2048);
    EXPECT_EQ(fogdome.numcapindices, 0);
    // The same -1 that stands for no cap in the table of the first test, though fogdomecap is
    // still on.
    EXPECT_EQ(fogdome.capheight, -1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
