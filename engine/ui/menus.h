// What the menus and GUIs offer the rest of the client: the main-menu state and key input for open GUIs.
#pragma once

#include <cstdint>

// Script variable: non-zero while the main menu is shown; key actions then
// run the plain bind whatever the player is doing.
extern int32_t mainmenu;

// Offers a key press or release to the open GUIs and their text fields; true
// when one of them took it, false when the key is free for the console and
// the binds.
bool guikeypress(int32_t code, bool down, int32_t cooked);
// Once connected or a map is running: clears the main-menu state and closes
// the menus. Main thread only.
void leavemainmenu();
