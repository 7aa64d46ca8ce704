// Local edits on their way to the other players of a cooperative edit.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

// An edit waiting for the outgoing message queue, oldest first. A remip
// (EDIT_REMIP) travels as msg_remip without arguments. Main thread only.
struct editmessage
{
    int32_t kind;
};

extern dynarray<editmessage> outgoingedits;

// Drops every waiting edit.
void clearoutgoingedits();
