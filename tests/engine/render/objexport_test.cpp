// The OBJ export of the world: the exact texts of small cases, names it refuses, and whole worlds read back by assimp and python3.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "base/paths.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/render/render.h"
#include "engine/render/vertexbuffer.h"
#include "engine/script/console.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"
#include "tests/support/vertexarrays.h"
#include "tests/support/worldgen.h"

// Runs the writeobj command on small worlds and checks the files it leaves in a scratch home
// directory. Geometry comes in two ways: vertex and triangles fill regioncollection and
// nestedvertexarray turns that into an array, or cubes are changed and rebuildgeometry makes the
// arrays. exportto then writes and read fetches the text, or assimp and python3 judge the file
// from outside. The octree, the list of arrays, the collection and the home directory are globals,
// so SetUp and TearDown clear them around each test.
class ObjExport : public ::testing::Test
{
protected:
    scratchdir home;

    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so nothing is exported unless
        // the scratch directory is the home.
        ASSERT_FALSE(home.path.empty());
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        glcaps.hasvbo = false;
        renderpath = 2;
        resetworld(10);
        freeallvertexarrays(octreeroot);
        resetgeometrycollection();
    }
    void TearDown() override
    {
        freeallvertexarrays(octreeroot);
        while(worldvertexarrays.count)
            freevertexarray(worldvertexarrays.last(), false);
        freegeometrycollection();
        homedirectory[0] = 0;
    }

    static void exportto(const std::string &name)
    {
        runscripttext(("writeobj " + name).c_str());
    }
    std::string read(const std::string &name) const { return readfilebytes(home.file(name)); }

    static void vertex(float x, float y, float z, float s, float t)
    {
        worldvertex v = {};
        v.pos[0] = x;
        v.pos[1] = y;
        v.pos[2] = z;
        v.tc[0] = s;
        v.tc[1] = t;
        setdefaultdirections(v);
        // One chain entry goes with each vertex, so both lists keep the same length. A vertex's
        // index, as triangles uses it, is the number of vertices added before it.
        dynarrayadd(regioncollection.vertices, v);
        dynarrayadd(regioncollection.chains, -1);
    }
    static void triangles(uint16_t texture, std::initializer_list<uint16_t> indices)
    {
        batchkey k = {};
        k.texture = texture;
        k.axis = 3;
        k.layer = 0x20;
        // Finds the batch of this texture or makes it, so a second call with the same texture adds
        // to the same list. Indices come in threes.
        batchentry *e = findbatchentry(k, true);
        for(uint16_t i : indices)
            dynarrayadd(e->lists[0], i);
    }
};

TEST_F(ObjExport, WorldWithoutArraysWritesOnlyHeaders)
{
    exportto("empty");
    EXPECT_EQ(read("empty.obj"), "# obj file of Vosk 2 level\n\nmtllib empty.mtl\n\n\n\n");
    EXPECT_EQ(read("empty.mtl"), "# mtl file of Vosk 2 level\n\n");
}

TEST_F(ObjExport, TextsOfVerticesCoordinatesAndFaces)
{
    // the box is (0..2048, 0..1024, 0..512): (1024, 512, 0) is its centre on
    // the floor
    vertex(1024, 512, 0, 0.25f, 0.75f);
    vertex(0, 0, 0, 0, 0);
    vertex(2048, 1024, 512, 0.5f, 0.5f);
    vertex(0.5f, 0, 0, 1, 0);
    // Slot 3 is added before slot 1, yet slot 1 is written first: the slots come out in ascending
    // order.
    triangles(3, {0, 1, 2, 0, 2, 3});
    triangles(1, {1, 2, 3});
    nestedvertexarray(nullptr, 4096);
    resetgeometrycollection();
    flushsharedbuffer(-1);
    exportto("export/level");
    // Vertices are numbered at first use, following the slots: indices 1, 2, 3 of slot 1 become 1,
    // 2, 3 and index 0 becomes 4. A position is centred and written as (-y, z, x): (2048, 1024,
    // 512) gives -512 512 1024. t is written as 1 - t, so 0.75 becomes 0.25. The axis change
    // mirrors space, and the reversed corner order makes up for it: 0, 1, 2 is written 2/2 1/1
    // 4/4.
    const std::string expected = "# obj file of Vosk 2 level\n\n"
                                 "mtllib export/level.mtl\n\n"
                                 "v 512 0 -1024\n"
                                 "v -512 512 1024\n"
                                 "v 512 0 -1023.500\n"
                                 "v 0 0 0\n"
                                 "\n"
                                 "vt 0.000000 1.000000\n"
                                 "vt 0.500000 0.500000\n"
                                 "vt 1.000000 1.000000\n"
                                 "vt 0.250000 0.250000\n"
                                 "\n"
                                 "g slot1\nusemtl slot1\n\nf 3/3 2/2 1/1\n\n"
                                 "g slot3\nusemtl slot3\n\nf 2/2 1/1 4/4\nf 3/3 2/2 4/4\n\n";
    EXPECT_EQ(read("export/level.obj"), expected);
    EXPECT_EQ(read("export/level.mtl"), "# mtl file of Vosk 2 level\n\n"
                                        "newmtl slot1\nmap_Kd packages/textures/notexture.png\n\n"
                                        "newmtl slot3\nmap_Kd packages/textures/notexture.png\n\n");
    // nothing is left behind but the two files
    EXPECT_FALSE(std::filesystem::exists(home.file("export/level.obj.tmp")));
}

