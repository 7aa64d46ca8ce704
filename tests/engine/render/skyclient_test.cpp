// The shipped sky box as a player sees it in the built client: looking up with the mouse over an empty map, the box's top meets its walls, and the walls each other, without a seam or a glowing corner.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/clientrun.h"
#include "tests/support/outsidetool.h"
#include "tests/support/pointerinput.h"
#include "tests/support/virtualdisplay.h"

namespace
{

// The camera's pitch the script last logged, -1000 when none yet.
float lastpitch(const std::string &log)
{
    const size_t at = log.rfind("PITCH ");
    return at == std::string::npos ? -1000 : float(atof(log.c_str() + at + 6));
}

// The largest step in grey level (0..1) between neighbouring pixels.
double largeststep(const std::string &shot)
{
    std::string out;
    if(!runcommand("convert " + shellquote(shot) + " -colorspace Gray -morphology Edge Diamond:1 -format '%[fx:maxima]' info:", out))
        return -1;
    return atof(out.c_str());
}

TEST(SkyClient, LookingUpTheSkyBoxShowsNoSeams)
{
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("xdotool");
    virtualdisplay display(std::to_string(pointerscreenw) + "x" + std::to_string(pointerscreenh) + "x24");
    ASSERT_TRUE(display.running()) << "no virtual display: " << display.failure;
    clientrun client;
    pointerclient = &client;
    const std::string script = std::string(pointerframetick) +
                               "bind ESCAPE [quit]; consize 0; mainmenu 0; hudgun 0; hidehud 1; crosshairsize 0; newmap; skybox \"textures/sky_*.png\"; "
                               "pitchlog = [echo (concatword \"PITCH \" (getcampitch)); sleep 20 [pitchlog]]; pitchlog";
    ASSERT_TRUE(client.start({"-t0", "-w" + std::to_string(pointerscreenw), "-h" + std::to_string(pointerscreenh), "-x" + script}));
    ASSERT_TRUE(framesdrawn(4)) << client.logsofar();
    // up to between 50 and 65 degrees: the box's top fills the upper part of
    // the view and its walls the lower, so both seams and corners show
    for(int i = 0; i < 40 && lastpitch(client.logsofar()) < 50; i++)
    {
        ASSERT_TRUE(pointerstep(0, -40));
        ASSERT_TRUE(framesdrawn(3));
    }
    const float pitch = lastpitch(client.logsofar());
    EXPECT_GE(pitch, 50) << client.logsofar();
    EXPECT_LE(pitch, 65) << client.logsofar();
    // turned halfway between two walls, so a corner is ahead
    ASSERT_TRUE(pointerstep(500, 0));
    ASSERT_TRUE(framesdrawn(3));
    const std::string shot = client.homefile("up.png");
    ASSERT_TRUE(runsilently("import -window root " + shellquote(shot)));
    ASSERT_TRUE(xdotool("key Escape"));
    const clientresult r = client.finish();
    EXPECT_TRUE(r.exited) << r.out << r.err;

    // the sky's colours change slowly everywhere: no edge between faces
    const double step = largeststep(shot);
    EXPECT_GE(step, 0) << shot;
    EXPECT_LT(step, 0.06) << "a seam in the sky";
}

} // namespace
