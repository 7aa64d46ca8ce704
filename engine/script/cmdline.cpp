// The command line: opening and closing it, key editing, pasting the X cut buffer, history, running entered lines.
#include "engine/script/cmdline.h"

#include <cstring>

#include <SDL.h>
#include <SDL_syswm.h>

#include "base/charset.h"
#include "engine/core/clock.h"
#include "engine/core/editmode.h"
#include "engine/core/input.h"
#include "engine/gameseam.h"
#include "engine/script/complete.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"

// Holds the line being typed, edits it key by key and runs it when Return is released.
// opencommandline fills the shared command variables, presskey changes text and cursor, and
// enterline records the line in the history, closes the command line and only then runs the entry.
// Up and Down copy history entries back into the same variables. Script and prompt are owned heap
// texts, replaced through replaceowned; the text itself is a fixed buffer, so each insertion has
// to respect MAXCOMMANDLENGTH.
fixedtext commandtext = "";
// -1 means the end of the text; otherwise the index of the character the cursor stands on, below
// the text's length.
int32_t commandcursor = -1;
// The realmillis value at opening, or -1 while closed.
int32_t commandopenedat = -1;
char *commandscript = nullptr;
char *commandprompt = nullptr;
int32_t commandmodes = 0;

dynarray<historyentry *> historylist;
// The entry last shown by Up or Down. Closing sets it to the entry count, one past the newest, so
// the next Up shows the newest line.
int32_t historycursor = 0;
static bool runninghistory = false;

// recordhistory treats 0 as no limit. Lowering the value frees nothing until a new entry is added.
INTVARP(maxhistory, 0, 1000, 10000);

enum
{
    // One byte of the buffer is kept for the terminator.
    MAXCOMMANDLENGTH = FIXEDTEXT_SIZE - 1
};

static char *copyornull(const char *text)
{
    // Empty text becomes null, so later code needs only a null test to see whether there is a
    // script or prompt.
    return text && text[0] ? dupstring(text) : nullptr;
}

// Replaces an owned text by a copy of another (or null).
static void replaceowned(char *&owned, const char *text)
{
    // Copied before the old text is freed, because text may point into owned itself.
    char *copy = copyornull(text);
    memfree(owned);
    owned = copy;
}

// ---- opening and closing -----------------------------------------------------------

void opencommandline(const char *text, const char *script, const char *prompt, int32_t modes)
{
    commandopenedat = realmillis;
    SDL_EnableUNICODE(1);
    // In edit mode key repeat is left alone, here and on closing.
    if(!editmodeon)
        setkeyrepeat(true);
    copytext(commandtext, text);
    replaceowned(commandscript, script);
    replaceowned(commandprompt, prompt);
    commandcursor = -1;
    commandmodes = modes;
    // a new line starts its completion afresh
    resetcomplete();
}

void closecommandline()
{
    historycursor = historylist.count;
    commandopenedat = -1;
    SDL_EnableUNICODE(0);
    if(!editmodeon)
        setkeyrepeat(false);
    commandtext[0] = 0;
    replaceowned(commandscript, nullptr);
    replaceowned(commandprompt, nullptr);
    commandcursor = -1;
    commandmodes = 0;
}

// A cursor at or beyond the end of the text is the end.
static void clampcursor()
{
    if(commandcursor >= int(strlen(commandtext)))
        commandcursor = -1;
}

// ---- history ---------------------------------------------------------------------

static bool sameoptional(const char *a, const char *b)
{
    // Two nulls are equal; a null and a text are not.
    if(!a || !b)
        return a == b;
    return !strcmp(a, b);
}

static void freehistoryentry(historyentry *h)
{
    memfree(h->text);
    memfree(h->script);
    memfree(h->prompt);
    memfree(h);
}

// The newest entry when it is the same line, else a new entry, after the
// oldest ones made room for it.
static historyentry *recordhistory()
{
    if(historylist.count)
    {
        historyentry *newest = historylist.last();
        if(!strcmp(newest->text, commandtext) && sameoptional(newest->script, commandscript) &&
           sameoptional(newest->prompt, commandprompt) && newest->modes == commandmodes)
            return newest;
    }
    if(maxhistory && historylist.count >= maxhistory)
    {
        // Leaves room for one more: with 5 entries and a limit of 3, the 3 oldest go, 2 remain and
        // the new one makes 3.
        int drop = historylist.count - (maxhistory - 1);
        for(int i = 0; i < drop; i++)
            freehistoryentry(historylist.buf[i]);
        dynarrayremovemany(historylist, 0, drop);
    }
    historyentry *h = (historyentry *)memalloc(sizeof(historyentry));
    h->text = dupstring(commandtext);
    h->script = commandscript ? dupstring(commandscript) : nullptr;
    h->prompt = commandprompt ? dupstring(commandprompt) : nullptr;
    h->modes = commandmodes;
    dynarrayadd(historylist, h);
    return h;
}

