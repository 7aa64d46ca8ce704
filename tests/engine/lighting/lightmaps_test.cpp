// Lighting services of the world model: lightmap pages, the checks of loaded lightmap data, saved pages and the fix-up of old maps' faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <zlib.h>

#include "base/paths.h"
#include "engine/lighting/lighting.h"
#include "engine/script/console.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outsidetool.h"

// A page starts with nothing but its bookkeeping, so the test gives it a pixel block and a split
// packing tree by hand. The drop then has both to deal with while it empties the list, and page
// must not be used after that.
TEST(Lighting, PagesStartEmptyAndDropWithTheirPixels)
{
    lightmappage *page = appendlightmappage();
    EXPECT_EQ(page->kind, 0);
    EXPECT_EQ(page->bpp, 3);
    EXPECT_EQ(page->unlitx, -1);
    EXPECT_EQ(page->gltex, -1);
    EXPECT_EQ(page->packing.available, LM_PAGESIZE);
    page->pixels = (uint8_t *)memalloc(16);
    int x = 0, y = 0;
    // Placing a 3 by 2 rectangle splits the empty root node. The child check proves that the drop
    // below meets a tree and not just a single node.
    ASSERT_TRUE(packrect(&page->packing, 3, 2, x, y));
    ASSERT_NE(page->packing.child[0], nullptr);
    droplightmaps(true);
    EXPECT_EQ(lightmappages.count, 0);
}

TEST(Lighting, OldFacesWithOneVisibleTriangleBecomeThatTriangle)
{
    resetmap(10);
    for(int i = 0; i < 8; i++)
        emptycube(&octreeroot[i]);
    // the far cell keeps only three corners on the shared plane, so of the
    // near cell's x-high face only the other diagonal's second triangle shows
    solidcube(&octreeroot[0]);
    solidcube(&octreeroot[1]);
    octreeroot[1].edges[3] = 0x84;
    // Guards the setup: unless the geometry gives this partly hidden face, the fix-up below would
    // be tested on the wrong case.
    ASSERT_EQ(exposedtris(&octreeroot[0], 1, 0, 0, 0, 512, MAT_ALPHA, MAT_ALPHA), 6);
    facesurface surfaces[6];
    memset(surfaces, 0, sizeof(surfaces));
    // The low bits of 0xE4 count four corners. The fix-up should leave 0xE3, which is three
    // corners with the upper bits unchanged.
    surfaces[1] = {{6, 0}, 0, 0xE4};
    facevertex v[8];
    for(int k = 0; k < 8; k++)
    {
        // Each field gets its own number range, so a result shows which record it came from.
        // Corner 3, for example, has x 30, u 103 and v 203.
        v[k] = {uint16_t(10 * k), uint16_t(10 * k + 1), uint16_t(10 * k + 2), uint16_t(100 + k), uint16_t(200 + k), uint16_t(k)};
    }
    // corners 0 and 1 share their lightmap coordinates
    v[1].u = v[0].u;
    v[1].v = v[0].v;
    // The eight records are two runs of four, the top at 0 to 3 and the bottom at 4 to 7. With
    // three corners left in each, the bottom run starts at record 3.
    putsurfaces(&octreeroot[0], surfaces, v, 8);
    fixoldlmcoords();
    const cubeextra *ext = octreeroot[0].ext;
    EXPECT_EQ(ext->surfaces[1].numverts, 0xE3);
    const facevertex *r = cubeextravertices(ext);
    // positions turn by one corner, then corners 2 and 3 move up to 1 and 2
    EXPECT_EQ(r[0].x, v[1].x);
    // Positions and lightmap coordinates move separately. Turned by one, the x values 0, 10, 20,
    // 30 read 10, 20, 30, 0, while u stays 100, 100, 102, 103. Dropping slot 1, whose u repeats
    // slot 0, leaves x 10, 30, 0 with u 100, 102, 103.
    EXPECT_EQ(r[0].u, v[0].u);
    EXPECT_EQ(r[1].x, v[3].x);
    EXPECT_EQ(r[1].u, v[2].u);
    EXPECT_EQ(r[2].x, v[0].x);
    EXPECT_EQ(r[2].u, v[3].u);
    // the bottom run: its records 4, 6 and 7 with the turned positions
    EXPECT_EQ(r[3].u, v[4].u);
    // The bottom run takes its positions from the top corners, so x is 10 here and not the 50 that
    // record 5 held.
    EXPECT_EQ(r[3].x, v[1].x);
    EXPECT_EQ(r[4].u, v[6].u);
    EXPECT_EQ(r[5].u, v[7].u);
    EXPECT_EQ(r[5].x, v[0].x);
    resetmap(10);
}

