// The command line below the console: opening it, editing it with keys, pasting, its history and running entered lines (ui/consoledraw.h draws it).
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/fixedtext.h"

// The line is open exactly while `commandopenedat` is not negative. Scripts
// open it (`saycommand`, `inputcommand`), keys reach it through keyevent and
// consolekey, and Enter runs it: as a command when modes allow and it starts
// with '/', through `commandscript` (the line in the alias "commandbuf") when
// one was given, else as chat. Entered lines go to the history, which lives
// until the program ends. Main thread only.

// SDL key symbols the line reacts to (tests feed them through consolekey).
enum
{
    KEY_BACKSPACE = 8,
    KEY_TAB = 9,
    KEY_RETURN = 13,
    KEY_ESCAPE = 27,
    KEY_V = 118,
    KEY_DELETE = 127,
    KEY_KPENTER = 271,
    KEY_UP = 273,
    KEY_DOWN = 274,
    KEY_RIGHT = 275,
    KEY_LEFT = 276,
    KEY_HOME = 278,
    KEY_END = 279
};

enum
{
    CMD_COMPLETE = 1, // Tab completes
    CMD_COMMAND = 2   // a line beginning with '/' runs as a command
};

extern fixedtext commandtext;
// Index of the character before which typing inserts; -1 at the end.
extern int32_t commandcursor;
// realmillis when the line was opened; -1 while it is closed.
extern int32_t commandopenedat;
extern char *commandscript; // heap text or null
extern char *commandprompt; // heap text or null; ">" is shown without one
extern int32_t commandmodes;

struct historyentry
{
    char *text;
    char *script; // null when none
    char *prompt; // null when none
    int32_t modes;
};

// Oldest first.
extern dynarray<historyentry *> historylist;
extern int32_t historycursor;
extern int32_t maxhistory;

inline bool commandlineopen()
{
    return commandopenedat >= 0;
}

// ---- the line -------------------------------------------------------------------

// Opens the line with a text (cut to 259 characters), a script and a prompt
// (null or empty for none) and modes (CMD_*).
void opencommandline(const char *text, const char *script, const char *prompt, int32_t modes);
void closecommandline();
// A key press or release while the line is open.
void consolekey(int32_t code, bool down, int32_t cooked);
// Appends the X cut buffer to the line; nothing without a display or when the
// buffer is empty.
void pasteconsole();
// The same for the bytes of a cut buffer: its pieces (separated by zero
// bytes) joined by line breaks, each read as UTF-8 when it holds a UTF-8
// continuation byte and as Latin-1 otherwise, as much as the line holds.
void pastecutbuffer(const char *buffer, int n);
