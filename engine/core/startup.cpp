// The start-up phase and the deferring of settings that need a restart.
#include "engine/core/startup.h"

// 2 from the very start, so that settings read before the window opens
// queue nothing
int32_t startupphase = 2;

void (*changedeferredhook)(const char *label, int kind) = nullptr;

bool deferchange(const char *label, int level, int kind)
{
    if(startupphase >= level)
        return false;
    if(changedeferredhook)
        changedeferredhook(label, kind);
    return true;
}
