// Skeletal models drawn under the test's own Xvfb: posed frames, one pose and one skinning per state, mode flushes and link matrices.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/model/model.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelskin.h"
#include "engine/model/skelmodel.h"
#include "engine/shader/shader.h"
#include "engine/shell/shell.h"
#include "engine/texture/texture.h"
#include "tests/support/modelfiles.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/squareview.h"

// Declared outside the unnamed namespace: inside it these names would mean separate variables
// private to this file, not the engine's settings.
extern int32_t matskel, gpuskel;

namespace
{

const int SIZE = 64;

// An iqm file of a static mesh: the same square as two triangles, positions
// and texture coordinates only, no joints, blend arrays or animations.
std::string jointlessiqm()
{
    // The length is given because a string built from the pointer alone would end at the first
    // zero byte. The name "square" then starts at offset 1, which is the first number of the mesh
    // record below.
    const std::string text("\0square\0", 8);
    const float corners[4][2] = {{-0.25f, -0.25f}, {0.25f, -0.25f}, {0.25f, 0.25f}, {-0.25f, 0.25f}};
    std::string positions, coords, tris, arrays, mesh;
    for(const auto &c : corners)
    {
        for(float v : {c[0], c[1], 0.0f})
            appendbytes(positions, v);
        for(float v : {c[0] + 0.25f, c[1] + 0.25f})
            appendbytes(coords, v);
    }
    for(uint32_t v : {0u, 1u, 2u, 0u, 2u, 3u})
        appendbytes(tris, v);
    // The header takes 16 + 27 * 4 = 124 bytes, the text 8, the mesh record 6 * 4 = 24 and the two
    // array records 2 * 5 * 4 = 40. So the mesh record starts at 132, the arrays at 156, the
    // positions at 196, the texture coordinates at 244 and the triangles at 276, and the file is
    // 300 bytes long. The pieces must be joined in this same order.
    const uint32_t textofs = 124, meshofs = textofs + uint32_t(text.size()), arrayofs = meshofs + 24, posofs = arrayofs + 40,
                   tcofs = posofs + uint32_t(positions.size()), triofs = tcofs + uint32_t(coords.size()),
                   total = triofs + uint32_t(tris.size());
    for(uint32_t v : {1u, 1u, 0u, 4u, 0u, 2u})
        appendbytes(mesh, v);
    for(uint32_t v : {0u, 0u, 7u, 3u, posofs, 1u, 0u, 7u, 2u, tcofs})
        appendbytes(arrays, v);
    std::string out("INTERQUAKEMODEL\0", 16);
    const uint32_t fields[27] = {2,       total, 0,      uint32_t(text.size()), textofs, 1, meshofs, 2, 4, arrayofs, 2, triofs, 0, 0,
                                 0,       0,     0,      0,                     0,       0, 0,       0, 0, 0,        0, 0,      0};
    for(uint32_t v : fields)
        appendbytes(out, v);
    return out + text + mesh + arrays + positions + coords + tris;
}

// One bone under a square of radius 0.25 round the origin.
const char *const squaremesh = "version 1\nnodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\nend\ntriangles\n"
                               "m\n0 -0.25 -0.25 0 0 0 1 0 0\n0 0.25 -0.25 0 0 0 1 1 0\n0 0.25 0.25 0 0 0 1 1 1\n"
                               "m\n0 -0.25 -0.25 0 0 0 1 0 0\n0 0.25 0.25 0 0 0 1 1 1\n0 -0.25 0.25 0 0 0 1 0 1\nend\n";
// The bone left of the centre at frame 0 and right of it at frame 1.
const char *const sideanim = "version 1\nnodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n0 -0.5 0 0 0 0 0\ntime 1\n0 0.5 0 0 0 0 0\nend\n";

class SkeletalDraws : public testing::TestWithParam<int>
{
protected:
    // Declared first and so destroyed last: the model still has its GL context when its destructor
    // runs.
    shadercontext context;
    scratchdir dir;
    smd model{"drawnskeleton"};
    skeletalmeshgroup *group = nullptr;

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
        // TearDown runs before the members are destroyed, so the group is cleaned up while the
        // context is still open. It is null in tests that do not call usefiles.
        if(group)
            group->cleanup();
        delete group;
    }

