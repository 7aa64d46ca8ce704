// The dedicated server's stand-ins for the client-only parts of the script engine.
#include "engine/script/keymap.h"

#include "base/memory.h"

bool queuerelease(char *action)
{
    // the server has no keys, so a command is never called from a key press
    memfree(action);
    return false;
}
