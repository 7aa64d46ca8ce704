// Commands queued with `sleep` to run after a delay of game time.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

// A sleep runs under the identifier flags of the code that queued it, so one
// queued by a map's configuration still counts as overriding code and is
// removed with the map's other state. The list owns every entry's text; an
// entry whose command is running has a null text. Main thread only.

struct sleepentry
{
    int32_t delay;   // milliseconds, at least 1
    int32_t queued;  // gamemillis when queued
    int32_t flags;   // identflagword when queued
    char *command;   // heap text, owned by the entry
};

// In the order of queueing.
extern dynarray<sleepentry> sleeplist;

// Queues a copy of the command to run delay milliseconds of game time from
// now (at least 1), under the current identifier flags.
void queuesleep(int32_t delay, const char *command);
// Runs the sleeps whose time has come, once per frame with the current
// gamemillis. A sleep may queue and clear sleeps while it runs.
void runsleeps(int32_t now);
// Removes and frees the sleeps queued by overriding code when onlyoverriding
// is set, else every sleep; the others keep their order.
void dropsleeps(bool onlyoverriding);
