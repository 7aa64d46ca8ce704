// Writing log lines as UTF-8 to standard output or the log file.
#include "engine/hosting/serverlog.h"

#include <cstdarg>
#include <cstring>

#include "base/charset.h"

static FILE *logfile = nullptr;

void initlog()
{
    setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

bool setlogfile(const char *name)
{
    FILE *f = fopen(name, "w");
    if(!f)
        return false;
    if(logfile)
        fclose(logfile);
    setvbuf(f, nullptr, _IOLBF, BUFSIZ);
    logfile = f;
    return true;
}

void closelogfile()
{
    if(logfile)
    {
        fclose(logfile);
        logfile = nullptr;
    }
}

FILE *logstream()
{
    return logfile ? logfile : stdout;
}

void serverlogtext(const char *text)
{
    // every internal byte encodes to at most two UTF-8 bytes
    uint8_t out[2 * 512 + 1];
    int len = int(strnlen(text, 511));
    int n = internaltoutf8(out, sizeof(out) - 1, (const uint8_t *)text, len, nullptr);
    out[n] = '\n';
    FILE *f = logstream();
    fwrite(out, 1, size_t(n) + 1, f);
}

void serverlog(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    text[sizeof(text) - 1] = 0;
    serverlogtext(text);
}
