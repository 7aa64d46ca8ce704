// The key map: key names, binds and the script actions that key presses and releases run.
#pragma once

#include <cstdint>

#include "base/chainedtable.h"
#include "base/dynarray.h"

class bytestream;

// Keys and mouse buttons arrive as codes (SDL key symbols, and the codes
// "data/keymap.cfg" gives the mouse buttons). The key map gives a code a name
// (`keymap`) and three actions: the normal bind, the spectator bind and the
// edit-mode bind. An entry owns its name and its action texts; entries are
// created by `keymap` and live until clearkeymap at quit, so entry pointers
// stay valid meanwhile.
//
// While runbind (ui/keyevent.h) runs a key's action, `runningkey` and
// `runningaction` name it: actions queued for the key's release
// (`onrelease`, commands with the 'D' letter) attach to that key, and a bind
// that replaces the running text leaves it alive until the run ends. Main
// thread only.

enum
{
    KEYSTATE_NORMAL = 0,
    KEYSTATE_SPECTATOR = 1,
    KEYSTATE_EDIT = 2,
    KEYSTATES = 3,
    KEYTABLESIZE = 128
};

struct keyentry
{
    int32_t code = -1;
    char *name = nullptr;                // heap text; null until named
    char *actions[KEYSTATES] = {};       // heap texts, "" until bound
    bool pressed = false;
};

inline int32_t chainedtablekey(const keyentry &k)
{
    return k.code;
}

// An action to run when its key goes up; owns the text.
struct releaseaction
{
    keyentry *key;
    char *action;
};

// Keyed by code (bucket = code AND 127), the newest entry of a bucket first.
extern chainedtable<keyentry> keytable;
// In the order queued.
extern dynarray<releaseaction> releaseactions;
extern keyentry *runningkey;
extern char *runningaction;

// ---- look-up --------------------------------------------------------------------

keyentry *findkeybycode(int32_t code);
// Names compare without regard to case; the first match in table order.
// Null when no key has that name.
keyentry *findkeybyname(const char *name);
// Null for an unknown code or a key without a name.
const char *keynamebycode(int32_t code);
// Sets the command result to a copy of the key's action of that state ("" for
// an unknown key).
void getkeyaction(const char *name, int state);
// The names of the keys whose action of that state is exactly the text, in
// table order, separated by single spaces; a heap text, "" when none.
char *searchbindlist(const char *text, int state);

// ---- binding --------------------------------------------------------------------

// Stores a trimmed copy of the action; "unknown key \"%s\"" when no key has
// that name.
void bindkey(const char *name, const char *action, int state);
// bindkey, refused in overriding code with "cannot override %s \"%s\""
// (command word, key name).
void bindkeychecked(const char *name, const char *action, int state, const char *command);

// ---- key events -------------------------------------------------------------------

// Queues an action to run when the key whose bind is running is released; the
// key map takes the heap text. False, and the text is freed, when no key's
// bind is running (the command was not called from a key press).
bool queuerelease(char *action);

// ---- saving and clearing ---------------------------------------------------------

// The bind, specbind and editbind lines of the saved configuration, keys
// sorted by name.
void writebinds(bytestream *f);
// Frees every entry and every queued release action; the table stays usable.
void clearkeymap();
