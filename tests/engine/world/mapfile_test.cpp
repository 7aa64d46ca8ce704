// Map files: saving and loading the whole world, the bytes outside tools see, names and backups, failed saves, the entities-only reader and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <map>
#include <sys/resource.h>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/render/render.h"
#include "engine/script/ident.h"
#include "engine/script/sleep.h"
#include "engine/texture/slots.h"
#include "engine/ui/menus.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "engine/world/mapio.h"
#include "engine/world/world.h"
#include "engine/world/worldlife.h"
#include "tests/support/consolecapture.h"
#include "tests/support/mapbytes.h"
#include "tests/support/mapworld.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

// Builds worlds in a scratch home directory, saves them and loads them again, and feeds the loader
// maps put together byte by byte by mapfixture and bytewriter. Because a successful load replaces
// the live world, the tests first copy what they want to compare into snapshots, then check the
// world, the console lines and the files on disk. Full loads go through loadmap, and readmapents
// is held to the same entities and CRC. Settings such as savebak, realmillis and maxcon are
// globals of the process, so a value left behind by one test reaches the next.
extern int32_t lightprecision, skylight;

namespace fs = std::filesystem;

// Console lines among the kept ones that begin with the text.
static int countlines(const std::string &prefix)
{
    // A kept line shorter than the prefix compares unequal, because compare clips its range to the
    // text. The comparison yields 0 or 1, which is added to the count.
    int n = 0;
    for(const consoleline &l : consolelines)
        n += std::string(l.text).compare(0, prefix.size(), prefix) == 0;
    return n;
}

