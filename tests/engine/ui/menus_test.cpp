// Tests of script menus: the menu stack, deferred updates, closing after actions and the gui* commands.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/memory.h"
#include "base/utf8stream.h"
#include "engine/physics/physics.h"
#include "engine/ui/gui.h"
#include "engine/ui/menus.h"
#include "tests/support/menurecorder.h"
#include "tests/support/scriptrun.h"

namespace
{

class Menus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mainmenu = 0;
        popmenus(0);
        closeafterupdate = false;
    }
    void TearDown() override
    {
        mainmenu = 0;
        popmenus(0);
        menuupdate();
    }
    // Builds the top menu as the draw pass would.
    void buildtop(recorder &g)
    {
        ASSERT_GT(menustack.count, 0);
        menustack[menustack.count - 1]->build(g, false);
    }
    std::string stacknames()
    {
        std::string s;
        for(menu *m : menustack)
            s += std::string(s.empty() ? "" : " ") + m->name;
        return s;
    }
    std::string value(const char *name) { return runscripttext((std::string("result $") + name).c_str()).text; }
};

TEST_F(Menus, HeadersAndTheStack)
{
    runscripttext("newgui notabs [guitext a 0] 0; newgui titled [] \"My title\"; newgui plain [] \"\"");
    recorder g;
    stackmenu(findmenu("notabs"), -1);
    buildtop(g);
    EXPECT_EQ(g.calls, (std::vector<std::string>{"start", "text a DDFFDD -", "finish"}));
    runscripttext("showgui titled");
    g.calls.clear();
    buildtop(g);
    EXPECT_EQ(g.calls[0], "start tabs");
    EXPECT_EQ(g.calls[1], "tab My title");
    runscripttext("showgui plain");
    g.calls.clear();
    buildtop(g);
    EXPECT_EQ(g.calls[1], "tab plain");

    // A, B, A: back to A without running its init again
    popmenus(0);
    runscripttext("inits = 0; newgui A [] \"\" [inits = (+ $inits 1)]; newgui B []");
    runscripttext("showgui A; showgui B; showgui A");
    EXPECT_EQ(stacknames(), "A");
    EXPECT_EQ(value("inits"), "1");
    runscripttext("showgui nosuchmenu; hidegui nosuchmenu; showgui B; hidegui A");
    EXPECT_EQ(stacknames(), "B");

    // the main menu stays while it is the client's state
    mainmenu = 1;
    popmenus(0);
    runscripttext("newgui main []");
    runscripttext("showgui main; showgui B");
    EXPECT_EQ(runscripttext("cleargui 0").text, "1");
    EXPECT_EQ(stacknames(), "main");
    EXPECT_EQ(runscripttext("cleargui 0").text, "1");
    EXPECT_EQ(stacknames(), "main");
    // and an update with no menu shows it again
    mainmenu = 1;
    popmenus(0);
    menustack.count = 0;
    menuupdate();
    EXPECT_EQ(stacknames(), "main");
}

TEST_F(Menus, ActionsCloseMenusAfterTheUpdateUnlessTheyOpenOne)
{
    runscripttext("order = \"\"; newgui A [guibutton open [showgui B]; guibutton go [went = 1]] \"\" [guionclear [order = (concat $order A)]]");
    runscripttext("newgui B [guibutton go [went = 2]; guistayopen [guibutton stay [stayed = 1]]] \"\" [guionclear [order = (concat $order B)]]");
    runscripttext("showgui A");
    recorder g;
    g.hitlabel = "open";
    buildtop(g);
    EXPECT_EQ(stacknames(), "A");
    menuupdate();
    EXPECT_EQ(stacknames(), "A B");

    // inside guistayopen the menus stay
    recorder s;
    s.hitlabel = "stay";
    buildtop(s);
    menuupdate();
    EXPECT_EQ(value("stayed"), "1");
    EXPECT_EQ(stacknames(), "A B");

    // an ordinary action: both close, onclear codes top first
    recorder c;
    c.hitlabel = "go";
    buildtop(c);
    menuupdate();
    EXPECT_EQ(value("went"), "2");
    EXPECT_EQ(stacknames(), "");
    EXPECT_EQ(value("order"), " B A");

    // hidegui and cleargui release onclear code without running it
    runscripttext("order = \"\"; showgui A; cleargui 0");
    menuupdate();
    EXPECT_EQ(value("order"), "");
}

