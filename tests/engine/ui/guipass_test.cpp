// Tests of the GUI pass without a window: queuing and sorting, the pointer, clicks, the wheel, layout, tabs and elements.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
// the sanitizer runtime's allocation hooks
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t), void (*)(const volatile void *));
#endif

#include "engine/core/clock.h"
#include "engine/core/screen.h"
#include "engine/edit/edit.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/render/text.h"
#include "engine/script/keymap.h"
#include "engine/shell/shell.h"
#include "engine/ui/gui_local.h"
#include "engine/ui/keyevent.h"
#include "engine/ui/menus.h"
#include "tests/support/scriptrun.h"

namespace
{

const int S = 20;
dynent viewer;

// A GUI source whose content is a function; notes the calls of each pass.
struct testsource : guicallback
{
    std::function<void(guibuilder &, bool)> content;
    int *tabvar = nullptr;
    bool input = true;
    int starttime = 0;
    guiinstance *last = nullptr;
    std::vector<std::string> calls[2];
    void build(guibuilder &g, bool layout) override
    {
        last = static_cast<guiinstance *>(&g);
        g.start(starttime, 1, tabvar, input);
        // without content of its own a GUI holds one line, wide enough to
        // cover the screen's centre
        if(content)
            content(g, layout);
        else
            g.text("a line of text", 0xFFFFFF, nullptr);
        g.finish();
        // what the layout pass settled: the GUI's body size
        if(layout)
        {
            width = xsize;
            height = ysize;
        }
    }
    int width = 0, height = 0;
};

struct queued
{
    testsource *source;
    float anchor[3];
    int flags;
};
std::vector<queued> queue;

void queueall()
{
    for(queued &q : queue)
        addgui(*q.source, q.anchor, q.flags);
}

class GuiPass : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string script = "font guitest none.png 10 20\n";
        for(int c = 33; c < 127; c++)
            script += "fontchar 0 0 10 20\n";
        runscripttext(script.c_str());
        ASSERT_TRUE(selectfont("guitest"));
        ASSERT_EQ(curfont->scale, S);
        scr_w = 800;
        scr_h = 600;
        realmillis = 100000;
        mainmenu = 0;
        extraguis = queueall;
        queue.clear();
        resetguicursor();
        mouseheld = false;
        hitbits = 0;
        guiclicktab = 0;
    }
    void TearDown() override
    {
        queue.clear();
        rendergui();
        extraguis = nullptr;
        mouseheld = false;
        hitbits = 0;
    }
    void add(testsource &s, int flags, float dist = 0)
    {
        queue.push_back({&s, {dist, 0, 0}, flags});
    }
    // Puts the GUI cursor on a point of a 2D GUI (GUI units).
    static void pointat(const testsource &s, float x, float y)
    {
        guicursor[0] = s.last->guipos[0] + x * s.last->drawscale[0];
        guicursor[1] = s.last->guipos[1] + y * s.last->drawscale[1];
    }
};

TEST_F(GuiPass, WithoutGuisTheCursorIsCentred)
{
    guicursor[0] = 0.2f;
    rendergui();
    float x = 0, y = 0;
    guicursorpos(x, y);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(y, 0.5f);
    EXPECT_FALSE(moveguicursor(10, 10));
    EXPECT_EQ(hitgui, nullptr);
    EXPECT_FALSE(guiclick(true, false));
}

TEST_F(GuiPass, BothPassesMakeTheSameCalls)
{
    testsource s;
    std::vector<std::string> seen[2];
    s.content = [&](guibuilder &g, bool layout) {
        auto &log = seen[layout ? 0 : 1];
        log.push_back(std::to_string(g.button("one", 0xFFFFFF, nullptr) >= 0));
        g.pushlist();
        g.text("two", 0xFFFFFF, nullptr);
        g.poplist();
        log.push_back("list");
    };
    add(s, addguiforce2d);
    rendergui();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0].size(), 2u);
    float x = 0, y = 0;
    guicursor[0] = 0.3f;
    guicursorpos(x, y);
    EXPECT_EQ(x, 0.3f);
}

