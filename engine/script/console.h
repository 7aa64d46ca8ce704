// The console: kept lines with their types, the print functions and the console variables.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "base/dynarray.h"
#include "base/fixedtext.h"

// Every message goes through consoleprint or consoleprinttype: the line is
// kept in `consolelines` (newest first, at most maxcon + 1 lines) with its
// colour codes, and written to the log without them, as UTF-8. Line types are
// bit flags; each console view shows the types its filter variable selects.
// Main thread only.

enum
{
    CON_INFO = 1,
    CON_WARN = 2,
    CON_ERROR = 4,
    CON_DEBUG = 8,
    CON_INIT = 16,
    CON_MAPTITLE = 32,
    CON_CHAT = 256,
    CON_TEAMCHAT = 512,
    CON_GAMEINFO = 1024
};

enum
{
    CONSOLELINE_SIZE = 512 // 511 characters and a terminator
};

struct consoleline
{
    char *text; // heap buffer of CONSOLELINE_SIZE bytes
    int32_t type;
    int32_t millis; // realmillis when added
};

extern dynarray<consoleline> consolelines;
extern int32_t maxcon, fullconsole, consize, miniconsize, miniconwidth, confade, miniconfade, fullconsize;
extern int32_t confilter, fullconfilter, miniconfilter;
extern int32_t conscroll, miniconscroll;

void consoleprint(const char *format, ...) PRINTF_FORMAT(1, 2);
void consoleprinttype(int type, const char *format, ...) PRINTF_FORMAT(2, 3);
void consoleprintva(int type, const char *format, va_list args);
// A line kept in the console but never written to the log, for what only the
// player at the screen may see (a new private key).
void consoleprintshownonly(int type, const char *format, ...) PRINTF_FORMAT(2, 3);
// Keeps a line (at most 511 characters) as the newest, reusing the oldest
// line's buffer once more than maxcon are kept.
void addconsoleline(int type, const char *text);
// Frees the oldest lines while more than maxcon remain.
void trimconsole();
void clearconsole();
// Moves a scroll position by n lines that pass the filter (see conskip).
void skipconsolelines(int32_t &position, int n, int32_t filter);
