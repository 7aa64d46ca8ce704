// Legacy Vosk maps written by python3 with gzip and struct: entities, square records, the converted grid, refused files and the saved result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/gameseam.h"
#include "engine/physics/raycast.h"
#include "engine/script/ident.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/rules/protocol.h"
#include "tests/support/consolecapture.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outqueue.h"
#include "tests/support/outsidetool.h"
#include "tests/support/progresscapture.h"
#include "tests/support/scriptrun.h"

namespace
{

// Writes a legacy map from one line of commands on its standard input:
// "magic M", "version V", "sfactor S", "numents N", "ent x y z attr1 type
// attr2 attr3 attr4", "rec b b b ..." (raw square bytes), "cut N" and
// "out PATH", one per line.
const char *const voskwriter = R"(
import gzip, struct, sys
magic, version, sfactor, numents, cut, out = b'VOSK', 5, 2, None, None, None
ents, recs = [], b''
for line in sys.stdin.read().splitlines():
    w = line.split()
    if not w: continue
    if w[0] == 'magic': magic = w[1].encode()
    elif w[0] == 'version': version = int(w[1])
    elif w[0] == 'sfactor': sfactor = int(w[1])
    elif w[0] == 'numents': numents = int(w[1])
    elif w[0] == 'ent': ents.append([int(v) for v in w[1:]])
    elif w[0] == 'rec': recs += bytes(int(v) & 0xff for v in w[1:])
    elif w[0] == 'cut': cut = int(w[1])
    elif w[0] == 'out': out = w[1]
data = magic + struct.pack('<iiii', version, 916, sfactor, len(ents) if numents is None else numents)
data += b'title'.ljust(128, b'\0') + bytes(768)
if version >= 4:
    data += struct.pack('<i', -5) + bytes(60)
for e in ents:
    data += struct.pack('<hhhhBBBB', *e)
data += recs
if cut is not None: data = data[:cut]
with gzip.open(out, 'wb') as f:
    f.write(data)
)";

struct VoskImport : testing::Test
{
    scratchdir home;

    void SetUp() override
    {
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        std::filesystem::create_directories(home.path / "packages" / "vosk");
        std::filesystem::create_directories(home.path / "packages" / "base");
        setupgameclient();
        resetmap(10);
        runscripttext("importvoskremip 1024");
    }
    void TearDown() override
    {
        clientnet.connected = false;
        gamemode = 0;
    }

    // Writes packages/vosk/<name>.vgz from the writer's commands.
    void writevosk(const std::string &name, const std::string &commands)
    {
        const std::string script = home.write("vosk.py", voskwriter);
        const std::string input = home.write("vosk.txt", commands + "\nout " + home.file("packages/vosk/" + name + ".vgz") + "\n");
        std::string output;
        ASSERT_TRUE(runcommand("/usr/bin/python3 " + shellquote(script) + " < " + shellquote(input), output)) << output;
    }

    void import(const std::string &name) { runscripttext(("importvosk " + name).c_str()); }
};

// A space square (type 4): floor, ceil, wall, floor and ceiling textures,
// vdelta, upper wall texture; version 5 adds one byte.
std::string space(int floor, int ceil, int tex = 1)
{
    std::ostringstream s;
    s << "rec 4 " << floor << " " << ceil << " " << tex << " " << tex + 1 << " " << tex + 2 << " 0 " << tex << " 0\n";
    return s.str();
}

// A solid square: wall texture, vdelta.
std::string solid(int tex = 1)
{
    return "rec 0 " + std::to_string(tex) + " 0\n";
}

std::string repeat(int n)
{
    return "rec 255 " + std::to_string(n) + "\n";
}

// Open space at the point: a ray from it upwards gets anywhere (remip may
// have merged the open cells into shaped larger ones, so the cell itself
// does not tell).
bool emptyat(int x, int y, int z)
{
    return raycastworld(makevec3(float(x), float(y), float(z)), makevec3(0, 0, 1), 0, 0, 0, nullptr) > 1;
}