namespace
{

const char *const TESTSTART = "-- lightmap test starts --";

// Console lines since the test started that hold the text.
int consolecount(const char *text)
{
    int n = 0;
    // Scanning from index 0 up to the first marker relies on the newest line being at index 0.
    // Every fixture test prints the same marker, and the scan stops at the latest one.
    for(int i = 0; i < consolelines.count && strcmp(consolelines[i].text, TESTSTART); i++)
        if(strstr(consolelines[i].text, text))
            n++;
    return n;
}

struct storedpage
{
    int kindbyte;
    int unlitx, unlity; // written when kindbyte has 0x80
    // Must agree with the size a reader derives from the kind: 4 when bit 0x10 is set and the low
    // four bits are not 2, otherwise 3. A wrong value would shift every page stored after this
    // one.
    int bpp;
    // texel (0, 0) black, which an unlit search takes; otherwise no texel of
    // the first rows is black or ambient
    bool blackfirst = false;
};

std::string pagebytes(const storedpage &p, int seed)
{
    bytewriter w;
    w.u8(p.kindbyte);
    if(p.kindbyte & 0x80)
        w.u16(p.unlitx).u16(p.unlity);
    std::string texels(size_t(LM_PAGESIZE) * LM_PAGESIZE * size_t(p.bpp), '\0');
    // Neighbouring bytes always differ, also where the pattern wraps after 253, so no texel can
    // have three equal colour bytes. That keeps black and grey out of the page unless blackfirst
    // puts black in.
    for(size_t i = 0; i < texels.size(); i++)
        texels[i] = char(seed + int(i % 253));
    // Only the three colour bytes are cleared. On a page with 4 bytes per texel the alpha of texel
    // (0, 0) keeps its pattern value.
    if(p.blackfirst)
        texels.replace(0, 3, 3, '\0');
    w.text(texels);
    return w.data;
}

bool blackat(const lightmappage &page, int x, int y)
{
    const uint8_t *t = page.pixels + (size_t(y) * LM_PAGESIZE + size_t(x)) * size_t(page.bpp);
    return !t[0] && !t[1] && !t[2];
}

// Root cells: cell 0 solid with surfaces naming the given lightmap ids on
// faces 0 and 1, the others empty.
std::string cellsnaming(int id0, int id1)
{
    bytewriter w;
    w.u8(2 | 0x20);
    for(int j = 0; j < 6; j++)
        w.u16(1);
    // The mask 0x03 has the bits of faces 0 and 1, so exactly two surface records have to follow.
    // Each is written in the field order of facesurface: two lightmap ids, the vertex offset, then
    // numverts.
    w.u8(0x03).u8(0);
    w.u8(id0).u8(0).u8(0).u8(0x20);
    w.u8(id1).u8(0).u8(0).u8(0x20);
    for(int i = 1; i < 8; i++)
        plaincell(w, 33, 1);
    return w.data;
}

// Gives each test an empty world and a home directory of its own, where load() writes a crafted
// map and reads it back through the normal loader.
class LoadedLightmaps : public ::testing::Test
{
protected:
    scratchdir home;