    textureentry *skin(const char *colour)
    {
        // colour + 1 skips the '#', so "#00ff00" goes to skin00ff00.png and two colours in one
        // test get two files.
        std::string path = dir.file(std::string("skin") + (colour + 1) + ".png");
        EXPECT_TRUE(runsilently(std::string("convert -size 4x4 xc:'") + colour + "' " + shellquote(path)));
        return findtexture(path.c_str(), 0, true, true);
    }

    void usefiles(bool animated, const char *meshtext = squaremesh, const char *animtext = sideanim)
    {
        group = loadsmdmeshgroup(dir.write("square.smd", meshtext).c_str(), nullptr);
        ASSERT_NE(group, nullptr);
        if(animated)
        {
            ASSERT_NE(loadsmdanim(group, dir.write("side.smd", animtext).c_str()), nullptr);
        }
        skeletalpart *p = static_cast<skeletalpart *>(model.addpart());
        p->meshes = group;
        p->initanimparts();
        initskins(p, skin("#00ff00"), fallbacktexture, 0);
        prepareskeletalparts(&model);
        model.loaded = true;
        // Full brightness and no culling keep the picture independent of lighting and winding, so
        // a green pixel simply means that a triangle covers it.
        model.setfullbright(1);
        model.setcullface(false);
        model.preloadshaders();
    }

