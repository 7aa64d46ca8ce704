// Vertex models drawn under the test's own Xvfb: frames from the cache, reused entries, rebuilds on a new vertex kind, spin, alpha depth and ghosts, checked with ImageMagick.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <fstream>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelskin.h"
#include "engine/model/vertmodel.h"
#include "engine/shader/shader.h"
#include "engine/shell/shell.h"
#include "engine/texture/texture.h"
#include "tests/support/imagetesting.h"
#include "tests/support/modelfiles.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/squareview.h"

namespace
{

const int SIZE = 64;

// A square of half size r at (x, y, z) in model space, as md3 vertices
// (the reader mirrors y and divides by 64).
void addsquare(md3file::surface &s, float x, float y, float z, float r)
{
    auto vert = [&](float px, float py) {
        return std::array<int16_t, 4>{int16_t(px * 64), int16_t(-py * 64), int16_t(z * 64), 0};
    };
    s.verts.push_back(vert(x - r, y - r));
    s.verts.push_back(vert(x + r, y - r));
    s.verts.push_back(vert(x + r, y + r));
    s.verts.push_back(vert(x - r, y + r));
}

md3file::surface squaresurface(const char *name, const std::vector<std::array<float, 3>> &frames, float r)
{
    md3file::surface s;
    s.name = name;
    // wound counter-clockwise once y is mirrored back
    s.tris = {{0, 1, 2}, {0, 2, 3}};
    s.tcs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for(const std::array<float, 3> &f : frames)
        addsquare(s, f[0], f[1], f[2], r);
    return s;
}

class VertexDraws : public testing::TestWithParam<int>
{
protected:
    shadercontext context;
    scratchdir dir;
    md3 model{"drawn"};
    vertexmeshgroup *group = nullptr;

    void SetUp() override
    {
        REQUIRE_TOOL("convert");
        if(!context.open(GetParam(), SIZE, SIZE))
            FAIL() << context.failure;
        {
            workingdirectory here(PROJECT_SOURCE_DIR);
            readshaderdefs();
        }
        texturesready = true;
    }
    void TearDown() override
    {
        if(group)
            group->cleanup();
        delete group;
    }

    textureentry *skin(const char *colour)
    {
        std::string path = dir.file(std::string("skin") + (colour + 1) + ".png");
        EXPECT_TRUE(runsilently(std::string("convert -size 4x4 xc:'") + colour + "' " + shellquote(path)));
        textureentry *t = findtexture(path.c_str(), 0, true, true);
        EXPECT_NE(t, fallbacktexture);
        return t;
    }

    // Reads the file into the model's one part with one flat skin per mesh.
    void usefile(const md3file &f, const std::vector<const char *> &colours)
    {
        std::string path = dir.write("model.md3", f.bytes());
        group = static_cast<vertexmeshgroup *>(loadmd3meshgroup(path.c_str()));
        ASSERT_NE(group, nullptr);
        modelpart *p = model.addpart();
        p->meshes = group;
        for(const char *c : colours)
            initskins(p, skin(c), fallbacktexture, p->skins.count + 1);
        model.loaded = true;
        model.setfullbright(1);
        model.setcullface(false);
        model.preloadshaders();
    }

    void clear()
    {
        glViewport(0, 0, SIZE, SIZE);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        squareview();
    }

