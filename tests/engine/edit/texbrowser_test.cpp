// The texture browser and the recent-texture strip: pages, the page a texture opens on, thumbnails over frames, clicks, the strip's places and its picture.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/edit/editops.h"
#include "engine/edit/texbrowser.h"
#include "engine/script/console.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "engine/texture/vslots.h"
#include "engine/ui/gui.h"
#include "engine/ui/menus.h"
#include "engine/world/world.h"
#include "tests/support/consolecapture.h"
#include "tests/support/glwindow.h"
#include "tests/support/imagetesting.h"
#include "tests/support/mapbytes.h"
#include "tests/support/scriptrun.h"

namespace
{

// A builder that records the slot previews of a pass and answers a click on one vslot.
class recordingbuilder : public guibuilder
{
public:
    std::vector<const vslot *> previews;
    std::vector<std::string> tabs;
    int lists = 0;
    const vslot *clicked = nullptr;

    void start(int, float, int *, bool) override {}
    void finish() override {}
    int text(const char *, int, const char *) override { return 0; }
    int button(const char *, int, const char *) override { return 0; }
    int title(const char *, int, const char *) override { return 0; }
    void background(int, int, int) override {}
    void pushlist() override { lists++; }
    void poplist() override { lists--; }
    bool allowautotab(bool on) override { return on; }
    void tab(const char *name, int) override { tabs.push_back(name ? name : ""); }
    int imageitem(textureentry *, float, bool) override { return 0; }
    int slotpreview(vslot &vs, float, bool) override
    {
        previews.push_back(&vs);
        return &vs == clicked ? hitover | hitrelease : 0;
    }
    void slider(int &, int, int, int, const char *) override {}
    void separator() override {}
    void progress(float) override {}
    void strut(float) override {}
    void space(float) override {}
    void spring(int) override {}
    void column(int) override {}
    char *keyfield(const char *, int, int, int, const char *, int) override { return nullptr; }
    char *field(const char *, int, int, int, const char *, int) override { return nullptr; }
    void textbox(const char *, int, int, int) override {}
    bool mergehits(bool on) override { return on; }
};

class TexBrowser : public imagefiletest
{
protected:
    void SetUp() override
    {
        REQUIRE_GLWINDOW();
        imagefiletest::SetUp();
        texturesready = true;
        emptyslots();
        ASSERT_TRUE(runsilently("mkdir -p packages"));
        resetmap(10);
        editmodeon = true;
        mainmenu = 0;
        realmillis = 1000;
        texguiwidth = 12;
        texguiheight = 8;
        texguitime = 25;
        texguiinstance = texgui();
        lastthumbnailtime = 0;
        lasttexchange = -1;
        recentindex = -1;
        dynarrayshrink(recenttextures, 0);
        clearconsole();
    }
    void TearDown() override
    {
        if(!cwd)
            return;
        editmodeon = false;
        dynarrayshrink(recenttextures, 0);
        emptyslots();
        freetextures();
        imagefiletest::TearDown();
    }
    // n slots of the same small image (one file, so thumbnails are shared).
    void slots(int n, const char *colour = "gray")
    {
        magick(std::string("-size 8x8 xc:") + colour + " packages/t.png");
        std::string script;
        for(int i = 0; i < n; i++)
            script += "texture c t.png\n";
        runscript(script.c_str());
        ASSERT_EQ(slotlist.count, n);
    }
    static void applied(int slotnumber)
    {
        lasttexapplied = slotlist[slotnumber]->variants->index;
        lasttexchange = realmillis;
    }
};

TEST_F(TexBrowser, PagesHoldTheSlotsAndOpenOnTheLastTexture)
{
    slots(100);
    EXPECT_EQ(texguipages(), 2);
    texguitime = 0;
    applied(96);
    realmillis += 100;
    runscripttext("showtexgui 1");
    ASSERT_TRUE(texguiinstance.shown);
    EXPECT_EQ(texguiinstance.page, 2);
    recordingbuilder g;
    texguiinstance.build(g, true);
    EXPECT_EQ(g.tabs, (std::vector<std::string>{"Textures", ""}));
    EXPECT_EQ(g.lists, 0);
    ASSERT_EQ(g.previews.size(), 96u);
    EXPECT_EQ(g.previews[0], slotlist[96]->variants);
    EXPECT_EQ(g.previews[3], slotlist[99]->variants);
    EXPECT_EQ(g.previews[4], &dummyvslot) << "cells past the last slot are empty";

    // showing again changes nothing, 0 toggles it off, the page stays
    texguiinstance.page = 1;
    runscripttext("showtexgui 1");
    EXPECT_EQ(texguiinstance.page, 1);
    runscripttext("showtexgui 0");
    EXPECT_FALSE(texguiinstance.shown);
    runscripttext("showtexgui 0");
    EXPECT_TRUE(texguiinstance.shown);
    EXPECT_EQ(texguiinstance.page, 1) << "no texture was applied since it last opened";

    editmodeon = false;
    runscripttext("showtexgui 0");
    EXPECT_EQ(lastconsoleline(), "operation only allowed in edit mode");
}

// The GUI pass collects the browser while the main menu is not up, and
// the collection is what hides it once edit mode has ended.
TEST_F(TexBrowser, TheGuiPassHidesItAfterEditModeButNotUnderTheMainMenu)
{
    slots(3);
    runscripttext("showtexgui 1");
    ASSERT_TRUE(texguiinstance.shown);
    editmodeon = false;
    mainmenu = 1;
    rendergui();
    EXPECT_TRUE(texguiinstance.shown);
    mainmenu = 0;
    rendergui();
    EXPECT_FALSE(texguiinstance.shown);
}

TEST_F(TexBrowser, ATextureAtSlot200OpensPage3)
{
    slots(210);
    applied(200);
    runscripttext("showtexgui 1");
    EXPECT_EQ(texguiinstance.page, 3);
}

TEST_F(TexBrowser, ThumbnailsAreBuiltOnePerInterval)
{
    slots(20);
    runscripttext("showtexgui 1");
    texguiinstance.page = 1;
    auto thumbnails = [] {
        int n = 0;
        for(const slot *s : slotlist)
            n += s->thumbnail != nullptr;
        return n;
    };
    lastthumbnailtime = realmillis;
    recordingbuilder g;
    texguiinstance.build(g, true);
    EXPECT_EQ(thumbnails(), 0) << "less than texguitime since the last";
    for(int frame = 1; frame <= 3; frame++)
    {
        realmillis += 25;
        texguiinstance.build(g, true);
        EXPECT_EQ(thumbnails(), frame);
        // the draw pass of the same frame builds none more
        texguiinstance.build(g, false);
        EXPECT_EQ(thumbnails(), frame);
    }
    texguitime = 0;
    texguiinstance.build(g, true);
    EXPECT_EQ(thumbnails(), 20);
}

TEST_F(TexBrowser, AClickPutsTheTextureOnTheSelection)
{
    slots(5);
    runscripttext("texture c missing.png");
    texguitime = 0;
    filltexmru();
    editsel = newselection();
    editsel.origin[2] = 504;
    editsel.size[0] = editsel.size[1] = editsel.size[2] = 1;
    editsel.orient = 5;
    runscripttext("showtexgui 1");
    texguiinstance.page = 1;
    recordingbuilder g;
    g.clicked = slotlist[3]->variants;
    texguiinstance.build(g, false);
    int32_t origin[3], size = 0;
    const cube *c = findcube(0, 0, 504, 8, origin, &size);
    EXPECT_EQ(c->texture[5], slotlist[3]->variants->index);
    EXPECT_EQ(lasttexapplied, slotlist[3]->variants->index);
    EXPECT_EQ(lasttexchange, realmillis);
    ASSERT_GE(recentindex, 0);
    EXPECT_EQ(recenttextures[recentindex], lasttexapplied);

    // a slot whose image failed to load applies nothing
    g.clicked = slotlist[5]->variants;
    texguiinstance.build(g, false);
    EXPECT_EQ(findcube(0, 0, 504, 8, origin, &size)->texture[5], slotlist[3]->variants->index);
}

TEST_F(TexBrowser, TheStripCentresTheCurrentTexture)
{
    for(int i = 0; i < 10; i++)
        dynarrayadd(recenttextures, uint16_t(i));
    struct stripcase
    {
        int index;
        std::vector<int> places;
    } cases[] = {
        {0, {-1, -1, -1, 0, 1, 2, 3}},
        {5, {2, 3, 4, 5, 6, 7, 8}},
        {9, {6, 7, 8, 9, -1, -1, -1}},
    };
    for(const stripcase &c : cases)
    {
        recentindex = c.index;
        std::vector<int> got;
        for(int e = 0; e < 7; e++)
            got.push_back(stripentry(e));
        EXPECT_EQ(got, c.places) << c.index;
    }
}

TEST_F(TexBrowser, StripCornersFollowTheRotation)
{
    vslot vs;
    vs.rotation = 1;
    vs.xoffset = 16;
    vs.yoffset = 0;
    textureentry tex;
    tex.w = 64;
    tex.h = 32;
    float tc[4][2];
    striptexcoords(vs, tex, tc);
    // width over height 2: y coordinates stretch by 2; rotation 1 takes -ox on y
    const float expected[4][2] = {{0, 0.5f}, {0, -1.5f}, {1, 0.5f}, {1, -1.5f}};
    for(int i = 0; i < 4; i++)
    {
        EXPECT_FLOAT_EQ(tc[i][0], expected[i][0]) << i;
        EXPECT_FLOAT_EQ(tc[i][1], expected[i][1]) << i;
    }
}

// The strip drawn into the 64 x 64 window over white: the colour at the
// middle of each place, top to bottom.
std::vector<uint32_t> drawnstrip()
{
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 64, 64, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    drawtexstrip(64, 64);
    glFinish();
    std::vector<uint8_t> px(64 * 64 * 4);
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    std::vector<uint32_t> out;
    for(int e = 0; e < 7; e++)
    {
        // a place's square runs 55..265 + 230 e of 1800 units down, from 1535 across
        const int x = (1535 + 105) * 64 / 1800, y = (55 + 105 + 230 * e) * 64 / 1800;
        const uint8_t *p = &px[size_t((63 - y) * 64 + x) * 4];
        out.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }
    return out;
}

// Whether a colour is within 8 of another in every channel.
bool near(uint32_t a, uint32_t b)
{
    for(int shift = 0; shift <= 16; shift += 8)
    {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if(d < -8 || d > 8)
            return false;
    }
    return true;
}

TEST_F(TexBrowser, TheStripShowsItsSquaresAndFadesOut)
{
    const char *colours[7] = {"#ff0000", "#00ff00", "#0000ff", "#ffff00", "#ff00ff", "#00ffff", "#000080"};
    const uint32_t values[7] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0xff00ff, 0x00ffff, 0x000080};
    std::string script;
    for(int i = 0; i < 7; i++)
    {
        // each labelled with its place in a corner, away from the middle the test reads
        magick(std::string("-size 32x32 xc:'") + colours[i] + "' -gravity northwest -pointsize 8 -annotate 0 " + std::to_string(i) + " packages/s" +
               std::to_string(i) + ".png");
        script += "texture c s" + std::to_string(i) + ".png\n";
    }
    runscript(script.c_str());
    for(int i = 0; i < 7; i++)
        dynarrayadd(recenttextures, uint16_t(i));
    framemillis = 0;

