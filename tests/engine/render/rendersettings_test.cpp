// Tests of the renderer's settings: every variable and command of both tables with its range, default and flags, in registration order; read-only refusals, colour hooks and the camera and crosshair commands.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "base/memory.h"
#include "engine/core/clock.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "tests/support/clientrun.h"
#include "tests/support/consolecapture.h"
#include "tests/support/virtualdisplay.h"

namespace
{

// One row serves all three kinds. Integer limits are kept as floats without loss, since the
// largest, 0xFFFFFF, needs 24 bits, which a float holds exactly.
struct settingrow
{
    const char *name;
    char kind; // 'i' int, 'f' float, 'c' command
    // The order is minimum, default, maximum. Read-only rows have minimum 1 and maximum 0, an
    // empty range that no value satisfies. Commands leave all three at zero.
    float minval, defval, maxval;
    // Only the persist, map setting, hex and read-only bits are listed here. The test masks the
    // identifier's flags in the same way, so other bits do not matter.
    int flags;
};

// Both tables, GL set-up, camera, view and HUD first, then the world passes.
const settingrow SETTINGS[] = {
    {"glversion", 'i', 1, 0, 0, IDF_READONLY},
    {"glslversion", 'i', 1, 0, 0, IDF_READONLY},
    {"ati_skybox_bug", 'i', 0, 0, 1, IDF_PERSIST},
    {"ati_oq_bug", 'i', 0, 0, 1, 0},
    {"ati_minmax_bug", 'i', 0, 0, 1, 0},
    {"ati_ubo_bug", 'i', 0, 0, 1, 0},
    {"nvidia_scissor_bug", 'i', 0, 0, 1, 0},
    {"intel_immediate_bug", 'i', 0, 0, 1, 0},
    {"intel_vertexarray_bug", 'i', 0, 0, 1, 0},
    {"apple_glsldepth_bug", 'i', 0, 0, 1, 0},
    {"apple_ff_bug", 'i', 0, 0, 1, 0},
    {"sdl_backingstore_bug", 'i', -1, 0, 1, 0},
    {"avoidshaders", 'i', 1, 0, 0, IDF_READONLY},
    {"preferglsl", 'i', 1, 0, 0, IDF_READONLY},
    {"minimizetcusage", 'i', 1, 0, 0, IDF_READONLY},
    {"usevp2", 'i', 1, 0, 0, IDF_READONLY},
    {"usevp3", 'i', 1, 0, 0, IDF_READONLY},
    {"usetexrect", 'i', 1, 0, 0, IDF_READONLY},
    {"hasglsl", 'i', 1, 0, 0, IDF_READONLY},
    {"rtscissor", 'i', 0, 1, 1, 0},
    {"blurtile", 'i', 0, 1, 1, 0},
    {"rtsharefb", 'i', 0, 1, 1, 0},
    {"dbgexts", 'i', 0, 0, 1, 0},
    {"glext", 'c', 0, 0, 0, 0},
    {"wireframe", 'i', 0, 0, 1, 0},
    {"getcamyaw", 'c', 0, 0, 0, 0},
    {"getcampitch", 'c', 0, 0, 0, 0},
    {"getcamroll", 'c', 0, 0, 0, 0},
    {"getcampos", 'c', 0, 0, 0, 0},
    {"zoominvel", 'i', 0, 250, 5000, IDF_PERSIST},
    {"zoomoutvel", 'i', 0, 100, 5000, IDF_PERSIST},
    {"zoomfov", 'i', 10, 35, 60, IDF_PERSIST},
    {"fov", 'i', 10, 100, 150, IDF_PERSIST},
    {"avatarzoomfov", 'i', 10, 25, 60, 0},
    {"avatarfov", 'i', 10, 65, 150, 0},
    {"avatardepth", 'f', 0, 0.5f, 1, 0},
    {"aspect", 'f', 0, 0, 1000, IDF_PERSIST},
    {"zoom", 'i', -1, 0, 1, 0},
    {"zoomsens", 'f', 0.001f, 1, 1000, IDF_PERSIST},
    {"zoomaccel", 'f', 0, 0, 1000, IDF_PERSIST},
    {"zoomautosens", 'i', 0, 1, 1, IDF_PERSIST},
    {"sensitivity", 'f', 0.001f, 3, 1000, IDF_PERSIST},
    {"sensitivityscale", 'f', 0.001f, 1, 1000, IDF_PERSIST},
    {"invmouse", 'i', 0, 0, 1, IDF_PERSIST},
    {"mouseaccel", 'f', 0, 0, 1000, IDF_PERSIST},
    {"thirdperson", 'i', 0, 0, 2, 0},
    {"thirdpersondistance", 'f', 0, 20, 50, 0},
    {"thirdpersonup", 'f', -25, 0, 25, 0},
    {"thirdpersonside", 'f', -25, 0, 25, 0},
    {"nearplane", 'f', 0.01f, 0.54f, 2, 0},
    {"reflectclip", 'i', 0, 6, 64, 0},
    {"reflectclipavatar", 'i', -64, 0, 64, 0},
    {"polygonoffsetfactor", 'f', -10000, -3, 10000, 0},
    {"polygonoffsetunits", 'f', -10000, -3, 10000, 0},
    {"depthoffset", 'f', -10000, 0.01f, 10000, 0},
    {"fog", 'i', 16, 4000, 1000024, IDF_MAPSETTING},
    {"fogcolour", 'i', 0, 0x8099B3, 0xFFFFFF, IDF_MAPSETTING | IDF_HEX},
    {"skyboxglare", 'i', 0, 1, 1, IDF_PERSIST},
    {"reflectmms", 'i', 0, 1, 1, IDF_PERSIST},
    {"refractsky", 'i', 0, 0, 1, IDF_MAPSETTING},
    {"minimapheight", 'i', 0, 0, 131072, IDF_MAPSETTING},
    {"minimapcolour", 'i', 0, 0, 0xFFFFFF, IDF_MAPSETTING | IDF_HEX},
    {"minimapclip", 'i', 0, 0, 1, IDF_MAPSETTING},
    {"minimapsize", 'i', 7, 8, 10, IDF_PERSIST},
    {"motionblur", 'i', 0, 0, 1, IDF_PERSIST},
    {"motionblurmillis", 'i', 1, 5, 1000, IDF_PERSIST},
    {"motionblurscale", 'f', 0, 0.5f, 1, IDF_PERSIST},
    {"damagecompass", 'i', 0, 1, 1, IDF_PERSIST},
    {"damagecompassfade", 'i', 1, 1000, 10000, IDF_PERSIST},
    {"damagecompasssize", 'i', 1, 30, 100, IDF_PERSIST},
    {"damagecompassalpha", 'i', 1, 25, 100, IDF_PERSIST},
    {"damagecompassmin", 'i', 1, 25, 1000, IDF_PERSIST},
    {"damagecompassmax", 'i', 1, 200, 1000, IDF_PERSIST},
    {"damagescreen", 'i', 0, 1, 1, IDF_PERSIST},
    {"damagescreenfactor", 'i', 1, 7, 100, IDF_PERSIST},
    {"damagescreenalpha", 'i', 1, 45, 100, IDF_PERSIST},
    {"damagescreenfade", 'i', 0, 125, 1000, IDF_PERSIST},
    {"damagescreenmin", 'i', 1, 10, 1000, IDF_PERSIST},
    {"damagescreenmax", 'i', 1, 100, 1000, IDF_PERSIST},
    {"hidestats", 'i', 0, 0, 1, 0},
    {"hidehud", 'i', 0, 0, 1, 0},
    {"crosshairsize", 'i', 0, 15, 50, IDF_PERSIST},
    {"cursorsize", 'i', 0, 30, 50, IDF_PERSIST},
    {"crosshairfx", 'i', 0, 1, 1, IDF_PERSIST},
    {"crosshaircolors", 'i', 0, 1, 1, IDF_PERSIST},
    {"loadcrosshair", 'c', 0, 0, 0, 0},
    {"getcrosshair", 'c', 0, 0, 0, 0},
    {"wallclock", 'i', 0, 0, 1, IDF_PERSIST},
    {"wallclock24", 'i', 0, 0, 1, IDF_PERSIST},
    {"wallclocksecs", 'i', 0, 0, 1, IDF_PERSIST},
    {"showfps", 'i', 0, 1, 1, IDF_PERSIST},
    {"showfpsrange", 'i', 0, 0, 1, IDF_PERSIST},
    {"showeditstats", 'i', 0, 0, 1, 0},
    {"statrate", 'i', 1, 200, 1000, 0},
    {"conscale", 'f', 0.001f, 0.33f, 1000, IDF_PERSIST},
    {"oqfrags", 'i', 0, 8, 64, 0},
    {"oqwait", 'i', 0, 1, 1, 0},
    {"oqmm", 'i', 0, 4, 8, 0},
    {"outline", 'i', 0, 0, 1, 0},
    {"outlinecolour", 'i', 0, 0, 0xFFFFFF, IDF_PERSIST | IDF_HEX},
    {"dtoutline", 'i', 0, 1, 1, 0},
    {"blendbrushcolor", 'i', 0, 0x0000C0, 0xFFFFFF, IDF_HEX},
    {"oqdist", 'i', 0, 256, 1024, 0},
    {"zpass", 'i', 0, 1, 1, 0},
    {"glowpass", 'i', 0, 1, 1, 0},
    {"envpass", 'i', 0, 1, 1, 0},
    {"batchgeom", 'i', 0, 1, 1, 0},
    {"causticscale", 'i', 0, 50, 10000, IDF_MAPSETTING},
    {"causticmillis", 'i', 0, 75, 1000, IDF_MAPSETTING},
    {"caustics", 'i', 0, 1, 1, IDF_PERSIST},
    {"oqgeom", 'i', 0, 1, 1, 0},
    {"dbgffsm", 'i', 0, 0, 1, 0},
    {"dbgffdl", 'i', 0, 0, 1, 0},
    {"ffdlscissor", 'i', 0, 1, 1, 0},
};

// The current value is compared with the default, so this has to run before anything in the
// process changes a setting. Later tests do change some, fogcolour for one, and being defined
// first keeps this one ahead in the default order of execution.
TEST(RendererSettings, BothTablesReadBackInRegistrationOrder)
{
    int lastindex = -1;
    for(const settingrow &row : SETTINGS)
    {
        identifier *id = findident(row.name);
        ASSERT_NE(id, nullptr) << row.name;
        // The index must rise strictly from row to row, but gaps are fine: identifiers registered
        // elsewhere may lie between two rows. Swapping two rows or two registrations makes this
        // fail.
        EXPECT_GT(id->index, lastindex) << row.name << " is out of order";
        lastindex = id->index;
        const int flags = id->flags & (IDF_PERSIST | IDF_MAPSETTING | IDF_HEX | IDF_READONLY);
        switch(row.kind)
        {
        case 'c':
            // A command has no range or stored value, so the kind is all there is to compare.
            EXPECT_EQ(id->kind, ID_COMMAND) << row.name;
            break;
        case 'i':
            // The kind is asserted and not just expected, because the lines below read the integer
            // members and follow intstore, which means something only for an integer variable.
            ASSERT_EQ(id->kind, ID_INTVAR) << row.name;
            EXPECT_EQ(id->minint, int32_t(row.minval)) << row.name;
            EXPECT_EQ(*id->intstore, int32_t(row.defval)) << row.name;
            EXPECT_EQ(id->maxint, int32_t(row.maxval)) << row.name;
            EXPECT_EQ(flags, row.flags) << row.name;
            break;
        case 'f':
            ASSERT_EQ(id->kind, ID_FLOATVAR) << row.name;
            // Float limits are compared within a few units in the last place, which allows for
            // values such as 0.54 that have no exact binary form.
            EXPECT_FLOAT_EQ(id->minfloat, row.minval) << row.name;
            EXPECT_FLOAT_EQ(*id->floatstore, row.defval) << row.name;
            EXPECT_FLOAT_EQ(id->maxfloat, row.maxval) << row.name;
            EXPECT_EQ(flags, row.flags) << row.name;
            break;
        }
    }
}

// The rows are chosen by their flag, so a read-only variable added to the table is covered here
// without further work.
TEST(RendererSettings, ReadOnlyResultsOfTheGlSetUpRefuseAssignment)
{
    for(const settingrow &row : SETTINGS)
    {
        if(!(row.flags & IDF_READONLY))
            continue;
        // The console is emptied for each row, so that a message found afterwards was caused by
        // this assignment and not by an earlier one.
        clearconsole();
        runscript((std::string(row.name) + " 3").c_str());
        // The default of each read-only row is 0 and the script tries to store 3, so a 0 here
        // proves that the store did not happen.
        EXPECT_EQ(getivarbyname(row.name), 0) << row.name;
        EXPECT_TRUE(consolehas(std::string("variable ") + row.name + " is read-only")) << row.name << ": " << lastconsoleline();
    }
}

// The script variables fogcolour and minimapcolour are single integers, while fogcolor and
// minimapcolor are arrays of bytes filled by their hooks, red first. The opening checks rely on
// fogcolour still having its default 0x8099B3, which splits into 0x80, 0x99 and 0xB3.
TEST(RendererSettings, ColourHooksSplitTheBytes)
{
    EXPECT_EQ(fogcolor[0], 0x80);
    EXPECT_EQ(fogcolor[1], 0x99);
    EXPECT_EQ(fogcolor[2], 0xB3);
    runscript("fogcolour 0xFF0000");
    EXPECT_EQ(fogcolor[0], 255);
    EXPECT_EQ(fogcolor[1], 0);
    EXPECT_EQ(fogcolor[2], 0);
    runscript("minimapcolour 0x102030");
    EXPECT_EQ(minimapcolor[0], 0x10);
    EXPECT_EQ(minimapcolor[1], 0x20);
    EXPECT_EQ(minimapcolor[2], 0x30);
    // clamped into the range first, with the hook seeing the clamped value
    runscript("fogcolour 0x1FFFFFF");
    // The integer is checked as well as the bytes, since the low 24 bits of 0x1FFFFFF are all ones
    // even without clamping.
    EXPECT_EQ(fogcolour, 0xFFFFFF);
    EXPECT_EQ(fogcolor[0], 255);
    // Blue was 0 after the earlier assignment of 0xFF0000, so 255 shows that the hook ran again.
    EXPECT_EQ(fogcolor[2], 255);
}

// Setting zoom to 1 or -1 records realmillis in zoomstart, while setting it to 0 leaves the
// recorded time as it was. The clock is set by hand, so the expected times are exact.
TEST(RendererSettings, ZoomRemembersWhenItChanged)
{
    realmillis = 1234;
    runscript("zoom 1");
    EXPECT_EQ(zoomstart, 1234);
    realmillis = 2000;
    runscript("zoom 0");
    // The clock already reads 2000 here. The old 1234 shows that going back to 0 takes no new
    // time.
    EXPECT_EQ(zoomstart, 1234);
    runscript("zoom -1");
    EXPECT_EQ(zoomstart, 2000);
    // Puts the variable back to its default for the tests that follow.
    runscript("zoom 0");
}

// The commands read the global camerabody, so a local entity stands in for it with values that are
// easy to recognise in the output.
TEST(RendererSettings, CameraQueries)
{
    dynent camera;
    camera.origin[0] = 1;
    camera.origin[1] = 2.5f;
    camera.origin[2] = -3;
    camera.yaw = 90;
    camera.pitch = -12.5f;
    camera.roll = 4;
    dynent *saved = camerabody;
    // The pointer must be put back before the function returns, since the entity dies with it. The
    // checks in between are all EXPECT, which carry on after a failure. An ASSERT would return
    // early and skip the restore.
    camerabody = &camera;
    char *pos = runscriptstring("getcampos");
    // Whole numbers keep one decimal place, so 1 is printed as 1.0 and the coordinates are
    // separated by single spaces.
    EXPECT_STREQ(pos, "1.0 2.5 -3.0");
    // The string returned by runscriptstring belongs to the caller, so each result is released
    // after its check.
    memfree(pos);
    char *yaw = runscriptstring("getcamyaw");
    EXPECT_STREQ(yaw, "90.0");
    memfree(yaw);
    char *pitch = runscriptstring("getcampitch");
    EXPECT_STREQ(pitch, "-12.5");
    memfree(pitch);
    // The roll is read as an integer result, which works without loss because it was set to the
    // whole number 4.
    EXPECT_EQ(runscript("getcamroll"), 4);
    camerabody = saved;
}

// Reads the default image of slots 0 to 3 and tries an index on either side of them. Slots 0 and 3
// share the same default file.
TEST(RendererSettings, CrosshairSlots)
{
    const struct
    {
        const char *command, *result;
    } cases[] = {{"getcrosshair 7", ""}, {"getcrosshair -1", ""}, {"getcrosshair 0", "data/crosshair.png"},
                 {"getcrosshair 1", "data/teammate.png"}, {"getcrosshair 2", "data/hit.png"}, {"getcrosshair 3", "data/crosshair.png"}};
    for(const auto &c : cases)
    {
        char *result = runscriptstring(c.command);
        // A missing result and an empty string count as the same answer, and the replacement also
        // keeps a null pointer out of the comparison.
        EXPECT_STREQ(result ? result : "", c.result) << c.command;
        memfree(result);
    }
    // an index outside the slots changes nothing
    runscript("loadcrosshair foo.png 9");
    char *result = runscriptstring("getcrosshair 3");
    EXPECT_STREQ(result, "data/crosshair.png");
    memfree(result);
}

// The answer depends on a real GL context, so a separate client runs on a virtual display and
// prints the results in one line that is then looked for in its log.
TEST(RendererSettings, GlextMatchesWholeWordsOfTheContextsExtensions)
{
    REQUIRE_TOOL("Xvfb");
    // The display is declared before the client and is therefore destroyed after it.
    virtualdisplay display("1024x768x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    clientrun client;
    // The extension list is separated by spaces, so a plain substring search would also accept the
    // beginning of a name, the end of a name, the empty string and text running across a space.
    // The five queries try the full name and then each of these, which gives 1 followed by four
    // zeros.
    clientresult r = client.run({"-t0", "-w640", "-h480",
                                 "-xecho (format \"ext %1 %2 %3 %4 %5\" (glext GL_ARB_multitexture) (glext GL_ARB_multi) "
                                 "(glext ARB_multitexture) (glext \"\") (glext \"GL_ARB_multitexture GL\")); quit"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.haslog("ext 1 0 0 0 0")) << r.out;
}

// Each map gets its own display and client, so nothing loaded for the first one can help the
// second.
TEST(RendererSettings, DriverMipmapsLoadAndDrawTheShippedMaps)
{
    REQUIRE_TOOL("Xvfb");
    REQUIRE_TOOL("convert");
    // `hwmipmap` is a saved option, and the shipped maps' sky box is also
    // their cube map for reflections: with it they load and draw as without
    for(const char *map : {"courtyard", "fortress"})
    {
        virtualdisplay display("1024x768x24");
        if(!display.running())
            FAIL() << "no virtual display: " << display.failure;
        clientrun client;
        // The sleeps are nested so that the screenshot is requested some time after the map
        // command, and quit stands after it in the innermost block. Placed outside, quit would end
        // the client before a view was captured.
        clientresult r = client.run({"-t0", "-w640", "-h480",
                                     std::string("-xhwmipmap 1; consize 0; map ") + map + "; sleep 1 [sleep 1 [screenshot view.png; quit]]"});
        // Without a successful run there is no image to measure, so a failure stops the test here
        // instead of going on to the colour checks.
        ASSERT_EQ(r.status, 0) << map << r.out << r.err;
        // a drawn view, neither black nor of one colour, above the crosshair
        // and the HUD (the spawn, and so the view, is chosen at random)
        const std::string shot = client.homefile("view.png");
        int mean[3] = {0, 0, 0}, most[3] = {0, 0, 0};
        // The region is the top 200 of 480 rows. The middle of the screen is at row 240, which
        // leaves the crosshair below it.
        ASSERT_TRUE(regioncolour(shot, 0, 0, 640, 200, mean[0], mean[1], mean[2])) << map;
        ASSERT_TRUE(regionbrightest(shot, 0, 0, 640, 200, most[0], most[1], most[2])) << map;
        // The three channel means are added up, so the limit amounts to an average of more than 30
        // per channel and rejects a black picture.
        EXPECT_GT(mean[0] + mean[1] + mean[2], 90) << map;
        // In a picture of one colour the brightest value equals the mean and the difference is 0.
        // With means of 40 per channel, 120 in total, the brightest values must add up to more
        // than 210.
        EXPECT_GT(most[0] + most[1] + most[2], mean[0] + mean[1] + mean[2] + 90) << map;
    }
}

} // namespace