    // The clock is set by hand, so the caller picks the pose: with sideanim or bendanim, 0 ms
    // shows frame 0, 100 ms frame 1 and 50 ms the pose half-way. The type is written ::model
    // because the fixture's member of that name hides the class.
    void frameat(int millis, int anim, ::model *drawn = nullptr)
    {
        gamemillis = millis;
        glViewport(0, 0, SIZE, SIZE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        squareview();
        ::model &m = drawn ? *drawn : model;
        m.startrender();
        m.render(anim, 0, 0, makevec3(0, 0, 0), 0, 0, nullptr, nullptr, makevec3(1, 1, 1), makevec3(0, 0, 1), 1);
        m.endrender();
        unbindshader();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    // The frame buffer as a binary PPM file in the scratch directory.
    std::string snapshot(const std::string &name)
    {
        std::vector<unsigned char> rows(size_t(SIZE) * SIZE * 3);
        // A row of 64 pixels is 192 bytes and would need no padding even at GL's default alignment
        // of 4. With 1 the rows stay tightly packed for any SIZE, as the copy below expects.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
        std::string ppm = "P6\n" + std::to_string(SIZE) + " " + std::to_string(SIZE) + "\n255\n";
        // GL reads bottom-up; PPM starts at the top
        for(int y = SIZE - 1; y >= 0; y--)
            ppm.append(reinterpret_cast<const char *>(rows.data()) + size_t(y) * SIZE * 3, size_t(SIZE) * 3);
        std::string path = dir.file(name + ".ppm");
        writefilebytes(path, ppm);
        return path;
    }

    int green(int x, int y)
    {
        unsigned char p[3] = {0, 0, 0};
        glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
        return p[1];
    }
};

TEST_P(SkeletalDraws, FramesAreSkinnedOncePerStateAndModesFlush)
{
    // the vertex cache of CPU skinning is what this looks at
    const int32_t savedgpu = gpuskel;
    gpuskel = 0;
    usefiles(true);
    const int code = animall | animloop;
    frameat(0, code);
    // Pixels 16 and 48 are the quarter points of the 64 pixel row, where the bone at -0.5 and at
    // 0.5 carries the square.
    EXPECT_GT(green(16, 32), 128) << "frame 0 left of the centre";
    EXPECT_LT(green(48, 32), 64);
    frameat(100, code);
    EXPECT_GT(green(48, 32), 128) << "frame 1 right of it";
    EXPECT_LT(green(16, 32), 64);

    // drawn again in the same state in the same tick: posed and skinned once
    skeleton *s = group->skel;
    // Two ticks have been drawn, yet one pose entry is expected: the second pose takes over the
    // entry of the first. That makes it entry 0, which the search below looks for as the owner of
    // the skinned vertices.
    ASSERT_EQ(s->skelcache.length(), 1);
    const int32_t version = s->skelcache[0].version;
    skinnedcacheentry *used = nullptr;
    for(skinnedcacheentry &e : group->skincache)
        if(e.owner == 0)
            used = &e;
    ASSERT_NE(used, nullptr);
    // With buffer objects the skinned vertices are built in the group's shared vdata, otherwise in
    // the memory of the cache entry itself.
    uint8_t *target = glcaps.hasvbo ? group->vdata : used->vertexdata;
    ASSERT_NE(target, nullptr);
    // The bytes serve as a marker: skinning once more would overwrite them from the start, and
    // posing once more would change the version.
    memset(target, 0xEE, size_t(group->vlen) * group->vertsize);
    frameat(100, code);
    EXPECT_EQ(target[0], 0xEE);
    EXPECT_EQ(s->skelcache[0].version, version);

    // dual quaternions give the same picture after a flush
    const int32_t saved = matskel;
    // matskel 0 poses with dual quaternions, 1 with matrices. Tick and animation stay the same, so
    // nothing but the mode can make the cached pose out of date. Running through both values
    // crosses at least one switch, whatever the setting was before.
    for(int mode : {0, 1})
    {
        matskel = mode;
        frameat(100, code);
        EXPECT_EQ(s->usematrixskin, mode != 0);
        EXPECT_GT(green(48, 32), 128) << mode;
        EXPECT_LT(green(16, 32), 64) << mode;
    }
    matskel = saved;
    gpuskel = savedgpu;
}

TEST_P(SkeletalDraws, AStaticSkeletonsLinksComeFromTheBasePoseAlsoWithoutDrawing)
{
    usefiles(false);
    skeleton *s = group->skel;
    // With the identity as rotation, the translation of a dual quaternion is twice its dual part,
    // so 0.5 here gives 1.
    s->bones[0].base.dual.x = 0.5f; // the bone moved by (1, 0, 0)
    affinematrix tag = affineidentity();
    tag.b.w = 2;
    addtag(s, "hand", 0, tag);
    modelpart *p = model.parts[0];
    partlink l;
    memset(&l, 0, sizeof(l));
    l.tag = 0;
    dynarrayadd(p->links, l);
    p->translate[2] = 3;
    model.scale = 2;
    frameat(0, animall | animnorender);
    // The matrix is stored by columns, with the translation in elements 12 to 14. The bone gives 1
    // along x, the tag 2 along y and the part 3 along z; (1, 2, 3) times the model's scale of 2 is
    // (2, 4, 6).
    const float *v = p->links[0].matrix.v;
    EXPECT_NEAR(v[12], 2, 1e-5f);
    EXPECT_NEAR(v[13], 4, 1e-5f);
    EXPECT_NEAR(v[14], 6, 1e-5f);
    EXPECT_FLOAT_EQ(v[15], 1);
    EXPECT_LT(green(32, 32), 64) << "nothing drawn";
    // The square is still at the centre although the bone's base was moved: the links follow the
    // base pose, while the vertices of a skeleton without animation are drawn as they were loaded.
    frameat(0, animall);
    EXPECT_GT(green(32, 32), 128) << "drawn in the bind pose";
}

TEST_P(SkeletalDraws, AnIqmWithoutJointsLoadsByNameAndDrawsUnposed)
{
    ASSERT_NE(sethomedirectory(dir.path.string().c_str()), nullptr);
    const std::string models = dir.file("packages/models/jointless");
    std::filesystem::create_directories(models);
    writefilebytes(models + "/jointless.iqm", jointlessiqm());
    ASSERT_TRUE(runsilently("convert -size 4x4 xc:'#00ff00' " + shellquote(models + "/skin.png")));
    ::model *m = loadmodelbyname("jointless", false);
    // Reset before the first check of m, because a failing ASSERT returns from the test at once
    // and would leave the scratch directory as home for the tests that follow.
    homedirectory[0] = 0;
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->skeletal());
    skeletalmeshgroup *g = static_cast<skeletalmeshgroup *>(static_cast<animatedmodel *>(m)->parts[0]->meshes);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->skel->numbones, 0);
    EXPECT_EQ(g->skel->numframes, 0);
    m->setfullbright(1);
    m->setcullface(false);
    // The skeleton has no frames, so picking a frame must cope with a count of zero, looped or
    // not. The casts give both entries the single type that the braces need.
    for(int anim : {int(animall), int(animall | animloop)})
    {
        frameat(0, anim, m);
        EXPECT_GT(green(32, 32), 128) << "the square at the centre";
        EXPECT_LT(green(4, 4), 64) << "and nothing outside it";
    }
}

