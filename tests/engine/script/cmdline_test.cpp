// Command line: editing keys, running entered lines, the history and its limit, Tab completion of names, lists and files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/render/text.h"
#include "engine/script/cmdline.h"
#include "engine/script/complete.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outsidetool.h"

// These tests drive the in-game command line the way a player would: they open it by script, feed
// it key presses and releases, then read back its global text, cursor, prompt and modes. The
// clnote command stores what it is given in notes, so a test can tell which line really ran and
// with what text. The line, its history and the console are globals shared by the tests, so the
// fixture closes the line and empties the history before and after each one. Within a test the
// order of steps matters, because each entered line changes what the history and Tab give next.
static std::vector<std::string> notes;

static void clnote(const char *text)
{
    notes.push_back(text);
}
SCRIPTCOMMAND(clnote, "C");


class CommandLine : public testing::Test
{
protected:
    void SetUp() override
    {
        notes.clear();
        clearconsole();
        identflagword = 0;
        maxhistory = 1000;
        clearhistory();
        if(commandlineopen())
            closecommandline();
        // File lists for completion are reused while realmillis stands still, so each test moves
        // to a new value and cannot meet a listing made by the one before.
        realmillis += 10;
    }
    void TearDown() override
    {
        if(commandlineopen())
            closecommandline();
        clearhistory();
        maxhistory = 1000;
        identflagword = 0;
    }
    static void clearhistory()
    {
        // An entry owns its three texts, so they are freed before the entry, and the entries
        // before the array that points to them. The cursor goes back to 0 because an index into
        // the old list would point past the empty one.
        for(historyentry *h : historylist)
        {
            memfree(h->text);
            memfree(h->script);
            memfree(h->prompt);
            memfree(h);
        }
        dynarrayfree(historylist);
        historycursor = 0;
    }
    // A press and a release, as the event loop delivers a key.
    static void key(int32_t code, int32_t cooked = 0)
    {
        // The character is passed with the press only; the release carries 0, so one call types
        // one character.
        consolekey(code, true, cooked);
        consolekey(code, false, 0);
    }
    static void type(const std::string &text)
    {
        for(char c : text)
            key(c, c);
    }
    static void enter(const std::string &text)
    {
        // The text is pasted into the script without quotes. A test that needs a trailing blank
        // writes its own quoted saycommand instead. Return runs the line just opened.
        runscript(("saycommand " + text).c_str());
        key(KEY_RETURN);
    }
    static std::string line() { return commandtext; }
};

TEST_F(CommandLine, EditingKeysMoveTheCursorAndChangeTheText)
{
    struct edit
    {
        const char *start;
        std::vector<int32_t> keys; // codes; printable ones are typed as themselves
        const char *text;
        // -1 stands for the end of the text, other values for an index. From "abc", two Lefts give
        // 1, and typing X there moves the cursor to 2. Deleting the last character from index 2
        // gives -1 again, not 2.
        int32_t cursor;
    } cases[] = {
        {"abc", {KEY_LEFT, KEY_LEFT, 'X'}, "aXbc", 2},
        {"abc", {KEY_BACKSPACE}, "ab", -1},
        {"abc", {KEY_LEFT, KEY_BACKSPACE}, "ac", 1},
        {"abc", {KEY_HOME, KEY_BACKSPACE}, "abc", 0},
        {"abc", {KEY_DELETE}, "abc", -1},
        {"abc", {KEY_HOME, KEY_DELETE}, "bc", 0},
        {"abc", {KEY_LEFT, KEY_DELETE}, "ab", -1},
        {"abc", {KEY_HOME, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}, "abc", -1},
        {"abc", {KEY_RIGHT}, "abc", -1},
        {"abc", {KEY_HOME, KEY_LEFT, 'Y'}, "Yabc", 1},
        {"abc", {KEY_HOME, KEY_END, 'Z'}, "abcZ", -1},
        {"", {KEY_HOME, KEY_LEFT, KEY_BACKSPACE, KEY_DELETE}, "", -1},
        {"abc", {KEY_RETURN, KEY_KPENTER}, "abc", -1},
    };
    for(const edit &c : cases)
    {
        opencommandline(c.start, nullptr, nullptr, CMD_COMPLETE | CMD_COMMAND);
        // Only presses are sent here. That is why the Return and keypad Enter case can expect its
        // text untouched: the tests that run a line send the release too.
        for(int32_t code : c.keys)
            consolekey(code, true, code < 128 && code > 32 ? code : 0);
        EXPECT_EQ(line(), c.text) << c.start;
        EXPECT_EQ(commandcursor, c.cursor) << c.start;
        closecommandline();
    }
}