bool consolehasprefix(const std::string &prefix)
{
    for(int i = 0; i < consolelines.count && i < 10; i++)
        if(std::string(consolelines[i].text).rfind(prefix, 0) == 0)
            return true;
    return false;
}

// Cell centre of square (x, y) at height step z.
int cellx(int x) { return 4 * x + mapsize / 4 + 2; }
int cellz(int z) { return 4 * z + mapsize / 2 + 2; }

TEST_F(VoskImport, EntitiesConvert)
{
    // 4 x 4 squares, all solid but one
    writevosk("ents", "ent 1 2 3 10 1 200 0 0\n"     // grey light
                      "ent 1 2 3 10 1 200 9 8\n"     // coloured light
                      "ent 2 2 0 90 14 7 5 0\n"      // mapmodel raised by 4 x attr3
                      "ent 3 1 0 30 2 0 0 0\n" +     // player start
                          solid() + repeat(4) + space(0, 8) + solid() + repeat(9));
    import("ents");
    EXPECT_TRUE(consolehasprefix("read vosk map packages/vosk/ents.vgz ("));
    dynarray<liveentity *> &ents = gameentities();
    ASSERT_EQ(ents.count, 4);
    const liveentity *grey = ents[0], *coloured = ents[1], *model = ents[2], *start = ents[3];
    EXPECT_EQ(grey->type, ENT_LIGHT);
    EXPECT_EQ(grey->attr1, 40);
    EXPECT_EQ(grey->attr2, 200);
    EXPECT_EQ(grey->attr3, 200);
    EXPECT_EQ(grey->attr4, 200);
    EXPECT_FLOAT_EQ(grey->o[0], 1024 + 4);
    EXPECT_FLOAT_EQ(grey->o[1], 1024 + 8);
    EXPECT_FLOAT_EQ(grey->o[2], 2048 + 12);
    EXPECT_EQ(coloured->attr3, 9);
    EXPECT_EQ(coloured->attr4, 8);
    EXPECT_EQ(model->type, ENT_MAPMODEL);
    EXPECT_EQ(model->attr1, 270);
    EXPECT_EQ(model->attr2, 7);
    EXPECT_EQ(model->attr3, 0);
    EXPECT_EQ(start->type, ENT_PLAYERSTART);
    EXPECT_EQ(start->attr1, 210);
    EXPECT_EQ(mapsize, 4096);
}

TEST_F(VoskImport, RizeKeepsNoEntitiesAndARepeatCopiesTheSquareBefore)
{
    // square 0 solid, then three more solid by the repeat, then open ones
    writevosk("rize", "magic RIZE\nversion 5\nent 1 1 1 0 1 0 0 0\n" + solid() + repeat(3) + space(0, 6) + repeat(11));
    import("rize");
    EXPECT_EQ(gameentities().count, 0);
    for(int x = 0; x < 4; x++)
        EXPECT_FALSE(emptyat(cellx(x), cellx(0), cellz(2))) << x;
    for(int x = 0; x < 4; x++)
        for(int y = 1; y < 4; y++)
            EXPECT_TRUE(emptyat(cellx(x), cellx(y), cellz(2))) << x << " " << y;
}

