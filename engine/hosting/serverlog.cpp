// Writing log lines as UTF-8 to standard output or the log file.
#include "engine/hosting/serverlog.h"

#include <cerrno>
#include <cstring>

#include "base/charset.h"
#include "base/paths.h"
#include "engine/script/console.h"

static FILE *logfile = nullptr;
// the open log file's name as given, and whether a write to it failed yet
static fixedtext logname = "";
static bool logwritefailed = false;

enum
{
    LOGBUFFERSIZE = 8192
};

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
    const uint8_t *src = (const uint8_t *)text;
    int left = int(strnlen(text, 511));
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