TEST_F(CommandLine, FullLineTakesNoMoreCharacters)
{
    std::string full(259, 'x');
    // The line holds 259 characters, so "cut" is dropped on opening. The same limit must hold for
    // typing at the end and at the start, where an insert would otherwise push the last character
    // out.
    opencommandline((full + "cut").c_str(), nullptr, nullptr, 0);
    EXPECT_EQ(line(), full);
    type("y");
    EXPECT_EQ(line(), full);
    key(KEY_HOME);
    type("y");
    EXPECT_EQ(line(), full);
    key(KEY_BACKSPACE);
    key(KEY_END);
    // Backspace at the start removed nothing, so this one brings 259 down to 258. Then "a" fills
    // the last place and "b" is refused.
    key(KEY_BACKSPACE);
    type("ab");
    EXPECT_EQ(line(), full.substr(0, 258) + "a");
}

TEST_F(CommandLine, EnterRunsCommandsScriptsOrChat)
{
    enter("/clnote hi there");
    EXPECT_EQ(notes, (std::vector<std::string>{"hi there"}));
    EXPECT_FALSE(commandlineopen());

    // without the command mode the slash is part of the chat
    runscript("inputcommand \"/clnote no\" \"\" \"\" c");
    key(KEY_RETURN);
    EXPECT_EQ(notes.size(), 1u);
    EXPECT_EQ(lastconsoleline(), "unnamed:\f0 /clnote no");
    EXPECT_EQ(consolelines[0].type, CON_CHAT);

    // The action script replaces both running and chatting: it finds the entered text in
    // $commandbuf. The line opens with "abc", so typing d makes it "abcd".
    runscript("inputcommand abc [clnote got $commandbuf] \"Name:\" \"\"");
    EXPECT_EQ(std::string(commandprompt), "Name:");
    type("d");
    key(KEY_KPENTER);
    EXPECT_EQ(notes.back(), "got abcd");
    // Closing the line must clear the script and prompt, or the next plain line would inherit
    // them.
    EXPECT_EQ(commandscript, nullptr);
    EXPECT_EQ(commandprompt, nullptr);

    // Escape and an empty line close without running or recording
    runscript("saycommand /clnote escaped");
    key(KEY_ESCAPE);
    EXPECT_FALSE(commandlineopen());
    runscript("saycommand");
    key(KEY_RETURN);
    EXPECT_FALSE(commandlineopen());
    EXPECT_EQ(notes.size(), 2u);
    // The three entries are the command, the chat line and "abcd"; what was run by a script or
    // sent as chat is recorded too.
    EXPECT_EQ(historylist.count, 3);
}

TEST_F(CommandLine, InputCommandModesComeFromLetters)
{
    struct letters
    {
        const char *text;
        // The modes are bits: c gives 1 for completion, x gives 2 for running commands, s sets
        // both. Unknown letters such as q add nothing.
        int32_t modes;
    } cases[] = {{"s", 3}, {"x", 2}, {"c", 1}, {"cx", 3}, {"", 0}, {"q", 0}};
    for(const letters &c : cases)
    {
        runscript((std::string("inputcommand text [] [] \"") + c.text + "\"").c_str());
        EXPECT_EQ(commandmodes, c.modes) << c.text;
        // Empty brackets must leave null pointers, not empty texts.
        EXPECT_EQ(commandscript, nullptr);
        EXPECT_EQ(commandprompt, nullptr);
    }
}