// ---- caches and uploads, without a GL context -------------------------------------------------

animationkey keyof(int fr1, int fr2, float t, float interp = 1)
{
    animationkey k;
    for(partanimframes &a : k.as)
    {
        // This clears the previous frames too, which start to matter once interp is below 1.
        memset(&a, 0, sizeof(a));
        a.cur.fr1 = fr1;
        a.cur.fr2 = fr2;
        a.cur.t = t;
        a.interp = interp;
    }
    return k;
}

TEST(SkeletalCaches, KeysCompareAsTheCachesNeed)
{
    animationkey a = keyof(1, 2, 0.5f), b = a;
    b.as[0].cur.anim = 17;
    b.as[0].prev.anim = 9;
    EXPECT_TRUE(animcachekeyequal(a, b)) << "animation codes are not compared";
    animationkey same = keyof(3, 3, 0.1f), other = keyof(3, 3, 0.9f);
    EXPECT_TRUE(animcachekeyequal(same, other)) << "one frame whatever its t";
    EXPECT_FALSE(animcachekeyequal(a, keyof(1, 2, 0.6f)));
    animationkey fading = keyof(1, 2, 0.5f, 0.5f), plain = keyof(1, 2, 0.5f);
    EXPECT_FALSE(animcachekeyequal(fading, plain));
    EXPECT_FALSE(animcachekeyequal(plain, fading));
    animationkey fading2 = fading;
    // The change is in the previous frames of the last record, so it also shows that a fading key
    // compares what it fades from.
    fading2.as[2].prev.fr2 = 5;
    EXPECT_FALSE(animcachekeyequal(fading, fading2)) << "all three records count";
    b = a;
    b.pitch = 1;
    EXPECT_FALSE(animcachekeyequal(a, b));
}

// A group whose 16 vertex cache entries all hold client data.
struct cachedgroup
{
    skeletalmeshgroup g;
    cachedgroup()
    {
        shareskeleton(&g, nullptr);
        // One byte is enough: these tests do not skin into an entry, they look at which one is
        // chosen.
        for(skinnedcacheentry &e : g.skincache)
            e.vertexdata = static_cast<uint8_t *>(memalloc(1));
    }
    // Draws pose n (key k) as the render does: the entry it gets is taken.
    skinnedcacheentry &use(int n, const animationkey &k)
    {
        bonecacheentry pose;
        static_cast<animationkey &>(pose) = k;
        skinnedcacheentry &e = findvertexcache(&g, pose, n);
        e.owner = n;
        // The cast copies just the key part of the entry and leaves its vertex data and the other
        // fields alone.
        static_cast<animationkey &>(e) = k;
        e.lastuse = gamemillis;
        return e;
    }
};

TEST(SkeletalCaches, PosesOfThisFrameKeepTheirEntriesUntilAllSixteenAreUsed)
{
    cachedgroup c;
    gamemillis = 1000;
    skinnedcacheentry *first = &c.use(0, keyof(0, 1, 0.5f));
    // later the same frame other poses take other entries
    for(int n = 1; n < SKINNEDCACHESIZE; n++)
        EXPECT_NE(&c.use(n, keyof(n, n, 0)), first) << n;
    // the pose again finds its own entry
    EXPECT_EQ(&c.use(0, keyof(0, 1, 0.5f)), first);
    // a 17th pose in the frame overwrites the 16th entry
    EXPECT_EQ(&c.use(16, keyof(16, 16, 0)), &c.g.skincache[SKINNEDCACHESIZE - 1]);
    // next frame an entry of an older frame goes first, not one used now
    gamemillis = 1001;
    // Pose n sits in entry n up to 14, so pose 3 is found in entry 3, which is stamped 1001. The
    // others still carry 1000, and the unknown pose 40 takes the first of those, entry 0.
    c.use(3, keyof(3, 3, 0));
    skinnedcacheentry &fresh = c.use(40, keyof(40, 40, 0));
    EXPECT_NE(&fresh, &c.g.skincache[3]);
    EXPECT_EQ(&fresh, &c.g.skincache[0]);
}

