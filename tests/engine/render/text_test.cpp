// Tests of fonts and the text layout: definitions, measuring, positions, tabify and the caret's blink.
#include <string>

#include <gtest/gtest.h>

#include "engine/core/clock.h"
#include "engine/render/text.h"
#include "engine/script/runscript.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

namespace
{

// A font of equal glyphs: every character '!'..'~' is w wide, lines h high.
void definemono(const char *name, int w, int h)
{
    std::string script = std::string("font ") + name + " none.png " + std::to_string(w) + " " + std::to_string(h) + "\n";
    for(int c = 33; c < 127; c++)
        script += "fontchar 0 0 " + std::to_string(w) + " " + std::to_string(h) + "\n";
    runscripttext(script.c_str());
    ASSERT_TRUE(selectfont(name));
}

TEST(Fonts, DefinitionsBeforeAFontDoNothingAndValuesAreClamped)
{
    // first in the program: no font is being defined yet
    const int before = curfont->glyphs.count;
    runscripttext("fontchar 1 2 3 4 5 6 7; fontskip 3; fontscale 9; fontoffset a; fonttex x.png");
    EXPECT_EQ(curfont->glyphs.count, before);
    EXPECT_FALSE(selectfont("nosuchfont"));

    runscripttext("font big none.png 10 20; fontchar 100000 -100000 0 0 40000 -40000; fontskip 0; fontskip 2");
    ASSERT_TRUE(selectfont("big"));
    ASSERT_EQ(curfont->glyphs.count, 4);
    const fontglyph &g = curfont->glyphs[0];
    EXPECT_EQ(g.x, 32767);
    EXPECT_EQ(g.y, -32768);
    // missing sizes take the defaults; the advance is w + offset, clamped
    EXPECT_EQ(g.w, 10);
    EXPECT_EQ(g.h, 20);
    EXPECT_EQ(g.offsetx, 32767);
    EXPECT_EQ(g.advance, 32767);
    // fontskip 0 adds one empty glyph
    EXPECT_EQ(curfont->glyphs[1].advance, 0);
    EXPECT_EQ(curfont->scale, 20);

    runscripttext("fontalias bigger big; fontscale 40");
    ASSERT_TRUE(selectfont("bigger"));
    EXPECT_EQ(curfont->glyphs.count, 4);
    EXPECT_EQ(curfont->scale, 40);
    ASSERT_TRUE(selectfont("big"));
    EXPECT_EQ(curfont->scale, 20);
    // an alias of a font that does not exist does nothing
    runscripttext("fontalias other nosuchfont");
    EXPECT_FALSE(selectfont("other"));
}

TEST(Fonts, SavedFontsComeBackInOrder)
{
    definemono("one", 10, 20);
    definemono("two", 12, 24);
    EXPECT_FALSE(restorefont());
    savefont();
    ASSERT_TRUE(selectfont("one"));
    EXPECT_TRUE(restorefont());
    EXPECT_EQ(curfont->defaultw, 12);
    EXPECT_FALSE(restorefont());
}

TEST(Text, ResolutionKeepsTheAspect)
{
    const struct
    {
        int w, h, tw, th;
    } cases[] = {{800, 600, 800, 600}, {320, 240, 640, 480}, {400, 300, 640, 480}, {1024, 400, 1228, 480}, {480, 480, 640, 640}};
    for(const auto &c : cases)
    {
        int w = c.w, h = c.h;
        textresolution(w, h);
        EXPECT_EQ(w, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.th) << c.w << "x" << c.h;
    }
}

TEST(Text, WrappingAtTheBoxEdge)
{
    definemono("mono", 10, 20);
    float w = 0, h = 0;
    // "ab cd" is 50 wide (the space takes the default width)
    measuretextbox("ab cd", w, h, 50);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 20);
    measuretextbox("ab cd", w, h, 49);
    EXPECT_EQ(h, 40);
    // a word that starts the text never moves down
    measuretextbox("abcde", w, h, 49);
    EXPECT_EQ(h, 40);
    measuretextbox("", w, h, 100);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 20);
    EXPECT_EQ(measuretext("ab\nabcd"), 40);
    // a colour marker at the end is skipped alone and takes no room
    EXPECT_EQ(measuretext("ab\f"), 20);
    EXPECT_EQ(measuretext("a\f3b"), 20);
}

