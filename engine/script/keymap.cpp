// The key map's release actions.
#include "engine/script/keymap.h"

#include "base/memory.h"

bool queuerelease(char *action)
{
    // key events do not reach any bind yet, so no key's action is ever running
    memfree(action);
    return false;
}