TEST_F(GuiPass, SizesFloorsAndTabRow)
{
    testsource small;
    small.content = [](guibuilder &g, bool) { g.text("hi", 0xFFFFFF, nullptr); };
    add(small, addguiforce2d);
    rendergui();
    EXPECT_EQ(small.height, 192);
    EXPECT_EQ(small.width, 20);

    // a short tab name gets a 112-unit header; the tab row lies above the body
    int tabv = 1;
    testsource tabbed;
    tabbed.tabvar = &tabv;
    tabbed.content = [](guibuilder &g, bool) {
        g.tab("ab", 0);
        g.text("x", 0xFFFFFF, nullptr);
        g.tab("a much longer name", 0);
        g.text("y", 0xFFFFFF, nullptr);
    };
    queue.clear();
    add(tabbed, addguiforce2d);
    rendergui();
    // headers 112 and 112 + 180 - 24
    EXPECT_EQ(tabbed.width, 112 + 112 + 180 - 24);
    // pointing into the header row hits the GUI; above it does not
    pointat(tabbed, 0, -192 - S - 120 + 1);
    rendergui();
    EXPECT_EQ(hitgui, tabbed.last);
    pointat(tabbed, 0, -192 - S - 120 - 2);
    rendergui();
    EXPECT_EQ(hitgui, nullptr);
}

TEST_F(GuiPass, PointingOrClickingSelectsATab)
{
    int tabv = 1;
    testsource s;
    s.tabvar = &tabv;
    s.content = [](guibuilder &g, bool) {
        g.tab("one", 0);
        g.text("x", 0xFFFFFF, nullptr);
        g.tab("two", 0);
        g.text("y", 0xFFFFFF, nullptr);
    };
    add(s, addguiforce2d);
    rendergui();
    // the second header starts 112 units right of the left edge
    const float left = -float(s.width / 2);
    pointat(s, left + 112 + 20, -192 - S - 60);
    guiclicktab = 1;
    rendergui();
    rendergui();
    EXPECT_EQ(tabv, 1);
    guiclick(true, true);
    rendergui();
    EXPECT_EQ(tabv, 2);
    guiclick(false, true);
    rendergui();
    guiclicktab = 0;
    pointat(s, left + 20, -192 - S - 60);
    rendergui();
    rendergui();
    EXPECT_EQ(tabv, 1);
}

TEST_F(GuiPass, AutomaticTabsPastTheLineLimit)
{
    int tabv = 1;
    testsource s;
    s.tabvar = &tabv;
    std::vector<int> tabsseen;
    s.content = [&](guibuilder &g, bool layout) {
        g.tab("first", 0);
        for(int i = 0; i < 40; i++)
            g.text("line", 0xFFFFFF, nullptr);
        if(layout)
            tabsseen.push_back(tabcount);
    };
    add(s, addguiforce2d);
    rendergui();
    // 16 lines per tab by default: a new tab once 17 are there
    ASSERT_EQ(tabsseen.size(), 1u);
    EXPECT_EQ(tabsseen[0], 3);
    // the automatic tabs are named by number: "2" and "3" are short names
    EXPECT_EQ(s.width, (50 - 24 + 112) + 112 + 112);
}

TEST_F(GuiPass, SpringsShareTheRoom)
{
    testsource s;
    std::vector<int> xs;
    s.content = [&](guibuilder &g, bool layout) {
        g.pushlist();
        g.text("aaaaaaaaaaaa", 0xFFFFFF, nullptr); // 120 wide: the room
        g.poplist();
        g.pushlist();
        g.text("a", 0xFFFFFF, nullptr);
        g.spring(1);
        if(!layout)
            xs.push_back(curx);
        g.text("b", 0xFFFFFF, nullptr);
        g.spring(2);
        if(!layout)
            xs.push_back(curx);
        g.text("c", 0xFFFFFF, nullptr);
        g.text("dddddd", 0xFFFFFF, nullptr);
        g.poplist();
    };
    add(s, addguiforce2d);
    rendergui();
    ASSERT_EQ(xs.size(), 2u);
    // 120 - 90 of text is 30 units of room: 10 and 20
    const int left = -(s.width / 2);
    EXPECT_EQ(xs[0], left + 10 + 10);
    EXPECT_EQ(xs[1], left + 10 + 10 + 10 + 20);
}

