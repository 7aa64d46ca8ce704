// Drawing the console: laying out its lines, and the height the command line takes.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/clock.h"
#include "engine/render/text.h"
#include "engine/script/cmdline.h"
#include "engine/script/console.h"
#include "engine/ui/consoledraw.h"

class ConsoleDraw : public testing::Test
{
protected:
    void SetUp() override { clearconsole(); }
    void TearDown() override
    {
        if(commandlineopen())
            closecommandline();
        clearconsole();
    }
};

TEST_F(ConsoleDraw, LayoutFiltersFadesAndFits)
{
    int f = curfont->defaulth;
    realmillis = 100000;
    for(int i = 0; i < 10; i++)
    {
        consoleprinttype(i == 4 ? CON_CHAT : CON_INFO, "l%d", i);
        // lines 0..4 are old, 5..9 young
        consolelines[0].millis = i < 5 ? 0 : 99000;
    }
    dynarray<conlineplace> places;

    // no fading, everything fits: oldest at the top, drawn from y = x
    layoutconlines(places, 0, 0, 1000, 100 * f, 7, -1, 0, 1);
    ASSERT_EQ(places.count, 10);
    EXPECT_STREQ(consolelines[places[0].line].text, "l0");
    EXPECT_EQ(places[0].y, 7);
    EXPECT_EQ(places[9].y, 7 + 9 * f);

    // filter 0 shows nothing though the lines are kept
    layoutconlines(places, 0, 0, 1000, 100 * f, 7, 0, 0, 1);
    EXPECT_EQ(places.count, 0);
    EXPECT_EQ(consolelines.count, 10);

    // fading: only the five young lines
    layoutconlines(places, 0, 30, 1000, 100 * f, 0, -1, 0, 1);
    EXPECT_EQ(places.count, 5);

    // the chat line is filtered out
    layoutconlines(places, 0, 0, 1000, 100 * f, 0, CON_INFO, 0, 1);
    EXPECT_EQ(places.count, 9);

    // a box three lines high shows the newest three
    layoutconlines(places, 0, 0, 1000, 3 * f, 0, -1, 0, 1);
    ASSERT_EQ(places.count, 3);
    EXPECT_STREQ(consolelines[places[2].line].text, "l9");

    // upwards: the newest line lowest, just above the given y
    int y = layoutconlines(places, 0, 0, 1000, 2 * f, 3, -1, 500, -1);
    ASSERT_EQ(places.count, 2);
    EXPECT_STREQ(consolelines[places[0].line].text, "l9");
    EXPECT_EQ(places[0].y, 500 - f);
    EXPECT_EQ(places[1].y, 500 - 2 * f);
    EXPECT_EQ(y, 500 - 2 * f + 3);
    dynarrayfree(places);
    realmillis = 0;
}

TEST_F(ConsoleDraw, WrappedLinesTakeTheirHeight)
{
    int f = curfont->defaulth, w = curfont->defaultw;
    consoleprint("%s", std::string(10, 'a').c_str());
    dynarray<conlineplace> places;
    // five characters per row: the line needs two rows, more than one fits
    layoutconlines(places, 0, 0, 5 * w, f, 0, -1, 0, 1);
    EXPECT_EQ(places.count, 0);
    layoutconlines(places, 0, 0, 5 * w, 2 * f, 0, -1, 0, 1);
    EXPECT_EQ(places.count, 1);
    dynarrayfree(places);
}

TEST_F(ConsoleDraw, CommandLineTakesTheHeightOfItsWrappedText)
{
    EXPECT_EQ(drawcommandline(0, 500, 1000), 0);
    const int lineheight = curfont->defaulth, cell = curfont->defaultw;
    opencommandline("abc", nullptr, nullptr, 0);
    EXPECT_EQ(drawcommandline(0, 500, 1000), lineheight);
    // "> abc" is five cells: wrapped at two cells it takes three lines
    EXPECT_EQ(drawcommandline(0, 500, 2 * cell), 3 * lineheight);
    closecommandline();
    opencommandline("abc", nullptr, "a long prompt:", 0);
    // whole words move down: "a long " / "prompt: " / "abc"
    EXPECT_EQ(drawcommandline(0, 500, 10 * cell), 3 * lineheight);
}
