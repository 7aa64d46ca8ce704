// The dedicated server's console output: every printed line goes straight to the log, nothing is kept.
#include <cstdarg>
#include <cstdio>

#include "base/charset.h"
#include "base/fixedtext.h"
#include "engine/script/console.h"
#include "engine/script/serverlog.h"

// The server has no console buffer, so the line type has no use. Fixed
// buffers only: this runs for every line the server says.
void consoleprintva(int, const char *format, va_list args)
{
    char text[FIXEDTEXT_SIZE];
    vsnprintf(text, sizeof(text), format, args);
    text[sizeof(text) - 1] = 0;
    char clean[FIXEDTEXT_SIZE];
    cleantext(clean, text, true, FIXEDTEXT_SIZE - 1);
    serverlog("%s", clean);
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
