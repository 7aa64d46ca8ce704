// Key input every room may ask for: key repeat, and a pending key press during long work.
#pragma once

#include <cstdint>

// Switches SDL key repeat on (500 ms delay, 30 ms interval) or off.
void setkeyrepeat(bool on);
// True when a key-down of that SDL key is pending, which is then removed;
// other events wait for the shell's event pump in order. Key 0 only gathers
// events. Main thread only.
bool pollkeydown(int32_t key);
// Looks through the pending events for pollkeydown; set by the shell's event
// pump (shell/events.cpp).
extern bool (*pollkeydownhook)(int32_t key);