// Plain globals, since a GL entry point is a bare function pointer with no room for state. The
// counts add up through the test, so each expected number includes the calls before it.
int uploadcalls = 0, uniformcalls = 0, locationcalls = 0;

void APIENTRY countenvparameter(GLenum, GLuint, const GLfloat *)
{
    uploadcalls++;
}

void APIENTRY countenvparameters(GLenum, GLuint, GLsizei, const GLfloat *)
{
    uploadcalls++;
}

void APIENTRY countuniform(GLint, GLsizei, const GLfloat *)
{
    uniformcalls++;
}

std::string askedname;
GLint APIENTRY countlocation(GLuint, const GLchar *name)
{
    locationcalls++;
    askedname = name;
    return 9;
}

TEST(SkeletalUploads, CleanDataIsSentOnceAndNoBlendedDataWithoutGpuBones)
{
    auto savedone = glProgramEnvParameter4fvARB_;
    auto savedmany = glProgramEnvParameters4fvEXT_;
    auto saveduniform = glUniform4fv_;
    auto savedlocation = glGetUniformLocation_;
    glProgramEnvParameter4fvARB_ = countenvparameter;
    glProgramEnvParameters4fvEXT_ = countenvparameters;
    glUniform4fv_ = countuniform;
    glGetUniformLocation_ = countlocation;
    const bool savedcaps = glcaps.hasprogramparams;
    // With no source remembered, the first upload cannot be taken for a repeat of one made
    // earlier.
    modelgl.lastbonesource = modelgl.lastblendsource = nullptr;

    skeletalmeshgroup g;
    shareskeleton(&g, nullptr);
    skeleton *s = g.skel;
    s->skinbonecount = 2;
    s->posedbonecount = 2;
    s->usematrixskin = true;
    bonecacheentry a, b;
    a.mdata = static_cast<affinematrix *>(memalloc(sizeof(affinematrix) * 2));
    b.mdata = static_cast<affinematrix *>(memalloc(sizeof(affinematrix) * 2));
    a.dirty = b.dirty = true;

    // one call per row without the multi-parameter upload
    glcaps.hasprogramparams = false;
    uploadbonesasm(s, a, 0);
    // Two bones with three matrix rows each make 2 * 3 = 6 calls.
    EXPECT_EQ(uploadcalls, 6);
    uploadbonesasm(s, a, 0);
    EXPECT_EQ(uploadcalls, 6) << "clean and sent last";
    glcaps.hasprogramparams = true;
    uploadbonesasm(s, b, 0);
    EXPECT_EQ(uploadcalls, 7) << "one call for the whole range";
    uploadbonesasm(s, a, 0);
    EXPECT_EQ(uploadcalls, 8) << "clean, but another array went since";

    // blended data follows the skinning bones; none when there are none
    blendcacheentry blend;
    blend.mdata = static_cast<affinematrix *>(memalloc(sizeof(affinematrix) * 3));
    blend.dirty = true;
    s->skinbonecount = 0;
    uploadbonesasm(s, blend, 3);
    EXPECT_EQ(uploadcalls, 8);
    s->skinbonecount = 2;

    // GLSL: the bones, then the blended part at its own location, asked once per program
    shaderrecord fake;
    fake.program = 7;
    shaderrecord *savedshader = curshader;
    curshader = &fake;
    uniformblockentry u = {};
    u.name = "animdata";
    u.location = 5;
    // The versions used below are positive, so a stamp of -1 matches none of them and the first
    // upload goes through.
    u.stamp = -1;
    a.version = 11;
    blend.version = 12;
    uploadbonesglsl(s, u, a, blend, 3);
    EXPECT_EQ(uniformcalls, 2);
    EXPECT_EQ(locationcalls, 1);
    // The blended matrices follow 2 skinning bones of 3 rows each, so their first array element is
    // 6.
    EXPECT_EQ(askedname, "animdata[6]");
    uploadbonesglsl(s, u, a, blend, 3);
    EXPECT_EQ(uniformcalls, 2) << "the program holds this version";
    blend.version = 13;
    uploadbonesglsl(s, u, a, blend, 3);
    // One new version is enough to send both parts again, 2 + 2 = 4, while the location is
    // remembered.
    EXPECT_EQ(uniformcalls, 4);
    EXPECT_EQ(locationcalls, 1);
    // without blended bones only the pose goes
    a.version = 14;
    uploadbonesglsl(s, u, a, a, 0);
    EXPECT_EQ(uniformcalls, 5);
    curshader = savedshader;

    memfree(a.mdata);
    memfree(b.mdata);
    memfree(blend.mdata);
    // The remembered sources would otherwise point at data of this test after it has ended, and
    // later data at the same address could pass for already sent.
    modelgl.lastbonesource = modelgl.lastblendsource = nullptr;
    glcaps.hasprogramparams = savedcaps;
    glProgramEnvParameter4fvARB_ = savedone;
    glProgramEnvParameters4fvEXT_ = savedmany;
    glUniform4fv_ = saveduniform;
    glGetUniformLocation_ = savedlocation;
}

