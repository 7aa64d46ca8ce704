// The waypoint graph on a generated world: dropping and linking by tracking, placement weights, the waypoint file against a python3 reader and writer, bad files, deleting and moving.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/physics/raycast.h"
#include "engine/world/world.h"
#include "game/bots/botrecords.h"
#include "game/bots/waypoints.h"
#include "game/player.h"
#include "game/playertable.h"
#include "tests/support/consolecapture.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

namespace
{

// The floor of an empty world of 4096 units.
const float FLOOR = 2048;

// Sets a cubic region of cells to a material (the cells stay empty).
void setmaterial(int x, int y, int z, int size, uint16_t material)
{
    // Callers pass positions that are multiples of size, since a cell of that size starts just
    // there. The ASSERT ends this helper alone, not the test that called it.
    int32_t origin[3], found = 0;
    cube *c = findcube(x, y, z, size, origin, &found);
    ASSERT_NE(c, nullptr);
    c->material = material;
}

void stand(gameplayer *d, float x, float y, float feet, int airtime = 0)
{
    d->origin[0] = x;
    d->origin[1] = y;
    // Callers give the height of the feet, while the origin is at eye level. An airtime of 0 means
    // the body is on the ground.
    d->origin[2] = feet + d->eyelevel;
    d->airtime = airtime;
    d->lifestate = lifealive;
}

bool linked(int from, int to)
{
    // Empty slots hold 0 and are compared too, so the target has to be a real point, from 1 up.
    for(uint16_t l : waypoints[from].links)
        if(l == to)
            return true;
    return false;
}

int linkcount(int i)
{
    int n = 0;
    // Links are packed to the front, so the first 0 ends them. The bound comes first because a
    // point with all its slots taken has no 0 to stop at.
    while(n < MAXWAYPOINTLINKS && waypoints[i].links[n])
        n++;
    return n;
}

struct Waypoints : testing::Test
{
    // A member, so each test gets a directory of its own and files saved by one test are not there
    // for the next.
    scratchdir home;

    void SetUp() override
    {
        // The home directory is set before anything is saved or loaded, so the packages/base paths
        // in the tests lead into the scratch directory.
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        // The tests also write files here directly, without the game's own saving, so the
        // directory has to exist beforehand.
        std::filesystem::create_directories(home.path / "packages" / "base");
        resetmap(12);
        setupgameclient();
        player->clientnum = 0;
        // The global player outlives a test, so its last point is cleared by hand. -1 stands for
        // none; an index left from an earlier graph would link the first drop to the wrong point.
        player->lastwaypoint = -1;
        // The list is left wholly empty, without even the placeholder. Tests that add points by
        // hand must therefore add index 0 themselves.
        resetwaypoints(true);
    }

    void TearDown() override
    {
        // Bot records are freed while the list still leads to their owners.
        for(gameplayer *d : players)
            freebotinfo(d);
        removeallplayers(false);
        clientslots.count = 0;
        resetwaypoints(true);
        // Some tests switch edit mode on, and a failed ASSERT would leave it on for the tests
        // after them.
        editmodeon = false;
    }

    // A bot this client runs, alive at the point.
    gameplayer *addlocalbot(int cn, float x, float y)
    {
        gameplayer *bot = ensureplayer(cn);
        // The kind makes the player count as a bot and the record holds its bot state. The record
        // is released in TearDown, so tests don't free it.
        bot->botkind = 1;
        newbotinfo(bot);
        stand(bot, x, y, FLOOR);
        return bot;
    }