TEST_F(VoskImport, ACorridorGridsFloorsAndCeilingsLieWhereItsHeightsSay)
{
    // 8 x 8 squares, solid borders, open squares with their own heights
    std::string recs;
    int heights[8][8][2] = {};
    for(int y = 0; y < 8; y++)
        for(int x = 0; x < 8; x++)
        {
            const bool open = x > 0 && y > 0 && x < 7 && y < 7 && (x == 3 || y == 4);
            if(!open)
            {
                recs += solid();
                continue;
            }
            heights[y][x][0] = (x + y) % 5 - 2;
            heights[y][x][1] = heights[y][x][0] + 4 + (x * y) % 7;
            recs += space(heights[y][x][0], heights[y][x][1]);
        }
    writevosk("corridor", "sfactor 3\n" + recs);
    import("corridor");
    int checked = 0;
    for(int y = 0; y < 8; y++)
        for(int x = 0; x < 8; x++)
        {
            const int f = heights[y][x][0], c = heights[y][x][1];
            if(f == c)
                continue;
            const vec3 from = makevec3(float(cellx(x)), float(cellx(y)), float(4 * f + mapsize / 2) + 2);
            const float down = raycastworld(from, makevec3(0, 0, -1), 0, 0, 0, nullptr);
            const float up = raycastworld(from, makevec3(0, 0, 1), 0, 0, 0, nullptr);
            // rays stop a tenth inside what they hit
            EXPECT_NEAR(from.z - down, float(4 * f + mapsize / 2), 0.2f) << x << " " << y;
            EXPECT_NEAR(from.z + up, float(4 * c + mapsize / 2), 0.2f) << x << " " << y;
            checked++;
        }
    EXPECT_GT(checked, 8);

    // saved, loaded and saved again it gives the same bytes
    runscripttext("savebak 0");
    ASSERT_TRUE(savemapfile("voskfirst", true));
    ASSERT_TRUE(loadmap("voskfirst", nullptr));
    ASSERT_TRUE(savemapfile("vosksecond", true));
    EXPECT_TRUE(runsilently("cmp -s " + shellquote(home.file("packages/base/voskfirst.ogz")) + " " +
                            shellquote(home.file("packages/base/vosksecond.ogz"))));
}

TEST_F(VoskImport, ThePackageConfigurationRunsBeforeTheGrid)
{
    home.write("packages/vosk/package.cfg", "voskpackageran = 1\n");
    home.write("packages/vosk/cfgmap.cfg", "voskmapran = 1\n");
    writevosk("cfgmap", solid() + repeat(15));
    import("cfgmap");
    EXPECT_STREQ(aliastext("voskpackageran"), "1");
    EXPECT_STREQ(aliastext("voskmapran"), "1");
}

TEST_F(VoskImport, RemipZeroNeverRemipsBeforeTheEnd)
{
    // count the remips relayed while in the cooperative editing mode
    std::string recs;
    for(int i = 0; i < 64 * 64; i++)
        recs += (i % 64 > 0 && i % 64 < 63 && i / 64 > 0 && i / 64 < 63) ? space(0, 2 + i % 3) : solid();
    writevosk("remip", "sfactor 6\n" + recs);
    for(int remip : {0, 1})
    {
        runscripttext(("importvoskremip " + std::to_string(remip)).c_str());
        gamemode = MODE_COOPEDIT;
        clientnet.connected = true;
        clearqueue();
        import("remip");
        int remips = 0;
        bytebuffer b = makebufferview(clientnet.outqueue.buf, clientnet.outqueue.count);
        while(b.remaining() > 0)
        {
            const int code = decint(b);
            if(b.overread())
                break;
            remips += code == msg_remip;
        }
        if(remip == 0)
            EXPECT_EQ(remips, 1);
        else
            EXPECT_GT(remips, 1);
        clearqueue();
        clientnet.connected = false;
    }
}

