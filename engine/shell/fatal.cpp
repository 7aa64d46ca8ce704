// The one fatal-error exit and the shell's clocks.
#include "engine/shell/shell.h"

#include <cstdarg>
#include <cstdlib>

#include "engine/hosting/serverlog.h"

int32_t realmillis = 0;
int32_t gamemillis = 0;
int32_t framecount = 0;

void (*restoredisplayhook)() = nullptr;

void fatalerror(const char *format, ...)
{
    fixedtext message;
    va_list args;
    va_start(args, format);
    formattextva(message, format, args);
    va_end(args);
    serverlog("%s", message);

    // a failure while restoring the display must not recurse into it again
    static bool restoring = false;
    if(!restoring)
    {
        restoring = true;
        if(restoredisplayhook)
            restoredisplayhook();
    }
    exit(1);
}
