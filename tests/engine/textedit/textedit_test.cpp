// Tests of the text editor: line editing, regions, the paste buffer, files, keys, scrolling and the text commands.
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/memory.h"
#include "base/paths.h"
#include "engine/render/text.h"
#include "engine/script/ident.h"
#include "engine/textedit/textedit.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

namespace
{

std::vector<std::string> linesof(const editor &e)
{
    std::vector<std::string> v;
    for(const editline &l : e.lines)
        v.push_back(l.text ? l.text : "");
    return v;
}

// An editor holding the given lines, cursor and mark as given.
editor *makeeditor(const std::vector<std::string> &lines)
{
    editor *e = neweditor("test", editorpermanent, lines.empty() ? "" : lines[0].c_str());
    for(size_t i = 1; i < lines.size(); i++)
    {
        e->cursory = INT_MAX;
        e->cursorx = INT_MAX;
        insertchar(*e, '\n');
        inserttext(*e, lines[i].c_str());
    }
    e->cursorx = e->cursory = 0;
    return e;
}

std::string taketext(char *t)
{
    std::string s(t);
    memfree(t);
    return s;
}

class Editors : public ::testing::Test
{
protected:
    void TearDown() override { cleareditors(); }
};

TEST(EditLines, GrowInStepsOf256KeepingRoomForTheTerminator)
{
    const int cases[][2] = {{0, 256}, {255, 256}, {256, 512}, {700, 768}};
    for(const auto &c : cases)
    {
        editline l;
        editlinegrow(l, c[0]);
        EXPECT_EQ(l.capacity, c[1]) << c[0];
        EXPECT_STREQ(l.text, "");
        editlinefree(l);
    }
    editline l;
    editlineset(l, "abcdef");
    editlineinsert(l, "XYZ", 99, 2);
    EXPECT_STREQ(l.text, "abcdefXY");
    editlinedelete(l, -2, 4);
    EXPECT_STREQ(l.text, "cdefXY");
    editlinedelete(l, 6, 3);
    editlinecut(l, 3);
    EXPECT_STREQ(l.text, "cde");
    editlinefree(l);
}

TEST_F(Editors, TypingUnderTheLimits)
{
    editor *e = neweditor("a", editorpermanent, nullptr);
    EXPECT_EQ(linesof(*e), std::vector<std::string>{""});
    editorclear(*e, "");
    EXPECT_EQ(linesof(*e), std::vector<std::string>{""});

    // a full line takes no character at column maxchars, but does before it
    e->maxchars = 5;
    e->maxlines = 1;
    editorclear(*e, "abcde");
    e->cursorx = 5;
    insertchar(*e, 'x');
    EXPECT_EQ(linesof(*e), std::vector<std::string>{"abcde"});
    e->cursorx = 2;
    insertchar(*e, 'x');
    EXPECT_EQ(linesof(*e), std::vector<std::string>{"abxcde"});

    // Return at the line limit cuts instead of splitting
    e->cursorx = 3;
    editorkey(*e, 13, 0);
    EXPECT_EQ(linesof(*e), std::vector<std::string>{"abx"});
    EXPECT_EQ(e->cursorx, 0);

    e->maxlines = -1;
    editorclear(*e, "abcd");
    e->cursorx = 2;
    editorkey(*e, 13, 0);
    EXPECT_EQ(linesof(*e), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_EQ(e->cursory, 1);
    deleteeditor(e);
}

TEST_F(Editors, DeletingRegionsAndJoiningLines)
{
    editor *e = makeeditor({"ab", "cd"});
    // the last character of the first line selected: Delete joins the next
    e->markx = 1;
    e->marky = 0;
    e->cursorx = 2;
    editorkey(*e, 127, 0);
    EXPECT_EQ(linesof(*e), std::vector<std::string>{"acd"});
    EXPECT_EQ(e->markx, -1);

    editorclear(*e, "ab");
    insertchar(*e, 'z');
    e->cursorx = INT_MAX;
    insertchar(*e, '\n');
    inserttext(*e, "cd");
    EXPECT_EQ(linesof(*e), (std::vector<std::string>{"zab", "cd"}));
    // Delete at a line's end joins the next; Backspace at 0,0 and Delete at the very end do nothing
    e->cursorx = 3;
    e->cursory = 0;
    editorkey(*e, 127, 0);
    EXPECT_EQ(linesof(*e), std::vector<std::string>{"zabcd"});
    editorkey(*e, 278, 0);
    editorkey(*e, 8, 0);
    editorkey(*e, 279, 0);
    editorkey(*e, 127, 0);
    EXPECT_EQ(linesof(*e), std::vector<std::string>{"zabcd"});
    // after End the cursor stands at the end of the last line
    currentline(*e);
    EXPECT_EQ(e->cursorx, 5);
    EXPECT_EQ(e->cursory, 0);
    editorkey(*e, 8, 0);
    EXPECT_EQ(linesof(*e), std::vector<std::string>{"zabc"});

    // a region over three lines leaves the outer parts joined
    deleteeditor(e);
    e = makeeditor({"abc", "def", "ghi", "jkl"});
    e->markx = 1;
    e->marky = 0;
    e->cursorx = 2;
    e->cursory = 2;
    EXPECT_TRUE(deleteregion(*e));
    EXPECT_EQ(linesof(*e), (std::vector<std::string>{"ai", "jkl"}));
    EXPECT_EQ(e->cursorx, 1);
    deleteeditor(e);
}

TEST_F(Editors, CopyAndPasteThroughThePasteBuffer)
{
    editor *e = makeeditor({"abc", "def"});
    e->markx = 1;
    e->marky = 0;
    e->cursorx = 1;
    e->cursory = 1;
    editor *pb = pastebuffer();
    copyregionto(*e, *pb);
    EXPECT_EQ(linesof(*pb), (std::vector<std::string>{"bc", "d"}));
    EXPECT_EQ(taketext(regiontext(*e)), "bc\nd\n");
    EXPECT_EQ(taketext(alltext(*e)), "abc\ndef\n");
    EXPECT_EQ(taketext(joinedtext(*e)), "abc\ndef");

    // two lines pasted into the middle of abcd: the first goes to the line's end
    editorclear(*pb, "x");
    pb->cursorx = 1;
    insertchar(*pb, '\n');
    insertchar(*pb, 'y');
    editor *t = makeeditor({"abcd"});
    t->cursorx = 2;
    pastefrom(*t, *pb);
    EXPECT_EQ(linesof(*t), (std::vector<std::string>{"abcdx", "y"}));

    // a single line is cut to what fits under maxchars
    editorclear(*t, "ab");
    t->maxchars = 4;
    t->cursorx = 2;
    editorclear(*pb, "123456");
    pastefrom(*t, *pb);
    EXPECT_EQ(linesof(*t), std::vector<std::string>{"ab12"});
    // and a paste into itself does nothing
    pastefrom(*t, *t);
    copyregionto(*t, *t);
    EXPECT_EQ(linesof(*t), std::vector<std::string>{"ab12"});

    // without a mark the copy is one empty line
    e->markx = -1;
    copyregionto(*e, *pb);
    EXPECT_EQ(linesof(*pb), std::vector<std::string>{""});
    EXPECT_EQ(taketext(regiontext(*e)), "\n");
    deleteeditor(e);
    deleteeditor(t);
}

class EditorFiles : public Editors
{
protected:
    scratchdir home;
    void SetUp() override
    {
        ASSERT_FALSE(home.path.empty());
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    }
    std::string pathof(const char *name) { return (home.path / name).string(); }
    void writefile(const char *name, const std::string &bytes)
    {
        std::ofstream(pathof(name), std::ios::binary) << bytes;
    }
    std::string readfile(const char *name)
    {
        std::ifstream f(pathof(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
};

TEST_F(EditorFiles, LoadingKeepsTheLimitsAndOddFilesLoadSafely)
{
    editor *e = neweditor("f", editorpermanent, nullptr);
    e->filename = dupstring("limits.txt");
    writefile("limits.txt", "abcdefgh\nxy\n" + std::string(1000, 'q') + "\nlast");
    e->maxchars = 3;
    e->maxlines = 3;
    editorload(*e);
    EXPECT_EQ(linesof(*e), (std::vector<std::string>{"abc", "xy", "qqq"}));

    e->maxchars = e->maxlines = -1;
    // a 1 MiB line, no final line break, a NUL byte
    writefile("limits.txt", std::string(1 << 20, 'm') + "\nbefore" + std::string(1, '\0') + "after\nend");
    editorload(*e);
    ASSERT_EQ(e->lines.count, 3);
    EXPECT_EQ(e->lines[0].len, 1 << 20);
    EXPECT_EQ(std::string(e->lines[2].text), "end");

    // a missing or empty file leaves one empty line
    memfree(e->filename);
    e->filename = dupstring("missing.txt");
    editorload(*e);
    EXPECT_EQ(linesof(*e), std::vector<std::string>{""});
    writefile("empty.txt", "");
    memfree(e->filename);
    e->filename = dupstring("empty.txt");
    editorload(*e);
    EXPECT_EQ(linesof(*e), std::vector<std::string>{""});
    deleteeditor(e);
}

TEST_F(EditorFiles, UTF8TextComesBackIdentical)
{
    REQUIRE_TOOL("iconv");
    REQUIRE_TOOL("cmp");
    // made outside us: Latin-1 text converted by iconv
    writefile("latin1.txt", "gr\xfc\xdf" "e\ncaf\xe9 na\xefve\n\n\xc4\xf6\xf1 end\n");
    std::string out;
    ASSERT_TRUE(runcommand("iconv -f latin1 -t utf-8 " + pathof("latin1.txt") + " > " + pathof("in.txt"), out));
    editor *e = neweditor("u", editorpermanent, nullptr);
    e->filename = dupstring("in.txt");
    editorload(*e);
    EXPECT_EQ(e->lines.count, 4);
    memfree(e->filename);
    e->filename = dupstring("out.txt");
    ASSERT_TRUE(editorsave(*e));
    EXPECT_TRUE(runcommand("cmp " + pathof("in.txt") + " " + pathof("out.txt"), out)) << out;
    EXPECT_TRUE(runcommand("iconv -f utf-8 -t utf-8 " + pathof("out.txt") + " > /dev/null", out));
    EXPECT_FALSE(std::filesystem::exists(pathof("out.txt.tmp")));
    deleteeditor(e);
}

TEST_F(EditorFiles, AFailedSaveKeepsTheOldFileAndSaysSo)
{
    // a directory stands where the file would go: the rename cannot replace it
    std::filesystem::create_directory(pathof("taken"));
    editor *e = neweditor("s", editorpermanent, "text");
    e->filename = dupstring("taken");
    EXPECT_FALSE(editorsave(*e));
    EXPECT_TRUE(std::filesystem::is_directory(pathof("taken")));
    EXPECT_FALSE(std::filesystem::exists(pathof("taken.tmp")));
    EXPECT_EQ(lastconsoleline(), "could not write taken");

    writefile("keep.txt", "old\n");
    memfree(e->filename);
    e->filename = dupstring("keep.txt");
    ASSERT_TRUE(editorsave(*e));
    EXPECT_EQ(readfile("keep.txt"), "text\n");
    deleteeditor(e);
}

// As every failed write does, the notes' save says so in an error line.
TEST_F(EditorFiles, AFailedTextsaveIsReportedAsAnError)
{
    const struct
    {
        const char *file;
        const char *blocked; // a directory made where the save must write
    } cases[] = {
        {"notes.txt", "notes.txt"},     // the finished file cannot replace it
        {"other.txt", "other.txt.tmp"}, // the file written aside cannot be made
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.blocked);
        std::filesystem::create_directory(pathof(c.blocked));
        clearconsole();
        runscripttext((std::string("textfocus notes; textsave ") + c.file).c_str());
        ASSERT_GT(consolelines.count, 0);
        EXPECT_EQ(lastconsoleline(), std::string("could not write ") + c.file);
        EXPECT_EQ(consolelines[0].type, CON_ERROR);
        EXPECT_TRUE(std::filesystem::is_directory(pathof(c.blocked)));
    }
}

TEST_F(Editors, WrappedCursorMovesAndScrollingKeepsTheCursorShown)
{
    const int H = fontheight();
    editor *e = makeeditor({"aaaa bbbb cccc dddd", "next"});
    e->wraplines = true;
    e->boxwidth = int(measuretext("aaaa ")) + 1;
    e->boxheight = 10 * H;
    float w = 0, h = 0;
    measuretextbox(e->lines[0].text, w, h, e->boxwidth);
    ASSERT_GT(int(h), H);
    const int rows = int(h) / H;
    ASSERT_GE(rows, 3);
    // Down walks the wrapped rows of the line before it moves to the next line
    e->cursorx = 1;
    int presses = 0;
    while(e->cursory == 0 && presses < 2 * rows)
    {
        const int before = e->cursorx;
        editorkey(*e, 274, 0);
        presses++;
        if(e->cursory == 0)
        {
            EXPECT_GT(e->cursorx, before);
        }
    }
    EXPECT_EQ(e->cursory, 1);
    EXPECT_GE(presses, rows);
    // and Up walks them back
    e->cursory = 0;
    e->cursorx = INT_MAX;
    presses = 0;
    while(e->cursory == 0 && presses < 2 * rows)
    {
        editorkey(*e, 273, 0);
        presses++;
    }
    EXPECT_EQ(e->cursory, -1);
    EXPECT_GE(presses, rows);
    deleteeditor(e);

    // drawing keeps the cursor's line within the box
    e = neweditor("d", editorpermanent, "0");
    for(int i = 1; i < 10; i++)
    {
        e->cursory = INT_MAX;
        e->cursorx = INT_MAX;
        insertchar(*e, '\n');
        insertchar(*e, char('0' + i));
    }
    e->boxwidth = 400;
    e->boxheight = 2 * H;
    editordraw(*e, 0, 0, 0xFFFFFF, true);
    EXPECT_EQ(e->cursory, 9);
    EXPECT_EQ(e->scrollline, 8);
    e->cursory = 3;
    editordraw(*e, 0, 0, 0xFFFFFF, true);
    EXPECT_EQ(e->scrollline, 3);
    // a hit lands on the line under it, counted from the scrolled line
    editorhit(*e, 0, H + H / 2, false);
    EXPECT_EQ(e->cursory, 4);
    editorhit(*e, 0, H / 2, true);
    EXPECT_EQ(e->marky, 3);
    deleteeditor(e);
}

TEST_F(Editors, ThePassRetiresUnusedEditors)
{
    obtaineditor("once", editoronce, false, nullptr);
    obtaineditor("shown", editorwhileshown, false, nullptr);
    obtaineditor("kept", editorpermanent, true, nullptr);
    startediteduse();
    findeditor("shown")->inuse = true;
    retireeditors();
    EXPECT_EQ(findeditor("once"), nullptr);
    ASSERT_NE(findeditor("shown"), nullptr);
    startediteduse();
    retireeditors();
    EXPECT_EQ(findeditor("shown"), nullptr);
    EXPECT_EQ(focusededitor(), findeditor("kept"));
}

TEST_F(EditorFiles, TextCommands)
{
    EXPECT_EQ(runscripttext("textlist").text, "");
    EXPECT_EQ(runscripttext("textshow").text, "");
    EXPECT_EQ(runscripttext("textfocus \"\"").text, "");

    runscripttext("textfocus A; textfocus B; textfocus C");
    EXPECT_EQ(runscripttext("textfocus \"\"").text, "C");
    EXPECT_EQ(findeditor("A")->mode, editorpermanent);
    EXPECT_EQ(linesof(*findeditor("A")), std::vector<std::string>{""});
    runscripttext("textprev");
    EXPECT_EQ(runscripttext("textlist").text, "C, A, B");
    EXPECT_EQ(runscripttext("textfocus \"\"").text, "B");
    runscripttext("textfocus A");
    EXPECT_EQ(runscripttext("textfocus \"\"").text, "A");
    EXPECT_EQ(runscripttext("textmode 0").text, "3");

    EXPECT_EQ(runscripttext("textmark 0").text, "2");
    runscripttext("textselectall");
    EXPECT_EQ(runscripttext("textmark 0").text, "2");
    editor *a = findeditor("A");
    inserttext(*a, "one\ntwo");
    runscripttext("textselectall");
    EXPECT_EQ(runscripttext("textmark 0").text, "1");
    runscripttext("textmark 2");
    EXPECT_EQ(runscripttext("textmark 0").text, "2");

    // a copy without a mark leaves one empty line to paste: nothing arrives
    runscripttext("textcopy");
    EXPECT_EQ(linesof(*findeditor("#pastebuffer")), std::vector<std::string>{""});
    runscripttext("textpaste");
    EXPECT_EQ(runscripttext("textshow").text, "one\ntwo");
    a->cursory = 0;
    EXPECT_EQ(runscripttext("textcurrentline").text, "one");

    // files: saved, loaded back, and the name given when asked
    EXPECT_EQ(runscripttext("textload \"\"").text, "");
    runscripttext("textsave notes/./a.txt");
    EXPECT_EQ(runscripttext("textload \"\"").text, "notes/a.txt");
    runscripttext("textclear");
    EXPECT_EQ(runscripttext("textshow").text, "");
    runscripttext("textload notes/a.txt");
    EXPECT_EQ(runscripttext("textshow").text, "one\ntwo");
    // names from outside stay inside the data directories
    for(const char *bad : {"textsave /tmp/x.txt", "textload ../x.txt", "textsave notes/../../x.txt"})
    {
        runscripttext(bad);
        EXPECT_EQ(runscripttext("textload \"\"").text, "notes/a.txt") << bad;
    }
    EXPECT_FALSE(std::filesystem::exists(home.path.parent_path() / "x.txt"));

    // running the text
    runscripttext("textclear");
    inserttext(*a, "texttestvalue = 7\ntexttestvalue = (+ $texttestvalue 1)");
    runscripttext("textexec 0");
    EXPECT_EQ(runscripttext("result $texttestvalue").text, "8");

    // nothing runs in a map's configuration
    identflagword |= IDF_OVERRIDDEN;
    runscripttext("textclear; textfocus Z");
    identflagword &= ~IDF_OVERRIDDEN;
    EXPECT_EQ(findeditor("Z"), nullptr);
    EXPECT_NE(runscripttext("textshow").text, "");
}

} // namespace