TEST_F(VoskImport, BadFilesLeaveTheWorldAsItWas)
{
    const int before = mapsize;
    liveentity *keep = allocentity();
    keep->type = ENT_LIGHT;
    dynarrayadd(gameentities(), keep);
    struct
    {
        std::string name, commands, message;
    } cases[] = {
        {"magic", "magic NOPE\n" + solid() + repeat(15), "map packages/vosk/magic.vgz has malformatted header"},
        {"sfneg", "sfactor -1\n" + solid(), "map packages/vosk/sfneg.vgz has malformatted header"},
        {"sfbig", "sfactor 40\n" + solid(), "map packages/vosk/sfbig.vgz has malformatted header"},
        {"numents", "numents 1000\nent 1 1 1 0 1 0 0 0\n" + solid() + repeat(15), "map packages/vosk/numents.vgz has malformatted header"},
        {"header", "cut 500\n", "map packages/vosk/header.vgz has malformatted header"},
        {"runzero", repeat(3), "while reading map: type out of range: 255 @ 0"},
        {"runpast", solid() + repeat(16), "while reading map: type out of range: 255 @ 1"},
        {"type6", solid() + "rec 6\n", "while reading map: type out of range: 6 @ 1"},
        {"type253", solid() + repeat(3) + "rec 253\n", "while reading map: type out of range: 253 @ 4"},
        {"short", solid() + repeat(10), "while reading map: type out of range: -1 @ 11"},
    };
    for(const auto &c : cases)
    {
        writevosk(c.name, c.commands);
        import(c.name);
        EXPECT_EQ(lastconsoleline(), c.message) << c.name;
        EXPECT_EQ(mapsize, before) << c.name;
        ASSERT_EQ(gameentities().count, 1) << c.name;
        EXPECT_EQ(gameentities()[0], keep);
    }
    import("missing");
    EXPECT_EQ(lastconsoleline(), "could not read vosk map packages/vosk/missing.vgz");

    // cut at every byte of a small whole file: refused or whole, never a crash
    const std::string whole = "ent 1 1 1 10 1 200 0 0\n" + solid() + repeat(4) + space(0, 4) + solid() + repeat(9);
    for(int cut = 0; cut < 916 + 64 + 12 + 19; cut += cut < 900 ? 97 : 1)
    {
        writevosk("cut", whole + "cut " + std::to_string(cut) + "\n");
        import("cut");
        EXPECT_EQ(mapsize, before) << cut;
    }
}

TEST_F(VoskImport, GridsWithoutAnOpenSquareImportSolidWithTruePercents)
{
    struct
    {
        int sfactor;
        std::string recs;
    } cases[] = {
        {0, solid()},
        {1, solid() + repeat(3)},
        {2, solid() + repeat(15)},
    };
    for(const auto &c : cases)
    {
        writevosk("solid", "sfactor " + std::to_string(c.sfactor) + "\n" + c.recs);
        captureprogress();
        import("solid");
        releaseprogress();
        ASSERT_TRUE(consolehasprefix("read vosk map packages/vosk/solid.vgz (")) << c.sfactor;
        EXPECT_EQ(mapsize, 4096);
        EXPECT_FALSE(emptyat(cellx(0), cellx(0), cellz(0))) << c.sfactor;
        // whatever is shown of the conversion is a percent of it
        for(const progresscall &p : progresscalls())
        {
            int percent = -1;
            if(sscanf(p.caption.c_str(), "creating cubes... %d%%", &percent) != 1)
                continue;
            EXPECT_GE(percent, 0) << c.sfactor << " " << p.caption;
            EXPECT_LE(percent, 100) << c.sfactor << " " << p.caption;
        }
    }
}

TEST_F(VoskImport, OpenBordersStayInsideTheWorld)
{
    // every square open, also on the borders, and the grid wider than the world
    std::string recs = space(-3, 5) + repeat(255);
    writevosk("open", "sfactor 4\n" + recs);
    import("open");
    ASSERT_EQ(mapsize, 4096);
    EXPECT_TRUE(emptyat(cellx(0), cellx(0), cellz(0)));
    EXPECT_TRUE(emptyat(cellx(15), cellx(15), cellz(4)));
    EXPECT_FALSE(emptyat(cellx(0), cellx(0), cellz(5)));

    // open squares only in the far corner of a grid wider than the world:
    // their cells lie outside it and are left out, not moved onto its border
    std::string wide = solid();
    for(int i = 0; i < 4112; i++)
        wide += repeat(255);
    wide += repeat(11) + space(0, 4) + repeat(3);
    writevosk("wide", "sfactor 10\n" + wide);
    import("wide");
    ASSERT_TRUE(consolehasprefix("read vosk map packages/vosk/wide.vgz ("));
    for(int z = 0; z < 4; z++)
        EXPECT_FALSE(emptyat(4094, 4094, cellz(z))) << z;
}

} // namespace