TEST_F(CommandLine, HistoryKeepsDistinctLinesUpToItsLimit)
{
    enter("/clnote one");
    enter("/clnote one");
    EXPECT_EQ(historylist.count, 1);
    // The text repeats but the prompt differs, so this counts as a new entry; a repeat is dropped
    // only if the rest matches as well.
    runscript("inputcommand \"/clnote one\" \"\" \"other:\" s");
    key(KEY_RETURN);
    EXPECT_EQ(historylist.count, 2);

    maxhistory = 3;
    enter("/clnote two");
    EXPECT_EQ(historylist.count, 3);
    // The limit of 3 is already reached, so the oldest entry, the one without a prompt, makes
    // room. The "other:" entry moves to index 0.
    enter("/clnote three");
    ASSERT_EQ(historylist.count, 3);
    EXPECT_EQ(std::string(historylist[0]->prompt), "other:");
    EXPECT_EQ(std::string(historylist[1]->text), "/clnote two");
    EXPECT_EQ(std::string(historylist[2]->text), "/clnote three");

    // a limit lowered below the count applies at the next entry
    maxhistory = 1;
    enter("/clnote four");
    ASSERT_EQ(historylist.count, 1);
    EXPECT_EQ(std::string(historylist[0]->text), "/clnote four");
    // A limit of 0 means no limit: the one entry left plus five new ones make 6.
    maxhistory = 0;
    for(int i = 0; i < 5; i++)
        enter("/clnote " + std::to_string(i));
    EXPECT_EQ(historylist.count, 6);
}

TEST_F(CommandLine, UpAndDownWalkTheHistory)
{
    enter("/clnote first");
    runscript("inputcommand second [clnote $commandbuf] \"ask:\" c");
    key(KEY_RETURN);
    enter("/clnote third");

    runscript("saycommand draft");
    key(KEY_UP);
    EXPECT_EQ(line(), "/clnote third");
    key(KEY_UP);
    EXPECT_EQ(line(), "second");
    EXPECT_EQ(std::string(commandprompt), "ask:");
    EXPECT_EQ(commandmodes, CMD_COMPLETE);
    key(KEY_UP);
    // The second Up finds no older entry and leaves the line on the first. Down stops at the
    // newest entry in the same way, without bringing back "draft".
    key(KEY_UP);
    EXPECT_EQ(line(), "/clnote first");
    EXPECT_EQ(commandprompt, nullptr);
    key(KEY_DOWN);
    EXPECT_EQ(line(), "second");
    key(KEY_DOWN);
    key(KEY_DOWN);
    EXPECT_EQ(line(), "/clnote third");

    // a recalled entry runs the way it was entered
    notes.clear();
    key(KEY_UP);
    key(KEY_RETURN);
    EXPECT_EQ(notes, (std::vector<std::string>{"second"}));

    // a cursor inside a longer text moves to the end of a shorter one
    runscript("saycommand a_rather_long_line");
    key(KEY_HOME);
    for(int i = 0; i < 8; i++)
        key(KEY_RIGHT);
    key(KEY_UP);
    EXPECT_EQ(line(), "second");
    EXPECT_EQ(commandcursor, -1);
}

TEST_F(CommandLine, HistoryCommandRunsAnEntryAgainOnce)
{
    enter("/clnote older");
    enter("/clnote newer");
    notes.clear();
    // The number counts back from the newest entry, 0 being the newest. Numbers outside the list,
    // here 2 and -1, run nothing. Running "older" this way does not make it the newest, since
    // history 0 still gives "newer".
    runscript("history 1; history 0; history 2; history -1");
    EXPECT_EQ(notes, (std::vector<std::string>{"older", "newer"}));
    EXPECT_FALSE(commandlineopen());

    // an entry that runs the history again does not loop
    enter("/clnote again; history 0");
    notes.clear();
    runscript("history 0");
    EXPECT_EQ(notes, (std::vector<std::string>{"again"}));
}

TEST_F(CommandLine, TabStepsThroughMatchingNames)
{
    definealias("zqaone", maketextvalue(dupstring("")));
    definealias("zqatwo", maketextvalue(dupstring("")));
    // After the last match one Tab finds nothing further and leaves the text alone; the next
    // starts over at the first match.
    const char *expected[] = {"zqaone", "zqatwo", "zqatwo", "zqaone"};
    runscript("inputcommand zqa [] [] c");
    for(const char *e : expected)
    {
        key(KEY_TAB);
        EXPECT_EQ(line(), e);
    }
    closecommandline();

    runscript("saycommand zqa");
    for(const char *e : expected)
    {
        key(KEY_TAB);
        EXPECT_EQ(line(), std::string("/") + e);
    }
    // typing measures the text again
    key(KEY_BACKSPACE);
    // Three Backspaces cut "/zqaone" to "/zqa", which becomes the new prefix, and the search
    // begins again at the first match.
    key(KEY_BACKSPACE);
    key(KEY_BACKSPACE);
    key(KEY_TAB);
    EXPECT_EQ(line(), "/zqaone");

    // no completion without the mode
    runscript("inputcommand zqa [] [] x");
    key(KEY_TAB);
    EXPECT_EQ(line(), "zqa");
}