static bool recentlinestarts(const std::string &prefix, int newest)
{
    // Both bounds are needed: the console may hold fewer lines than the caller asks for. A test
    // that must find a message among the lines printed around it passes a small window, such as 8.
    for(int i = 0; i < consolelines.count && i < newest; i++)
        if(std::string(consolelines[i].text).compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

// Gives every test a scratch home directory of its own and a fresh world of size 1024 (1 << 10),
// so that maps of the same name in two tests do not meet.
class MapFile : public ::testing::Test
{
protected:
    scratchdir home;

    void SetUp() override
    {
        // The home directory must be set before anything is saved, since the map files are looked
        // for under it. A fatal failure here makes gtest skip the test body, so no test goes on to
        // write under some other directory.
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        // With backups off, saving twice under one name leaves no .BAK file. Tests about backups
        // choose their own mode, and TearDown sets 2 again.
        savebak = 0;
        resetmap(10);
    }
    void TearDown() override
    {
        // The test on variables turns this on and can leave through a failed ASSERT before turning
        // it off, so it is cleared here for every test.
        dbgvars = 0;
        resetmap(10);
        mapentered(nullptr);
        // The scratch directory belongs to the fixture object, which goes away after this method,
        // so the global path must stop naming it.
        homedirectory[0] = '\0';
        savebak = 2;
    }
    std::string file(const std::string &relative) const { return home.file(relative); }
    // The package is fixed: mapfile("trip") is packages/base/trip.ogz under the scratch home. A
    // map saved as "pkg/spot" is not found this way, and such tests spell the path out with
    // file().
    std::string mapfile(const std::string &name) const { return file("packages/base/" + name + ".ogz"); }
    // Writes fixture bytes as a map of that name under the home directory.
    void writemap(const std::string &name, const std::string &bytes) const
    {
        // The directories come first, because writing a file does not create its parents. Names
        // with a slash get their subfolder as well. The ASSERT below returns from this helper
        // alone; the calling test runs on and then fails at its load.
        fs::create_directories(fs::path(mapfile(name)).parent_path());
        ASSERT_TRUE(writegzipbytes(mapfile(name), bytes));
    }
    // Copies the stored part of each live entity, so the result outlives a load that replaces the
    // list. With withempty the positions in the vector equal the entity indices; without it the
    // empty slots close up, which is what a save with lightmaps writes.
    static std::vector<mapentity> entityheads(bool withempty)
    {
        std::vector<mapentity> heads;
        for(const liveentity *e : gameentities())
            if(withempty || e->type != ENT_EMPTY)
                heads.push_back(*static_cast<const mapentity *>(e));
        return heads;
    }
    // Compares byte for byte and in order: coordinates must match bit for bit, and the same
    // entities in another order count as different. The sizes are checked first, so the loop
    // cannot run past the shorter vector.
    static bool sameheads(const std::vector<mapentity> &a, const std::vector<mapentity> &b)
    {
        if(a.size() != b.size())
            return false;
        for(size_t i = 0; i < a.size(); i++)
            if(memcmp(&a[i], &b[i], sizeof(mapentity)))
                return false;
        return true;
    }
};

// ---- the whole world ------------------------------------------------------------------

struct vslotsnap
{
    // The link to the next vslot is kept as an index, with -1 for the end of a chain. Pointers
    // would say nothing after a load, which builds the vslots anew.
    int changed, rotation, xoffset, yoffset, layer, next;
    float scale, xscroll, yscroll, alphafront, alphaback, colour[3];
    std::vector<std::string> paramnames;
    std::vector<float> paramvalues;
};

static std::vector<vslotsnap> snapshotvslots()
{
    std::vector<vslotsnap> out;
    for(const vslot *v : vslotlist)
    {
        // The values are given by position and must follow the order in which the struct declares
        // its fields; swapping two of the same type would compile and compare the wrong things.
        vslotsnap s = {v->changed, v->rotation, v->xoffset, v->yoffset, v->layer, v->next ? v->next->index : -1,
                       v->scale, v->scrolls, v->scrollt, v->alphafront, v->alphaback, {v->colorscale[0], v->colorscale[1], v->colorscale[2]}, {}, {}};
        for(const slotparam &p : v->params)
        {
            // Names and values are copied into flat vectors. Each parameter adds one name and four
            // floats, so parameter i has its values at 4 * i to 4 * i + 3.
            s.paramnames.push_back(p.name);
            s.paramvalues.insert(s.paramvalues.end(), p.val, p.val + 4);
        }
        out.push_back(s);
    }
    return out;
}

static bool samevslots(const std::vector<vslotsnap> &a, const std::vector<vslotsnap> &b)
{
    if(a.size() != b.size())
        return false;
    for(size_t i = 0; i < a.size(); i++)
    {
        const vslotsnap &x = a[i], &y = b[i];
        // The change flags must be equal before the tests below, which look at the flags of x and
        // let them speak for y too. For example, if neither vslot has VSLOT_SCALE set, scales of 1
        // and 2 still count as the same.
        if(x.changed != y.changed || x.next != y.next || x.paramnames != y.paramnames || x.paramvalues != y.paramvalues)
            return false;
        // properties a vslot does not change are not stored
        if(((x.changed & VSLOT_SCALE) && x.scale != y.scale) || ((x.changed & VSLOT_ROTATION) && x.rotation != y.rotation) ||
           ((x.changed & VSLOT_OFFSET) && (x.xoffset != y.xoffset || x.yoffset != y.yoffset)) ||
           ((x.changed & VSLOT_SCROLL) && (x.xscroll != y.xscroll || x.yscroll != y.yscroll)) ||
           ((x.changed & VSLOT_LAYER) && x.layer != y.layer) ||
           ((x.changed & VSLOT_ALPHA) && (x.alphafront != y.alphafront || x.alphaback != y.alphaback)) ||
           ((x.changed & VSLOT_COLOR) && memcmp(x.colour, y.colour, sizeof(x.colour))))
            return false;
    }
    return true;
}

TEST_F(MapFile, SavedWorldLoadsBackWholeAndSavesToTheSameBytes)
{
    richworld world;
    world.build(1234);
    // Everything to be compared is copied before the save and load. The lightmap page is copied by
    // value too: 512 * 512 pixels of 4 bytes, 1048576 in total, which the load replaces.
    std::vector<cellsnap> cells = snapshotworld();
    // Empty slots are left out here, while the loaded list is later taken with them. The
    // comparison therefore also fails if a save with lightmaps writes an empty slot.
    std::vector<mapentity> heads = entityheads(false);
    std::vector<vslotsnap> slots = snapshotvslots();
    std::vector<uint16_t> recent(recenttextures.begin(), recenttextures.end());
    std::vector<uint8_t> page1(lightmappages[1].pixels, lightmappages[1].pixels + 512 * 512 * 4);

    ASSERT_TRUE(savemapfile("trip", false));
    EXPECT_EQ(lastconsoleline(), "wrote map file packages/base/trip.ogz");
    std::string first = readgzipbytes(mapfile("trip"));
    // The header alone takes 40 bytes, so a file with any content after it must be longer.
    ASSERT_GT(first.size(), 40u);

    ASSERT_TRUE(loadmap("trip", nullptr));
    EXPECT_EQ(comparesnapshots(cells, snapshotworld(), false), "");
    EXPECT_TRUE(sameheads(heads, entityheads(true)));
    EXPECT_TRUE(samevslots(slots, snapshotvslots()));
    EXPECT_EQ(std::vector<uint16_t>(recenttextures.begin(), recenttextures.end()), recent);
    EXPECT_STREQ(maptitle, "Round Trip by Tests");
    EXPECT_EQ(lightprecision, 64);
    EXPECT_EQ(skylight, 0x102030);
    EXPECT_EQ(mapversion, 33);
    EXPECT_STREQ(curmapname(), "trip");
    ASSERT_EQ(lightmappages.count, 2);
    EXPECT_EQ(lightmappages[0].bpp, 3);
    EXPECT_EQ(lightmappages[1].kind, 0x10);
    EXPECT_EQ(lightmappages[1].bpp, 4);
    EXPECT_EQ(lightmappages[1].unlitx, 5);
    EXPECT_EQ(lightmappages[1].unlity, 300);
    EXPECT_EQ(lightmappages[0].unlitx, -1);
    EXPECT_EQ(memcmp(lightmappages[1].pixels, page1.data(), page1.size()), 0);
    EXPECT_TRUE(consolehas("Round Trip by Tests"));

    std::vector<cellsnap> loaded = snapshotworld();
    ASSERT_TRUE(savemapfile("trip2", false));
    // Saving what was just loaded must give the same stream, so a load loses and reorders nothing
    // that is stored. The next check does the same for the packed file, which therefore cannot
    // depend on its name or the time. Comparing inside EXPECT_TRUE keeps a failure from printing
    // the whole map.
    EXPECT_TRUE(readgzipbytes(mapfile("trip2")) == first);
    EXPECT_TRUE(readfilebytes(mapfile("trip2")) == readfilebytes(mapfile("trip")));
    ASSERT_TRUE(loadmap("trip2", nullptr));
    EXPECT_EQ(comparesnapshots(loaded, snapshotworld(), true), "");
}

TEST_F(MapFile, GunzipSeesTheHeaderAndPythonAgreesOnTheCrc)
{
    REQUIRE_TOOL("gunzip");
    REQUIRE_TOOL("python3");
    richworld world;
    world.build(99);
    ASSERT_TRUE(savemapfile("tools", false));
    std::string raw;
    ASSERT_TRUE(runcommand("gunzip -c " + shellquote(mapfile("tools")), raw));
    ASSERT_GE(raw.size(), 40u);
    EXPECT_EQ(raw.substr(0, 4), "OCTA");
    // The header fields are little-endian 32-bit integers after the four magic bytes. Those with a
    // plain meaning here are the version at 4, the header's own size at 8, the world size at 12,
    // and the counts of entities at 16, lightmap pages at 24, variables at 32 and vslots at 36.
    EXPECT_EQ(readint32at(raw, 4), 33);
    EXPECT_EQ(readint32at(raw, 8), 40);
    EXPECT_EQ(readint32at(raw, 12), 1024);
    EXPECT_EQ(readint32at(raw, 16), 23); // 24 entities, one empty slot
    EXPECT_EQ(readint32at(raw, 24), 2);
    EXPECT_EQ(readint32at(raw, 28), 0);
    EXPECT_EQ(readint32at(raw, 32), 3); // maptitle, lightprecision, skylight
    EXPECT_EQ(readint32at(raw, 36), 6);
    EXPECT_TRUE(runsilently("gzip -t " + shellquote(mapfile("tools"))));

    std::string crctext;
    // The unpacked bytes go to a file whose path is passed as an argument, so the path is quoted
    // for the shell and never becomes part of the Python code. The printed number is unsigned and
    // fits a uint32_t; std::stoul stops at the newline after it.
    const std::string raws = home.write("raw.bin", raw);
    ASSERT_TRUE(runcommand("python3 -c 'import sys, zlib; print(zlib.crc32(open(sys.argv[1], \"rb\").read()) & 0xffffffff)' " + shellquote(raws),
                           crctext));
    uint32_t expected = uint32_t(std::stoul(crctext));
    ASSERT_TRUE(loadmap("tools", nullptr));
    // The CRC covers the whole unpacked stream, header included. The entities-only reader must
    // give the same value although the entities end long before the stream does.
    EXPECT_EQ(loadedmapcrc(), expected);
    dynarray<mapentity> ents;
    uint32_t crc = 0;
    ASSERT_TRUE(readmapents("tools", ents, &crc));
    EXPECT_EQ(crc, expected);
    dynarrayfree(ents);
}

TEST_F(MapFile, SaveWithoutLightmapsKeepsEmptySlotsAndDropsSurfaces)
{
    REQUIRE_TOOL("gunzip");
    richworld world;
    world.build(7);
    // Counts every slot, empty ones included. A save without lightmaps must write them all, so
    // that entity indices stay the same after loading, while a save with lightmaps writes one
    // entity fewer in this world.
    int listed = gameentities().count;
    std::vector<mapentity> heads = entityheads(true);
    ASSERT_TRUE(savemapfile("bare", true));
    std::string raw;
    ASSERT_TRUE(runcommand("gunzip -c " + shellquote(mapfile("bare")), raw));
    EXPECT_EQ(readint32at(raw, 16), listed);
    EXPECT_EQ(readint32at(raw, 20), 0);
    EXPECT_EQ(readint32at(raw, 24), 0);
    ASSERT_TRUE(loadmap("bare", nullptr));
    EXPECT_TRUE(sameheads(heads, entityheads(true)));
    EXPECT_EQ(lightmappages.count, 0);
    // Merges and surfaces belong to the lighting data and are not stored in this mode, so every
    // loaded cell must come back without them.
    for(const cellsnap &c : snapshotworld())
    {
        EXPECT_EQ(c.merged, 0);
        for(const facesnap &f : c.surfaces)
            EXPECT_FALSE(f.used);
    }
}

TEST_F(MapFile, EntitiesOnlyReaderMatchesAFullLoadAndLeavesTheWorld)
{
    richworld world;
    world.build(5);
    ASSERT_TRUE(savemapfile("ents", false));
    // The map is loaded in full first, so the list, the CRC and the cells to compare with all come
    // from the same file that the entities-only reader opens next.
    ASSERT_TRUE(loadmap("ents", nullptr));
    std::vector<mapentity> heads = entityheads(true);
    std::vector<cellsnap> cells = snapshotworld();
    uint32_t fullcrc = loadedmapcrc();

    dynarray<mapentity> ents;
    uint32_t crc = 0;
    ASSERT_TRUE(readmapents("ents", ents, &crc));
    EXPECT_TRUE(sameheads(heads, std::vector<mapentity>(ents.begin(), ents.end())));
    EXPECT_EQ(crc, fullcrc);
    // Reading entities from a file must not touch the live world, so neither the cells nor the
    // number of game entities may have changed.
    EXPECT_EQ(comparesnapshots(cells, snapshotworld(), true), "");
    EXPECT_EQ(gameentities().count, int(heads.size()));
    // without a CRC asked for, the same entities are appended
    ASSERT_TRUE(readmapents("base/ents.ogz", ents, nullptr));
    // The reader appends to the array it is given. The second call names the same file with its
    // package and extension, so the array now holds the list twice; a caller that wants one map's
    // entities starts with an empty array.
    EXPECT_EQ(ents.count, 2 * int(heads.size()));
    dynarrayfree(ents);

    // a missing map is no error worth a line
    int lines = consolelines.count;
    // The array was freed just before, so a count of 0 afterwards means that the failed read added
    // nothing.
    EXPECT_FALSE(readmapents("nothere", ents, &crc));
    EXPECT_EQ(consolelines.count, lines);
    EXPECT_EQ(ents.count, 0);
}

// ---- names -------------------------------------------------------------------------------

TEST_F(MapFile, MapNamesGiveTheirFileConfigurationAndBackupNames)
{
    struct namecase
    {
        const char *name, *cfg;
        const char *package, *path, *cfgbase;
    };
    // A configuration name in the second column decides the package and the configuration's base
    // name, while the path still comes from the map name: "temp/map_1" with "pkg/forest" gives
    // package "pkg", path "temp/map_1" and base "forest". A backslash separates the package like a
    // slash but stays in the path at this step.
    const namecase cases[] = {
        {"forest", nullptr, "base", "base/forest", "forest"},
        {"forest.ogz", nullptr, "base", "base/forest", "forest"},
        {"pkg/forest", nullptr, "pkg", "pkg/forest", "forest"},
        {"pkg/forest.ogz", nullptr, "pkg", "pkg/forest", "forest"},
        {"pkg\\forest", nullptr, "pkg", "pkg\\forest", "forest"},
        {"temp/map_1", "pkg/forest", "pkg", "temp/map_1", "forest"},
    };
    for(const namecase &c : cases)
    {
        fixedtext package, path, cfgbase;
        splitmapname(c.name, c.cfg, package, path, cfgbase);
        EXPECT_STREQ(package, c.package) << c.name;
        EXPECT_STREQ(path, c.path) << c.name;
        EXPECT_STREQ(cfgbase, c.cfgbase) << c.name;
    }
    savebak = 1;
    setmapfilenames("pkg/forest", nullptr);
    EXPECT_STREQ(mapfilename, "packages/pkg/forest.ogz");
    EXPECT_STREQ(mapcfgfilename, "packages/pkg/forest.cfg");
    EXPECT_STREQ(mapshotfilename, "packages/pkg/forest.jpg");
    EXPECT_STREQ(backupfilename, "packages/pkg/forest.BAK");
    savebak = 2;
    // Mode 2 puts the current time into the backup's name, so the clock is set to a known value:
    // 4321 gives forest_4321.BAK, where mode 1 gives forest.BAK.
    realmillis = 4321;
    setmapfilenames("forest", nullptr);
    EXPECT_STREQ(mapfilename, "packages/base/forest.ogz");
    EXPECT_STREQ(mapcfgfilename, "packages/base/forest.cfg");
    EXPECT_STREQ(backupfilename, "packages/base/forest_4321.BAK");
    // Here the backslashes become slashes and the ".." takes "sub" away again, leaving
    // packages/pkg/forest.ogz.
    setmapfilenames("pkg\\sub\\..\\forest", nullptr);
    EXPECT_STREQ(mapfilename, "packages/pkg/forest.ogz");

    EXPECT_EQ(runscripttext("mapcfgname").text, "packages/base/untitled.cfg");
    mapentered("pkg/forest");
    EXPECT_EQ(runscripttext("mapcfgname").text, "packages/pkg/forest.cfg");
    EXPECT_EQ(runscripttext("mapname").text, "pkg/forest");
}

TEST_F(MapFile, PackageMapsAndTheCurrentMapSaveWhereTheirNamesSay)
{
    ASSERT_TRUE(savemapfile("pkg/spot", false));
    EXPECT_TRUE(fs::exists(file("packages/pkg/spot.ogz")));
    ASSERT_TRUE(loadmap("pkg/spot", nullptr));
    EXPECT_STREQ(curmapname(), "pkg/spot");
    // Takes its file name from the map that was loaded, package included, without being given one.
    runscripttext("savecurrentmap");
    EXPECT_EQ(lastconsoleline(), "wrote map file packages/pkg/spot.ogz");
    // with no current map the name is "untitled"
    resetmap(10);
    mapentered(nullptr);
    ASSERT_TRUE(savemapfile("", false));
    EXPECT_TRUE(fs::exists(mapfile("untitled")));
    runscripttext("savemap other");
    EXPECT_TRUE(fs::exists(mapfile("other")));
    // a configuration name chooses the name the game is told
    ASSERT_TRUE(loadmap("other", "pkg/shown"));
    EXPECT_STREQ(curmapname(), "pkg/shown");
    EXPECT_STREQ(mapcfgfilename, "packages/pkg/shown.cfg");
}

// Typed names, and a current map loaded under such a name, that would put
// the file above packages/ and out of the home directory are refused; a
// ".." that stays inside still saves.
TEST_F(MapFile, SavesThatWouldLeaveTheHomeDirectoryAreRefused)
{
    // a home two folders down the scratch directory: a file that got out
    // still lands in it
    const fs::path inner = home.path / "one" / "two";
    // With "../../x" the path is packages/../../x.ogz: the first step up reaches this inner folder
    // and the second its parent "one", which still lies in the scratch directory.
    // "base/../../../x" ends in the same place.
    fs::create_directories(inner);
    ASSERT_NE(sethomedirectory(inner.string().c_str()), nullptr);
    // Searches from the top of the scratch directory, not from the inner home, since a file that
    // got out would lie above that home.
    auto escaped = [&]() {
        for(const fs::directory_entry &e : fs::recursive_directory_iterator(home.path))
            if(e.path().filename() == "x.ogz")
                return true;
        return false;
    };
    const struct
    {
        const char *current, *script, *refused;
    } cases[] = {
        {nullptr, "savemap ../../x", "../../x"},
        {nullptr, "savemap base/../../../x", "base/../../../x"},
        {nullptr, "savemap [..\\..\\x]", "..\\..\\x"},
        {"../../x", "savecurrentmap", "../../x"},
        {"../../x", "savemap", "../../x"},
    };
    for(const auto &c : cases)
    {
        // Sets the current name without loading a map, which is enough for the two commands that
        // save under it. The console is cleared next, so the last line must come from this case's
        // script.
        mapentered(c.current);
        clearconsole();
        runscripttext(c.script);
        EXPECT_EQ(lastconsoleline(), std::string("cannot write \"") + c.refused + "\" outside the home directory") << c.script;
        EXPECT_FALSE(escaped()) << c.script;
    }
    // The last case leaves "../../x" as the current name; clearing it keeps the save below from
    // depending on it.
    mapentered(nullptr);
    runscripttext("savemap [pkg\\sub\\..\\inside]");
    EXPECT_EQ(lastconsoleline(), "wrote map file packages/pkg/inside.ogz");
    EXPECT_TRUE(fs::exists(inner / "packages/pkg/inside.ogz"));
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
}

// ---- backups and failed saves ---------------------------------------------------------------

TEST_F(MapFile, BackupsFollowSavebak)
{
    const std::string base = file("packages/base/");
    savebak = 0;
    ASSERT_TRUE(savemapfile("bak", false));
    ASSERT_TRUE(savemapfile("bak", false));
    EXPECT_FALSE(fs::exists(base + "bak.BAK"));

    savebak = 1;
    // A world of another size makes the next file differ from the one before, so the contents of a
    // backup tell which save it came from.
    resetmap(11);
    // The file must be read before the save, which moves it to the backup name. In mode 1 there is
    // one backup: after this save it holds the 1024 world, and after the next one the 2048 world.
    std::string second = readfilebytes(mapfile("bak"));
    ASSERT_TRUE(savemapfile("bak", false));
    EXPECT_TRUE(readfilebytes(base + "bak.BAK") == second);
    std::string third = readfilebytes(mapfile("bak"));
    resetmap(12);
    ASSERT_TRUE(savemapfile("bak", false));
    EXPECT_TRUE(readfilebytes(base + "bak.BAK") == third);

    savebak = 2;
    // Two saves at different times keep two backups in mode 2: bak_777.BAK must still be there
    // after the save at 778.
    realmillis = 777;
    std::string fourth = readfilebytes(mapfile("bak"));
    ASSERT_TRUE(savemapfile("bak", false));
    EXPECT_TRUE(readfilebytes(base + "bak_777.BAK") == fourth);
    realmillis = 778;
    ASSERT_TRUE(savemapfile("bak", false));
    EXPECT_TRUE(fs::exists(base + "bak_777.BAK"));
    EXPECT_TRUE(fs::exists(base + "bak_778.BAK"));
    realmillis = 0;
}

// Limits the size of files this process writes while it lives.
struct filesizelimit
{
    rlimit saved;
    void (*oldhandler)(int);
    explicit filesizelimit(rlim_t bytes)
    {
        // The old limit is read before it is changed, since the destructor has to put it back.
        getrlimit(RLIMIT_FSIZE, &saved);
        // a write past the limit then fails instead of killing the process
        oldhandler = signal(SIGXFSZ, SIG_IGN);
        // Keeps the hard limit and lowers the soft one. A process without special rights may raise
        // its soft limit again up to the hard one, but could not undo a lowered hard limit.
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~filesizelimit()
    {
        // The limit goes back before the signal handler. In the other order a write past the small
        // limit in between would meet the default action of SIGXFSZ, which ends the process. Being
        // in a destructor, this also runs when a test leaves its block early.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, oldhandler);
    }
};

TEST_F(MapFile, FailedSaveLeavesTheMapAndItsBackupsAsTheyWere)
{
    savebak = 1;
    ASSERT_TRUE(savemapfile("keep", false));
    // The second save creates the backup, so there is both a map and a backup that the failing
    // save could spoil.
    ASSERT_TRUE(savemapfile("keep", false));
    const std::string backup = file("packages/base/keep.BAK");
    std::string oldmap = readfilebytes(mapfile("keep")), oldbackup = readfilebytes(backup);

    richworld world;
    world.build(3);
    int wrote = countlines("wrote map file");
    {
        // the lightmap pages alone compress to far more than this
        filesizelimit limit(20000);
        EXPECT_FALSE(savemapfile("keep", false));
    }
    EXPECT_EQ(lastconsoleline(), "could not write map to packages/base/keep.ogz");
    EXPECT_EQ(countlines("wrote map file"), wrote);
    EXPECT_TRUE(readfilebytes(mapfile("keep")) == oldmap);
    // The backup must be unchanged too, so the old map may be moved to the backup name only once
    // the new file is complete. If it were moved earlier, a failed save would cost the player the
    // older copy.
    EXPECT_TRUE(readfilebytes(backup) == oldbackup);
    EXPECT_FALSE(fs::exists(mapfile("keep") + ".tmp"));

    // a file that cannot be created at all fails the same way
    fs::create_directories(mapfile("keep") + ".tmp");
    // A directory now stands where the temporary file would go, so opening it for writing fails
    // before a byte is written.
    EXPECT_FALSE(savemapfile("keep", false));
    EXPECT_EQ(lastconsoleline(), "could not write map to packages/base/keep.ogz");
    EXPECT_TRUE(readfilebytes(mapfile("keep")) == oldmap);
    fs::remove(mapfile("keep") + ".tmp");
    ASSERT_TRUE(savemapfile("keep", false));
    // The first save that succeeds moves the old map to the backup, as if the two failed ones had
    // not been tried.
    EXPECT_TRUE(readfilebytes(backup) == oldmap);
}

// ---- entities -------------------------------------------------------------------------------

TEST_F(MapFile, OnlyTheFirstTenThousandEntitiesAreRead)
{
    mapfixture fix;
    for(int i = 0; i < MAXENTS + 1; i++)
        fix.ents.push_back(makemapentity(ENT_LIGHT, float(i % 1000), 5, 5, i % 300));
    // something after the entities, to show the reader carries on in step
    fix.octree = newmapcells(33);
    // Byte 0 is the first cell's kind and byte 1 the low byte of its first texture slot. Slot 9
    // can come back only if the reader passed over the entity beyond the limit; stopping after
    // MAXENTS would leave the reader one record too early in the stream.
    fix.octree[1] = 9;
    writemap("many", fix.bytes());
    ASSERT_TRUE(loadmap("many", nullptr));
    EXPECT_EQ(gameentities().count, MAXENTS);
    EXPECT_TRUE(consolehas("warning: map has 10001 entities", 100));
    EXPECT_EQ(octreeroot[0].texture[0], 9);

    // Brings the file to 12000 entities. The entities-only reader stops at the same limit, but
    // without a console line.
    for(int i = 0; i < 1999; i++)
        fix.ents.push_back(makemapentity(ENT_SOUND, 1, 1, 1));
    writemap("more", fix.bytes());
    dynarray<mapentity> ents;
    int lines = consolelines.count;
    ASSERT_TRUE(readmapents("more", ents, nullptr));
    EXPECT_EQ(ents.count, MAXENTS);
    EXPECT_EQ(consolelines.count, lines);
    dynarrayfree(ents);
}

TEST_F(MapFile, AnotherGamesMapKeepsOnlyTheEngineEntities)
{
    mapfixture fix;
    fix.gameident = "xyz";
    fix.extrasize = 3;
    fix.entityextra = "abc";
    // Four entities go in and the one of type 20 is dropped without leaving an empty slot, so the
    // map model moves from index 2 to index 1. The three extra bytes stored with each entity must
    // be passed over, or the following ones would be read out of step.
    fix.ents = {makemapentity(ENT_LIGHT, 1, 1, 1), makemapentity(20, 2, 2, 2), makemapentity(ENT_MAPMODEL, 3, 3, 3, 90),
                makemapentity(ENT_SPOTLIGHT, 4, 4, 4)};
    writemap("foreign", fix.bytes());
    ASSERT_TRUE(loadmap("foreign", nullptr));
    EXPECT_TRUE(consolehas("WARNING: loading map from xyz game, ignoring entities except for lights/mapmodels", 100));
    ASSERT_EQ(gameentities().count, 3);
    EXPECT_EQ(gameentities()[1]->type, ENT_MAPMODEL);
    EXPECT_EQ(gameentities()[1]->attr1, 90);
    EXPECT_EQ(gameentities()[2]->type, ENT_SPOTLIGHT);
    dynarray<mapentity> ents;
    ASSERT_TRUE(readmapents("foreign", ents, nullptr));
    EXPECT_EQ(ents.count, 3);
    dynarrayfree(ents);
}

TEST_F(MapFile, EntitiesOutsideTheWorldStayWithAWarning)
{
    mapfixture fix;
    // The world is 1024 wide, so x = 2000 and x = -5 both lie outside. Both entities are kept and
    // both are listed in entsoutside, although a line is printed for the sound alone.
    fix.ents = {makemapentity(ENT_SOUND, 2000, 5, 5), makemapentity(ENT_LIGHT, -5, 5, 5)};
    writemap("outside", fix.bytes());
    ASSERT_TRUE(loadmap("outside", nullptr));
    EXPECT_EQ(gameentities().count, 2);
    EXPECT_TRUE(consolehas("warning: ent outside of world: enttype[sound] index 0 (2000.000000, 5.000000, 5.000000)", 100));
    // lights may lie outside without a word
    EXPECT_FALSE(consolehas("warning: ent outside of world: enttype[light] index 1 (-5.000000, 5.000000, 5.000000)"));
    EXPECT_EQ(entsoutside.count, 2);
}

TEST_F(MapFile, EntitiesAtDamagedPositionsAreLeftOutAndBothReadersAgree)
{
    const float nan = NAN, inf = INFINITY;
    struct
    {
        // The limit itself is allowed, on either side of zero, and 1.01 times the limit is not.
        // The bad values are spread over x, y and z, so a check that skips one axis fails. Indices
        // 0, 2, 3 and 5 are left out, the 4 in the message.
        mapentity e;
        bool kept;
    } cases[] = {
        // a light this far out once made relinking walk the cache for minutes
        {makemapentity(ENT_LIGHT, 100, 5.5e11f, 100, 64), false},
        {makemapentity(ENT_SOUND, 5, 5, 5), true},
        {makemapentity(ENT_PLAYERSTART, nan, 5, 5), false},
        {makemapentity(ENT_MAPMODEL, 5, -inf, 5), false},
        {makemapentity(ENT_LIGHT, MAXENTITYCOORD, -MAXENTITYCOORD, 5, 64), true},
        {makemapentity(ENT_LIGHT, 5, 5, MAXENTITYCOORD * 1.01f, 64), false},
    };
    mapfixture fix;
    for(const auto &c : cases)
        fix.ents.push_back(c.e);
    writemap("farents", fix.bytes());
    ASSERT_TRUE(loadmap("farents", nullptr));
    EXPECT_TRUE(consolehas("map " + std::string(mapfilename) +
                               ": 4 entities lie at damaged positions and were left out (the first, index 0, at (100, 5.5e+11, 100))",
                           100));
    // the slots stay, so that indices agree with a server's reading
    const std::vector<mapentity> heads = entityheads(true);
    ASSERT_EQ(heads.size(), sizeof(cases) / sizeof(cases[0]));
    for(size_t i = 0; i < heads.size(); i++)
    {
        SCOPED_TRACE(i);
        // An entity left out becomes an empty slot at its old index, unlike those of another
        // game's map, which vanish from the list.
        EXPECT_EQ(int(heads[i].type), cases[i].kept ? int(cases[i].e.type) : int(ENT_EMPTY));
        if(cases[i].kept)
        {
            EXPECT_EQ(memcmp(&heads[i], &cases[i].e, sizeof(mapentity)), 0);
        }
    }
    dynarray<mapentity> ents;
    ASSERT_TRUE(readmapents("farents", ents, nullptr));
    EXPECT_TRUE(sameheads(heads, std::vector<mapentity>(ents.begin(), ents.end())));
    dynarrayfree(ents);
}

// ---- variables ---------------------------------------------------------------------------------

TEST_F(MapFile, OnlyWritableMapSettingsTakeValuesFromTheFile)
{
    mapfixture fix;
    bytewriter vars;
    // Writes the start of one record, its kind byte, name length and name, and returns the writer
    // so that the value can be chained on. Kind 0 is followed by an integer, 1 by a float and 2 by
    // a text with its own length.
    auto named = [&](int kind, const std::string &name) -> bytewriter & { return vars.u8(kind).u16(int(name.size())).text(name); };
    // a text longer than a fixedtext is cut, and the rest passed over
    named(2, "maptitle").u16(300).text(std::string(300, 'x'));
    named(0, "lightprecision").i32(5000); // clamped to 1024
    named(0, "nothere").i32(1);           // no such identifier
    named(0, "savebak").i32(0);           // not a map setting
    named(1, "lightprecision").f32(3);    // another kind
    named(0, "mapversion").i32(2);        // read-only
    named(2, "maptitle").u16(5).text("Titel");
    named(9, "odd");                      // no value follows
    named(0, "lightlod").i32(3);
    named(0, std::string(400, 'n')).i32(1);
    // Counts the records that are passed over as well, since the reader goes by this number. The
    // last two real checks depend on it staying in step: lightlod is read after the record of
    // unknown kind, which has no value.
    fix.numvars = 10;
    fix.vars = vars.data;
    writemap("vars", fix.bytes());
    // Differs from the 0 in the file, so a value wrongly taken from there would show.
    savebak = 1;
    dbgvars = 1;
    ASSERT_TRUE(loadmap("vars", nullptr));
    dbgvars = 0;
    // The 5000 is cut to the maximum, and the float record of the same name that follows does not
    // replace it with 3.
    EXPECT_EQ(lightprecision, 1024);
    EXPECT_EQ(savebak, 1);
    EXPECT_EQ(mapversion, 33);
    EXPECT_STREQ(maptitle, "Titel");
    EXPECT_EQ(getivarbyname("lightlod"), 3);
    // the game's model preloads report after the map's own lines
    EXPECT_TRUE(consolehas("read var nothere: 1", 100));
    EXPECT_TRUE(consolehas("read 10 vars", 100));
    EXPECT_TRUE(consolehas("read svar maptitle: " + std::string(259, 'x'), 100));
    // the next map change gives them back
    resetmap(10);
    EXPECT_EQ(lightprecision, 32);
    EXPECT_STREQ(maptitle, "Untitled Map by Unknown");
}

// ---- bad input ------------------------------------------------------------------------------------

TEST_F(MapFile, BadHeadersLeaveTheWorldAsItWas)
{
    ASSERT_TRUE(savemapfile("good", false));
    ASSERT_TRUE(loadmap("good", nullptr));
    const float o[3] = {5, 5, 5};
    int index = 0;
    // This light is in no file. A failed load that cleared the world, or loaded the old map again,
    // would lose it and the count of 1 below would fail.
    createentity(false, o, ENT_LIGHT, 0, 0, 0, 0, 0, index);
    std::vector<cellsnap> cells = snapshotworld();

    struct headercase
    {
        const char *what;
        std::string bytes;
        const char *message;
    };
    mapfixture fix;
    std::vector<headercase> cases;
    std::string good = fix.bytes();
    cases.push_back({"short", good.substr(0, 20), "malformatted"});
    cases.push_back({"magic", "OCTB" + good.substr(4), "malformatted"});
    // Returns a copy of the good bytes with one header field replaced, written low byte first: 34
    // at offset 4 becomes the bytes 34, 0, 0, 0. One case therefore differs from a valid map in a
    // single field.
    auto patched = [&](size_t at, int32_t value) {
        std::string b = good;
        for(int i = 0; i < 4; i++)
            b[at + size_t(i)] = char(uint32_t(value) >> (8 * i));
        return b;
    };
    cases.push_back({"newer", patched(4, 34), "newer"});
    cases.push_back({"version 0", patched(4, 0), "malformatted"});
    cases.push_back({"size 0", patched(12, 0), "malformatted"});
    cases.push_back({"size not a power of two", patched(12, 1000), "malformatted"});
    cases.push_back({"size too large", patched(12, 1 << 17), "malformatted"});
    cases.push_back({"negative size", patched(12, -1024), "malformatted"});
    cases.push_back({"negative entities", patched(16, -1), "malformatted"});
    // Faces name their texture slots with 16 bits, so 0x10000 slots (0 to 65535) can be named and
    // one more cannot.
    cases.push_back({"vslots past what faces name", patched(36, 0x10001), "malformatted"});
    cases.push_back({"short tail", good.substr(0, 36), "malformatted"});
    for(const headercase &c : cases)
    {
        writemap("bad", c.bytes);
        EXPECT_FALSE(loadmap("bad", nullptr)) << c.what;
        // The outer parentheses around the choice are needed because + binds more tightly than ?:,
        // and the console line holds the map's path before either ending.
        std::string expected = std::string("map packages/base/bad.ogz ") +
                               (std::string(c.message) == "newer" ? "requires a newer version of Vosk 2: Kelvorandix" : "has malformatted header");
        EXPECT_EQ(lastconsoleline(), expected) << c.what;
        EXPECT_EQ(gameentities().count, 1) << c.what;
        EXPECT_STREQ(curmapname(), "good") << c.what;
        EXPECT_EQ(comparesnapshots(cells, snapshotworld(), true), "") << c.what;
        dynarray<mapentity> ents;
        EXPECT_FALSE(readmapents("bad", ents, nullptr)) << c.what;
        EXPECT_EQ(ents.count, 0);
    }
    EXPECT_FALSE(loadmap("nothere", nullptr));
    EXPECT_EQ(lastconsoleline(), "could not read map packages/base/nothere.ogz");
    EXPECT_EQ(gameentities().count, 1);
}

// A world with a bit of everything after the header, as bytes.
static std::string smallmapbytes()
{
    mapfixture fix;
    bytewriter vars;
    // One text variable: kind 2, the name's length 8 and the name, then the value's length 5 and
    // the value. A length that disagrees with its text would shift everything after it.
    vars.u8(2).u16(8).text("maptitle").u16(5).text("Small");
    fix.numvars = 1;
    fix.vars = vars.data;
    fix.recent = {1, 2, 3};
    fix.ents = {makemapentity(ENT_LIGHT, 10, 10, 10, 100), makemapentity(ENT_SOUND, 20, 20, 20)};
    bytewriter vs;
    // A negative number stands for a run of vslots without changes, so -2 makes vslots 0 and 1.
    // The third is written out: its change flags, the vslot it follows (0) and its scale, giving
    // the 3 counted below.
    vs.i32(-2).i32(VSLOT_SCALE).i32(0).f32(2);
    fix.numvslots = 3;
    fix.vslotsection = vs.data;
    bytewriter cells;
    // Kind 0 means that eight children follow at once, before the next root cell. So the first
    // root cell is split, four of its children solid with slot 2 and four empty, and then come
    // root cells 1 to 7.
    cells.u8(0);
    for(int i = 0; i < 8; i++)
        plaincell(cells, 33, i < 4 ? 2 : 1, 2);
    for(int i = 1; i < 8; i++)
        plaincell(cells, 33, i < 4 ? 2 : 1);
    fix.octree = cells.data;
    fix.lightmaps = 1;
    bytewriter page;
    page.u8(0);
    // A page is a kind byte and then 512 * 512 pixels of 3 bytes, 786432 in total, which makes it
    // by far the largest part of the map.
    page.zeros(512 * 512 * 3);
    fix.tail = page.data;
    return fix.bytes();
}

TEST_F(MapFile, SmallMapFixtureLoads)
{
    // The damaged maps of the next test are made from these bytes, so their failing to load means
    // something only as long as the whole map loads.
    writemap("small", smallmapbytes());
    ASSERT_TRUE(loadmap("small", nullptr));
    EXPECT_STREQ(maptitle, "Small");
    EXPECT_EQ(gameentities().count, 2);
    EXPECT_EQ(vslotlist.count, 3);
    EXPECT_EQ(lightmappages.count, 1);
    ASSERT_NE(octreeroot[0].children, nullptr);
    EXPECT_EQ(octreeroot[0].children[0].texture[0], 2);
}

TEST_F(MapFile, MapsDamagedAfterTheirHeaderAreNotLoaded)
{
    const std::string good = smallmapbytes();
    struct damagecase
    {
        std::string what;
        std::string bytes;
    };
    std::vector<damagecase> cases;
    // ends in every section
    const size_t cuts[] = {40, 45, 60, 70, 75, 90, 110, 120, 140, 300, 1000, good.size() - 1};
    for(size_t cut : cuts)
        cases.push_back({"cut at " + std::to_string(cut), good.substr(0, cut)});
    auto headerfield = [&](size_t at, int32_t value) {
        std::string b = good;
        for(int i = 0; i < 4; i++)
            b[at + size_t(i)] = char(uint32_t(value) >> (8 * i));
        return b;
    };
    // The count is below the limit on entities, so the reader goes on asking for records after the
    // two that are stored and meets the end of the entity section instead.
    cases.push_back({"more entities than stored", headerfield(16, 5000)});
    // Counts this large come straight from the file, so the loader has to notice the end of the
    // data rather than believe the number.
    cases.push_back({"all the entities a header can claim", headerfield(16, INT32_MAX)});
    cases.push_back({"more variables than stored", headerfield(32, INT32_MAX)});
    cases.push_back({"more lightmap pages than stored", headerfield(24, INT32_MAX)});
    // This is the largest count the header check lets through, one below the value refused in the
    // header test, so the error has to be found while the vslots are read.
    cases.push_back({"more vslots than stored", headerfield(36, 0x10000)});

    auto withcells = [](const std::string &cells, int numvslots, const std::string &vslotsection) {
        mapfixture fix;
        fix.octree = cells;
        fix.numvslots = numvslots;
        fix.vslotsection = vslotsection;
        return fix.bytes();
    };
    // Seven empty root cells to follow a damaged first one, so that the damage lies in that cell
    // and not in a missing remainder.
    std::string rest;
    for(int i = 1; i < 8; i++)
    {
        bytewriter w;
        plaincell(w, 33, 1);
        rest += w.data;
    }
    {
        bytewriter w;
        w.u8(5);
        cases.push_back({"cell kind 5", withcells(w.data + rest, 0, "")});
    }
    // a solid root cell whose surfaces begin with the given bytes (the
    // surface mask, the vertex total, then the faces' records)
    auto surfacedcell = [&](std::initializer_list<int> surfacebytes) {
        // The bytes after the slots are the mask of faces, the vertex total, and per face two
        // lightmap ids, the vertex flags and a byte whose low four bits are the number of
        // vertices. In {1, 2, 6, 0, 0x40, 0x24} face 0 claims 4 vertices while the cell's total is
        // 2.
        bytewriter w;
        w.u8(2 | 0x20);
        for(int j = 0; j < 6; j++)
            w.u16(1);
        for(int b : surfacebytes)
            w.u8(b);
        return w.data;
    };
    // a face with four vertices (and texels) in a cell that stores two
    cases.push_back({"vertices past the cell's total", withcells(surfacedcell({1, 2, 6, 0, 0x40, 0x24}) + std::string(16, '\0') + rest, 0, "")});
    // a face drawn from corners cannot have more vertices than corners
    cases.push_back({"nine vertices from four corners", withcells(surfacedcell({1, 9, 6, 0, 0, 0x29}) + rest, 0, "")});
    // children all the way down, far past cells of one unit
    cases.push_back({"cells nesting without end", withcells(std::string(100000, '\0'), 0, "")});
    {
        bytewriter w;
        // One more than the five vslots that the header announces.
        w.i32(-6);
        cases.push_back({"vslot run past the count", withcells("", 5, w.data)});
        bytewriter m;
        // Its positive counterpart does not fit in an int, so a reader that negates the number
        // before checking it would overflow.
        m.i32(INT32_MIN);
        cases.push_back({"vslot run of the smallest int", withcells("", 5, m.data)});
    }
    {
        // the compressed data itself damaged
        writemap("corrupt", good);
        std::string packed = readfilebytes(mapfile("corrupt"));
        // XOR with a nonzero value changes each of the 16 bytes, whatever they were. They lie in
        // the middle of the packed file, so the damage is met while unpacking.
        for(size_t i = packed.size() / 2; i < packed.size() / 2 + 16; i++)
            packed[i] = char(packed[i] ^ 0x5A);
        cases.push_back({"damaged deflate data", std::string()});
        // These bytes are already packed, and the loop below writes them as they stand. Passing
        // them to writemap would pack them again into a valid file with odd contents.
        cases.back().bytes = packed;
    }

    // every good load also reports the game's model preloads: keep the
    // earliest cases' lines
    const int32_t savedmaxcon = maxcon;
    maxcon = 1000;
    for(const damagecase &c : cases)
    {
        // Each case starts from a loaded map, so that there is a world and a name which the failed
        // load has to drop.
        resetmap(10);
        ASSERT_TRUE(savemapfile("previous", false));
        ASSERT_TRUE(loadmap("previous", nullptr));
        if(c.what == "damaged deflate data")
            writefilebytes(mapfile("damaged"), c.bytes);
        else
            writemap("damaged", c.bytes);
        EXPECT_FALSE(loadmap("damaged", nullptr)) << c.what;
        EXPECT_TRUE(recentlinestarts("map packages/base/damaged.ogz is damaged", 8)) << c.what;
        EXPECT_FALSE(consolehas("read map packages/base/damaged.ogz", 10)) << c.what;
        // nothing half-read stays, and nothing could save over either map
        EXPECT_STREQ(curmapname(), "") << c.what;
        EXPECT_EQ(gameentities().count, 0) << c.what;
        EXPECT_EQ(vslotlist.count, 0) << c.what;
        EXPECT_EQ(lightmappages.count, 0) << c.what;
        EXPECT_EQ(mapsize, 1024) << c.what;
        // A fresh world has its lower four root cells solid and its upper four empty. After damage
        // behind the header the loader falls back to that, whereas a bad header leaves the
        // previous world in place.
        for(int i = 0; i < 8; i++)
            EXPECT_EQ(cubeallempty(&octreeroot[i]), i >= 4) << c.what;
        EXPECT_STREQ(maptitle, "Untitled Map by Unknown") << c.what;
    }
    EXPECT_TRUE(consolehas("garbage in map", 1000));
    maxcon = savedmaxcon;
}

TEST_F(MapFile, VslotChainsFromAFileCannotLoop)
{
    mapfixture fix;
    bytewriter vs;
    // vslot 0 follows 1 and 1 follows 0; 2 follows itself
    vs.i32(0).i32(1).i32(VSLOT_ROTATION).i32(0).i32(2).i32(VSLOT_SCALE).i32(2).f32(3);
    fix.numvslots = 3;
    fix.vslotsection = vs.data;
    writemap("loop", fix.bytes());
    ASSERT_TRUE(loadmap("loop", nullptr));
    ASSERT_EQ(vslotlist.count, 3);
    EXPECT_EQ(vslotlist[1]->rotation, 2);
    EXPECT_EQ(vslotlist[2]->next, nullptr);
    for(vslot *v : vslotlist)
    {
        int steps = 0;
        // The bound on steps ends the walk even if the chain does loop. With three vslots a proper
        // chain has at most three members, so a fourth step means a cycle.
        for(vslot *n = v; n && steps <= 3; n = n->next)
            steps++;
        EXPECT_LE(steps, 3);
    }
    EXPECT_TRUE(savemapfile("loop", false));
}

// ---- map configuration -------------------------------------------------------------------------

TEST_F(MapFile, MapsRunTheDefaultSettingsAndTheirPackagesConfigurationAsOverridingCode)
{
    fs::create_directories(home.path / "data");
    fs::create_directories(home.path / "packages" / "pkg");
    // Both configurations set lightlod, to 1 and to 5, so the value after loading shows which ran
    // last. The title is set here alone and must survive the package's configuration.
    home.write("data/default_map_settings.cfg", "maptitle \"from the defaults\"\nlightlod 1\n");
    home.write("packages/pkg/forest.cfg", "lightlod 5\nbumperror 7\n");
    ASSERT_TRUE(savemapfile("pkg/forest", false));
    ASSERT_TRUE(loadmap("pkg/forest", nullptr));
    // the map's own configuration runs after the defaults
    EXPECT_STREQ(maptitle, "from the defaults");
    EXPECT_EQ(getivarbyname("lightlod"), 5);
    EXPECT_EQ(getivarbyname("bumperror"), 7);
    // Code from a map runs with this flag set. If it stayed on after the load, later changes by
    // the player would count as the map's overrides.
    EXPECT_EQ(identflagword & IDF_OVERRIDDEN, 0);
    // the map settings stand in the map now and are saved with it; the
    // next map change takes them back
    ASSERT_TRUE(savemapfile("plain", false));
    // With the defaults emptied, the title and lightlod 5 that appear when "plain" is loaded can
    // come only from the variables saved in the map itself.
    home.write("data/default_map_settings.cfg", "");
    resetmap(10);
    EXPECT_EQ(getivarbyname("lightlod"), 0);
    EXPECT_EQ(getivarbyname("bumperror"), 3);
    EXPECT_STREQ(maptitle, "Untitled Map by Unknown");

    // a plain name takes its configuration from the package "base"
    home.write("packages/base/plain.cfg", "lighterror 2\n");
    ASSERT_TRUE(loadmap("plain", nullptr));
    EXPECT_EQ(getivarbyname("lighterror"), 2);
    EXPECT_EQ(getivarbyname("lightlod"), 5);
    EXPECT_STREQ(maptitle, "from the defaults");
    // a new map runs the defaults only
    home.write("data/default_map_settings.cfg", "lighterror 9\n");
    runscripttext("newmap 10");
    EXPECT_EQ(getivarbyname("lighterror"), 9);
}

// Every file in a directory tree with its size and time of last change.
static std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> filesunder(const fs::path &dir)
{
    // Keyed by path relative to the directory. A file added, removed, resized or written again
    // makes two of these maps unequal, even if the new contents have the same length.
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files;
    for(const fs::directory_entry &e : fs::recursive_directory_iterator(dir))
        if(e.is_regular_file())
            files[fs::relative(e.path(), dir).string()] = {e.file_size(), e.last_write_time()};
    return files;
}

// Maps come from other players: their configuration may not replace the
// player's own files (autoexec.cfg, other maps) or fill the disk, neither at
// once nor through a sleep it queued. The player's own lines still write.
TEST_F(MapFile, AMapsConfigurationWritesNoFiles)
{
    const std::string writers[] = {"writecfg", "savemap", "savecurrentmap", "screenshot", "writeobj", "savewaypoints",
                                   "saveauthkeys", "dumplms", "flipnormalmapy", "gendds", "movie"};
    // Runs every command in the list once, and writecfg a second time from a sleep, which is why
    // that one is refused twice below.
    const std::string cfg = "writecfg autoexec.cfg\nsavemap other\nsavecurrentmap\nscreenshot shot\nwriteobj obj\n"
                            "savewaypoints wp\nsaveauthkeys\ndumplms\nflipnormalmapy flipped.png data/background.png\n"
                            "gendds data/background.png made.dds\nmovie clip\nsleep 1 [writecfg late.cfg]\n";
    fs::create_directories(home.path / "packages" / "base");
    home.write("autoexec.cfg", "echo mine\n");
    ASSERT_TRUE(savemapfile("writer", false));
    home.write("packages/base/writer.cfg", cfg);
    // Taken after the test's own files are written and before the load, so a difference can come
    // only from the map's configuration.
    const auto before = filesunder(home.path);
    clearconsole();
    ASSERT_TRUE(loadmap("writer", nullptr));
    // The queued code is due after 1 millisecond, so a clock 10 ahead makes it run now, when the
    // configuration itself has long finished.
    runsleeps(gamemillis + 10);
    EXPECT_EQ(filesunder(home.path), before);
    for(const std::string &w : writers)
        EXPECT_EQ(countlines(w + ": a map's configuration may not write files"), w == "writecfg" ? 2 : 1) << w;
    // An unknown name would write nothing either, so this makes sure that the names exist and were
    // refused as commands.
    EXPECT_EQ(countlines("unknown command"), 0);

    runscripttext("writecfg own.cfg");
    runscripttext("savemap own");
    EXPECT_TRUE(fs::exists(home.path / "own.cfg"));
    EXPECT_TRUE(fs::exists(home.path / "packages" / "base" / "own.ogz"));
}

// A section hook left unset would save the map without that section and
// read past it, so every one is set by the room that keeps its data.
TEST(MapFileHooks, EachIsSetByTheRoomKeepingItsData)
{
    // Works without the fixture, since the pointers are merely looked at and no map is loaded.
    // Some hooks are compared with the function expected there, the others just have to be set.
    EXPECT_TRUE(vslotsection.count && vslotsection.write && vslotsection.read);
    EXPECT_TRUE(lightmapsection.count && lightmapsection.write && lightmapsection.read && lightmapsection.loaded);
    EXPECT_EQ(pvssection.count, &viewcellcount);
    EXPECT_TRUE(pvssection.write && pvssection.read);
    EXPECT_EQ(worldbuilt, &leavemainmenu);
    EXPECT_EQ(worldsettled, &setuplighting);
    EXPECT_NE(mapmodelsneeded, nullptr);
    EXPECT_NE(mapshotquery, nullptr);
    EXPECT_NE(vertexarraymapmodelschanged, nullptr);
    EXPECT_NE(vertexarraylinkwalked, nullptr);
}