// A bar of two bones: the left third on bone 0, the right on bone 1, and
// between them vertices that blend both; bone 1 turns 0.5 rad about z at
// frame 1, about its joint at x = 0.1.
const char *const barmesh = "version 1\nnodes\n0 \"root\" -1\n1 \"arm\" 0\nend\nskeleton\ntime 0\n"
                            "0 0 0 0 0 0 0\n1 0.1 0 0 0 0 0\nend\ntriangles\n"
                            "m\n0 -0.6 -0.1 0 0 0 1 0 0\n0 0.1 -0.1 0 0 0 1 1 0 2 0 0.7 1 0.3\n0 0.1 0.1 0 0 0 1 1 1 2 0 0.7 1 0.3\n"
                            "m\n0 -0.6 -0.1 0 0 0 1 0 0\n0 0.1 0.1 0 0 0 1 1 1 2 0 0.7 1 0.3\n0 -0.6 0.1 0 0 0 1 0 1\n"
                            "m\n0 0.1 -0.1 0 0 0 1 0 0 2 0 0.7 1 0.3\n0 0.4 -0.1 0 0 0 1 1 0 2 0 0.2 1 0.8\n0 0.4 0.1 0 0 0 1 1 1 2 0 0.2 1 0.8\n"
                            "m\n0 0.1 -0.1 0 0 0 1 0 0 2 0 0.7 1 0.3\n0 0.4 0.1 0 0 0 1 1 1 2 0 0.2 1 0.8\n0 0.1 0.1 0 0 0 1 0 1 2 0 0.7 1 0.3\n"
                            "m\n1 0.4 -0.1 0 0 0 1 0 0\n1 0.8 -0.1 0 0 0 1 1 0\n1 0.8 0.1 0 0 0 1 1 1\n"
                            "m\n1 0.4 -0.1 0 0 0 1 0 0\n1 0.8 0.1 0 0 0 1 1 1\n1 0.4 0.1 0 0 0 1 0 1\nend\n";
// Between the frames nothing but the turn of bone 1 differs; at 50 ms the tests see it at about
// 0.25 rad.
const char *const bendanim = "version 1\nnodes\n0 \"root\" -1\n1 \"arm\" 0\nend\nskeleton\ntime 0\n"
                             "0 0 0 0 0 0 0\n1 0.1 0 0 0 0 0\ntime 1\n0 0 0 0 0 0 0\n1 0.1 0 0 0 0 0.5\nend\n";

// Pixels ImageMagick's compare counts as different beyond a small fuzz; -1 when it could not tell.
int differingpixels(const std::string &a, const std::string &b)
{
    std::string out;
    // compare prints its count on stderr, hence 2>&1, and null: drops the difference image. It
    // exits with 1 for images that merely differ, so the command's result is not looked at. Output
    // that does not start with a digit, such as an error message, gives -1.
    runcommand("compare -metric AE -fuzz 10% " + shellquote(a) + " " + shellquote(b) + " null: 2>&1", out);
    if(out.empty() || !isdigit(static_cast<unsigned char>(out[0])))
        return -1;
    return atoi(out.c_str());
}

using SkinnedDraws = SkeletalDraws;