    std::string wpt(const std::string &map) const { return home.file("packages/base/" + map + ".wpt"); }
};

// ---- tracking ---------------------------------------------------------------------------------

TEST_F(Waypoints, WalkingTheFloorDropsPointsAbout16ApartLinkedBothWays)
{
    dropwaypoints = 1;
    // The player moves one unit between ticks, so a point can be dropped at most about one unit
    // late. That is where the upper bound of 17 comes from.
    for(int step = 0; step <= 200; step++)
    {
        stand(player, 1000 + float(step), 1000, FLOOR);
        tickwaypoints();
    }
    // the placeholder and one point every 16 or 17 units
    ASSERT_GE(waypoints.count, 12);
    // Index 0 is the placeholder and 1 the first drop, so 2 is the first point with a real one
    // before it to measure from.
    for(int i = 2; i < waypoints.count; i++)
    {
        const float gap = waypoints[i].position[0] - waypoints[i - 1].position[0];
        EXPECT_GE(gap, 16.0f) << i;
        EXPECT_LE(gap, 17.0f) << i;
        // The player stays on the ground all the way, so each step can be walked in both
        // directions.
        EXPECT_TRUE(linked(i - 1, i)) << i;
        EXPECT_TRUE(linked(i, i - 1)) << i;
        EXPECT_FLOAT_EQ(waypoints[i].position[2], FLOOR);
    }
    EXPECT_EQ(player->lastwaypoint, waypoints.count - 1);
}

TEST_F(Waypoints, ADropOffALedgeLinksOneWay)
{
    // a raised block to jump down from
    int32_t origin[3], size = 0;
    // The cell fills 1024 to 1088 in x and y and 2048 to 2112 in z, so its top is at 2112, where
    // the player is put next.
    solidcube(findcube(1024, 1024, 2048, 64, origin, &size));
    // The geometry has just changed, so cached collision data must go before the first tick looks
    // at the world.
    resetclipcache();
    dropwaypoints = 1;
    stand(player, 1040, 1040, 2112);
    tickwaypoints();
    const int upper = player->lastwaypoint;
    ASSERT_GE(upper, 1);
    // in the air when it arrives below
    stand(player, 1040, 1100, FLOOR, 300);
    tickwaypoints();
    const int lower = player->lastwaypoint;
    ASSERT_GE(lower, 1);
    ASSERT_NE(lower, upper);
    EXPECT_TRUE(linked(upper, lower));
    EXPECT_FALSE(linked(lower, upper));
    // the upper point stands 64 above the floor
    EXPECT_EQ(waypoints[upper].weight, 1);
}

TEST_F(Waypoints, ASeventhLinkReplacesOneAtRandomAndNoLinkIsAddedTwice)
{
    const float p[3] = {100, 100, FLOOR};
    resetwaypoints(false);
    // Eight points in one place give indices 0 to 7. addwaypoint does not merge equal positions,
    // and links from 1 to 2..7 then fill all six slots.
    for(int i = 0; i < 8; i++)
        addwaypoint(p);
    for(int to = 2; to <= 7; to++)
        linkwaypoint(1, to);
    // The slots are full here, so without the check for an existing link this call would throw out
    // one of the others.
    linkwaypoint(1, 3);
    EXPECT_EQ(linkcount(1), 6);
    for(int to = 2; to <= 7; to++)
        EXPECT_TRUE(linked(1, to));
    linkwaypoint(1, 7);
    EXPECT_EQ(linkcount(1), 6);
    const float q[3] = {100, 100, FLOOR};
    const int eighth = addwaypoint(q);
    linkwaypoint(1, eighth);
    EXPECT_EQ(linkcount(1), 6);
    EXPECT_TRUE(linked(1, eighth));
    int old = 0;
    // Each bool adds 0 or 1. Five survivors out of six show that the new link cost exactly one old
    // link, whichever it was.
    for(int to = 2; to <= 7; to++)
        old += linked(1, to);
    EXPECT_EQ(old, 5);
}

TEST_F(Waypoints, WithoutABotOrDropwaypointsNothingIsTracked)
{
    // An arbitrary mark: if any tick tracked the player, this value would change.
    player->lastwaypoint = 5;
    for(int step = 0; step < 100; step++)
    {
        stand(player, 1000 + float(step), 1000, FLOOR);
        tickwaypoints();
    }
    // Not even the placeholder is made until something is dropped.
    EXPECT_EQ(waypoints.count, 0);
    EXPECT_EQ(player->lastwaypoint, 5);
}

TEST_F(Waypoints, ABotInTheGameMakesHumansDropAndItselfNever)
{
    // The bot walks 2000 units away from the player, so a point's position tells who dropped it.
    gameplayer *bot = addlocalbot(7, 3000, 3000);
    for(int step = 0; step < 100; step++)
    {
        stand(player, 1000 + float(step), 1000, FLOOR);
        stand(bot, 3000 + float(step), 3000, FLOOR);
        tickwaypoints();
    }
    // A walk of 99 units leaves room for about six points besides the placeholder, so the check
    // below has something to look at.
    ASSERT_GT(waypoints.count, 5);
    for(int i = 1; i < waypoints.count; i++)
        EXPECT_LT(waypoints[i].position[0], 2000) << i;
}

TEST_F(Waypoints, AfterLoadingAFileHumansDropOnlyWithDropwaypoints)
{
    dropwaypoints = 1;
    for(int step = 0; step <= 64; step++)
    {
        stand(player, 1000 + float(step), 1000, FLOOR);
        tickwaypoints();
    }
    runscripttext("savewaypoints wptrack");
    // Dropping is switched off before loading, so that in the next walk the bot is the sole
    // possible reason to drop.
    dropwaypoints = 0;
    runscripttext("loadwaypoints wptrack");
    // A non-empty name marks the graph as coming from a file.
    ASSERT_TRUE(loadedwaypointfile[0]);
    const int loaded = waypoints.count;
    gameplayer *bot = addlocalbot(7, 3000, 3000);
    for(int step = 0; step < 100; step++)
    {
        stand(player, 2000 + float(step), 2000, FLOOR);
        stand(bot, 3000 + float(step), 3000, FLOOR);
        tickwaypoints();
    }
    // A bot in the game would make the human drop points on an unloaded graph. With a graph from a
    // file it does not.
    EXPECT_EQ(waypoints.count, loaded);
    runscripttext("dropwaypoints 1");
    for(int step = 0; step < 100; step++)
    {
        stand(player, 2000 + float(step), 2000, FLOOR);
        stand(bot, 3000 + float(step), 3000, FLOOR);
        tickwaypoints();
    }
    // The variable overrides the loaded file for the human at 2000 to 2099, while the bot beyond
    // 3000 still drops nothing.
    EXPECT_GT(waypoints.count, loaded);
    for(int i = 1; i < waypoints.count; i++)
        EXPECT_LT(waypoints[i].position[0], 2500) << i;
}

TEST_F(Waypoints, TheFirstDropSeedsTheMapsEntities)
{
    liveentity *start = allocentity();
    // An entity of this type gets a point, while the one of type 1 below does not.
    start->type = 3;
    start->o[0] = 500;
    start->o[1] = 500;
    start->o[2] = FLOOR;
    dynarrayadd(gameentities(), start);
    liveentity *light = allocentity();
    light->type = 1;
    dynarrayadd(gameentities(), light);
    dropwaypoints = 1;
    stand(player, 1000, 1000, FLOOR);
    tickwaypoints();
    // The placeholder, the entity's point and the player's own make three. The entity comes first,
    // so it holds index 1.
    ASSERT_EQ(waypoints.count, 3);
    EXPECT_FLOAT_EQ(waypoints[1].position[0], 500);
    EXPECT_FLOAT_EQ(waypoints[2].position[0], 1000);
}

TEST_F(Waypoints, ATeleportLinksItsEntranceToItsExitOneWay)
{
    dropwaypoints = 1;
    stand(player, 1000, 1000, FLOOR);
    tickwaypoints();
    const int before = player->lastwaypoint;
    ASSERT_GE(before, 1);
    // The entrance is 50 from the player's point, so it needs a new point rather than reusing that
    // one.
    const float entrance[3] = {1050, 1000, FLOOR}, exit[3] = {3000, 3000, FLOOR};
    linkteleportwaypoints(player, entrance, exit, 16);
    // A search radius of 1 succeeds just when a point was placed practically at the entrance and
    // at the exit themselves.
    const int a = closestwaypoint(entrance, 1), b = closestwaypoint(exit, 1);
    ASSERT_GE(a, 1);
    ASSERT_GE(b, 1);
    // The chain runs from the player's last point to the entrance and on to the exit, where the
    // player continues from.
    EXPECT_TRUE(linked(before, a));
    EXPECT_TRUE(linked(a, b));
    EXPECT_FALSE(linked(b, a));
    EXPECT_EQ(player->lastwaypoint, b);

    // a bot this client runs only finds the point at the exit
    gameplayer *bot = addlocalbot(7, 1000, 1000);
    const int count = waypoints.count;
    // The second position is 10 from the exit point, within the 16 passed below. The first has no
    // point nearby, and none is made there.
    const float far[3] = {500, 3000, FLOOR}, near[3] = {3010, 3000, FLOOR};
    linkteleportwaypoints(bot, far, near, 16);
    EXPECT_EQ(waypoints.count, count);
    EXPECT_EQ(bot->lastwaypoint, b);
}

// ---- placement weights ----------------------------------------------------------------------------

TEST_F(Waypoints, WeightsFollowHeightAndMaterial)
{
    // Each region is a 256 cell resting on the floor, so water covers x 256 to 512, lava 768 to
    // 1024 and death 1280 to 1536. The probes at y = 300 and 40 up fall inside them.
    setmaterial(256, 256, 2048, 256, MAT_WATER);
    setmaterial(768, 256, 2048, 256, MAT_LAVA);
    setmaterial(1280, 256, 2048, 256, MAT_DEATH);
    struct
    {
        float x, y, height;
        // Fractions are cut off: a height of 101 gives 105 / 4 = 26.25, so 26. At 40 the base is
        // 44 / 4 = 11, which water makes 22 and lava or death 110. The world covers 0 up to but
        // not including 4096, so 4096 is already outside.
        int weight;
    } cases[] = {
        {2000, 2000, 0, 1},   // on the floor: (0 + 4) / 4
        {2000, 2000, 60, 16}, // a quarter of the height of the point raised by 4
        {2000, 2000, 101, 26},
        {300, 300, 40, 22},  // water doubles
        {800, 300, 40, 110}, // lava and death ten times
        {1300, 300, 40, 110},
        {-5, 300, 0, -2}, // outside the world
        {4096, 300, 0, -2},
        {300, -1, 0, -2},
    };
    for(const auto &c : cases)
    {
        const float p[3] = {c.x, c.y, FLOOR + c.height};
        EXPECT_EQ(waypointweight(p), c.weight) << c.x << " " << c.height;
    }
    // Comparisons with NaN are false, so a plain test for below 0 or beyond the size would let it
    // through as inside.
    const float nan[3] = {NAN, 100, FLOOR};
    EXPECT_EQ(waypointweight(nan), -2);
}

// ---- the file ------------------------------------------------------------------------------------

const char *const pythonreader = R"(
import gzip, struct, sys
data = gzip.open(sys.argv[1]).read()
assert data[:4] == b'OWPT'
n, = struct.unpack_from('<H', data, 4)
at = 6
for i in range(n):
    x, y, z, k = struct.unpack_from('<fffB', data, at)
    at += 13
    links = struct.unpack_from('<%dH' % k, data, at)
    at += 2 * k
    print('%g %g %g %s' % (x, y, z, ' '.join(str(l) for l in links)))
assert at == len(data)
)";

