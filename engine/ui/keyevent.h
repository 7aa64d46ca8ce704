// Key and mouse-button events from the event loop: where each one goes, and running a key's bind.
#pragma once

#include <cstdint>

struct keyentry;

// Main thread only, like the key map (script/keymap.h) they use.

// Every key or mouse-button press and release from the event loop: a held key
// delivers to its bind, else an open GUI, else the command line, else the
// key's bind gets it.
void keyevent(int32_t code, bool down, int32_t cooked);
// Runs the release actions queued for the key (on a release; a press only
// drops them), then on a press the action that fits the player's situation.
void runbind(keyentry *k, bool down);