    void draw(int anim, float transparency = 1)
    {
        model.startrender();
        model.render(anim, 0, 0, makevec3(0, 0, 0), 0, 0, nullptr, nullptr, makevec3(1, 1, 1), makevec3(0, 0, 1), transparency);
        model.endrender();
        unbindshader();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    std::string snapshot(const char *name)
    {
        std::vector<unsigned char> pixels(SIZE * SIZE * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        std::string path = dir.file(name);
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << SIZE << " " << SIZE << "\n255\n";
        for(int y = SIZE - 1; y >= 0; y--)
            out.write(reinterpret_cast<const char *>(&pixels[size_t(y) * SIZE * 3]), SIZE * 3);
        return path;
    }

    std::string frameat(int millis, int anim, const char *name, float transparency = 1)
    {
        gamemillis = millis;
        clear();
        draw(anim, transparency);
        return snapshot(name);
    }

    // A black frame with one coloured rectangle (image rows top down).
    std::string reference(const char *name, const char *colour, int x0, int y0, int x1, int y1)
    {
        std::string path = dir.file(name);
        EXPECT_TRUE(runsilently("convert -size " + std::to_string(SIZE) + "x" + std::to_string(SIZE) + " xc:black -fill '" + colour +
                                "' -draw 'rectangle " + std::to_string(x0) + "," + std::to_string(y0) + " " + std::to_string(x1) + "," +
                                std::to_string(y1) + "' " + shellquote(path)));
        return path;
    }

    // The pixel at image column x, row y (top down) of the last frame.
    std::array<int, 3> pixel(int x, int y)
    {
        unsigned char p[3] = {0, 0, 0};
        glReadPixels(x, SIZE - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }
};

TEST_P(VertexDraws, FramesComeFromTheCacheAndAnEqualStateReusesItsEntry)
{
    md3file f;
    f.numframes = 2;
    // frame 0 left of the centre, frame 1 right of it
    f.surfaces = {squaresurface("square", {{-0.5f, 0, 0}, {0.5f, 0, 0}}, 0.25f)};
    usefile(f, {"#ff0000"});
    const int code = animall | animloop;
    const std::string first = frameat(0, code, "first.ppm");
    const std::string second = frameat(100, code, "second.ppm");
    long a = magickdifference(first, reference("firstref.png", "#ff0000", 8, 24, 23, 39));
    long b = magickdifference(second, reference("secondref.png", "#ff0000", 40, 24, 55, 39));
    ASSERT_GE(a, 0) << "compare did not run";
    EXPECT_LE(a, 32);
    EXPECT_LE(b, 32);

    // drawn again in the same state at the same time: nothing is interpolated again
    vertexcacheentry *used = nullptr;
    for(vertexcacheentry &e : group->cache)
        if(e.state.cur.fr1 == 1)
            used = &e;
    ASSERT_NE(used, nullptr);
    uint8_t *target = glcaps.hasvbo ? group->vdata : used->vertexdata;
    ASSERT_NE(target, nullptr);
    memset(target, 0xEE, size_t(group->vlen) * group->vertsize);
    gamemillis = 100;
    clear();
    draw(code);
    EXPECT_EQ(target[0], 0xEE);
    // another state writes the vertices anew
    frameat(150, code, "between.ppm");
    EXPECT_NE((glcaps.hasvbo ? group->vdata : used->vertexdata)[0], 0xEE);
}

TEST_P(VertexDraws, SeventeenStatesInOneTickOverwriteTheSixteenthEntry)
{
    md3file f;
    f.numframes = 20;
    std::vector<std::array<float, 3>> frames;
    for(int i = 0; i < 20; i++)
        frames.push_back({-0.5f + i * 0.05f, 0, 0});
    f.surfaces = {squaresurface("square", frames, 0.1f)};
    usefile(f, {"#ff0000"});
    gamemillis = 500;
    clear();
    modelpart *p = model.parts[0];
    model.startrender();
    for(int i = 0; i < 17; i++)
    {
        partanimframes s = {};
        s.owner = p;
        s.cur = {0, i, i + 1, 0.5f};
        s.interp = 1;
        group->render(&s, 0, makevec3(0, -1, 0), makevec3(1, 0, 0), nullptr, p);
    }
    model.endrender();
    for(int i = 0; i < 15; i++)
        EXPECT_EQ(group->cache[i].state.cur.fr1, i) << i;
    EXPECT_EQ(group->cache[15].state.cur.fr1, 16);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(VertexDraws, SpinTurnsWithGameTimeOnly)
{
    md3file f;
    f.surfaces = {squaresurface("square", {{0.5f, 0, 0}}, 0.25f)};
    usefile(f, {"#ff0000"});
    model.spinyaw = 90;
    // a quarter turn per second of game time: right of the centre, then above it
    long a = magickdifference(frameat(0, 0, "spin0.ppm"), reference("spin0ref.png", "#ff0000", 40, 24, 55, 39));
    const std::string turned = frameat(1000, 0, "spin1.ppm");
    long b = magickdifference(turned, reference("spin1ref.png", "#ff0000", 24, 8, 39, 23));
    ASSERT_GE(a, 0);
    EXPECT_LE(a, 32);
    EXPECT_LE(b, 32);
    // paused, the game clock stands and so does the model
    EXPECT_EQ(magickdifference(frameat(1000, 0, "paused.ppm"), turned), 0);
}

TEST_P(VertexDraws, AlphaDepthHidesInnerSurfacesOfATransparentModel)
{
    md3file f;
    // a green square behind a red one, drawn in that order
    f.surfaces = {squaresurface("back", {{0, 0, -0.5f}}, 0.5f), squaresurface("front", {{0, 0, 0.5f}}, 0.5f)};
    usefile(f, {"#00ff00", "#ff0000"});
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    model.alphadepth = true;
    frameat(0, 0, "alphadepth.ppm", 0.5f);
    std::array<int, 3> c = pixel(32, 32);
    EXPECT_NEAR(c[0], 128, 8);
    EXPECT_LE(c[1], 4) << "the back square shows through";
    model.alphadepth = false;
    frameat(0, 0, "plain.ppm", 0.5f);
    c = pixel(32, 32);
    EXPECT_GE(c[1], 48) << "without the depth pass the back square shows";
    glDisable(GL_DEPTH_TEST);
}

TEST_P(VertexDraws, AGhostShowsOnlyBehindGeometryAndLeavesDepthAlone)
{
    md3file f;
    f.surfaces = {squaresurface("square", {{0, 0, -0.5f}}, 0.5f)};
    usefile(f, {"#ff0000"});
    gamemillis = 0;
    clear();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // a wall over the left half, in front of the model
    glDisable(GL_TEXTURE_2D);
    glColor3f(0, 0, 1);
    glBegin(GL_QUADS);
    glVertex3f(-1, -1, 0);
    glVertex3f(0, -1, 0);
    glVertex3f(0, 1, 0);
    glVertex3f(-1, 1, 0);
    glEnd();
    glEnable(GL_TEXTURE_2D);
    std::vector<float> before(SIZE * SIZE), after(SIZE * SIZE);
    glReadPixels(0, 0, SIZE, SIZE, GL_DEPTH_COMPONENT, GL_FLOAT, before.data());
    draw(animghost, 0.5f);
    glReadPixels(0, 0, SIZE, SIZE, GL_DEPTH_COMPONENT, GL_FLOAT, after.data());
    EXPECT_EQ(before, after);
    std::array<int, 3> left = pixel(24, 32), right = pixel(40, 32);
    // behind the wall: half red; in the open: nothing
    EXPECT_NEAR(left[0], 128, 8);
    EXPECT_EQ(right[0], 0);
    glDisable(GL_DEPTH_TEST);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// lightmodels decides the vertex kind only in the fixed-function path, where
// alone this case is registered.
class FixedFunctionVertexDraws : public VertexDraws
{
};

TEST_P(FixedFunctionVertexDraws, ANewVertexKindRebuildsTheDrawnDataInFull)
{
    md3file f;
    f.surfaces = {squaresurface("square", {{0, 0, 0}}, 0.5f)};
    usefile(f, {"#ff0000"});
    model.setfullbright(0);
    int saved = lightmodels;
    lightmodels = 0;
    frameat(0, 0, "unlit.ppm");
    EXPECT_EQ(group->vertsize, 20);
    EXPECT_FALSE(group->vnorms);
    lightmodels = 1;
    frameat(0, 0, "lit.ppm");
    EXPECT_EQ(group->vertsize, 32);
    EXPECT_TRUE(group->vnorms);
    EXPECT_EQ(group->vlen, 4);
    EXPECT_TRUE(group->entryhasdata(group->cache[0]));
    lightmodels = saved;
}

INSTANTIATE_TEST_SUITE_P(Paths, VertexDraws, testing::Values(0, 2));
INSTANTIATE_TEST_SUITE_P(FixedFunctionPath, FixedFunctionVertexDraws, testing::Values(0));

} // namespace
