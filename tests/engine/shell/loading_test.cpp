// Tests of the loading screens in a real GL window under a virtual display: the background screen, the progress bar at 0, 0.001 and 1, and nothing drawn inside a frame.
#include <gtest/gtest.h>

#include <SDL.h>
#include <filesystem>
#include <memory>

#include "base/paths.h"
#include "engine/render/render.h"
#include "engine/render/text.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "engine/texture/texture.h"
#include "tests/support/clientrun.h"
#include "tests/support/gldriver.h"
#include "tests/support/startupwindowtest.h"
#include "tests/support/virtualdisplay.h"

namespace
{

// The colours of the flat loading-screen images the tests bring in place of
// the shipped pictures, so that each part's place shows by its colour.
const int BACKGROUND[3] = {0, 0, 160};
const int LOGO[3] = {255, 0, 0};
const int FRAME[3] = {0, 255, 0};
const int LEFTCAP[3] = {255, 255, 0};
const int MIDDLE[3] = {255, 0, 255};
const int RIGHTCAP[3] = {0, 255, 255};

TEST(LoadingScreenSize, SmallWindowsDrawAtLeast1024By768)
{
    struct sizecase
    {
        int windoww, windowh, w, h;
    } cases[] = {{800, 600, 1024, 768}, {1920, 1080, 1920, 1080}, {640, 480, 1024, 768}, {1000, 600, 1280, 768}, {320, 240, 1024, 768}};
    for(const sizecase &c : cases)
    {
        int w = 0, h = 0;
        loadingscreensize(c.windoww, c.windowh, w, h);
        EXPECT_EQ(w, c.w) << c.windoww << "x" << c.windowh;
        EXPECT_EQ(h, c.h) << c.windoww << "x" << c.windowh;
    }
    runscript("aspect 2");
    int w = 0, h = 0;
    loadingscreensize(800, 600, w, h);
    EXPECT_EQ(w, 1536);
    EXPECT_EQ(h, 768);
    runscript("aspect 0");
}

// A home holding those flat images, for the whole program: the textures,
// once loaded, stay. The bar's caps and middle lie at u 0..0.21875,
// ..0.71875 and ..0.9375 of its 128 texels.
const char *flattitlehome()
{
    static scratchdir home;
    static bool made = false;
    if(!made)
    {
        std::filesystem::create_directories(home.path / "data");
        const char *const images[][2] = {{"background.png", "-size 64x64 xc:'rgb(0,0,160)'"},
                                         {"background_detail.png", "-size 64x64 xc:none"},
                                         {"background_decal.png", "-size 64x64 xc:none"},
                                         {"logo.png", "-size 64x32 xc:'rgb(255,0,0)'"},
                                         {"logo_1024.png", "-size 64x32 xc:'rgb(255,128,0)'"},
                                         {"loading_frame.png", "-size 64x16 xc:'rgb(0,255,0)'"},
                                         {"loading_bar.png", "-size 28x32 xc:'rgb(255,255,0)' -size 64x32 xc:'rgb(255,0,255)' "
                                                             "-size 28x32 xc:'rgb(0,255,255)' -size 8x32 xc:none +append"}};
        made = true;
        for(const auto &i : images)
            made = runsilently(std::string("convert ") + i[1] + " PNG32:" + shellquote((home.path / "data" / i[0]).string())) && made;
    }
    return home.path.c_str();
}

// An 800 x 600 window with the project's data, set up as start-up does.
class LoadingScreens : public startupwindowtest
{
protected:
    void SetUp() override
    {
        enterdata();
        if(IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(sethomedirectory(flattitlehome()), nullptr);
        openwindow();
    }
    std::string screenshot(const char *name) { return shotfile(name); }
    static bool is(const std::string &shot, int x, int y, int w, int h, const int *colour)
    {
        return regionis(shot, x, y, w, h, colour[0], colour[1], colour[2]);
    }
};

TEST_F(LoadingScreens, BackgroundShowsLogoOverTheBackground)
{
    drawbackground("initializing...", false);
    EXPECT_FALSE(frameshown);
    const std::string shot = screenshot("background.png");
    // the 1024 x 768 virtual screen in 800 x 600: the logo is 768 x 384 at
    // (128, 0), so 100..700 x 0..300 in the window
    EXPECT_TRUE(is(shot, 104, 4, 592, 292, LOGO));
    EXPECT_TRUE(is(shot, 0, 0, 96, 300, BACKGROUND));
    EXPECT_TRUE(is(shot, 704, 0, 96, 300, BACKGROUND));
    EXPECT_TRUE(is(shot, 0, 304, 800, 180, BACKGROUND));
    // the caption is white text on the background near the bottom, centred
    int r = 0, g = 0, b = 0;
    ASSERT_TRUE(regionbrightest(shot, 300, 495, 200, 35, r, g, b));
    EXPECT_GT(r, 128);
    EXPECT_TRUE(is(shot, 0, 495, 290, 35, BACKGROUND));
    EXPECT_TRUE(is(shot, 510, 495, 290, 35, BACKGROUND));
}

TEST_F(LoadingScreens, ProgressBarAtNothingALittleAndAll)
{
    drawbackground("loading...", false);
    // frame 175..625 x 533..577 in the window; the bar starts at x 190 with
    // caps 6 px wide, 546..563 high
    drawprogress(0, nullptr, 0, false);
    std::string shot = screenshot("progress0.png");
    EXPECT_TRUE(is(shot, 178, 536, 6, 38, FRAME));
    EXPECT_TRUE(is(shot, 186, 549, 40, 10, FRAME)) << "no bar at 0";

    drawprogress(0.001f, nullptr, 0, false);
    shot = screenshot("progress0001.png");
    EXPECT_TRUE(is(shot, 191, 549, 4, 10, LEFTCAP));
    EXPECT_TRUE(is(shot, 197, 549, 4, 10, MIDDLE)) << "a middle one cap wide";
    EXPECT_TRUE(is(shot, 203, 549, 4, 10, RIGHTCAP));
    EXPECT_TRUE(is(shot, 212, 549, 40, 10, FRAME));

    drawprogress(1, nullptr, 0, false);
    shot = screenshot("progress1.png");
    EXPECT_TRUE(is(shot, 191, 549, 4, 10, LEFTCAP));
    EXPECT_TRUE(is(shot, 200, 549, 400, 10, MIDDLE));
    EXPECT_TRUE(is(shot, 605, 549, 4, 10, RIGHTCAP));
    EXPECT_TRUE(is(shot, 613, 549, 8, 10, FRAME));

    // a text goes white into the bar from the middle's left edge
    drawprogress(0, "loading...", 0, false);
    shot = screenshot("progresstext.png");
    int r = 0, g = 0, b = 0;
    ASSERT_TRUE(regionbrightest(shot, 196, 547, 150, 16, r, g, b));
    EXPECT_GT(b, 128);
    EXPECT_TRUE(is(shot, 178, 536, 6, 38, FRAME));

    // out-of-range fractions are held at the ends
    drawprogress(-5, nullptr, 0, false);
    shot = screenshot("progressneg.png");
    EXPECT_TRUE(is(shot, 186, 549, 40, 10, FRAME));
}

TEST_F(LoadingScreens, ProgressAfterAFrameGoesToTheCorner)
{
    drawbackground(nullptr, false);
    frameshown = true;
    drawprogress(1, nullptr, 0, false);
    const std::string shot = screenshot("corner.png");
    // b = 57.6: the frame's top right corner at (1024 - 14.4, 14.4), so
    // 339..789 x 11..56 in the window
    EXPECT_TRUE(is(shot, 341, 14, 8, 38, FRAME));
    EXPECT_TRUE(is(shot, 400, 27, 300, 8, MIDDLE));
}

TEST_F(LoadingScreens, MapSectionShowsTheShotOrAQuestionMark)
{
    // the shot square: z = 268.8 at (377.6, 366.1) in the virtual screen,
    // so about 295..505 x 286..496 in the window, centred on (400, 391)
    const int WHITE[3] = {255, 255, 255};
    textureentry *shot = findtexture("data/logo.png", 3, true, true);
    ASSERT_NE(shot, fallbacktexture);
    drawloadingbackground("loading...", shot, nullptr, nullptr, false);
    std::string image = screenshot("mapshot.png");
    EXPECT_TRUE(is(image, 305, 310, 190, 170, LOGO));

    // no shot, or one that failed to load: a white "?" in the frame
    for(const textureentry *missing : {(const textureentry *)nullptr, (const textureentry *)fallbacktexture})
    {
        drawloadingbackground("loading...", missing, "base/dm1", nullptr, false);
        image = screenshot("question.png");
        EXPECT_TRUE(is(image, 395, 385, 10, 10, WHITE));
        EXPECT_TRUE(is(image, 300, 300, 40, 40, BACKGROUND));
    }

    // with map info, shot and text are centred together: the shot moves left
    drawloadingbackground("loading...", shot, nullptr, "a map of many words", false);
    image = screenshot("info.png");
    EXPECT_FALSE(is(image, 480, 310, 20, 170, LOGO));
    EXPECT_TRUE(is(image, 280, 310, 20, 170, LOGO));
}

TEST_F(LoadingScreens, NothingIsDrawnInsideAFrame)
{
    drawbackground(nullptr, false);
    drawprogress(0, nullptr, 0, false);
    outsideframe = false;
    drawprogress(1, "loading...", 0, true);
    showloadingbackground("loading...", nullptr, "map", nullptr, 0, false);
    outsideframe = true;
    const std::string shot = screenshot("inside.png");
    EXPECT_TRUE(is(shot, 186, 549, 40, 10, FRAME));
    EXPECT_TRUE(is(shot, 250, 300, 300, 200, BACKGROUND));

    // an off-screen view counts as drawing too
    offscreenview = true;
    drawprogress(1, nullptr, 0, false);
    offscreenview = false;
    EXPECT_TRUE(is(screenshot("offscreen.png"), 186, 549, 40, 10, FRAME));
}

} // namespace