    void SetUp() override
    {
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        std::filesystem::create_directories(home.path / "packages" / "base");
        resetmap(10);
        // Printed after the reset, so messages from the reset lie behind the marker and are not
        // counted.
        consoleprint("%s", TESTSTART);
    }
    void TearDown() override
    {
        resetmap(10);
        homedirectory[0] = '\0';
    }
    bool load(const std::vector<storedpage> &pages, int id0, int id1)
    {
        mapfixture fix;
        // The header's page count has to match the pages appended to the tail, and their order
        // there decides which id names which page.
        fix.lightmaps = int(pages.size());
        fix.octree = cellsnaming(id0, id1);
        for(size_t i = 0; i < pages.size(); i++)
            fix.tail += pagebytes(pages[i], int(i));
        // A fatal assertion cannot be used in a function that returns bool, so a failed write is
        // only recorded and the load still runs.
        EXPECT_TRUE(writegzipbytes(home.file("packages/base/lm.ogz"), fix.bytes()));
        return loadmap("lm", nullptr);
    }
};

} // namespace

TEST_F(LoadedLightmaps, StoredKindsStayAndOnlyDamageIsRepairedWithOneWarning)
{
    struct pagecase
    {
        const char *what;
        storedpage page;
        int unlitx, unlity; // after the load
        bool stillblack;    // texel (0, 0) untouched by an unlit search
    };
    // The order matters, because a colour page and its direction page are matched by being
    // neighbours. Entry 1 is followed by a plain page and entry 3 follows one, so only the last
    // two form a pair. The checks below also use indices 1, 4 and 7 directly.
    const pagecase cases[] = {
        {"an unknown kind", {0x05, 0, 0, 3, true}, -1, -1, true},
        {"a bump colour page whose next page is plain", {0x01, 0, 0, 3, true}, -1, -1, true},
        {"an unlit texel outside the page", {0x80, 600, 3, 3}, -1, -1, false},
        {"a direction page after no colour page", {0x12, 0, 0, 3, true}, -1, -1, true},
        {"an unknown kind with alpha and a sound unlit texel", {0x13 | 0x80, 5, 1, 4}, 5, 1, false},
        {"a plain page", {0x00, 0, 0, 3, true}, 0, 0, false},
        {"a bump colour page with alpha", {0x11, 0, 0, 4, true}, 0, 0, false},
        {"its direction page without alpha", {0x02, 0, 0, 3, true}, -1, -1, false},
    };
    const int n = int(sizeof(cases) / sizeof(cases[0]));
    std::vector<storedpage> pages;
    for(const pagecase &c : cases)
        pages.push_back(c.page);
    // the first id names no page, the second the unknown kind with alpha
    ASSERT_TRUE(load(pages, LM_FIRSTPAGEID + n + 3, LM_FIRSTPAGEID + 4));
    ASSERT_EQ(lightmappages.count, n);
    for(int i = 0; i < n; i++)
    {
        SCOPED_TRACE(cases[i].what);
        const lightmappage &page = lightmappages[i];
        // Bit 0x80 only says that unlit coordinates are stored, so it is not part of the kind in
        // memory.
        EXPECT_EQ(page.kind, cases[i].page.kindbyte & 0x7F);
        EXPECT_EQ(page.bpp, cases[i].page.bpp);
        EXPECT_EQ(page.unlitx, cases[i].unlitx);
        EXPECT_EQ(page.unlity, cases[i].unlity);
        EXPECT_EQ(blackat(page, 0, 0), cases[i].stillblack);
    }
    // the pair's search wrote the flat direction beside the ambient texel
    const uint8_t *dir = lightmappages[7].pixels;
    EXPECT_EQ(dir[0], 128);
    EXPECT_EQ(dir[1], 128);
    EXPECT_EQ(dir[2], 255);
    const facesurface *s = octreeroot[0].ext->surfaces;
    // With 8 pages, the id LM_FIRSTPAGEID + 11 is past the last one, so the face falls back to id
    // 0 with no vertices.
    EXPECT_EQ(s[0].lmid[0], 0);
    EXPECT_EQ(s[0].numverts, SURFACE_TOP);
    EXPECT_EQ(s[1].lmid[0], LM_FIRSTPAGEID + 4);
    // The two repairs are the unlit texel at x 600 on a 512 wide page and the face whose id names
    // no page. Unknown kinds and unpaired pages are kept and not counted.
    EXPECT_EQ(consolecount("damaged lightmap data (2 repairs)"), 1);

    // a save gives every kind back as it was stored
    ASSERT_TRUE(savemapfile("lmagain", false));
    ASSERT_TRUE(loadmap("lmagain", nullptr));
    ASSERT_EQ(lightmappages.count, n);
    for(int i = 0; i < n; i++)
        EXPECT_EQ(lightmappages[i].kind, cases[i].page.kindbyte & 0x7F) << cases[i].what;
    EXPECT_TRUE(blackat(lightmappages[1], 0, 0));
}

