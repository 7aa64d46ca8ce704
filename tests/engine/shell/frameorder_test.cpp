// The order of one client frame's work as a person meets it: keys pressed in a frame take effect before that frame's held blend painting, in the built client under its own Xvfb.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/paths.h"
#include "engine/world/blendmap.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "tests/support/clientrun.h"
#include "tests/support/outsidetool.h"
#include "tests/support/virtualdisplay.h"
#include "tests/support/worldgen.h"

namespace
{

bool xdotool(const std::string &args)
{
    return runsilently("xdotool " + args);
}

// The world of 512 the player enters at its centre, with a wall ahead
// along +y for the edit cursor to rest on.
void buildpaintworld()
{
    resetworld(9);
    for(int z = 256; z < 320; z += 32)
        for(int x = 192; x < 320; x += 32)
        {
            int32_t origin[3], size = 0;
            solidcube(findcube(x, 320, z, 32, origin, &size));
        }
}

// How many texels of the blend map hold the value.
int texelswith(int value)
{
    int n = 0;
    for(int y = 0; y < mapsize / 2; y++)
        for(int x = 0; x < mapsize / 2; x++)
            n += blendtexel(x, y) == value;
    return n;
}

// Held painting repeats the brush every frame once it is due. Pressing Q
// while P holds it chooses the grey brush and shows a menu whose body ends
// the painting when the same frame draws its menus: that frame's painting
// must already use the grey brush, since the frame's events come before it.
// (A sleep would run a frame later, after that frame's painting.)
TEST(FrameOrder, AKeyPressedInAFrameComesBeforeThatFramesHeldPainting)
{
    REQUIRE_TOOL("xdotool");
    REQUIRE_TOOL("convert");
    virtualdisplay display("320x240x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    clientrun client;
    const std::string home = client.home.path.string();
    std::filesystem::create_directories(home + "/packages/base");
    ASSERT_NE(sethomedirectory(home.c_str()), nullptr);
    buildpaintworld();
    ASSERT_TRUE(savemapfile("paintorder", true));
    const std::string dark = home + "/dark.png", grey = home + "/grey.png";
    ASSERT_TRUE(runsilently("convert -size 2x2 xc:black -type Grayscale " + shellquote(dark)));
    ASSERT_TRUE(runsilently("convert -size 2x2 xc:'rgb(128,128,128)' -type Grayscale " + shellquote(grey)));

    // the note is echoed by a sleep, after the frame's events are all read
    const std::string script = "clearblendbrushes; addblendbrush dark \"" + dark + "\"; addblendbrush grey \"" + grey +
                               "\"; setblendbrush dark; paintblendmapdelay 1; paintblendmapinterval 1; "
                               "if (! $editing) [edittoggle]; blendpaintmode 1; "
                               "editbind P [paintblendmap; sleep 0 [echo HOLDING]]; "
                               "newgui paintstop [blendpaintmode 0; guitext stopped]; "
                               "editbind Q [setblendbrush grey; showgui paintstop; sleep 1 [savemap paintorder; echo SAVED; quit]]; "
                               "sleep 120000 [quit]; sleep 1 [sleep 1 [echo FRAMES-DRAWN $editing]]";
    ASSERT_TRUE(client.start({"-t0", "-w320", "-h240", "-lpaintorder", "-x" + script}));
    ASSERT_TRUE(client.waitforlog("FRAMES-DRAWN 1", 60)) << client.logsofar();
    xdotool("mousemove 160 120");
    ASSERT_TRUE(xdotool("keydown p"));
    ASSERT_TRUE(client.waitforlog("HOLDING", 60)) << client.logsofar();
    ASSERT_TRUE(xdotool("key q"));
    const clientresult r = client.finish(60);
    xdotool("keyup p");
    ASSERT_TRUE(r.exited) << r.out << r.err;
    ASSERT_TRUE(r.haslog("SAVED")) << r.out;

    ASSERT_TRUE(loadmap("paintorder", nullptr));
    EXPECT_GT(texelswith(128), 0) << "the frame of the press painted with the brush it chose";
    EXPECT_EQ(texelswith(0), 0) << "no painting came before the press in its frame";
    homedirectory[0] = 0;
}

} // namespace