TEST_P(SkinnedDraws, CpuAndGpuSkinningWithBothFormsDrawTheSamePose)
{
    REQUIRE_TOOL("compare");
    usefiles(true, barmesh, bendanim);
    const int32_t savedgpu = gpuskel, savedmat = matskel;
    std::string shots[2][2];
    int drawn[2][2] = {{0, 0}, {0, 0}};
    for(int gpu : {0, 1})
        for(int mat : {0, 1})
        {
            // Tick and animation are the same for all four shots, so the change of settings alone
            // has to drop the cached pose and vertices. Otherwise later shots would repeat the
            // first.
            gpuskel = gpu;
            matskel = mat;
            // the bend half-way between the frames: blended bones and fractional t
            frameat(50, animall | animloop);
            EXPECT_EQ(group->skel->usegpuskin, gpu != 0) << gpu << mat;
            EXPECT_EQ(group->skel->usematrixskin, mat != 0) << gpu << mat;
            shots[gpu][mat] = snapshot("pose" + std::to_string(gpu) + std::to_string(mat));
            for(int y = 0; y < SIZE; y++)
                for(int x = 0; x < SIZE; x++)
                    drawn[gpu][mat] += green(x, y) > 128;
        }
    // the straight bar of frame 0 for scale: the bend moves many pixels
    frameat(0, animall | animloop);
    // Drawn with the settings of the last round, gpu 1 and mat 1, so that against shots[1][1] the
    // pose is the one thing that differs.
    std::string straight = snapshot("straight");
    gpuskel = savedgpu;
    matskel = savedmat;
    EXPECT_GT(differingpixels(straight, shots[1][1]), 20);
    // Four black pictures would agree with each other perfectly; this rules them out.
    for(int gpu : {0, 1})
        for(int mat : {0, 1})
            EXPECT_GT(drawn[gpu][mat], 60) << "the bar is drawn " << gpu << mat;
    // the same form on the CPU and the GPU: edge pixels at most
    for(int mat : {0, 1})
    {
        int d = differingpixels(shots[0][mat], shots[1][mat]);
        // A result of -1 would pass the upper limit below, so a comparison that could not be made
        // has to be caught here.
        EXPECT_GE(d, 0);
        EXPECT_LE(d, 6) << "matskel " << mat;
    }
    // matrices and dual quaternions blend the joint a little differently
    int d = differingpixels(shots[0][0], shots[0][1]);
    EXPECT_GE(d, 0);
    EXPECT_LE(d, 16);
}

// A normal-mapped skin: the GPU forms skin the tangents of the 56-byte layout too.
TEST_P(SkinnedDraws, BumpMappedSkinsDrawTheSamePoseOnBothSides)
{
    REQUIRE_TOOL("compare");
    usefiles(true, barmesh, bendanim);
    for(mesh *m : group->meshes)
        calcskeletaltangents(static_cast<skeletalmesh *>(m), true);
    modelpart *p = model.parts[0];
    // A normal map stores each component as 2 * c / 255 - 1: 0x80 gives about 0 and 0xff gives 1,
    // so this colour points straight out of the surface and adds no relief.
    textureentry *flat = skin("#8080ff");
    for(modelskin &k : p->skins)
        k.normalmap = flat;
    const int32_t savedgpu = gpuskel, savedmat = matskel, savedbump = bumpmodels;
    bumpmodels = 1;
    std::string shots[2][2];
    for(int gpu : {0, 1})
        for(int mat : {0, 1})
        {
            gpuskel = gpu;
            matskel = mat;
            frameat(50, animall | animloop);
            EXPECT_TRUE(group->vtangents);
            // The layouts differ by 8 bytes per vertex, so a switch of gpuskel has to rebuild the
            // group's vertex data and not just the pose.
            EXPECT_EQ(group->vertsize, gpu ? 56 : 48);
            shots[gpu][mat] = snapshot("bump" + std::to_string(gpu) + std::to_string(mat));
            int lit = 0;
            for(int y = 0; y < SIZE; y++)
                for(int x = 0; x < SIZE; x++)
                    lit += green(x, y) > 20;
            EXPECT_GT(lit, 60) << gpu << mat;
        }
    gpuskel = savedgpu;
    matskel = savedmat;
    bumpmodels = savedbump;
    for(int mat : {0, 1})
    {
        int d = differingpixels(shots[0][mat], shots[1][mat]);
        EXPECT_GE(d, 0);
        EXPECT_LE(d, 6) << "matskel " << mat;
    }
}

