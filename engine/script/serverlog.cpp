// Writing log lines as UTF-8 to standard output or the log file.
#include "engine/script/serverlog.h"

#include <cerrno>
#include <cstring>

#include "base/charset.h"
#include "base/dynarray.h"
#include "base/paths.h"
#include "engine/hosting/rulesseam.h"
#include "engine/script/console.h"

static FILE *logfile = nullptr;
// the open log file's name as given, and whether a write to it failed yet
static fixedtext logname = "";
static bool logwritefailed = false;

enum
{
    LOGBUFFERSIZE = 8192,
    // lines of one kind from one address written in a minute; the rest are
    // counted and summed up in one line when the minute ends
    KINDLINES = 5,
    KINDPERIOD = 60 * 1000
};

// One address's lines of one kind in the present minute.
struct kindcount
{
    uint32_t address;
    int32_t start; // realmillis of the minute's first line
    int32_t written;
    int32_t skipped;
    char host[64];
    char kind[96];
};
static dynarray<kindcount> kindcounts;

void initlog()
{
    setvbuf(stdout, nullptr, _IOLBF, LOGBUFFERSIZE);
}

static void uselogfile(FILE *f, const char *name)
{
    logfile = f;
    copytext(logname, name);
    logwritefailed = false;
}

static void closeopenlog()
{
    if(logfile)
    {
        fclose(logfile);
        logfile = nullptr;
    }
}

static FILE *openlogat(const char *name)
{
    // the operator's absolute path is where the log goes, not a place in the home
    FILE *f = fopen(name[0] == '/' ? name : resolvepath(name, "w"), "w");
    if(f)
        setvbuf(f, nullptr, _IOLBF, LOGBUFFERSIZE);
    return f;
}

void startlogfile(const char *name)
{
    closeopenlog();
    if(name && name[0])
    {
        if(FILE *f = openlogat(name))
        {
            uselogfile(f, name);
            return;
        }
        initlog();
        consoleprinttype(CON_WARN, "could not open log file \"%s\", logging to standard output", name);
        return;
    }
    initlog();
}

void stoplogfile()
{
    closeopenlog();
}

bool setlogfile(const char *name)
{
    FILE *f = openlogat(name);
    if(!f)
        return false;
    closeopenlog();
    uselogfile(f, name);
    return true;
}

void closelogfile()
{
    closeopenlog();
}

FILE *logstream()
{
    return logfile ? logfile : stdout;
}

void serverlogtext(const char *text)
{
    // the log is read as text: colour codes (a form feed and the character
    // after it) stay on the screens
    char plain[512];
    int length = 0;
    for(const char *c = text; *c && c - text < 511; c++)
    {
        if(*c == '\f')
        {
            if(c[1] && c + 1 - text < 511)
                c++;
            continue;
        }
        plain[length++] = *c;
    }
    plain[length] = 0;
    const uint8_t *src = (const uint8_t *)plain;
    int left = length;
    if(left <= 0)
        return;
    FILE *f = logstream();
    while(left > 0)
    {
        uint8_t piece[512];
        int used = 0;
        int n = internaltoutf8(piece, 511, src, left, &used);
        // a character that cannot fit even an empty piece would loop forever
        if(used <= 0)
            break;
        src += used;
        left -= used;
        // a line break inside the text (a player's name or chat) must not
        // start a log line of its own
        for(int i = 0; i < n; i++)
            if(piece[i] == '\n' || piece[i] == '\r')
                piece[i] = ' ';
        if(left <= 0)
            piece[n++] = '\n';
        fwrite(piece, 1, size_t(n), f);
    }
    // a full disk would lose the log without a word: said once, where the
    // operator still sees it
    if(f == logfile && !logwritefailed && ferror(f))
    {
        logwritefailed = true;
        fprintf(stderr, "could not write log file \"%s\": %s\n", static_cast<const char *>(logname), strerror(errno));
    }
}

void serverlogva(const char *format, va_list args)
{
    char text[512];
    vsnprintf(text, sizeof(text), format, args);
    text[sizeof(text) - 1] = 0;
    serverlogtext(text);
}

void serverlog(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    serverlogva(format, args);
    va_end(args);
}

// ---- lines of a kind from one address -------------------------------------------------

void serverlogfrom(uint32_t address, const char *host, const char *kind, const char *text)
{
    kindcount *count = nullptr;
    for(kindcount &c : kindcounts)
        if(c.address == address && !strcmp(c.kind, kind))
        {
            count = &c;
            break;
        }
    if(!count)
    {
        kindcount c = {};
        c.address = address;
        c.start = realmillis ? realmillis : 1;
        copytextsize(c.host, host, sizeof(c.host));
        copytextsize(c.kind, kind, sizeof(c.kind));
        count = dynarrayadd(kindcounts, c);
    }
    // a reconnecting client must not be able to fill the log
    if(count->written >= KINDLINES)
    {
        count->skipped++;
        return;
    }
    count->written++;
    serverlogtext(text);
}

void serverlogminutes()
{
    for(int i = kindcounts.count - 1; i >= 0; i--)
    {
        const kindcount &c = kindcounts[i];
        // realmillis wraps: the difference is taken modulo 2^32
        if(uint32_t(realmillis) - uint32_t(c.start) < uint32_t(KINDPERIOD))
            continue;
        if(c.skipped > 0)
            serverlog("client (%s): %d more lines of \"%s\" in the last minute were not logged", c.host, c.skipped,
                      c.kind);
        dynarrayremove(kindcounts, i);
    }
}
