// Edits of the map on their way to the server: entity edits, new maps and remips.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

// An entity edit as msg_editent carries it ("rii3ii5"): the index, the
// position times 16, the type and the five attributes.
struct editentmessage
{
    int32_t index;
    int32_t o[3];
    int32_t type;
    int32_t attr[5];
};

// Waiting for the outgoing message queue, oldest first. Main thread only.
extern dynarray<editentmessage> outgoingeditents;
// msg_newmap sizes waiting (-1 after an enlargement).
extern dynarray<int32_t> outgoingnewmaps;

// An edit waiting for the outgoing message queue, oldest first. A remip
// (EDIT_REMIP) travels as msg_remip without arguments. Main thread only.
struct editmessage
{
    int32_t kind;
};

extern dynarray<editmessage> outgoingedits;

// Drops every waiting edit.
void clearoutgoingedits();