static void loadhistoryentry(const historyentry *h)
{
    copytext(commandtext, h->text);
    // The recalled text may be shorter than the one before, which would leave the cursor beyond
    // its end.
    clampcursor();
    replaceowned(commandscript, h->script);
    replaceowned(commandprompt, h->prompt);
    commandmodes = h->modes;
}

// Runs an entered line: as a command, through its script, or as chat. The
// run may do anything, so it works on copies of the entry's texts.
static void runhistoryentry(const historyentry *h)
{
    // The entry itself may be freed during the run, when a nested line is recorded and the history
    // is full.
    char *text = dupstring(h->text);
    char *script = h->script ? dupstring(h->script) : nullptr;
    // The leading slash wins over a script; without slash or script the line is chat, even in
    // command mode.
    if((h->modes & CMD_COMMAND) && text[0] == '/')
        runscript(text + 1);
    else if(script)
    {
        // The script receives the typed line through the alias commandbuf, so it must be set
        // before the script runs.
        setaliastext("commandbuf", text);
        runscript(script);
    }
    else
        say(text);
    memfree(text);
    memfree(script);
}

// ---- pasting ---------------------------------------------------------------------

// Appends one piece of the cut buffer; len is the line's length, kept up to date.
static void appendpastepiece(const uint8_t *piece, int n, int &len)
{
    bool utf8 = false;
    // A byte of the form 10xxxxxx marks the whole piece as UTF-8; plain ASCII has none and takes
    // the byte-by-byte path.
    for(int i = 0; i < n; i++)
        if((piece[i] & 0xC0) == 0x80)
            utf8 = true;
    if(utf8)
    {
        len += utf8tointernal((uint8_t *)commandtext + len, MAXCOMMANDLENGTH - len, piece, n, nullptr);
        return;
    }
    // anything else is Latin-1: each byte is its own code point
    for(int i = 0; i < n && len < MAXCOMMANDLENGTH; i++)
        if(uint8_t c = codepointtointernal(piece[i]))
            commandtext[len++] = char(c);
}

void pasteconsole()
{
    SDL_SysWMinfo wminfo;
    SDL_VERSION(&wminfo.version);
    wminfo.subsystem = SDL_SYSWM_X11;
    // The X11 members of the union may be read only after the subsystem is known to be X11.
    if(SDL_GetWMInfo(&wminfo) <= 0 || wminfo.subsystem != SDL_SYSWM_X11 || !wminfo.info.x11.display)
        return;
    if(wminfo.info.x11.lock_func)
        wminfo.info.x11.lock_func();
    int n = 0;
    char *buffer = XFetchBytes(wminfo.info.x11.display, &n);
    if(wminfo.info.x11.unlock_func)
        wminfo.info.x11.unlock_func();
    if(!buffer)
        return;
    pastecutbuffer(buffer, n);
    XFree(buffer);
}

void pastecutbuffer(const char *buffer, int n)
{
    if(n <= 0)
        return;
    int len = int(strlen(commandtext));
    if(len <= MAXCOMMANDLENGTH - 1)
    {
        const uint8_t *bytes = (const uint8_t *)buffer;
        // The buffer may hold several pieces separated by zero bytes, which are joined by
        // newlines: "a", 0, "b" becomes "a\nb". The bound includes n, so a trailing zero byte
        // still adds a newline. Text goes to the end of the line, wherever the cursor is.
        for(int start = 0; start <= n;)
        {
            int end = start;
            while(end < n && bytes[end])
                end++;
            if(start > 0 && len < MAXCOMMANDLENGTH)
                commandtext[len++] = '\n';
            appendpastepiece(bytes + start, end - start, len);
            start = end + 1;
        }
        commandtext[len] = 0;
    }
}

// ---- keys ------------------------------------------------------------------------

