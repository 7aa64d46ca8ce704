// Pasting the X cut buffer into the command line, under a private Xvfb display.
#include <gtest/gtest.h>

#include <string>

#include <SDL.h>
#include <X11/Xlib.h>

#include "base/charset.h"
#include "engine/script/cmdline.h"
#include "tests/support/virtualdisplay.h"

// Puts bytes into the X cut buffer over one Xlib connection, sends Ctrl+V to the command line and
// compares the resulting text. The display, SDL and the connection are opened once and shared by
// the tests, while modifier state and the open line are reset after each. Setup for the suite
// stops quietly at the first failure, and SetUp then fails each test with the reason.
class Paste : public testing::Test
{
protected:
    static virtualdisplay *display;
    static Display *x;

    static void SetUpTestSuite()
    {
        display = new virtualdisplay;
        if(!display->running())
            return;
        if(SDL_Init(SDL_INIT_VIDEO) != 0)
            return;
        x = XOpenDisplay(display->name.c_str());
    }
    static void TearDownTestSuite()
    {
        // The connection is null if setup stopped early. It and SDL are closed before the display
        // they may be connected to is deleted.
        if(x)
            XCloseDisplay(x);
        x = nullptr;
        SDL_Quit();
        delete display;
        display = nullptr;
    }
    void SetUp() override
    {
        if(!display->running())
            FAIL() << display->failure;
        ASSERT_NE(x, nullptr) << "SDL or Xlib could not open " << display->name << ": " << SDL_GetError();
        // consolekey is given no modifiers, so the held Ctrl key is set in SDL's own state.
        SDL_SetModState(KMOD_LCTRL);
    }
    void TearDown() override
    {
        SDL_SetModState(KMOD_NONE);
        if(commandlineopen())
            closecommandline();
    }
    static void cutbuffer(const std::string &bytes)
    {
        // The length is passed along, so NUL bytes inside the text reach the buffer.
        XStoreBytes(x, bytes.data(), int(bytes.size()));
        // Waits until the server has handled the store, so a read over another connection finds
        // the new bytes.
        XSync(x, False);
    }
    // Ctrl+V on a line opened with the given text; the line afterwards.
    static std::string pasteinto(const std::string &start)
    {
        opencommandline(start.c_str(), nullptr, nullptr, 0);
        consolekey(KEY_V, true, 'v');
        consolekey(KEY_V, false, 0);
        return commandtext;
    }
};

virtualdisplay *Paste::display = nullptr;
Display *Paste::x = nullptr;

TEST_F(Paste, CutBufferIsAppendedAsInternalCharacters)
{
    const std::string e_acute(1, char(codepointtointernal(0xE9)));
    const std::string ya(1, char(codepointtointernal(0x44F)));
    struct paste
    {
        std::string start, buffer, expected;
    } cases[] = {
        {"say ", "hello", "say hello"},
        // UTF-8 because of its continuation bytes, else Latin-1
        {"", "caf\xC3\xA9 \xD1\x8F", "caf" + e_acute + " " + ya},
        {"", "caf\xE9", "caf" + e_acute},
        // NUL bytes separate pieces, joined by newlines
        {"x", std::string("one\0two", 7), "xone\ntwo"},
        {"", std::string("\xE9\0\xC3\xA9", 4), e_acute + "\n" + e_acute},
    };
    // The encoding is judged for each piece: in the last case a lone E9 is read as Latin-1 and C3
    // A9 after the NUL as UTF-8, and both give the same letter.
    for(const paste &c : cases)
    {
        cutbuffer(c.buffer);
        EXPECT_EQ(pasteinto(c.start), c.expected) << c.buffer;
        closecommandline();
    }
}

TEST_F(Paste, PasteStopsAtTheLineLimit)
{
    cutbuffer(std::string(300, 'p'));
    // 2 characters typed and 257 of the 300 pasted make 259, the most a line holds.
    EXPECT_EQ(pasteinto("ab"), "ab" + std::string(257, 'p'));
    closecommandline();

    // One place is left. The buffer holds two letters in four bytes, and the first still fits,
    // because it takes a single internal byte.
    std::string nearlyfull(258, 'n');
    cutbuffer(std::string("\xC3\xA9\xC3\xA9", 4));
    EXPECT_EQ(pasteinto(nearlyfull).size(), 259u);
    closecommandline();

    std::string full(259, 'f');
    cutbuffer("more");
    EXPECT_EQ(pasteinto(full), full);
}

TEST_F(Paste, VWithoutCtrlIsTyped)
{
    cutbuffer("pasted");
    // Undoes the Ctrl that SetUp holds down, so the same key event types its character.
    SDL_SetModState(KMOD_NONE);
    EXPECT_EQ(pasteinto("a"), "av");
    closecommandline();
    // an empty cut buffer adds nothing
    SDL_SetModState(KMOD_RCTRL);
    cutbuffer("");
    EXPECT_EQ(pasteinto("a"), "a");
}