TEST_F(Menus, ButtonsCheckBoxesAndSliders)
{
    runscripttext("newgui E [guibutton [clicked = 5] \"\" \"\"; guibutton m [showgui X] \"\"; guibutton n [] 0; guicheckbox c cb 0 0 [seen = $cb]]");
    runscripttext("cb = 0; showgui E");
    recorder g;
    g.hitlabel = "c";
    buildtop(g);
    EXPECT_EQ(g.calls[2], "button clicked = 5 action");
    EXPECT_EQ(g.calls[3], "button m menu");
    EXPECT_EQ(g.calls[4], "button n -");
    EXPECT_EQ(g.calls[5], "button c checkbox_off");
    menuupdate();
    // the assignment came before the change action, and the menu stays
    EXPECT_EQ(value("cb"), "1");
    EXPECT_EQ(value("seen"), "1");
    EXPECT_EQ(stacknames(), "E");

    // an empty action runs the button's name; pointer over a button sets the rollover aliases
    recorder r;
    r.hitlabel = "m";
    r.hitresult = hitover;
    buildtop(r);
    EXPECT_EQ(value("guirollovername"), "m");
    EXPECT_EQ(value("guirolloveraction"), "showgui X");
    recorder n;
    n.hitlabel = "clicked = 5";
    buildtop(n);
    menuupdate();
    EXPECT_EQ(value("clicked"), "5");

    // a slider with only a minimum uses the variable's own range
    runscripttext("newgui S [guislider menudistance 20; guilistslider lv \"1 2^t4^n 8\"]");
    runscripttext("lv = 3; showgui S");
    recorder sl;
    sl.slidervalue = 3;
    buildtop(sl);
    EXPECT_EQ(sl.calls[2], "slider 40 -");
    EXPECT_EQ(sl.calls[3], "slider 2 3");
    ASSERT_EQ(deferredupdates.count, 2);
    EXPECT_EQ(deferredupdates[1].value.i, 8);
    menuupdate();
    EXPECT_EQ(value("lv"), "8");
    EXPECT_EQ(value("menudistance"), "16");
    runscripttext("menudistance 40");
}

TEST(MenuHelpers, ListsAndPreviewCodes)
{
    dynarray<int32_t> list;
    parseintlist(" 1 2\t4\n\n8 ", list);
    ASSERT_EQ(list.count, 4);
    EXPECT_EQ(listsliderindex(list, 3), 2);
    EXPECT_EQ(listsliderindex(list, 100), 3);
    EXPECT_EQ(listsliderindex(list, -5), 0);
    dynarrayfree(list);
    parseintlist("x 0x10", list);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(list[1], 16);
    dynarrayfree(list);

    EXPECT_EQ(modelpreviewanim("130"), 0x83);
    EXPECT_EQ(modelpreviewanim(""), 255);
    EXPECT_EQ(modelpreviewanim("nosuchanim"), 255);
    // a name is the first animation it matches ("dead" is number 0,
    // "idle" number 2)
    EXPECT_EQ(modelpreviewanim("idle"), 0x82);
    EXPECT_EQ(modelpreviewanim("dead"), 0x80);
    EXPECT_EQ(modelpreviewanim("idle|dead"), 0x80);
}

TEST_F(Menus, BadScriptsDoNoHarm)
{
    // commands outside a build, guionclear on an empty stack
    runscripttext("guibutton a b c; guilist [guitext x]; guislider a; guionclear [y = 1]; guistayopen [z = 2]");
    EXPECT_EQ(value("z"), "2");
    // a menu that redefines and hides itself while it is built
    runscripttext("newgui R [newgui R [guitext again]; hidegui R; guitext first]; showgui R");
    recorder g;
    findmenu("R")->build(g, false);
    findmenu("R")->build(g, false);
    EXPECT_EQ(g.calls.back(), "finish");
    EXPECT_EQ(stacknames(), "");
    // a missing image shows nothing
    runscripttext("newgui I [guiimage nosuch/missing.png [] 1 0 \"\"]; showgui I");
    recorder i;
    buildtop(i);
    EXPECT_EQ(i.calls.size(), 3u);
}

TEST_F(Menus, FarMenusCloseAndAJoinClosesTheConnectingMenu)
{
    ASSERT_NE(camerabody, nullptr);
    gui2d = 0;
    runscripttext("newgui F []");
    runscripttext("showgui F");
    const float saved = camerabody->origin[0];
    camerabody->origin[0] = menupos[0] + float(menuautoclose) + 10;
    addtopmenu();
    EXPECT_EQ(stacknames(), "");
    camerabody->origin[0] = saved;
    gui2d = 1;

    runscripttext("order = \"\"; newgui J [] \"\" [guionclear [order = J]]; showgui J");
    connectingmenu = findmenu("J");
    closependingmenu();
    EXPECT_EQ(stacknames(), "");
    EXPECT_EQ(value("order"), "J");
    EXPECT_EQ(connectingmenu, nullptr);
}

} // namespace

namespace
{

// The project's own menus load and build, and the main menu comes up.
TEST_F(Menus, TheProjectsMenusBuild)
{
    char *text = readwholefile(PROJECT_SOURCE_DIR "/data/menus.cfg", nullptr, false);
    ASSERT_NE(text, nullptr);
    runscripttext(text);
    memfree(text);
    for(const char *name : {"main", "quit", "startgame", "newmapmenu", "loadmap", "savemap", "newentity", "multiplayer", "options", "notes"})
    {
        menu *m = findmenu(name);
        ASSERT_NE(m, nullptr) << name;
        recorder g;
        m->build(g, false);
        EXPECT_EQ(g.calls.back(), "finish") << name;
    }
    recorder g;
    findmenu("main")->build(g, false);
    EXPECT_EQ(g.calls[2], "button start a game.. menu");
    mainmenu = 1;
    menuupdate();
    EXPECT_EQ(stacknames(), "main");
}

} // namespace
