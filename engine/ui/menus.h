// The main-menu state that the world lifecycle and key handling read.
#pragma once

#include <cstdint>

// Non-zero while the main menu is shown; a script variable.
extern int32_t mainmenu;

// Once connected or a map is running: clears the main-menu state and closes
// the menus. Main thread only.
void leavemainmenu();