TEST_F(GuiPass, TwoDimensionalFitToTheScreen)
{
    testsource wide;
    wide.content = [](guibuilder &g, bool) { g.text(std::string(300, 'w').c_str(), 0xFFFFFF, nullptr); };
    add(wide, addguiforce2d);
    rendergui();
    // the visible width W = xsize + 116 fills the screen width exactly
    const float a = 600.0f / 800.0f;
    EXPECT_NEAR(wide.last->drawscale[0] * float(wide.width + 116), 1.0f, 1e-4f);
    EXPECT_NEAR(wide.last->drawscale[1] * a, wide.last->drawscale[0], 1e-6f);

    testsource tall;
    tall.content = [](guibuilder &g, bool) {
        for(int i = 0; i < 200; i++)
            g.text("t", 0xFFFFFF, nullptr);
    };
    queue.clear();
    add(tall, addguiforce2d);
    setguiscale(0.5f);
    rendergui();
    EXPECT_NEAR(tall.last->drawscale[1] * float(tall.height + 140), 0.5f, 1e-4f);
    setguiscale(1);
}

TEST_F(GuiPass, BackGuisAreHitLast)
{
    testsource front, back;
    add(back, addguiforce2d | addguiback, 1);
    add(front, addguiforce2d, 5);
    rendergui();
    // both are centred on the screen: the front one takes the pointer
    EXPECT_EQ(hitgui, front.last);
    queue.clear();
    add(front, addguiforce2d | addguiback, 1);
    add(back, addguiforce2d, 5);
    rendergui();
    EXPECT_EQ(hitgui, back.last);
}

TEST_F(GuiPass, MainMenuForcesTwoDimensions)
{
    testsource s;
    add(s, 0);
    rendergui();
    EXPECT_FALSE(s.last->is2d);
    mainmenu = 1;
    rendergui();
    EXPECT_TRUE(s.last->is2d);
    EXPECT_TRUE(moveguicursor(50, 0));
    EXPECT_GT(guicursor[0], 0.5f);
    mainmenu = 0;
}

TEST_F(GuiPass, PressOutsideReleaseOverAButton)
{
    testsource s;
    std::vector<int> hits;
    s.content = [&](guibuilder &g, bool layout) {
        const int h = g.button("press", 0xFFFFFF, nullptr);
        if(!layout && h)
            hits.push_back(h);
    };
    add(s, addguiforce2d);
    rendergui();
    // outside every GUI: the press is not recorded
    guicursor[0] = 0.01f;
    guicursor[1] = 0.01f;
    rendergui();
    EXPECT_EQ(hitgui, nullptr);
    guiclick(true, true);
    EXPECT_FALSE(mouseheld);
    pointat(s, 0, -192 + 5);
    rendergui();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], hitover);
    guiclick(false, true);
    rendergui();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1], hitover | hitrelease);
    // a press over it, through the key map, which asks the GUIs first
    keyevent(-1, true, 0);
    EXPECT_TRUE(mouseheld);
    rendergui();
    EXPECT_EQ(hits.back(), hitover | hitpress | hithold);
}

TEST_F(GuiPass, WheelStepsSwapTheTwoDimensionalOrder)
{
    testsource a, b;
    camerabody = &viewer;
    for(float &c : camerabody->origin)
        c = 0;
    camdir[0] = 1;
    camdir[1] = camdir[2] = 0;
    add(a, addguiforce2d, 1);
    add(b, addguiforce2d, 2);
    rendergui();
    ASSERT_EQ(hitgui, a.last);
    EXPECT_TRUE(guikeypress(-5, true, 0));
    rendergui();
    // the rear one comes to the front
    EXPECT_EQ(hitgui, b.last);
    EXPECT_TRUE(guikeypress(-5, false, 0));
    EXPECT_TRUE(guikeypress(-5, true, 0));
    rendergui();
    EXPECT_EQ(hitgui, a.last);
    // a key that is not the wheel is not taken
    EXPECT_FALSE(guikeypress('a', true, 'a'));
}