TEST_F(LoadedLightmaps, SoundPagesAndPairsStayAsStored)
{
    const std::vector<storedpage> pages = {
        {0x80, 3, 1, 3},
        {0x01, 0, 0, 3},
        {0x02, 0, 0, 3},
        {0x11, 0, 0, 4},
        {0x12, 0, 0, 3},
    };
    ASSERT_TRUE(load(pages, LM_FIRSTPAGEID, LM_FIRSTPAGEID + 3));
    ASSERT_EQ(lightmappages.count, 5);
    const int kinds[5] = {0, 1, 2, 0x11, 0x12};
    for(int i = 0; i < 5; i++)
    {
        EXPECT_EQ(lightmappages[i].kind, kinds[i]) << i;
        // A new page starts with LM_PAGESIZE available. A loaded one reports 0 and so counts as
        // full.
        EXPECT_EQ(lightmappages[i].packing.available, 0) << i;
    }
    EXPECT_EQ(lightmappages[0].unlitx, 3);
    EXPECT_EQ(octreeroot[0].ext->surfaces[1].lmid[0], LM_FIRSTPAGEID + 3);
    EXPECT_EQ(consolecount("damaged lightmap data"), 0);
}

TEST_F(LoadedLightmaps, AVertexRunPastTheExtensionFallsBackToAmbient)
{
    cube *c = &octreeroot[0];
    facesurface surfaces[6] = {};
    // Four records from offset 1 would end at 5, but the extension holds only 2. The next surface
    // needs one top and one bottom record from offset 0, which ends exactly at 2 and must be left
    // alone.
    surfaces[2] = {{2, 0}, 1, 4 | SURFACE_TOP};
    surfaces[3] = {{2, 0}, 0, 1 | SURFACE_TOP | SURFACE_OWNBOTTOM};
    facevertex verts[2] = {};
    putsurfaces(c, surfaces, verts, 2);
    EXPECT_EQ(checklightmaps("crafted"), 1);
    EXPECT_EQ(c->ext->surfaces[2].lmid[0], 0);
    EXPECT_EQ(c->ext->surfaces[2].numverts, SURFACE_TOP);
    EXPECT_EQ(c->ext->surfaces[3].numverts, 1 | SURFACE_TOP | SURFACE_OWNBOTTOM);
    // A second pass finds nothing, so the repair leaves data that passes its own check.
    EXPECT_EQ(checklightmaps("crafted"), 0);
}