TEST(Text, LongWordsSplitAfterSeventeenCharacters)
{
    definemono("mono", 10, 20);
    const std::string word(30, 'x');
    float w = 0, h = 0, x = 0, y = 0;
    measuretextbox(word.c_str(), w, h, 200);
    EXPECT_EQ(h, 40);
    EXPECT_EQ(w, 170);
    textcaretpos(word.c_str(), 16, x, y, 200);
    EXPECT_EQ(x, 160);
    EXPECT_EQ(y, 0);
    // the first character of the moved piece reports the end of the line it leaves
    textcaretpos(word.c_str(), 17, x, y, 200);
    EXPECT_EQ(x, 170);
    EXPECT_EQ(y, 0);
    textcaretpos(word.c_str(), 18, x, y, 200);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    textcaretpos(word.c_str(), 30, x, y, 200);
    EXPECT_EQ(x, 130);
    EXPECT_EQ(y, 20);
    measuretextbox(word.c_str(), w, h, 400);
    EXPECT_EQ(h, 20);
    EXPECT_EQ(w, 300);
}

TEST(Text, IndexesAndCaretPositions)
{
    definemono("mono", 10, 20);
    // right of a two-character line: its newline
    EXPECT_EQ(textindexat("ab\ncd", 100, 5, -1), 2);
    // on the border between two characters: the left one
    EXPECT_EQ(textindexat("abcd", 20, 5, -1), 1);
    EXPECT_EQ(textindexat("abcd", 21, 5, -1), 2);
    EXPECT_EQ(textindexat("ab\ncd", 15, 25, -1), 4);
    EXPECT_EQ(textindexat("ab\ncd", 100, 100, -1), 5);
    // above the text: the first line
    EXPECT_EQ(textindexat("ab\ncd", 5, -30, -1), 0);
    float x = 0, y = 0;
    textcaretpos("ab\ncd", 4, x, y, -1);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    // an index on a colour code is never reached
    textcaretpos("a\f3b", 2, x, y, -1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    textcaretpos("a\tb", 2, x, y, -1);
    EXPECT_EQ(x, 40);
}

TEST(Text, HugeTextsWithoutABreak)
{
    definemono("mono", 10, 20);
    const std::string text(100000, 'm');
    float w = 0, h = 0;
    measuretextbox(text.c_str(), w, h, 500);
    // two pieces of 17 to a line; the last line holds 17 + 17 + 6
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 20.0f * 2941);
    EXPECT_EQ(textindexat(text.c_str(), 1e9f, 1e9f, 500), 100000);
}

TEST(Text, TabifyToTabStops)
{
    // S 13 gives tab stops every 24 pixels; "aa" is 10 wide
    definemono("tabs", 5, 13);
    const struct
    {
        const char *script;
        size_t tabs;
    } cases[] = {
        {"tabify aa 0", 0}, {"tabify aa 1", 1}, {"tabify aa 2", 2}, {"tabify aa -5", 0},
        {"tabify aa 2147483647", 1024},
        // 30 wide is past the first stop
        {"tabify aaaaaa 1", 0}, {"tabify aaaaaa 2", 1},
    };
    for(const auto &c : cases)
    {
        const std::string r = runscripttext(c.script).text;
        const size_t first = r.find('\t');
        EXPECT_EQ(first == std::string::npos ? 0 : r.size() - first, c.tabs) << c.script;
    }
}

TEST(Text, CaretBlinksEveryQuarterSecond)
{
    const struct
    {
        int millis;
        bool shown;
    } cases[] = {{0, false}, {249, false}, {250, true}, {499, true}, {500, false}, {750, true}};
    for(const auto &c : cases)
    {
        realmillis = c.millis;
        EXPECT_EQ(caretshown(), c.shown) << c.millis;
    }
    realmillis = 1;
}

TEST(Text, ProjectFontBoxesLieInsideTheirPage)
{
    workingdirectory place(PROJECT_SOURCE_DIR);
    ASSERT_TRUE(runcfgfile("data/font.cfg", true));
    ASSERT_TRUE(selectfont("default"));
    std::string size;
    ASSERT_TRUE(runcommand("identify -format '%w %h' data/font.png", size));
    int pw = 0, ph = 0;
    ASSERT_EQ(sscanf(size.c_str(), "%d %d", &pw, &ph), 2);
    EXPECT_EQ(curfont->glyphs.count, 94);
    for(const fontglyph &g : curfont->glyphs)
    {
        EXPECT_GE(g.x, 0);
        EXPECT_GE(g.y, 0);
        EXPECT_LE(g.x + g.w, pw);
        EXPECT_LE(g.y + g.h, ph);
        EXPECT_GT(g.advance, 0);
    }
}

} // namespace