// Writes points (x, y, z, links) given on its standard input.
const char *const pythonwriter = R"(
import gzip, struct, sys
points = [l.split() for l in sys.stdin.read().splitlines() if l.strip()]
out = b'OWPT' + struct.pack('<H', len(points))
for p in points:
    links = [int(v) for v in p[3:]]
    out += struct.pack('<fffB', float(p[0]), float(p[1]), float(p[2]), len(links))
    out += struct.pack('<%dH' % len(links), *links)
with gzip.open(sys.argv[1], 'wb') as f:
    f.write(out)
)";

std::vector<std::string> describewaypoints()
{
    // The lines have the form the Python reader prints, so both can be compared as text. A point
    // without links ends in a space there as well, because the reader prints the separator before
    // an empty list.
    std::vector<std::string> lines;
    // The placeholder is not written to files, so it is left out here.
    for(int i = 1; i < waypoints.count; i++)
    {
        char line[200];
        snprintf(line, sizeof(line), "%g %g %g", waypoints[i].position[0], waypoints[i].position[1], waypoints[i].position[2]);
        std::string s = line;
        s += ' ';
        for(int k = 0; k < linkcount(i); k++)
            s += (k ? " " : "") + std::to_string(waypoints[i].links[k]);
        lines.push_back(s);
    }
    return lines;
}

