// The sky's textures, face masks and order: the files a box, a pattern and a cloud layer open (seen by strace), refused names, messages, kept textures and the turned box's faces.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/edit/edit.h"
#include "engine/render/render.h"
#include "engine/script/assign.h"
#include "engine/texture/texture.h"
#include "engine/water/sky.h"
#include "engine/water/water.h"
#include "engine/world/world.h"
#include "tests/support/consolecapture.h"
#include "tests/support/imagetesting.h"
#include "tests/support/outsidetool.h"

namespace
{

// ---- what is opened ------------------------------------------------------------------------------

const char *const childflag = "SKY_TRACE_CHILD";

// Marks the step in the trace: an open of a name that exists nowhere.
void tracestep(const char *name)
{
    // strace logs failed openat calls too, so the marker lands in the same ordered stream as the
    // loader's own attempts.
    FILE *f = fopen(name, "rb");
    if(f)
        fclose(f);
}

// The names opened under packages/ between two markers, in order.
std::vector<std::string> openedbetween(const std::string &trace, const std::string &from, const std::string &to)
{
    std::vector<std::string> names;
    std::istringstream in(trace);
    std::string line;
    bool inside = false;
    while(std::getline(in, line))
    {
        const size_t open = line.find("openat(");
        if(open == std::string::npos)
            continue;
        // The path is the first quoted string after the call. If its opening quote is missing, q2
        // becomes npos as well, so the one test below covers both quotes.
        const size_t q1 = line.find('"', open), q2 = q1 == std::string::npos ? q1 : line.find('"', q1 + 1);
        if(q2 == std::string::npos)
            continue;
        // Opens of unrelated files, such as shared libraries, are dropped by the filter below.
        // Names with passwd are kept although they lie outside packages, so that a refused name
        // which was opened after all shows up in the list.
        const std::string name = line.substr(q1 + 1, q2 - q1 - 1);
        if(name == from)
            inside = true;
        else if(name == to)
            inside = false;
        else if(inside && (name.find("packages") != std::string::npos || name.find("passwd") != std::string::npos))
            names.push_back(name);
    }
    return names;
}

class SkyTrace : public imagefiletest
{
};

// The test runs its own binary again under strace with the flag in the environment. That run takes
// the first branch and merely attempts the opens; the parent then cuts the log at the markers and
// compares each slice.
TEST_F(SkyTrace, NamesOpenTheirSidesInOrderAndRefusedNamesOpenNothing)
{
    if(getenv(childflag))
    {
        // the child: nothing exists, so only names are tried and no GL is needed
        texturesready = true;
        tracestep("step-box");
        loadboxsides("sky/day", skysides);
        tracestep("step-pattern");
        loadboxsides("sky/night_*_x", skysides);
        tracestep("step-layer");
        loadcloudlayertexture("sky/clouds");
        tracestep("step-dotted");
        loadcloudlayertexture("sky/clouds.png");
        tracestep("step-refused");
        // Climbing, absolute, backslashed, prefixed and patterned names each go through both
        // loaders, so one marker pair covers ten calls.
        for(const char *bad : {"../../etc/passwd", "/etc/passwd", "sky\\..\\..\\passwd", "<grey>sky/day", "../*"})
        {
            loadboxsides(bad, skysides);
            loadcloudlayertexture(bad);
        }
        tracestep("step-end");
        return;
    }
    REQUIRE_TOOL("strace");
    const std::string trace = tmp.file("trace.txt");
    // the leak check cannot run under a tracer
    const std::string command = std::string(childflag) + "=1 ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=openat -o " + shellquote(trace) +
                                " /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=SkyTrace.* >/dev/null 2>&1";
    // getpid() was evaluated in this process, so the path names the test binary. /proc/self/exe
    // would be resolved inside strace and name strace instead.
    ASSERT_TRUE(runsilently(command)) << command;
    const std::string text = readfilebytes(trace);

    // Nothing exists, so each side tries .jpg and then .png: twelve names. A loader that gave up
    // at the first missing side would leave a shorter list.
    std::vector<std::string> expected;
    for(const char *side : {"lf", "rt", "ft", "bk", "dn", "up"})
    {
        expected.push_back(std::string("packages/sky/day_") + side + ".jpg");
        expected.push_back(std::string("packages/sky/day_") + side + ".png");
    }
    EXPECT_EQ(openedbetween(text, "step-box", "step-pattern"), expected);

    // The star is replaced by the side and the result is opened as it stands, with no extension
    // added: sky/night_*_x gives night_lf_x first, six names in total.
    expected.clear();
    for(const char *side : {"lf", "rt", "ft", "bk", "dn", "up"})
        expected.push_back(std::string("packages/sky/night_") + side + "_x");
    EXPECT_EQ(openedbetween(text, "step-pattern", "step-layer"), expected);

    // A layer name without an extension tries two, while one that brings its own is tried once, as
    // the next check shows.
    EXPECT_EQ(openedbetween(text, "step-layer", "step-dotted"),
              (std::vector<std::string>{"packages/sky/clouds.jpg", "packages/sky/clouds.png"}));
    EXPECT_EQ(openedbetween(text, "step-dotted", "step-refused"), std::vector<std::string>{"packages/sky/clouds.png"});
    EXPECT_EQ(openedbetween(text, "step-refused", "step-end"), std::vector<std::string>{});
}

// ---- messages, fallbacks and kept textures ---------------------------------------------------------

class SkyTextures : public imagefiletest
{
protected:
    void SetUp() override
    {
        imagefiletest::SetUp();
        texturesready = true;
    }
    int countlines(const std::string &text)
    {
        int n = 0;
        for(int i = 0; i < consolelines.count && i < 50; i++)
            if(text == consolelines[i].text)
                n++;
        return n;
    }
};

TEST_F(SkyTextures, MissingAndRefusedNamesPrintOnceAndGetTheFallback)
{
    const std::string longname(300, 's');
    // The first name is well formed but absent; the others climb, are absolute, carry a prefix,
    // are overlong or use the star differently. They must all end in the same fallback and the
    // same messages.
    for(const std::string &name : {std::string("sky/missing"), std::string("../sky"), std::string("/abs/sky"), std::string("<grey>sky/day"),
                                   longname, std::string("sky/a*b*"), std::string("sky/day*")})
    {
        // The slots start null, so a fallback found in them was stored by this call.
        textureentry *sides[SKYSIDES] = {};
        loadboxsides(name.c_str(), sides);
        for(int i = 0; i < SKYSIDES; i++)
        {
            EXPECT_EQ(sides[i], fallbacktexture) << name;
            // Exactly one line per side is required, however many file names were tried for it.
            EXPECT_EQ(countlines("could not load side " + std::string(skysidenames[i]) + " of sky texture " + name), 1) << name;
        }
        EXPECT_EQ(loadcloudlayertexture(name.c_str()), fallbacktexture) << name;
        EXPECT_EQ(lastconsoleline(), "could not load sky overlay texture " + name);
    }
}

TEST_F(SkyTextures, PeersCannotPointTheSkyOutsidePackages)
{
    ASSERT_TRUE(setmapsvarbyname("skybox", "../../../etc/passwd"));
    EXPECT_EQ(skysides[0], fallbacktexture);
    // up is the last side, so its message shows that the loop went on after the first refusal.
    EXPECT_TRUE(consolehas("could not load side up of sky texture ../../../etc/passwd"));
    ASSERT_TRUE(setmapsvarbyname("cloudlayer", "<ffmask:1>/etc/passwd"));
    EXPECT_EQ(cloudoverlay, fallbacktexture);
    EXPECT_EQ(lastconsoleline(), "could not load sky overlay texture <ffmask:1>/etc/passwd");
    // an empty name keeps what was loaded
    textureentry *kept[SKYSIDES];
    for(int i = 0; i < SKYSIDES; i++)
        kept[i] = skysides[i];
    ASSERT_TRUE(setmapsvarbyname("skybox", ""));
    for(int i = 0; i < SKYSIDES; i++)
        EXPECT_EQ(skysides[i], kept[i]);
}

// ---- which goes first ----------------------------------------------------------------------------

TEST(SkyFirst, ExplicitSkyFacesOrTooLittleSkyAreaPutTheSkyFirst)
{
    const int32_t savedmapsize = mapsize;
    mapsize = 1024;
    // the box is drawn whether a map names one or not: the rules are the same
    textureentry *const kept = skysides[0];
    // Six faces of a cube of edge 1024, 6291456 square units; the cases give their sky area as a
    // share of this.
    const double whole = 1024.0 * 1024.0 * 6;
    // Six explicit faces put the sky first when skytexture is on or while editing. Without faces,
    // sparklyfix brings in the area: half of the whole gives true, 0.9 gives false, so the limit
    // lies between. An area of 0 with sparklyfix off stays false.
    struct
    {
        int32_t faces;
        double area;
        int32_t texture, sparkly;
        bool editing, first;
    } cases[] = {
        {0, 0, 1, 0, false, false},      {6, 0, 1, 0, false, true},     {6, 0, 0, 0, false, false},
        {6, 0, 0, 0, true, true},        {0, 0, 1, 0, true, false},     {0, 0.5 * whole, 1, 1, false, true},
        {0, 0.9 * whole, 1, 1, false, false}, {0, whole, 0, 1, true, false},
    };
    // The table runs once with the first side null and once after a box was loaded, with the same
    // expected results.
    for(bool named : {false, true})
    {
        if(named)
            loadboxsides("sky/none", skysides);
        else
            skysides[0] = nullptr;
        for(const auto &c : cases)
        {
            // skyfirst takes no arguments and reads globals, so each case sets all five and
            // inherits nothing from the one before.
            skyfacetotal = c.faces;
            skyareatotal = c.area;
            skytexture = c.texture;
            sparklyfix = c.sparkly;
            editmodeon = c.editing;
            EXPECT_EQ(skyfirst(), c.first) << c.faces << " faces, area " << c.area / whole << ", skytexture " << c.texture << ", sparklyfix "
                                           << c.sparkly << ", editing " << c.editing << ", box named " << named;
        }
    }
    // These globals outlive the test, so they are put back for whatever runs later in the process.
    skyfacetotal = 0;
    skyareatotal = 0;
    skytexture = 1;
    sparklyfix = 0;
    editmodeon = false;
    mapsize = savedmapsize;
    skysides[0] = kept;
}

// ---- the turned box's faces ------------------------------------------------------------------------

TEST(SkyMask, YawPermutesTheSidesAndSpinOrOddYawsShowAllFour)
{
    // Bits 0 to 5 stand for lf, rt, ft, bk, dn and up. A quarter turn moves 0x01 to 0x04, 0x04 to
    // 0x02, 0x02 to 0x08 and 0x08 to 0x01, and leaves dn and up alone: 0x31 at 90 gives 0x30 |
    // 0x04 = 0x34. With a spin of either sign, or a yaw of 45, one side bit widens to 0x0F, but a
    // mask without side bits stays as it is: 0x30 remains 0x30 and 0 remains 0.
    struct
    {
        uint32_t mask;
        float spin;
        int yaw;
        uint32_t expected;
    } cases[] = {
        {0x01, 0, 0, 0x01},    {0x01, 0, 360, 0x01},  {0x01, 0, 90, 0x04},   {0x01, 0, 180, 0x02},  {0x01, 0, 270, 0x08},
        {0x08, 0, 90, 0x01},   {0x04, 0, 90, 0x02},   {0x02, 0, 90, 0x08},   {0x04, 0, 270, 0x01},  {0x08, 0, 180, 0x04},
        {0x31, 0, 90, 0x34},   {0x01, 5, 0, 0x0F},    {0x02, -0.5f, 90, 0x0F}, {0x01, 0, 45, 0x0F}, {0x30, 5, 45, 0x30},
        {0x00, 5, 0, 0x00},
    };
    for(const auto &c : cases)
        EXPECT_EQ(rotatedskymask(c.mask, c.spin, c.yaw), c.expected) << "mask " << c.mask << " spin " << c.spin << " yaw " << c.yaw;
}

} // namespace
