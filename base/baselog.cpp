// Routing of the foundation library's messages.
#include "base/baselog.h"

#include <cstdarg>
#include <cstdio>

// Formats a message and passes it to the current hook, or to stderr while none is set.
static baseloghook currenthook = nullptr;

void setbaseloghook(baseloghook hook)
{
    currenthook = hook;
}

void baselog(int type, const char *format, ...)
{
    // Longer messages are cut to 511 characters.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    text[sizeof(text) - 1] = 0;
    if(currenthook)
        currenthook(type, text);
    else
        fprintf(stderr, "%s\n", text);
}