bool runpythonfile(const scratchdir &dir, const char *script, const std::string &arg, const std::string &input, std::vector<std::string> &lines)
{
    // Both names are fixed, so a later call in the same directory replaces the files of the one
    // before.
    const std::string scriptpath = dir.write("wpt.py", script);
    const std::string inputpath = dir.write("wptin.txt", input);
    std::string output;
    lines.clear();
    if(!runcommand("/usr/bin/python3 " + shellquote(scriptpath) + " " + shellquote(arg) + " < " + shellquote(inputpath), output))
        return false;
    size_t at = 0;
    // A last line without a newline is kept, and a newline at the very end adds no empty line,
    // since at then equals the size.
    while(at < output.size())
    {
        size_t end = output.find('\n', at);
        if(end == std::string::npos)
            end = output.size();
        lines.push_back(output.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

TEST_F(Waypoints, TheFileRoundTripsAndAPythonReaderAgrees)
{
    dropwaypoints = 1;
    for(int step = 0; step <= 120; step++)
    {
        // The half steps in y give positions with fractions, so the round trip covers more than
        // whole numbers.
        stand(player, 1000 + float(step), 1000 + float(step) * 0.5f, FLOOR);
        tickwaypoints();
    }
    const std::vector<std::string> before = describewaypoints();
    const int count = waypoints.count;
    runscripttext("savewaypoints wpfirst");
    // The count includes the placeholder, which is not saved, hence one less.
    EXPECT_EQ(lastconsoleline(), "saved " + std::to_string(count - 1) + " waypoints to packages/base/wpfirst.wpt");
    // The graph is emptied first, so what is compared below can have come from the file alone.
    resetwaypoints(true);
    runscripttext("loadwaypoints wpfirst");
    EXPECT_EQ(lastconsoleline(), "loaded " + std::to_string(count - 1) + " waypoints from packages/base/wpfirst.wpt");
    EXPECT_EQ(describewaypoints(), before);
    runscripttext("savewaypoints wpsecond");
    // Saving the loaded graph gives the same bytes under another name, so nothing is lost or
    // reordered, and the gzip header can't carry the file's name.
    EXPECT_TRUE(runsilently("cmp -s " + shellquote(wpt("wpfirst")) + " " + shellquote(wpt("wpsecond"))));
    EXPECT_TRUE(runsilently("gzip -t " + shellquote(wpt("wpfirst"))));
    std::vector<std::string> lines;
    ASSERT_TRUE(runpythonfile(home, pythonreader, wpt("wpfirst"), "", lines));
    EXPECT_EQ(lines, before);
}

TEST_F(Waypoints, AFileThatCannotBeWrittenWholeKeepsTheOldPoints)
{
    dropwaypoints = 1;
    auto walk = [](int steps) {
        for(int step = 0; step <= steps; step++)
        {
            stand(player, 1000 + float(step), 1000 + float(step) * 0.5f, FLOOR);
            tickwaypoints();
        }
    };
    walk(60);
    const int count = waypoints.count;
    runscripttext("savewaypoints wpkeep");
    ASSERT_EQ(lastconsoleline(), "saved " + std::to_string(count - 1) + " waypoints to packages/base/wpkeep.wpt");
    const std::string saved = readfilebytes(wpt("wpkeep"));
    ASSERT_FALSE(saved.empty());
    // The longer walk makes the graph in memory differ from the one on disk, so a file that was
    // overwritten would show in the byte comparison.
    walk(400);
    ASSERT_GT(waypoints.count, count);
    // A limit of 0 fails at the first byte; half the old file's size lets writing start and fail
    // in the middle.
    for(rlim_t room : {rlim_t(0), rlim_t(saved.size() / 2)})
    {
        // The console is cleared so the message checked below has to come from this round.
        clearconsole();
        {
            // The limit lasts as long as this object, so the block ends before the checks and
            // later saves run without it.
            filesizelimit full(room);
            runscripttext("savewaypoints wpkeep");
        }
        EXPECT_EQ(lastconsoleline(), "could not write waypoints to packages/base/wpkeep.wpt") << room;
        EXPECT_EQ(readfilebytes(wpt("wpkeep")), saved) << room;
        // A failed save must also remove its temporary file.
        EXPECT_FALSE(std::filesystem::exists(wpt("wpkeep") + ".tmp")) << room;
    }
    resetwaypoints(true);
    runscripttext("loadwaypoints wpkeep");
    EXPECT_EQ(lastconsoleline(), "loaded " + std::to_string(count - 1) + " waypoints from packages/base/wpkeep.wpt");
}

TEST_F(Waypoints, HazardPointsVanishOnReadingWithTheirLinks)
{
    // Each cell is 16 wide and high from the floor, so the points at x 1030, 1060 and 1090, with y
    // = 1030 and z = 2050, fall into clip, death and lava in turn.
    setmaterial(1024, 1024, 2048, 16, MAT_CLIP);
    setmaterial(1056, 1024, 2048, 16, MAT_DEATH);
    setmaterial(1088, 1024, 2048, 16, MAT_LAVA);
    // 1 and 5 are dry, 2 clip, 3 death, 4 lava
    const std::string input = "1000 1000 2048 2 5\n"
                              "1030 1030 2050 1 3\n"
                              "1060 1030 2050 2 4\n"
                              "1090 1030 2050 5\n"
                              "1200 1200 2048 1 4\n";
    std::vector<std::string> lines;
    ASSERT_TRUE(runpythonfile(home, pythonwriter, wpt("wphazard"), input, lines));
    runscripttext("loadwaypoints wphazard");
    ASSERT_EQ(waypoints.count, 3);
    // Point 5 moves up to index 2, and links follow: {2, 5} of point 1 loses the clip point and
    // becomes {2}, while {1, 4} of point 5 loses the lava point and stays {1}. A link kept under
    // its old number would lead nowhere.
    EXPECT_EQ(describewaypoints(), (std::vector<std::string>{"1000 1000 2048 2", "1200 1200 2048 1"}));
}

TEST_F(Waypoints, APythonWrittenFileLoadsToItsPointsAndLinks)
{
    // Each line is a position followed by links, and links count the lines from 1.
    const std::string input = "100 200 2048 2 3\n"
                              "120 200 2048 1\n"
                              "140 210.5 2060\n";
    std::vector<std::string> lines;
    ASSERT_TRUE(runpythonfile(home, pythonwriter, wpt("wppy"), input, lines));
    runscripttext("loadwaypoints wppy");
    EXPECT_EQ(describewaypoints(), (std::vector<std::string>{"100 200 2048 2 3", "120 200 2048 1", "140 210.5 2060 "}));
    // The file has no entry for index 0; loading puts the placeholder in front at the origin,
    // without links.
    EXPECT_EQ(waypoints[0].position[0], 0);
    EXPECT_EQ(linkcount(0), 0);
}

// Raw bytes of a waypoint file.
struct wptbytes
{
    bytewriter w;
    // The number goes into the header as given and is not compared with the points that follow, so
    // the caller has to keep the two in step.
    wptbytes(int n) { w.text("OWPT").u16(n); }
    wptbytes &point(float x, float y, float z, std::vector<int> links)
    {
        // The floats are copied as they lie in memory, which matches the file's little-endian
        // layout on a little-endian machine. The link count takes one byte, so 255 is the most a
        // point can declare.
        w.bytes(&x, 4).bytes(&y, 4).bytes(&z, 4).u8(int(links.size()));
        for(int l : links)
            w.u16(l);
        return *this;
    }
};

// Every point's links lie in 1..count-1 and are packed to the front.
void expectsoundlist()
{
    ASSERT_LE(waypoints.count, MAXWAYPOINTS);
    for(int i = 0; i < waypoints.count; i++)
    {
        // Once a 0 has been seen, a further link is an error: linkcount stops at the first 0 and
        // would miss it.
        bool ended = false;
        for(uint16_t l : waypoints[i].links)
        {
            if(!l)
                ended = true;
            else
            {
                EXPECT_FALSE(ended) << i;
                EXPECT_GE(l, 1) << i;
                EXPECT_LT(l, waypoints.count) << i;
            }
        }
    }
}

TEST_F(Waypoints, BadFilesGivePartialOrRefusedLoads)
{
    // not gzip, and a wrong magic: the graph stays as it was
    const float p[3] = {10, 10, FLOOR};
    // Two points, the placeholder and one real one, give the refused loads something to destroy.
    addwaypoint(p);
    addwaypoint(p);
    writefilebytes(wpt("wpbad"), "this is no gzip file");
    runscripttext("loadwaypoints wpbad");
    EXPECT_EQ(waypoints.count, 2);
    ASSERT_TRUE(writegzipbytes(wpt("wpbad"), "OWPX\x01\x00"));
    runscripttext("loadwaypoints wpbad");
    EXPECT_EQ(lastconsoleline(), "waypoint file packages/base/wpbad.wpt has no waypoint header");
    EXPECT_EQ(waypoints.count, 2);
    EXPECT_FALSE(loadedwaypointfile[0]);

    // more than six links: the extra ones are read and dropped, the next record intact
    for(int k : {7, 100, 255})
    {
        wptbytes f(2);
        std::vector<int> links;
        for(int i = 0; i < k; i++)
            links.push_back(i % 2 + 1);
        // The second point is the probe: had the reader skipped one link too few or too many, its
        // position would be read two bytes off.
        f.point(100, 100, FLOOR, links).point(300, 400, FLOOR, {1});
        ASSERT_TRUE(writegzipbytes(wpt("wpbad"), f.w.data));
        runscripttext("loadwaypoints wpbad");
        ASSERT_EQ(waypoints.count, 3) << k;
        EXPECT_FLOAT_EQ(waypoints[2].position[0], 300) << k;
        EXPECT_FLOAT_EQ(waypoints[2].position[1], 400) << k;
        EXPECT_EQ(waypoints[2].links[0], 1) << k;
        expectsoundlist();
    }

    // links of 0 and not below the count are dropped
    {
        wptbytes f(2);
        // With the placeholder the count is 3, so 1 and 2 are valid. The first point keeps just 2
        // out of its five, and the second keeps 1 and its link to itself.
        f.point(100, 100, FLOOR, {0, 2, 3, 9000, 0}).point(130, 100, FLOOR, {1, 2, 65535});
        ASSERT_TRUE(writegzipbytes(wpt("wpbad"), f.w.data));
        runscripttext("loadwaypoints wpbad");
        ASSERT_EQ(waypoints.count, 3);
        EXPECT_EQ(linkcount(1), 1);
        EXPECT_EQ(waypoints[1].links[0], 2);
        EXPECT_EQ(linkcount(2), 2);
        expectsoundlist();
        EXPECT_EQ(lastconsoleline(), "loaded 2 waypoints from packages/base/wpbad.wpt");
    }

    // a point at no finite position refuses the whole file with one line,
    // and the graph loaded before stays
    {
        wptbytes good(2);
        good.point(100, 100, FLOOR, {2}).point(130, 100, FLOOR, {1});
        ASSERT_TRUE(writegzipbytes(wpt("wpgood"), good.w.data));
        // A sound graph is loaded first, so each refused file has one to leave in place.
        runscripttext("loadwaypoints wpgood");
        ASSERT_EQ(waypoints.count, 3);
        const float at[][3] = {{NAN, 100, FLOOR}, {100, INFINITY, FLOOR}, {100, 100, -INFINITY}, {-NAN, -NAN, -NAN}};
        for(const auto &p : at)
        {
            wptbytes f(3);
            // The bad point stands between two good ones, so a reader that kept what came before
            // it would show up in the count, and the message has to name point 2.
            f.point(100, 100, FLOOR, {2}).point(p[0], p[1], p[2], {1}).point(130, 100, FLOOR, {1});
            ASSERT_TRUE(writegzipbytes(wpt("wpbad"), f.w.data));
            runscripttext("loadwaypoints wpbad");
            EXPECT_EQ(lastconsoleline(), "waypoint file packages/base/wpbad.wpt: point 2 is not at a finite position");
            ASSERT_EQ(waypoints.count, 3);
            // In the refused file x = 130 belongs to the third point, so finding it at index 2
            // shows that the earlier graph is still there.
            EXPECT_FLOAT_EQ(waypoints[2].position[0], 130);
            EXPECT_EQ(waypoints[2].links[0], 1);
            EXPECT_STREQ(loadedwaypointfile, "packages/base/wpgood.wpt");
        }
    }

    // cut at every byte
    wptbytes whole(3);
    whole.point(100, 100, FLOOR, {2, 3}).point(120, 100, FLOOR, {1}).point(140, 100, FLOOR, {2});
    // The whole content is 53 bytes: 6 for the header, 13 for each of three points and 2 for each
    // of four links. The cuts therefore fall inside the header, positions, counts and links alike.
    for(size_t cut = 0; cut < whole.w.data.size(); cut++)
    {
        ASSERT_TRUE(writegzipbytes(wpt("wpbad"), whole.w.data.substr(0, cut)));
        // Without the reset, points from the previous cut could pass for the result of this one.
        resetwaypoints(true);
        runscripttext("loadwaypoints wpbad");
        // How many points survive a cut is left open; there may be at most the three and the
        // placeholder, and their links must be sound.
        EXPECT_LE(waypoints.count, 4) << cut;
        expectsoundlist();
    }
}

TEST_F(Waypoints, PointsFarAboveTheMapWeighMostAndRoutesGoAroundThem)
{
    // 1 links to a point far above the map and to one beside it on the
    // floor; both lead on to 4
    wptbytes f(4);
    f.point(100, 100, FLOOR, {2, 3}).point(110, 100, 1e12f, {4}).point(100, 140, FLOOR, {4}).point(120, 100, FLOOR, {1});
    ASSERT_TRUE(writegzipbytes(wpt("wphigh"), f.w.data));
    runscripttext("loadwaypoints wphigh");
    ASSERT_EQ(waypoints.count, 5);
    const float above[3] = {110, 100, FLOOR + 4000};
    // At 4000 above the floor the weight is 4004 / 4 = 1001, which makes a lower bound for the far
    // higher point.
    const int high = waypointweight(above);
    EXPECT_GT(high, 900);
    // A quarter of 1e12 does not fit a 32-bit integer, so the weight has to be capped. A value
    // that wrapped could come out small or negative and make the point look cheap.
    EXPECT_GE(waypoints[2].weight, high);
    EXPECT_EQ(waypoints[3].weight, 1);
    // the step onto the high point costs more than any other: the route
    // takes the floor
    dynarray<int32_t> route;
    // Mode 2 keeps the avoid set out of the search, so the weights and distances alone decide the
    // way.
    ASSERT_TRUE(findroute(nullptr, 1, 4, route, waypointavoid, 2));
    EXPECT_EQ(std::vector<int32_t>(route.begin(), route.end()), std::vector<int32_t>({4, 3, 1}));
    // and a way that can only go over it still gets there
    route.count = 0;
    // Weight makes a point expensive but does not close it, so a route may start there.
    ASSERT_TRUE(findroute(nullptr, 2, 4, route, waypointavoid, 2));
    EXPECT_EQ(std::vector<int32_t>(route.begin(), route.end()), std::vector<int32_t>({4, 2}));
    dynarrayfree(route);
}

TEST_F(Waypoints, HugeCountsStopWhereTheListIsFull)
{
    for(int n : {65534, 65535})
    {
        wptbytes f(n);
        // Positions fill rows of 4000 along the floor and stay inside the world. Each point links
        // to the next and the last one to 1, so the last point that fits links to one that does
        // not, and that link must be dropped.
        for(int i = 0; i < n; i++)
            f.point(float(i % 4000), float(i / 4000), FLOOR, {i + 2 <= n ? i + 2 : 1});
        ASSERT_TRUE(writegzipbytes(wpt("wpbig"), f.w.data));
        runscripttext("loadwaypoints wpbig");
        // The placeholder takes one place of the list, which is why the message counts 65533
        // loaded points.
        EXPECT_EQ(waypoints.count, MAXWAYPOINTS) << n;
        EXPECT_EQ(lastconsoleline(), "loaded 65533 waypoints from packages/base/wpbig.wpt");
        expectsoundlist();
        const float far[3] = {5000, 5000, 5000};
        // A full list refuses the point and reports -1.
        EXPECT_EQ(addwaypoint(far), -1);
    }
}

TEST_F(Waypoints, UnsafeMapNamesReadAndWriteNothing)
{
    const float p[3] = {10, 10, FLOOR};
    addwaypoint(p);
    addwaypoint(p);
    char path[FIXEDTEXT_SIZE];
    EXPECT_FALSE(waypointfilename("../outside", path));
    EXPECT_FALSE(waypointfilename("/tmp/outside", path));
    // From packages/base two steps up lead to the home directory, so the file would appear there.
    // Its parent is checked as well.
    runscripttext("savewaypoints ../../outside");
    EXPECT_FALSE(std::filesystem::exists(home.path / "outside.wpt"));
    EXPECT_FALSE(std::filesystem::exists(home.path.parent_path() / "outside.wpt"));
    EXPECT_TRUE(waypointfilename("dir/map", path));
    // A name with a directory of its own replaces base instead of being put below it.
    EXPECT_STREQ(path, "packages/dir/map.wpt");
}

// ---- deleting and moving ---------------------------------------------------------------------------

TEST_F(Waypoints, MovingBeyondTheWorldEmptiesAndOutOfTheWorldDeletes)
{
    editmodeon = true;
    const float a[3] = {100, 100, FLOOR}, b[3] = {4080, 100, FLOOR}, c[3] = {200, 100, FLOOR};
    resetwaypoints(false);
    // The first call makes the placeholder, so a, b and c become points 1, 2 and 3.
    addwaypoint(a);
    addwaypoint(a);
    addwaypoint(b);
    addwaypoint(c);
    linkwaypoint(1, 2);
    linkwaypoint(1, 3);
    linkwaypoint(3, 1);
    runscripttext("movewaypoints 50 0 0");
    // b moves from 4080 to 4130, past the edge at 4096, and is removed. c takes over index 2, so
    // the link from 1 to 3 now reads 2, and the one from 1 to b is gone.
    ASSERT_EQ(waypoints.count, 3);
    EXPECT_FLOAT_EQ(waypoints[1].position[0], 150);
    EXPECT_FLOAT_EQ(waypoints[2].position[0], 250);
    EXPECT_EQ(linkcount(1), 1);
    EXPECT_EQ(waypoints[1].links[0], 2);
    EXPECT_EQ(waypoints[2].links[0], 1);
    // A shift of 4097 exceeds the world's size of 4096, and the whole list goes, placeholder
    // included.
    runscripttext("movewaypoints 0 0 4097");
    EXPECT_EQ(waypoints.count, 0);

    editmodeon = false;
    addwaypoint(a);
    addwaypoint(a);
    // Outside edit mode the command is refused and the point stays at 100.
    runscripttext("movewaypoints 10 0 0");
    EXPECT_FLOAT_EQ(waypoints[1].position[0], 100);
    EXPECT_EQ(lastconsoleline(), "operation only allowed in edit mode");
}

TEST_F(Waypoints, DeletingTheSelectionNeverDeletesThePlaceholder)
{
    editmodeon = true;
    // a is the placeholder's own position and lies inside the selection, so the second point added
    // there can be deleted while index 0 has to stay.
    const float a[3] = {0, 0, 0}, b[3] = {100, 100, FLOOR}, c[3] = {1000, 100, FLOOR};
    addwaypoint(a);
    addwaypoint(a);
    addwaypoint(b);
    addwaypoint(c);
    linkwaypoint(3, 2);
    linkwaypoint(3, 1);
    editsel = newselection();
    editsel.grid = 128;
    // Sizes count grid cells, so 100 cells of 128 reach 12800 units and cover the world in y and
    // z. Just x is narrowed below.
    editsel.size[0] = editsel.size[1] = editsel.size[2] = 100;
    // x from -0.1 to 128: the points at 0 and 100, not the one at 1000
    editsel.size[0] = 1;
    runscripttext("delselwaypoints");
    ASSERT_EQ(waypoints.count, 2);
    EXPECT_FLOAT_EQ(waypoints[1].position[0], 1000);
    // Both targets were deleted. The link to 1 must not survive the renumbering either, or the
    // remaining point, now 1 itself, would link to itself.
    EXPECT_EQ(linkcount(1), 0);
    EXPECT_EQ(player->lastwaypoint, -1);
}

} // namespace