TEST_F(CommandLine, TabCompletesArgumentsFromAList)
{
    runscript("listcomplete zqpick [red green \"light blue\"]");
    runscript("saycommand \"/zqpick \"");
    // Choices come in alphabetical order, not list order, with the same idle Tab after the last
    // one. A choice may contain a blank.
    const char *expected[] = {"/zqpick green", "/zqpick light blue", "/zqpick red", "/zqpick red", "/zqpick green"};
    for(const char *e : expected)
    {
        key(KEY_TAB);
        EXPECT_EQ(line(), e);
    }
    runscript("saycommand zqpick r");
    key(KEY_TAB);
    EXPECT_EQ(line(), "/zqpick red");

    // switched off, the line completes names again
    runscript("listcomplete zqpick \"\"");
    runscript("saycommand zqpick r");
    key(KEY_TAB);
    // No name starts with "zqpick r", so nothing is completed, yet Tab still puts the slash in
    // front.
    EXPECT_EQ(line(), "/zqpick r");
}

TEST_F(CommandLine, TabCompletesFileNamesListedEachTimeTheLineOpens)
{
    scratchdir dir;
    std::filesystem::create_directories(dir.path / "maps" / "sub");
    dir.write("maps/alpha.cfg", "x");
    dir.write("maps/beta.cfg", "x");
    dir.write("maps/notes.txt", "x");
    workingdirectory here(dir.path.string());

    // The directory may be given with or without its final slash. "*" lists everything with full
    // names, subdirectories included; an extension lists only matching files and drops the
    // extension, so beta.cfg shows as beta.
    runscript("complete zqmap maps/ \"*\"; complete zqcfg maps cfg");
    runscript("saycommand \"zqmap \"");
    std::vector<std::string> seen;
    for(int i = 0; i < 5; i++)
    {
        key(KEY_TAB);
        seen.push_back(line());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"/zqmap alpha.cfg", "/zqmap beta.cfg", "/zqmap notes.txt", "/zqmap sub", "/zqmap sub"}));

    runscript("saycommand \"zqcfg \"");
    key(KEY_TAB);
    key(KEY_TAB);
    EXPECT_EQ(line(), "/zqcfg beta");

    // a file made while the line is open shows at the next opening
    dir.write("maps/aardvark.cfg", "x");
    // The clock has not moved since the last listing, so this opening reuses it and the new file
    // is not offered. Ten milliseconds later the directory is read again.
    runscript("saycommand zqcfg a");
    key(KEY_TAB);
    EXPECT_EQ(line(), "/zqcfg alpha");
    realmillis += 10;
    runscript("saycommand zqcfg a");
    key(KEY_TAB);
    EXPECT_EQ(line(), "/zqcfg aardvark");

    // an empty directory gives nothing to choose
    std::filesystem::create_directories(dir.path / "empty");
    runscript("complete zqnone empty cfg");
    runscript("saycommand zqnone x");
    key(KEY_TAB);
    EXPECT_EQ(line(), "/zqnone x");
}

TEST_F(CommandLine, OverridingCodeCannotSetCompletions)
{
    identflagword = IDF_OVERRIDDEN;
    runscript("complete zqmapcmd packages ogz");
    EXPECT_EQ(lastconsoleline(), "cannot override complete zqmapcmd");
    runscript("listcomplete zqmapcmd [a b]");
    EXPECT_EQ(lastconsoleline(), "cannot override complete zqmapcmd");
    identflagword = 0;
    // The messages alone would not prove that nothing was stored, so the table itself is checked
    // after both attempts.
    EXPECT_EQ(chainedtablefind(commandcompletions, "zqmapcmd"), nullptr);
}
