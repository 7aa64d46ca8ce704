// A dead player drawn in the game's frame under the test's own Xvfb: its skeletal model's ragdoll falls onto a generated floor and settles there, seen in pictures 100 ms apart (ImageMagick boxes).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/frame/renderframe.h"
#include "engine/gameseam.h"
#include "engine/model/model.h"
#include "engine/model/ragdoll.h"
#include "engine/model/skelmodel.h"
#include "engine/physics/physics.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/script/runscript.h"
#include "engine/texture/texture.h"
#include "game/player.h"
#include "game/playertable.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/shadercontext.h"
#include "tests/support/worldscene.h"

namespace
{

const int SHOTW = 320, SHOTH = 240;
const float FLOOR = 512;

// A box of 12 x 6 x 24 standing on the origin, every corner on the one joint.
std::string md5box()
{
    std::ostringstream o;
    o << "MD5Version 10\ncommandline \"\"\n\nnumJoints 1\nnumMeshes 1\n\njoints {\n\"root\" -1 ( 0 0 0 ) ( 0 0 0 )\n}\n\n"
         "mesh {\nshader \"skin\"\n\nnumverts 8\n";
    for(int v = 0; v < 8; v++)
        o << "vert " << v << " ( " << (v & 1) << " " << ((v >> 2) & 1) << " ) " << v << " 1\n";
    // two triangles for each side of each axis, corners taken round the face
    o << "\nnumtris 12\n";
    const int turn[4] = {0, 1, 3, 2};
    int t = 0;
    for(int axis = 0; axis < 3; axis++)
        for(int side = 0; side < 2; side++)
        {
            int c[4];
            const int a = (axis + 1) % 3, b = (axis + 2) % 3;
            for(int k = 0; k < 4; k++)
                c[k] = (side << axis) | ((turn[k] & 1) << a) | ((turn[k] >> 1) << b);
            o << "tri " << t++ << " " << c[0] << " " << c[1] << " " << c[2] << "\n";
            o << "tri " << t++ << " " << c[0] << " " << c[2] << " " << c[3] << "\n";
        }
    o << "\nnumweights 8\n";
    for(int v = 0; v < 8; v++)
        o << "weight " << v << " 0 1 ( " << ((v & 1) ? 6 : -6) << " " << ((v & 2) ? 3 : -3) << " " << ((v & 4) ? 24 : 0) << " )\n";
    o << "}\n";
    return o.str();
}

// Two frames of the joint standing still: a skeleton is posed only when animated.
std::string md5still()
{
    std::ostringstream o;
    o << "MD5Version 10\ncommandline \"\"\n\nnumFrames 2\nnumJoints 1\nframeRate 24\nnumAnimatedComponents 1\n\n"
         "hierarchy {\n\"root\" -1 4 0\n}\n\nbounds {\n( -6 -3 0 ) ( 6 3 24 )\n( -6 -3 0 ) ( 6 3 24 )\n}\n\n"
         "baseframe {\n( 0 0 0 ) ( 0 0 0 )\n}\n\nframe 0 {\n0\n}\n\nframe 1 {\n0\n}\n";
    return o.str();
}

// A tetrahedron of spheres: the feet on an edge along y, the head above
// them and the chest ahead in +x; the box follows its first triangle.
// mdlscale 400 undoes the format's quarter scale.
const char *const RAGDOLLCFG = "md5load body.md5mesh\nmd5skin * skin.png\nmd5anim dying still.md5anim\nmd5anim idle still.md5anim\n"
                               "mdlscale 400\nmdlcullface 0\n"
                               "rdvert 0 -3 2 2\nrdvert 0 3 2 2\nrdvert 0 0 22 2\nrdvert 4 0 12 2\n"
                               "rdtri 0 1 2\nrdtri 0 1 3\nrdtri 0 2 3\nrdtri 1 2 3\n"
                               "rdjoint 0 0 0 1 2\nrdeye 2\n";

const char *const MAGENTA = "r > 2*g + 0.05 && b > 2*g + 0.05";

struct box
{
    int w = 0, h = 0, x = 0, y = 0;
};

box maskbox(const std::string &shot)
{
    std::string out;
    box b;
    if(runcommand("convert " + shellquote(shot) + " -fx '" + MAGENTA + " ? 1 : 0' -format '%@' info:", out))
        sscanf(out.c_str(), "%dx%d+%d+%d", &b.w, &b.h, &b.x, &b.y);
    return b;
}

class CorpseFrame : public testing::Test
{
protected:
    shadercontext context;
    scratchdir home;
    dynent camera;

    void SetUp() override
    {
        REQUIRE_TOOL("convert");
        if(!context.open(2, SHOTW, SHOTH))
            FAIL() << context.failure;
        texturesready = true;
        {
            // the shaders and core textures come from the tree; the models
            // only from the home, or the tree's own player models would win
            workingdirectory here(PROJECT_SOURCE_DIR);
            ASSERT_TRUE(loadfallbacktexture());
            readshaderdefs();
        }
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        runscript("consize 0; fog 4000; fogcolour 0x000000; glare 0; shadowmap 0; blobs 0");
        setupgameclient();
    }
    void TearDown() override
    {
        removeallplayers(false);
        clientslots.count = 0;
        camerabody = nullptr;
        gamemillis = 0;
        framemillis = 0;
    }
    void writemodel(const std::string &dir)
    {
        const std::filesystem::path d = home.path / "packages" / "models" / dir;
        std::filesystem::create_directories(d);
        home.write("packages/models/" + dir + "/body.md5mesh", md5box());
        home.write("packages/models/" + dir + "/still.md5anim", md5still());
        std::string cfg = RAGDOLLCFG;
        // the edges of the tetrahedron keep their lengths
        const float v[4][3] = {{0, -3, 2}, {0, 3, 2}, {0, 0, 22}, {4, 0, 12}};
        for(int a = 0; a < 4; a++)
            for(int b = a + 1; b < 4; b++)
            {
                float dd = 0;
                for(int k = 0; k < 3; k++)
                    dd += (v[a][k] - v[b][k]) * (v[a][k] - v[b][k]);
                char line[96];
                snprintf(line, sizeof(line), "rdlimitdist %d %d %g %g\n", a, b, sqrtf(dd), sqrtf(dd));
                cfg += line;
            }
        home.write("packages/models/" + dir + "/md5.cfg", cfg);
        ASSERT_TRUE(runsilently("convert -size 4x4 xc:'#ff00ff' " + shellquote((d / "skin.png").string())));
    }
};

} // namespace

