// Tests of the window layer without a display: the mode choice over given mode lists, the order of context attempts with a refusing opener, and the deferral of video settings.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/screen.h"
#include "engine/render/render.h"
#include "engine/script/console.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "engine/shell/video.h"
#include "engine/ui/menus.h"
#include "tests/support/consolecapture.h"

namespace
{

// One row of the mode table. Rows are filled by position, so the order of the fields must match
// the order of the values below. A side of -1 is one the user left unset, and a desktop of 0 x 0
// stands for an unknown desktop size.
struct modecase
{
    const char *name;
    std::vector<videomodesize> modes;
    bool anysize, full;
    int desktopw, desktoph;
    int w, h;            // asked
    int wantw, wanth;    // chosen
};

TEST(ModeChoice, ListedModesAndRequests)
{
    const std::vector<videomodesize> wide = {{1280, 720}, {1600, 900}, {1920, 1080}};
    const std::vector<videomodesize> large = {{1600, 1200}, {2048, 1536}, {2560, 1600}};
    // In the first row 1280 x 720 has the desktop's 16:9 shape but is lower than the 768 minimum,
    // so 1600 x 900 wins. In a window a missing side comes from 4:3: width 1280 gives 1280 * 3 / 4
    // = 960, and height 600 gives 600 * 4 / 3 = 800.
    const modecase cases[] = {
        {"fullscreen aspect search, minimum 1024 x 768", wide, false, true, 1920, 1080, -1, -1, 1600, 900},
        {"the same in a window takes no mode", wide, false, false, 1920, 1080, -1, -1, 1024, 768},
        {"width alone in a window derives 4:3", large, false, false, 1920, 1080, 1280, -1, 1280, 960},
        {"height alone in a window derives 4:3", large, false, false, 1920, 1080, -1, 600, 800, 600},
        {"window larger than every mode is fitted", {{800, 600}, {1600, 1200}}, false, false, 1600, 1200, 4000, -1, 1600, 1200},
        {"window height beyond every mode is cut", wide, false, false, 0, 0, -1, 5000, 1920, 1080},
        {"fullscreen both sides: smallest mode large enough", wide, false, true, 1920, 1080, 1000, 700, 1280, 720},
        {"fullscreen both sides, none large enough: the desktop", wide, false, true, 1920, 1080, 3000, 2000, 1920, 1080},
        {"fullscreen, none large enough, no desktop: the largest", wide, false, true, 0, 0, 3000, 2000, 1920, 1080},
        {"fullscreen width alone, same aspect as the desktop", wide, false, true, 1920, 1080, 1300, -1, 1600, 900},
        {"ties go to the first listed", {{1024, 768}, {1600, 900}, {1600, 900}}, false, true, 1600, 900, -1, -1, 1600, 900},
        {"no list: unset sides filled in", {}, false, true, 0, 0, -1, -1, 1024, 768},
        {"any size: only the height derived", wide, true, true, 1920, 1080, 800, -1, 800, 600},
        {"any size: only the width derived", wide, true, false, 1920, 1080, -1, 600, 800, 600},
    };
    for(const modecase &c : cases)
    {
        // Copies, because choosevideosize takes the request in w and h and writes its choice back
        // into them.
        int32_t w = c.w, h = c.h;
        choosevideosize(c.modes.empty() ? nullptr : c.modes.data(), int(c.modes.size()), c.anysize, c.full, c.desktopw, c.desktoph, w, h);
        EXPECT_EQ(w, c.wantw) << c.name;
        EXPECT_EQ(h, c.wanth) << c.name;
    }
}

// A fake SDL for the window set-up: attributes are recorded, and the window
// opens only for the combinations `grants` allows.
std::map<int, int> attributes;
std::vector<int> attempts;
// Kept apart from the map because fakesetmode reads the map with [], which creates missing
// entries; only this list tells whether the multisample attributes were really set.
std::vector<std::pair<int, int>> touchedmultisample;
// A plain function pointer, so only lambdas without captures fit. SetUp does not reset it: a test
// must set it before openvideomode, since fakesetmode calls it unchecked.
bool (*grants)(int combination) = nullptr;
SDL_Surface fakesurface;

int fakesetattribute(SDL_GLattr attr, int value)
{
    attributes[attr] = value;
    if(attr == SDL_GL_MULTISAMPLEBUFFERS || attr == SDL_GL_MULTISAMPLESAMPLES)
        touchedmultisample.push_back({attr, value});
    return 0;
}

SDL_Rect **fakelistmodes(SDL_PixelFormat *, uint32_t)
{
    return nullptr;
}

int fakemodeok(int, int, int bpp, uint32_t)
{
    // SDL answers this query with the supported colour depth or 0, so returning the depth asked
    // for accepts every mode.
    return bpp;
}

SDL_Surface *fakesetmode(int w, int h, int, uint32_t flags)
{
    // Rebuilds the attempted combination from the attributes set before the call. The nonzero
    // checks keep an extra that was not asked for from counting when both sides are 0. The plain
    // context asks for 16 depth bits, so tests must ask for another depth, such as 24, to tell the
    // two apart.
    int combination = (attributes[SDL_GL_DEPTH_SIZE] == depthbits && depthbits ? VIDEO_DEPTH : 0) |
                      (attributes[SDL_GL_STENCIL_SIZE] == stencilbits && stencilbits ? VIDEO_STENCIL : 0) |
                      (attributes[SDL_GL_MULTISAMPLEBUFFERS] == 1 ? VIDEO_MULTISAMPLE : 0);
    attempts.push_back(combination);
    if(!grants(combination))
        return nullptr;
    fakesurface.w = w;
    fakesurface.h = h;
    fakesurface.flags = flags;
    return &fakesurface;
}

class OpenVideo : public testing::Test
{
protected:
    // Initialised when the fixture is constructed, before SetUp installs the fakes, so it holds
    // the real functions for TearDown.
    videoapi saved = video;
    void SetUp() override
    {
        video = {fakelistmodes, fakemodeok, fakesetattribute, fakesetmode};
        attributes.clear();
        attempts.clear();
        touchedmultisample.clear();
        // Script settings are not restored by TearDown, so a test has to set each further one its
        // result depends on.
        runscript("scr_w 800; scr_h 600; fullscreen 0");
    }
    void TearDown() override
    {
        video = saved;
        screensurface = nullptr;
    }
    // Counts console lines equal to the whole text, not lines containing it. The console is
    // cleared just before openvideomode so that only its own messages count.
    int warnings(const std::string &text)
    {
        int n = 0;
        for(int i = 0; i < consolelines.count; i++)
            n += text == consolelines[i].text;
        return n;
    }
};

TEST_F(OpenVideo, WithoutMultisamplingDepthAndStencilAreGranted)
{
    runscript("depthbits 24; stencilbits 8; fsaa 4");
    clearconsole();
    grants = [](int combination) { return !(combination & VIDEO_MULTISAMPLE); };
    // Starting at -1 shows that a 0 found afterwards was written by openvideomode.
    int colour = -1, depth = -1, samples = -1;
    openvideomode(colour, depth, samples);
    // The bits are depth 1, stencil 2 and multisampling 4. 7, 6 and 5 all include multisampling
    // and are refused; 3 gives up only that, so depth and stencil survive.
    EXPECT_EQ(attempts, (std::vector<int>{7, 6, 5, 3}));
    EXPECT_EQ(depth, 24);
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(colour, 0);
    EXPECT_EQ(stencilbitsavailable, 8);
    EXPECT_EQ(warnings("4x anti-aliasing not supported - disabling"), 1);
    EXPECT_EQ(warnings("24 bit z-buffer not supported - disabling"), 0);
    EXPECT_EQ(warnings("Stencil buffer not supported - disabling"), 0);
    EXPECT_EQ(screensurface, &fakesurface);
    EXPECT_EQ(scr_w, 800);
    EXPECT_EQ(scr_h, 600);
    EXPECT_EQ(attributes[SDL_GL_DOUBLEBUFFER], 1);
}

TEST_F(OpenVideo, AttemptsRunDownToThePlainContext)
{
    runscript("depthbits 24; stencilbits 8; fsaa 4");
    clearconsole();
    grants = [](int combination) { return combination == 0; };
    int colour = -1, depth = -1, samples = -1;
    openvideomode(colour, depth, samples);
    // All three extras come first, then the pairs, then the single ones, and the plain context
    // last.
    EXPECT_EQ(attempts, (std::vector<int>{7, 6, 5, 3, 4, 2, 1, 0}));
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(stencilbitsavailable, 0);
    // The last attempt still requests a 16 bit depth buffer, while the depth of 0 reported above
    // means that the 24 bits asked for were not granted.
    EXPECT_EQ(attributes[SDL_GL_DEPTH_SIZE], 16);
    EXPECT_EQ(warnings("4x anti-aliasing not supported - disabling"), 1);
    EXPECT_EQ(warnings("24 bit z-buffer not supported - disabling"), 1);
    EXPECT_EQ(warnings("Stencil buffer not supported - disabling"), 1);
}

TEST_F(OpenVideo, UnaskedExtrasAreNotTriedAndDriverDefaultsLeftAlone)
{
    runscript("depthbits 0; stencilbits 8; fsaa -1; vsync -1");
    clearconsole();
    grants = [](int combination) { return combination == 0; };
    int colour = -1, depth = -1, samples = -1;
    openvideomode(colour, depth, samples);
    // only stencil was asked for: with it, then without
    EXPECT_EQ(attempts, (std::vector<int>{2, 0}));
    EXPECT_TRUE(touchedmultisample.empty());
    // count is used because [] would insert the very entry whose absence is checked.
    EXPECT_EQ(attributes.count(SDL_GL_SWAP_CONTROL), 0u);
    EXPECT_EQ(attributes[SDL_GL_DEPTH_SIZE], 16);
    EXPECT_EQ(warnings("Stencil buffer not supported - disabling"), 1);
    EXPECT_EQ(warnings("-1x anti-aliasing not supported - disabling"), 0);
}

TEST(VideoSettings, QueuedOnlyAfterTheCommandLineAndInitCfg)
{
    const int savedphase = startupphase;
    dynarrayfree(changelist);
    startupphase = 2; // the command line and "init.cfg"
    runscript("scr_w 800; fsaa 2");
    EXPECT_EQ(changelist.count, 0);
    startupphase = 1; // "config.cfg"
    runscript("scr_w 900; scr_h 700; depthbits 24");
    // Three settings make two entries: scr_w and scr_h share "screen resolution".
    ASSERT_EQ(changelist.count, 2);
    EXPECT_STREQ(changelist[0].description, "screen resolution");
    EXPECT_EQ(changelist[0].kind, 1);
    EXPECT_STREQ(changelist[1].description, "depth-buffer precision");
    startupphase = 0;
    runscript("soundchans 16; vsync 1");
    ASSERT_EQ(changelist.count, 4);
    EXPECT_STREQ(changelist[2].description, "sound configuration");
    EXPECT_EQ(changelist[2].kind, 2);
    // Drops the entries of kind 1, the resolution, depth buffer and vsync ones, so the sound entry
    // of kind 2 moves from index 2 to 0.
    dropchanges(1);
    ASSERT_EQ(changelist.count, 1);
    EXPECT_STREQ(changelist[0].description, "sound configuration");
    dropchanges(2);
    EXPECT_EQ(changelist.count, 0);
    // The commands run in order, so scr_w changes while the dialog is off and queues nothing; the
    // last one switches it on again.
    runscript("applydialog 0; scr_w 1000; applydialog 1");
    EXPECT_EQ(changelist.count, 0);
    // -1 is only the default: a script asking for it is clamped
    runscript("scr_w -1; scr_h -1");
    EXPECT_EQ(scr_w, 320);
    EXPECT_EQ(scr_h, 200);
    startupphase = savedphase;
}

TEST(VideoSettings, GammaWithoutAWindowIsOnlyStored)
{
    // SDL crashes when asked to set gamma before its video is up
    clearconsole();
    runscript("gamma 150");
    EXPECT_EQ(gammasetting, 150);
    // The request of 150 is kept in gammasetting while appliedgamma stays at 100, and no message
    // reports a failure.
    EXPECT_EQ(appliedgamma, 100);
    EXPECT_EQ(consolelines.count, 0);
    runscript("gamma 100");
}

} // namespace