TEST_F(ObjExport, RefusesNamesOutsideTheHomeAndReportsWhatItCannotWrite)
{
    // An absolute path, one that climbs at once, and one that first goes down into a and then
    // climbs two levels, ending above the home as well.
    for(const char *name : {"/tmp/escape", "../escape", "a/../../escape"})
    {
        exportto(name);
        EXPECT_NE(lastconsoleline().find("writeobj: not a name inside the home directory"), std::string::npos) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(home.path.parent_path() / "escape.obj"));
    // a directory where the file should go
    std::filesystem::create_directories(home.file("blocked.obj"));
    exportto("blocked");
    EXPECT_EQ(lastconsoleline(), "could not write blocked.obj");
    EXPECT_FALSE(std::filesystem::exists(home.file("blocked.obj.tmp")));
    EXPECT_FALSE(std::filesystem::exists(home.file("blocked.mtl")));
}

// The numbers assimp's info reports for a model file.
struct modelinfo
{
    // -1 means that the line was not found, which no real count can be mistaken for.
    long faces = -1, meshes = -1;
    float minimum[3] = {}, maximum[3] = {};
    std::string meshnames;
};

static bool assimpinfo(const std::string &file, modelinfo &info)
{
    std::string out;
    if(!runcommand("assimp info " + shellquote(file) + " 2>&1", out))
        return false;
    std::istringstream lines(out);
    std::string line;
    bool inmeshes = false;
    while(std::getline(lines, line))
    {
        // The header of the mesh table also begins with Meshes:, but %ld fails on its bracket, so
        // that line gets past the continue and is recognised below.
        if(sscanf(line.c_str(), "Faces: %ld", &info.faces) == 1 || sscanf(line.c_str(), "Meshes: %ld", &info.meshes) == 1)
            continue;
        sscanf(line.c_str(), "Minimum point (%f %f %f)", &info.minimum[0], &info.minimum[1], &info.minimum[2]);
        sscanf(line.c_str(), "Maximum point (%f %f %f)", &info.maximum[0], &info.maximum[1], &info.maximum[2]);
        if(line.rfind("Meshes:  (name)", 0) == 0)
            inmeshes = true;
        else if(inmeshes && line.empty())
            inmeshes = false;
        else if(inmeshes)
        {
            size_t open = line.find('('), close = line.find(')');
            if(open != std::string::npos && close != std::string::npos)
                info.meshnames += line.substr(open, close - open + 1) + " ";
        }
    }
    return true;
}

TEST_F(ObjExport, AssimpReadsAGeneratedWorld)
{
    REQUIRE_TOOL("assimp");
    generateterrain(9, 8, 11);
    // a second slot on some of the ground
    int n = 0;
    // n counts just the cells that are not empty, since && stops before n++ on the others; cells
    // 0, 3, 6 and so on get slot 2 on face 5.
    for(const leafref &l : worldleaves())
        if(!isemptycube(l.cell) && n++ % 3 == 0)
            l.cell->texture[5] = 2;
    rebuildgeometry(true);
    long triangles = 0;
    for(const vertexarray *va : worldvertexarrays)
        triangles += va->trianglecount;
    ASSERT_GT(triangles, 1000);
    exportto("terrain");
    modelinfo info;
    ASSERT_TRUE(assimpinfo(home.file("terrain.obj"), info));
    EXPECT_EQ(info.faces, triangles);
    EXPECT_EQ(info.meshes, 2);
    EXPECT_EQ(info.meshnames, "(slot1) (slot2) ");
    // exported axes (-y, z, x): centred on x and z, standing on y = 0
    EXPECT_NEAR(info.minimum[0], -info.maximum[0], 0.01f);
    EXPECT_NEAR(info.minimum[2], -info.maximum[2], 0.01f);
    EXPECT_NEAR(info.minimum[1], 0, 0.001f);
    EXPECT_GT(info.maximum[1], 0);
}

TEST_F(ObjExport, ClosedRoomHasEveryEdgeInTwoTriangles)
{
    REQUIRE_TOOL("python3");
    // All eight root cubes are solid, so the hollow is the one place where faces show.
    for(int i = 0; i < 8; i++)
        solidcube(&octreeroot[i]);
    // a shell of equal cells of 32 around a hollow of 2 x 2 x 2 of them
    int32_t o[3], size;
    for(int x = 256; x < 384; x += 32)
        for(int y = 256; y < 384; y += 32)
            for(int z = 256; z < 384; z += 32)
            {
                cube *c = findcube(x, y, z, 32, o, &size);
                bool inside = x >= 288 && x < 352 && y >= 288 && y < 352 && z >= 288 && z < 352;
                if(inside)
                    emptycube(c);
                else
                    solidcube(c);
            }
    rebuildgeometry(false);
    // 6 walls of 2 x 2 cell faces with 2 triangles each: 48. The faces must not have been merged.
    ASSERT_EQ(alltrianglecount, 6 * 4 * 2);
    exportto("room");
    // An edge is the sorted pair of its position numbers, so both directions count as one. Corners
    // must share their number across triangles, or an edge would show up as two that are used
    // once.
    const std::string script = "import sys, collections\n"
                               "edges = collections.Counter()\n"
                               "for line in open(sys.argv[1]):\n"
                               "    if line.startswith('f '):\n"
                               "        c = [int(p.split('/')[0]) for p in line.split()[1:]]\n"
                               "        for i in range(3):\n"
                               "            edges[tuple(sorted((c[i], c[(i + 1) % 3])))] += 1\n"
                               "bad = [e for e, n in edges.items() if n != 2]\n"
                               "print(len(edges), len(bad))\n";
    const std::string py = home.write("edges.py", script);
    std::string out;
    ASSERT_TRUE(runcommand("/usr/bin/python3 " + shellquote(py) + " " + shellquote(home.file("room.obj")), out)) << out;
    // 48 triangles have 72 edges, each shared by two
    EXPECT_EQ(out, "72 0\n");
}