TEST_F(CorpseFrame, ADeadPlayersRagdollFallsOntoTheFloorAndSettles)
{
    // a grey floor at z 512 under an open sky
    emptyslots();
    const uint8_t black[3] = {0, 0, 0}, grey[3] = {110, 110, 110};
    addtestslot(nullptr, {{0, solidtexture("test/black", 8, 8, 3, black)}});
    const int floor = addtestslot(nullptr, {{0, solidtexture("test/grey", 16, 16, 3, grey)}});
    resetworld(10);
    texturecells(octreeroot, floor, floor);
    rebuildgeometry(true);

    // the first player model row is the test's skeletal character
    writemodel("varodiv");
    model *m = loadmodelbyname("varodiv", false);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->skeletal());

    gamemillis = 10000;
    gameplayer *d = ensureplayer(1);
    d->playermodel = 0;
    d->lifenumber = 1;
    d->lifestate = lifedead;
    d->lastdamagetime = gamemillis;
    // the model's own axes are the world's: yaw -90 undoes the model turn
    d->yaw = -90;
    d->origin[0] = 512;
    d->origin[1] = 500;
    d->origin[2] = FLOOR + 20 + d->eyelevel;

    // seen from the side, a little above the floor
    camera.origin[0] = 512;
    camera.origin[1] = 430;
    camera.origin[2] = FLOOR + 16;
    camera.yaw = 0;
    camera.pitch = -4;
    camerabody = &camera;

    // the game's first frame only marks its start
    mapstarttime = 0;
    updategame();
    std::vector<box> boxes;
    float lowest = 1e9f;
    for(int shot = 0; shot <= 30; shot++)
    {
        composeframe(SHOTW, SHOTH);
        glFinish();
        const std::string file = home.file("corpse" + std::to_string(shot) + ".ppm");
        ASSERT_TRUE(writescreenppm(file, SHOTW, SHOTH));
        boxes.push_back(maskbox(file));
        ASSERT_GT(boxes.back().w, 0) << "no body in picture " << shot;
        ASSERT_NE(d->ragdoll, nullptr) << "the draw of a dead body starts its ragdoll";
        ragdollposeview pose;
        ASSERT_TRUE(ragdollposeof(d->ragdoll, pose));
        for(int i = 0; i < pose.numverts; i++)
            lowest = fminf(lowest, pose.positions[i].z);
        // five game frames of 20 ms: the game steps the dead
        for(int f = 0; f < 5; f++)
        {
            framemillis = 20;
            gamemillis += 20;
            updategame();
        }
    }
    // the spheres (radius 2) rest on the floor, never in it
    EXPECT_GE(lowest, FLOOR + 2 - 0.1f);

    const box &first = boxes.front(), &last = boxes.back();
    // it came down onto the floor
    EXPECT_GT(last.y, first.y + 10) << first.y << " -> " << last.y;
    EXPECT_GT(last.y + last.h, first.y + first.h + 10) << "the feet reached the floor";
    // the top went down picture by picture while it fell
    int descending = 0;
    for(size_t i = 1; i < 6; i++)
        descending += boxes[i].y > boxes[i - 1].y ? 1 : 0;
    EXPECT_GE(descending, 3);
    // and at rest it stays: the last second shows the same box
    for(size_t i = boxes.size() - 10; i < boxes.size(); i++)
    {
        EXPECT_NEAR(boxes[i].x, last.x, 1) << i;
        EXPECT_NEAR(boxes[i].y, last.y, 1) << i;
        EXPECT_NEAR(boxes[i].w, last.w, 1) << i;
        EXPECT_NEAR(boxes[i].h, last.h, 1) << i;
    }
    ASSERT_NE(d->ragdoll->expiry, 0);
    EXPECT_LE(d->ragdoll->expiry, gamemillis) << "frozen at rest";

    // the floor under the body's near side is no higher in the picture than the body's lowest row
    setperspective(view.fovy, view.curaspect, view.farplane, false, false, false, 1);
    setviewtransform();
    readmatrices();
    const float *mvp = view.mvpmatrix;
    const float p[3] = {d->ragdoll->centre.x, 497, FLOOR};
    const float cy = mvp[1] * p[0] + mvp[5] * p[1] + mvp[9] * p[2] + mvp[13];
    const float cw = mvp[3] * p[0] + mvp[7] * p[1] + mvp[11] * p[2] + mvp[15];
    const int floorrow = SHOTH - 1 - int((cy / cw * 0.5f + 0.5f) * SHOTH);
    EXPECT_LE(last.y + last.h - 1, floorrow + 2) << "below the floor";
    EXPECT_GE(last.y + last.h - 1, floorrow - 4) << "floating over the floor";
    freeragdoll(d);
}
