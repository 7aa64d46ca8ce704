// Map settings between editors: the permission to edit and the changes sent to the server.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

// A changed map setting on its way to the server as msg_mapvar: the variable's
// kind (ID_INTVAR "risi", ID_FLOATVAR "risf", ID_STRINGVAR "riss"), its name
// and the new value. Main thread only.
struct mapvarmessage
{
    int32_t kind;
    const char *name; // the variable's own name, valid for the program's life
    union
    {
        int32_t i;
        float f;
        char *s; // heap copy, owned by the message
    } value;
};

// Waiting for the outgoing message queue, oldest first.
extern dynarray<mapvarmessage> outgoingmapvars;

// Frees every waiting message.
void clearoutgoingmapvars();