static void presskey(int32_t code, int32_t cooked)
{
    int len = int(strlen(commandtext));
    switch(code)
    {
    case KEY_BACKSPACE:
    {
        int i = commandcursor < 0 ? len : commandcursor;
        if(i > 0)
        {
            // The count of len - i + 1 bytes takes the terminator along. With "abc" and the cursor
            // on c, i is 2, two bytes move and "ac" remains.
            memmove(&commandtext[i - 1], &commandtext[i], size_t(len - i + 1));
            if(commandcursor > 0)
                commandcursor--;
        }
        resetcomplete();
        break;
    }
    case KEY_DELETE:
        if(commandcursor >= 0)
        {
            memmove(&commandtext[commandcursor], &commandtext[commandcursor + 1], size_t(len - commandcursor));
            // Deleting the last character leaves the cursor on the terminator, which counts as the
            // end.
            clampcursor();
        }
        resetcomplete();
        break;
    case KEY_LEFT:
        // On an empty line len - 1 is -1, so the cursor stays at the end.
        if(commandcursor < 0)
            commandcursor = len - 1;
        else if(commandcursor > 0)
            commandcursor--;
        break;
    case KEY_RIGHT:
        if(commandcursor >= 0 && ++commandcursor >= len)
            commandcursor = -1;
        break;
    case KEY_HOME:
        // Index 0 of an empty text would be its end, which is written as -1.
        if(len)
            commandcursor = 0;
        break;
    case KEY_END:
        commandcursor = -1;
        break;
    case KEY_UP:
        // The history can shrink while the cursor stands still, so it is brought back into range
        // before it is used as an index.
        if(historycursor > historylist.count)
            historycursor = historylist.count;
        if(historycursor > 0)
            loadhistoryentry(historylist.buf[--historycursor]);
        break;
    case KEY_DOWN:
        // Down stops at the newest entry and does not return to an empty line.
        if(historycursor + 1 < historylist.count)
            loadhistoryentry(historylist.buf[++historycursor]);
        break;
    case KEY_TAB:
        if(commandmodes & CMD_COMPLETE)
        {
            completeline(commandtext, commandmodes & CMD_COMMAND ? "/" : nullptr);
            clampcursor();
        }
        break;
    // Caught here so that the press inserts no character; the line is entered on release, in
    // consolekey.
    case KEY_RETURN:
    case KEY_KPENTER:
        break;
    default:
        if(code == KEY_V && (SDL_GetModState() & KMOD_CTRL))
        {
            pasteconsole();
            break;
        }
        resetcomplete();
        // Keys that produce no character arrive with cooked 0.
        if(!cooked || len >= MAXCOMMANDLENGTH)
            break;
        if(commandcursor >= 0)
        {
            // Shifts the tail and its terminator right by one; the length test above guarantees
            // room for it.
            memmove(&commandtext[commandcursor + 1], &commandtext[commandcursor], size_t(len - commandcursor + 1));
            commandtext[commandcursor++] = char(cooked);
        }
        else
        {
            commandtext[len] = char(cooked);
            commandtext[len + 1] = 0;
        }
        break;
    }
}

static void enterline()
{
    // An empty line closes without a history entry.
    if(!commandtext[0])
    {
        closecommandline();
        return;
    }
    historyentry *h = recordhistory();
    // Must come after recordhistory, which reads the command variables, and before the run, which
    // may open a new command line that closing would wipe.
    closecommandline();
    runhistoryentry(h);
}

void consolekey(int32_t code, bool down, int32_t cooked)
{
    if(down)
        presskey(code, cooked);
    else if(code == KEY_RETURN || code == KEY_KPENTER)
        enterline();
    else if(code == KEY_ESCAPE)
        closecommandline();
}

// ---- commands ----------------------------------------------------------------------

static void saycommand(const char *text)
{
    opencommandline(text, nullptr, nullptr, CMD_COMPLETE | CMD_COMMAND);
}
SCRIPTCOMMAND(saycommand, "C");

static void inputcommand(const char *text, const char *script, const char *prompt, const char *letters)
{
    int32_t modes = 0;
    for(const char *c = letters; *c; c++)
        switch(*c)
        {
        // The letter s stands for x and c together; letters may be combined, and unknown ones are
        // ignored.
        case 's':
            modes |= CMD_COMPLETE | CMD_COMMAND;
            break;
        case 'x':
            modes |= CMD_COMMAND;
            break;
        case 'c':
            modes |= CMD_COMPLETE;
            break;
        default:
            break;
        }
    opencommandline(text, script, prompt, modes);
}
SCRIPTCOMMAND(inputcommand, "ssss");

static void history(int32_t *n)
{
    // The flag stops an entry that itself calls history from recursing without end.
    if(*n < 0 || *n >= historylist.count || runninghistory)
        return;
    runninghistory = true;
    runhistoryentry(historylist.buf[historylist.count - 1 - *n]);
    runninghistory = false;
}
SCRIPTCOMMAND(history, "i");