TEST_F(GuiPass, AGuiFadingInCannotBeHit)
{
    testsource s;
    s.starttime = realmillis - 100;
    add(s, addguiforce2d);
    rendergui();
    EXPECT_EQ(hitgui, nullptr);
    guifadein = 0;
    rendergui();
    EXPECT_EQ(hitgui, s.last);
    guifadein = 1;
    // a GUI that takes no input is never hit
    s.starttime = 0;
    s.input = false;
    rendergui();
    EXPECT_EQ(hitgui, nullptr);
}

TEST_F(GuiPass, ThreeDimensionalPanelsFaceTheCamera)
{
    camerabody = &viewer;
    camerabody->origin[0] = 0;
    camerabody->origin[1] = 0;
    camerabody->origin[2] = 10;
    testsource s;
    queue.push_back({&s, {0, 100, 0}, 0});
    // looking at (20, 100, 5): 20 right along the panel and 5 below the eye
    float dir[3] = {20, 100, -5};
    const float len = sqrtf(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    for(int k = 0; k < 3; k++)
        camdir[k] = dir[k] / len;
    rendergui();
    ASSERT_FALSE(s.last->is2d);
    // the panel's x runs to the viewer's right, y down from its bottom edge
    EXPECT_NEAR(hitx, -20 / s.last->drawscale[0], 1e-2f);
    EXPECT_NEAR(hity, -5 / s.last->drawscale[1], 1e-2f);
    // the camera right above the anchor: no direction, no hit
    camerabody->origin[1] = 100;
    camdir[0] = camdir[1] = 0;
    camdir[2] = -1;
    rendergui();
    EXPECT_EQ(hitgui, nullptr);
    camerabody->origin[1] = 0;
}

TEST_F(GuiPass, TheNearestPanelTakesTheViewRay)
{
    camerabody = &viewer;
    camerabody->origin[0] = 0;
    camerabody->origin[1] = 0;
    camerabody->origin[2] = 10;
    camdir[0] = camdir[2] = 0;
    camdir[1] = 1;
    // queued far first: sorting by distance gives the near one the pointer
    std::vector<testsource> panels(12);
    for(int i = 11; i >= 0; i--)
        queue.push_back({&panels[size_t(i)], {0, 50.0f + 10 * float(i), 0}, 0});
    rendergui();
    EXPECT_EQ(hitgui, panels[0].last);
    EXPECT_NEAR(hity, -10, 1e-3f);
    // a click on a 3D panel is the GUIs'
    EXPECT_TRUE(guiclick(true, false));
}

TEST_F(GuiPass, SliderDraggedToItsEnds)
{
    const struct
    {
        int minval, maxval;
        bool right;
        int expect;
    } cases[] = {
        {0, 10, true, 10}, {0, 10, false, 0}, {10, 0, true, 0}, {10, 0, false, 10},
    };
    for(const auto &c : cases)
    {
        int value = 5;
        testsource s;
        s.content = [&](guibuilder &g, bool) {
            g.strut(40);
            g.slider(value, c.minval, c.maxval, 0xFFFFFF, nullptr);
        };
        queue.clear();
        add(s, addguiforce2d);
        rendergui();
        // held on the slider's line at its far end
        const float half = float(s.width / 2) - 0.5f;
        pointat(s, c.right ? half : -half, -192 + 5);
        rendergui();
        guiclick(true, true);
        rendergui();
        guiclick(false, true);
        rendergui();
        EXPECT_EQ(value, c.expect) << c.minval << ".." << c.maxval << (c.right ? " right" : " left");
    }
}

TEST_F(GuiPass, ImageSquaresAndIconRoom)
{
    const struct
    {
        float scale;
        int side;
    } cases[] = {{0, 2 * S}, {1.5f, 3 * S}, {1, 2 * S}};
    for(const auto &c : cases)
    {
        testsource s;
        int seen = 0;
        s.content = [&](guibuilder &g, bool layout) {
            g.pushlist();
            g.imageitem(nullptr, c.scale, false);
            if(layout)
                seen = xsize;
            g.poplist();
        };
        queue.clear();
        add(s, addguiforce2d);
        rendergui();
        EXPECT_EQ(seen, c.side) << c.scale;
    }
    // an icon keeps S - 4 of room, a blank-led name too
    testsource icons;
    int with = 0, blank = 0, none = 0;
    icons.content = [&](guibuilder &g, bool layout) {
        g.pushlist();
        g.text("ab", 0xFFFFFF, "info");
        if(layout)
            with = xsize;
        g.text(nullptr, 0xFFFFFF, " blank");
        if(layout)
            blank = xsize - with;
        g.text("ab", 0xFFFFFF, nullptr);
        if(layout)
            none = xsize - with - blank;
        g.poplist();
    };
    queue.clear();
    add(icons, addguiforce2d);
    rendergui();
    EXPECT_EQ(with, S + 6 + 20);
    EXPECT_EQ(blank, S - 4);
    EXPECT_EQ(none, 20);
}

TEST_F(GuiPass, UnicodeAndKeyRepeatFollowFieldEditing)
{
    // a field was being edited, but no field is drawn any more: editing ends
    SDL_EnableUNICODE(1);
    setkeyrepeat(true);
    fieldmode = fieldediting;
    rendergui();
    EXPECT_EQ(fieldmode, fieldidle);
    EXPECT_EQ(SDL_EnableUNICODE(-1), 0);
    int delay = -1, interval = -1;
    SDL_GetKeyRepeat(&delay, &interval);
    EXPECT_EQ(delay, 0);
    // in edit mode keys go on repeating after the field
    editmodeon = true;
    fieldmode = fieldediting;
    rendergui();
    editmodeon = false;
    SDL_GetKeyRepeat(&delay, &interval);
    EXPECT_EQ(delay, 500);
    setkeyrepeat(false);
    // nothing changes while nothing is edited
    SDL_EnableUNICODE(1);
    rendergui();
    EXPECT_EQ(SDL_EnableUNICODE(-1), 1);
    SDL_EnableUNICODE(0);
    // a key field capturing key names takes every key; Escape commits it
    fieldmode = fieldcapturekey;
    EXPECT_TRUE(guikeypress('a', true, 'a'));
    EXPECT_EQ(fieldmode, fieldcapturekey);
    EXPECT_TRUE(guikeypress(27, true, 0));
    EXPECT_EQ(fieldmode, fieldcommitting);
    fieldmode = fieldidle;
}

#if defined(__SANITIZE_ADDRESS__)
int allocations = 0;
void countmalloc(const volatile void *, size_t)
{
    allocations++;
}
void ignorefree(const volatile void *) {}
#endif

// Counting allocations needs the sanitizer build, where alone it is registered.
#if defined(__SANITIZE_ADDRESS__)
TEST_F(GuiPass, ASteadyFrameAllocatesNothing)
{
    testsource s;
    int value = 3, tabv = 1;
    s.tabvar = &tabv;
    s.content = [&](guibuilder &g, bool) {
        g.tab("one", 0);
        for(int i = 0; i < 20; i++)
            g.button("a button", 0xFFFFFF, "info");
        g.pushlist();
        g.slider(value, 0, 10, 0xFFFFFF, nullptr);
        g.spring(1);
        g.poplist();
        g.textbox("a box of wrapped text to measure", 10, 2, 0xFFFFFF);
    };
    add(s, addguiforce2d);
    // the queues and the list array grow in the first frames, then stay
    rendergui();
    rendergui();
    const std::string text(2000, 'w');
    allocations = 0;
    __sanitizer_install_malloc_and_free_hooks(countmalloc, ignorefree);
    rendergui();
    float w = 0, h = 0;
    measuretextbox(text.c_str(), w, h, 300);
    __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
    EXPECT_EQ(allocations, 0);
}
#endif

} // namespace
