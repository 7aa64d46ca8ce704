// Tests of text fields in the GUI pass: clicking, typing, committing, aborting, key fields and multi-line fields.
#include <functional>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "base/memory.h"
#include "engine/core/clock.h"
#include "engine/core/screen.h"
#include "engine/render/text.h"
#include "engine/textedit/textedit.h"
#include "engine/ui/gui_local.h"
#include "engine/ui/menus.h"
#include "tests/support/scriptrun.h"

namespace
{

// Puts one field into a 2D GUI, feeds it pointer moves, clicks and key presses, and checks the
// text it hands back. Input functions change fieldmode at once, but a result comes out of a later
// rendergui pass, so the tests alternate input with passes. The callback notes the field's
// position and results while drawing, and the fixture turns that position into cursor coordinates.
// The font made in SetUp is 20 high like this constant, which the box sizes in the last test are
// worked out from.
const int S = 20;

// A 2D GUI holding one field; notes where the field was drawn and what it gave back.
struct fieldsource : guicallback
{
    bool keys = false;
    int length = 12, height = 0;
    const char *initial = "init";
    int mode = editoronce;
    bool shown = true;
    float anchor[3] = {0, 0, 0};
    int fx = 0, fy = 0;
    std::vector<std::string> results;
    guiinstance *last = nullptr;
    void build(guibuilder &g, bool layout) override
    {
        last = static_cast<guiinstance *>(&g);
        g.start(0, 1, nullptr, true);
        g.text("a line of text above the field", 0xFFFFFF, nullptr);
        // Taken after the line of text and before the field itself, so this is the field's corner.
        // The layout call is left out because it draws nothing.
        if(!layout)
        {
            fx = curx;
            fy = cury;
        }
        char *r = keys ? g.keyfield("kf", 0xFFFFFF, length, height, initial, mode)
                       : g.field("tf", 0xFFFFFF, length, height, initial, mode);
        // Null means nothing was committed in this call. A non-null pointer is copied into a
        // string at once, so the list doesn't depend on how long the buffer lives.
        if(r)
            results.push_back(r);
        g.finish();
    }
};

fieldsource *current = nullptr;

void queuefield()
{
    // Clearing current or shown makes the next pass run without the field, as TearDown and the
    // closing test do.
    if(current && current->shown)
        addgui(*current, current->anchor, addguiforce2d);
}

class Fields : public ::testing::Test
{
protected:
    fieldsource f;
    void SetUp() override
    {
        std::string script = "font fieldtest none.png 10 20\n";
        for(int c = 33; c < 127; c++)
            script += "fontchar 0 0 10 20\n";
        runscripttext(script.c_str());
        ASSERT_TRUE(selectfont("fieldtest"));
        scr_w = 800;
        scr_h = 600;
        realmillis = 100000;
        mainmenu = 0;
        current = &f;
        extraguis = queuefield;
        resetguicursor();
        mouseheld = false;
        hitbits = 0;
        fieldmode = fieldidle;
        // This first pass fills f.last, f.fx and f.fy, which pointat needs before it can place the
        // cursor.
        rendergui();
    }
    void TearDown() override
    {
        // Must come before the pass: current points into this fixture, which is about to be
        // destroyed.
        current = nullptr;
        rendergui();
        extraguis = nullptr;
        fieldmode = fieldidle;
        cleareditors();
    }
    void pointat(int x, int y)
    {
        // Field positions are in the GUI's own units, so they are scaled by drawscale and then
        // moved by guipos.
        guicursor[0] = f.last->guipos[0] + float(x) * f.last->drawscale[0];
        guicursor[1] = f.last->guipos[1] + float(y) * f.last->drawscale[1];
    }
    void pointatfield() { pointat(f.fx + 5, f.fy + 5); }
    // A click on the field, seen by the next pass.
    void clickfield()
    {
        pointatfield();
        rendergui();
        guiclick(true, true);
        rendergui();
        guiclick(false, true);
        rendergui();
    }
    void type(const char *text)
    {
        for(const char *p = text; *p; p++)
        {
            // For these plain characters the SDL key code equals the character code, so one value
            // serves as both.
            EXPECT_TRUE(guikeypress(*p, true, *p));
            guikeypress(*p, false, 0);
        }
    }
    std::string fieldtext(const char *name)
    {
        editor *e = findeditor(name);
        if(!e)
            return "<none>";
        char *t = joinedtext(*e);
        std::string s(t);
        memfree(t);
        return s;
    }
};

TEST_F(Fields, ReturnCommitsOnceInTheNextDrawPass)
{
    EXPECT_EQ(fieldtext("tf"), "init");
    clickfield();
    ASSERT_EQ(fieldmode, fieldediting);
    type("xy");
    EXPECT_TRUE(guikeypress(SDLK_RETURN, true, 13));
    EXPECT_EQ(fieldmode, fieldcommitting);
    EXPECT_TRUE(f.results.empty());
    rendergui();
    ASSERT_EQ(f.results.size(), 1u);
    // Looks for the typed text inside the result, so the caret's place within "init" doesn't
    // matter.
    EXPECT_NE(f.results[0].find("xy"), std::string::npos);
    EXPECT_EQ(fieldmode, fieldidle);
    rendergui();
    rendergui();
    EXPECT_EQ(f.results.size(), 1u);
}

TEST_F(Fields, LeavingCommitsAndEscapeAborts)
{
    clickfield();
    type("zz");
    // Moving the pointer 200 units down, with no click, is enough to commit in the very next pass.
    pointat(f.fx + 5, f.fy + 200);
    rendergui();
    ASSERT_EQ(f.results.size(), 1u);
    EXPECT_NE(f.results[0].find("zz"), std::string::npos);

    f.results.clear();
    clickfield();
    ASSERT_EQ(fieldmode, fieldediting);
    type("qq");
    EXPECT_TRUE(guikeypress(SDLK_ESCAPE, true, 27));
    EXPECT_EQ(fieldmode, fieldaborting);
    rendergui();
    rendergui();
    EXPECT_TRUE(f.results.empty());
    EXPECT_EQ(fieldtext("tf"), "init");

    // closing what holds the field ends editing without a commit
    clickfield();
    type("ww");
    // The pass that doesn't draw the field drops the edit, and showing the field again doesn't
    // deliver "ww" late.
    f.shown = false;
    rendergui();
    EXPECT_EQ(fieldmode, fieldidle);
    f.shown = true;
    rendergui();
    EXPECT_TRUE(f.results.empty());
}

TEST_F(Fields, KeyFieldsCaptureKeyNames)
{
    runscripttext("keymap 282 F1; keymap 283 F2");
    // as guikeyfield makes it: wrapped, 8 half-heights wide
    f.keys = true;
    f.length = -8;
    f.initial = "";
    rendergui();
    clickfield();
    ASSERT_EQ(fieldmode, fieldcapturekey);
    EXPECT_EQ(fieldtext("kf"), "");
    EXPECT_TRUE(guikeypress(SDLK_F1, true, 0));
    EXPECT_TRUE(guikeypress(SDLK_F1, false, 0));
    EXPECT_TRUE(guikeypress(SDLK_F2, true, 0));
    // Here Escape ends the capture and delivers the names, where in a text field it aborts.
    // Releasing F1 was taken too but added no second name.
    EXPECT_TRUE(guikeypress(SDLK_ESCAPE, true, 0));
    rendergui();
    ASSERT_EQ(f.results.size(), 1u);
    EXPECT_EQ(f.results[0], "F1 F2");
}

TEST_F(Fields, MultiLineFieldsAndWrapping)
{
    f.height = 3;
    f.mode = editorpermanent;
    f.initial = nullptr;
    // SetUp's pass already made an editor for "tf"; removing it lets the field start afresh with
    // the new height and mode.
    cleareditors();
    rendergui();
    clickfield();
    ASSERT_EQ(fieldmode, fieldediting);
    type("ab");
    EXPECT_TRUE(guikeypress(SDLK_RETURN, true, 13));
    EXPECT_EQ(fieldmode, fieldediting);
    type("cd");
    EXPECT_EQ(fieldtext("tf"), "ab\ncd");
    // Return added a line break above, so in a multi-line field the keypad's Enter is the key that
    // commits.
    EXPECT_TRUE(guikeypress(SDLK_KP_ENTER, true, 13));
    EXPECT_EQ(fieldmode, fieldcommitting);
    rendergui();
    EXPECT_EQ(f.results.size(), 1u);

    // L = -8: wrapped, 8 half-heights wide, no column limit
    editor *e = findeditor("tf");
    ASSERT_NE(e, nullptr);
    f.length = -8;
    rendergui();
    EXPECT_TRUE(e->wraplines);
    // With a font height of 20 this is 8 * 10 = 80 wide, and the box below is 3 * 20 = 60 high.
    EXPECT_EQ(e->boxwidth, 8 * (S / 2));
    EXPECT_EQ(e->maxchars, -1);
    EXPECT_EQ(e->boxheight, 3 * S);
}

} // namespace
