// Console lines: keeping, trimming, scrolling, printing and logging them.
#include "engine/script/console.h"

#include <cstdio>
#include <cstring>

#include "base/baselog.h"
#include "base/charset.h"
#include "engine/core/clock.h"
#include "engine/script/ident.h"
#include "engine/script/serverlog.h"

// Keeps console messages in a newest-first list, moves scroll positions through it and passes
// messages on to the log. The print functions format into a buffer, addconsoleline copies that to
// index 0, and consoleprintva then logs a version without colour codes. Old lines leave from the
// end of the list, so a scroll position is an index counted back from the newest line.
dynarray<consoleline> consolelines;
int32_t conscroll = 0, miniconscroll = 0;

// The callback is needed when maxcon is lowered, since addconsoleline drops at most one line per
// call.
INTVARFP(maxcon, 10, 200, 1000, trimconsole);
INTVAR(fullconsole, 0, 0, 1);
INTVARP(consize, 0, 5, 100);
INTVARP(miniconsize, 0, 5, 100);
INTVARP(miniconwidth, 0, 40, 100);
INTVARP(confade, 0, 30, 60);
INTVARP(miniconfade, 0, 30, 60);
INTVARP(fullconsize, 0, 75, 100);
// debug lines (type 8) go to the log, not onto a player's screen
HEXVARP(confilter, 0, 0x7FFFFF7, 0x7FFFFFF);
HEXVARP(fullconfilter, 0, 0x7FFFFF7, 0x7FFFFFF);
HEXVARP(miniconfilter, 0, 0, 0x7FFFFFF);

void addconsoleline(int type, const char *text)
{
    char *buf;
    // The test comes before the insertion, so with maxcon 200 the list settles at 201 lines: one
    // is popped, then one is inserted.
    if(consolelines.count > maxcon)
        buf = dynarraypop(consolelines).text;
    else
        buf = (char *)memalloc(CONSOLELINE_SIZE);
    consoleline line;
    line.text = buf;
    line.type = type;
    line.millis = realmillis;
    copytextsize(buf, text, CONSOLELINE_SIZE);
    dynarrayinsert(consolelines, 0, line);
}

void trimconsole()
{
    while(consolelines.count > maxcon)
        memfree(dynarraypop(consolelines).text);
}

void clearconsole()
{
    while(consolelines.count > 0)
        memfree(dynarraypop(consolelines).text);
}

void consoleprintva(int type, const char *format, va_list args)
{
    static char buf[CONSOLELINE_SIZE];
    vsnprintf(buf, sizeof(buf), format, args);
    buf[sizeof(buf) - 1] = 0;
    // Must come before cleantext, which strips the colour codes from this same buffer in place.
    addconsoleline(type, buf);
    // the log line loses colour codes and is cut like a fixed text
    cleantext(buf, buf, true, FIXEDTEXT_SIZE - 1);
    serverlog("%s", buf);
}

void consoleprintshownonly(int type, const char *format, ...)
{
    static char buf[CONSOLELINE_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    buf[sizeof(buf) - 1] = 0;
    addconsoleline(type, buf);
}

void consoleprint(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    consoleprintva(CON_INFO, format, args);
    va_end(args);
}

void consoleprinttype(int type, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    consoleprintva(type, format, args);
    va_end(args);
}

void skipconsolelines(int32_t &position, int n, int32_t filter)
{
    int count = consolelines.count;
    int p = position;
    if(p > count - 1)
        p = count - 1;
    // Also covers an empty list, where count - 1 is -1.
    if(p < 0)
        p = 0;
    position = p;
    // A skip of 0 still pulls a position left beyond the end by removed lines back into range.
    if(!n)
        return;
    int d = n > 0 ? 1 : -1;
    // -2^31 has no negation; a skip past every line stops at the end anyway
    int k = n > 0 ? n : (n < -INT32_MAX ? INT32_MAX : -n);
    int q = p + d;
    if(q >= 0 && q < count)
    {
        for(int i = q;; i += d)
        {
            if(consolelines.buf[i].type & filter)
            {
                if(--k <= 0)
                {
                    position = i;
                    return;
                }
            }
            if(i + d < 0 || i + d >= count)
            {
                q = i + d;
                break;
            }
        }
    }
    // the walk ran off an end: stop at that end
    position = q > count - 1 ? count - 1 : q;
    if(position < 0)
        position = 0;
}

// The foundation library's messages become console lines.
static void baselogtoconsole(int type, const char *text)
{
    // Passed as an argument and not as the format, so a '%' in the message is printed as it
    // stands.
    consoleprinttype(type, "%s", text);
}
static bool baseloghooked = (setbaseloghook(baselogtoconsole), true);

// ---- commands ---------------------------------------------------------------

static void toggleconsole()
{
    fullconsole ^= 1;
}
SCRIPTCOMMAND(toggleconsole, "");

static void conskip(int32_t *n)
{
    // Uses the filter of the view being shown, so that n counts only lines of types visible there.
    skipconsolelines(conscroll, *n, fullconsole ? fullconfilter : confilter);
}
SCRIPTCOMMAND(conskip, "i");

static void miniconskip(int32_t *n)
{
    skipconsolelines(miniconscroll, *n, miniconfilter);
}
SCRIPTCOMMAND(miniconskip, "i");

SCRIPTCOMMAND(clearconsole, "");