TEST_F(LoadedLightmaps, PagesSurviveASaveThatPythonReadsBack)
{
    REQUIRE_TOOL("gunzip");
    REQUIRE_TOOL("python3");
    // a plain lightmap and a bump one, as a computation leaves them
    std::vector<uint8_t> colour(16 * 8 * 3), dirs(16 * 8 * 3);
    for(size_t i = 0; i < colour.size(); i++)
    {
        colour[i] = uint8_t(i * 7 + 1);
        dirs[i] = uint8_t(255 - i);
    }
    pendinglightmap plain = {}, bump = {};
    plain.colour = bump.colour = colour.data();
    bump.direction = dirs.data();
    plain.w = bump.w = 16;
    plain.h = bump.h = 8;
    plain.bpp = bump.bpp = 3;
    bump.kind = LM_BUMP;
    lightmapplacement p = {};
    ASSERT_TRUE(placelightmap(plain, p));
    // The bump lightmap fills two pages, colour then direction, giving three in all. The placement
    // is overwritten here, so p.lmid afterwards names the bump colour page.
    ASSERT_TRUE(placelightmap(bump, p));
    // Set by hand so that one page is saved with unlit coordinates. The value 300 does not fit in
    // a byte, which exercises the 16-bit field.
    lightmappages[0].unlitx = 300;
    lightmappages[0].unlity = 1;
    defaultsurfaces(&octreeroot[0]);
    octreeroot[0].ext->surfaces[5].lmid[0] = uint8_t(p.lmid);
    ASSERT_TRUE(savemapfile("lmtrip", false));

    std::string raw;
    ASSERT_TRUE(runcommand("gunzip -c " + shellquote(home.file("packages/base/lmtrip.ogz")), raw));
    const std::string rawpath = home.write("raw.bin", raw);
    // Size of the page section at the end of the file, which lets the script find its start
    // without parsing the cells. Page 0 takes 1 + 4 + 512 * 512 * 3 = 786437 bytes.
    size_t section = 0;
    for(const lightmappage &page : lightmappages)
        section += 1 + (page.unlitx >= 0 ? 4 : 0) + size_t(LM_PAGESIZE) * LM_PAGESIZE * size_t(page.bpp);
    const char *script = R"(
import struct, sys, zlib
raw = open(sys.argv[1], 'rb').read()
count = struct.unpack('<i', raw[24:28])[0]
pos = len(raw) - int(sys.argv[2])
print(count)
for n in range(count):
    kind = raw[pos]
    pos += 1
    ux = uy = -1
    if kind & 0x80:
        ux, uy = struct.unpack('<HH', raw[pos:pos + 4])
        pos += 4
    bpp = 4 if (kind & 0x10) and (kind & 15) != 2 else 3
    texels = raw[pos:pos + 512 * 512 * bpp]
    pos += len(texels)
    print(kind & 0x7f, ux, uy, zlib.crc32(texels) & 0xffffffff)
print(pos == len(raw))
)";
    const std::string scriptpath = home.write("pages.py", script);
    std::string out;
    ASSERT_TRUE(runcommand("python3 " + shellquote(scriptpath) + " " + shellquote(rawpath) + " " + std::to_string(section), out));
    std::string expected = std::to_string(lightmappages.count) + "\n";
    for(const lightmappage &page : lightmappages)
    {
        uint32_t crc = uint32_t(crc32(0, page.pixels, uInt(size_t(LM_PAGESIZE) * LM_PAGESIZE * size_t(page.bpp))));
        expected += std::to_string(page.kind) + " " + std::to_string(page.unlitx) + " " + std::to_string(page.unlity) + " " +
                    std::to_string(crc) + "\n";
    }
    expected += "True\n";
    EXPECT_EQ(out, expected);

    // Copies are needed because the load replaces the pages. They are then patched with the texels
    // the load is expected to change, so everything else must match byte for byte.
    std::vector<std::vector<uint8_t>> before;
    for(const lightmappage &page : lightmappages)
        before.emplace_back(page.pixels, page.pixels + size_t(LM_PAGESIZE) * LM_PAGESIZE * size_t(page.bpp));
    ASSERT_TRUE(loadmap("lmtrip", nullptr));
    ASSERT_EQ(lightmappages.count, 3);
    // the first black texel beside the bump lightmap became the unlit texel
    // of its pair
    ASSERT_EQ(lightmappages[1].unlitx, 16);
    ASSERT_EQ(lightmappages[1].unlity, 0);
    // The bump lightmap covers x 0 to 15, so texel (16, 0) is the first one beside it and starts
    // at byte 48.
    memcpy(&before[1][16 * 3], ambientrgb, 3);
    const uint8_t flat[3] = {128, 128, 255};
    memcpy(&before[2][16 * 3], flat, 3);
    EXPECT_EQ(lightmappages[1].kind, LM_BUMP);
    EXPECT_EQ(lightmappages[2].kind, LM_BUMPDIRECTION);
    EXPECT_EQ(lightmappages[0].unlitx, 300);
    for(int i = 0; i < 3; i++)
        EXPECT_TRUE(std::equal(before[size_t(i)].begin(), before[size_t(i)].end(), lightmappages[i].pixels)) << i;
    EXPECT_EQ(octreeroot[0].ext->surfaces[5].lmid[0], LM_FIRSTPAGEID + 1);
    EXPECT_EQ(consolecount("damaged lightmap data"), 0);
}