    recentindex = 3;
    texstriptimer = 5000;
    std::vector<uint32_t> full = drawnstrip();
    for(int e = 0; e < 7; e++)
        EXPECT_TRUE(near(full[e], values[e])) << e << ": " << std::hex << full[e];

    // half a second before the end both the black frame and the texture
    // are half covering: c / 2 over (white / 2) / 2
    texstriptimer = 500;
    std::vector<uint32_t> fading = drawnstrip();
    for(int e = 0; e < 7; e++)
    {
        uint32_t half = 0;
        for(int shift = 0; shift <= 16; shift += 8)
            half |= uint32_t(((values[e] >> shift) & 0xFF) / 2 + 64) << shift;
        EXPECT_TRUE(near(fading[e], half)) << e << ": " << std::hex << fading[e];
    }

    // the current texture first: three empty places above it
    recentindex = 0;
    texstriptimer = 5000;
    std::vector<uint32_t> top = drawnstrip();
    for(int e = 0; e < 3; e++)
        EXPECT_EQ(top[e], 0xffffffu) << e;
    for(int e = 3; e < 7; e++)
        EXPECT_TRUE(near(top[e], values[e - 3])) << e << ": " << std::hex << top[e];

    // the timer runs down with the frames and outside edit mode nothing is drawn
    framemillis = 4999;
    texstriptimer = 5000;
    drawnstrip();
    EXPECT_EQ(texstriptimer, 1);
    editmodeon = false;
    texstriptimer = 5000;
    framemillis = 0;
    EXPECT_EQ(drawnstrip(), std::vector<uint32_t>(7, 0xffffffu));
}

} // namespace