// Every model shader compiles its skinned forms: rows 0 and 1 with 1..4
// weights, row 2 after its plain glare form, row 3; none marked invalid.
TEST_P(SkinnedDraws, EveryModelShaderHasItsSkinnedForms)
{
    const char *names[] = {"bumpenvmapmodel", "bumpenvmapnospecmodel", "bumpmasksmodel", "bumpmasksnospecmodel", "bumpmodel",
                           "bumpnospecmodel", "envmapmodel", "envmapnospecmodel", "masksmodel", "masksnospecmodel",
                           "stdmodel", "nospecmodel", "notexturemodel", "shadowmapcaster"};
    for(const char *name : names)
    {
        shaderrecord *s = claimshader(name);
        ASSERT_NE(s, nullptr) << name;
        ASSERT_NE(s->detailshader, nullptr) << name;
        // strcmp gives 0 for equal names, so glare is false for these two alone. They are expected
        // to have 4 + 4 = 8 forms, the other shaders 4 + 4 + 5 + 4 = 17.
        const bool glare = strcmp(name, "notexturemodel") && strcmp(name, "shadowmapcaster");
        const int lengths[4] = {4, 4, glare ? 5 : 0, glare ? 4 : 0};
        for(int row = 0; row < 4; row++)
        {
            ASSERT_EQ(s->detailshader->variants[row].length(), lengths[row]) << name << " row " << row;
            for(shaderrecord *v : s->detailshader->variants[row])
                EXPECT_FALSE(v->invalid()) << name << " row " << row;
        }
    }
}

// The first "name = value" of glxinfo's limits after the heading, -1 when missing.
int glxlimit(const std::string &limits, const std::string &heading, const std::string &name)
{
    // The search starts at the heading because the same limit can be listed for more than one kind
    // of program. An empty heading searches from the top, and a heading that is not found gives
    // -1.
    size_t from = heading.empty() ? 0 : limits.find(heading);
    if(from == std::string::npos)
        return -1;
    size_t at = limits.find(name + " = ", from);
    return at == std::string::npos ? -1 : atoi(limits.c_str() + at + name.size() + 3);
}

TEST_P(SkinnedDraws, TheBoneLimitIsWhatMesasLimitsGive)
{
    REQUIRE_TOOL("glxinfo");
    std::string limits;
    ASSERT_TRUE(runcommand("glxinfo -l 2>/dev/null", limits));
    // Four components make one vector, the unit in which program parameters are already counted. A
    // missing limit is caught below on both branches: -1 stays -1, and -1 / 4 is cut to 0.
    int vectors = renderpath == 2 ? glxlimit(limits, "", "GL_MAX_VERTEX_UNIFORM_COMPONENTS") / 4
                                  : glxlimit(limits, "GL_ARB_vertex_program:", "GL_MAX_PROGRAM_ENV_PARAMETERS_ARB");
    ASSERT_GT(vectors, 0) << limits.substr(0, 400);
    const int32_t saved = matskel;
    for(int mat : {0, 1})
    {
        matskel = mat;
        // A bone takes 3 vectors as a matrix and 2 as a dual quaternion, and the division rounds
        // down. With 100 vectors, 74 are left, enough for 24 or 37 bones; with 1024 the cap of 192
        // applies and gives 64 or 96.
        EXPECT_EQ(maxgpubones(), std::min(vectors - 16 - 10, 192) / (mat ? 3 : 2)) << mat;
    }
    matskel = saved;
}

// TEST_P files tests under the name it is given, so the alias makes a second suite on the same
// fixture with its own values. Path 0 is left to the other suite: the tests here expect usegpuskin
// to follow gpuskel.
INSTANTIATE_TEST_SUITE_P(ShaderPaths, SkinnedDraws, testing::Values(1, 2, 3));

INSTANTIATE_TEST_SUITE_P(Paths, SkeletalDraws, testing::Values(0, 1, 2));

} // namespace
