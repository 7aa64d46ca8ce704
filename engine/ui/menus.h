// What the menus and GUIs offer the rest of the client: the main-menu state and key input for open GUIs.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "engine/ui/gui.h"

// Script variable: non-zero while the main menu is shown; key actions then
// run the plain bind whatever the player is doing.
extern int32_t mainmenu;

// Once connected or a map is running: clears the main-menu state and closes
// the menus. Main thread only.
void leavemainmenu();

// ---- menu updates and the GUI cursor -----------------------------------------------

// Runs the menu actions queued during the last GUI pass; once per frame.
void menuupdate();
// Queues the shown menu's GUI; called by the GUI pass's collection step.
void addtopmenu();
// Closes the top n menus.
void popmenus(int n);

// ---- the apply-changes dialog ------------------------------------------------------

// A setting change that needs a reset: kind bit 1 resetgl, bit 2 resetsound.
// The description is the caller's text, which lives as long as the program.
struct settingchange
{
    int32_t kind;
    const char *description;
};

// The queued changes, in the order they came.
extern dynarray<settingchange> changelist;
// Script variable: 0 turns the apply-changes dialog off.
extern int32_t applydialog;

// Queues the change unless one with an equal description is queued already.
void queuechange(const char *description, int kind);
// Removes the given kind bits from the queued changes, dropping those left
// with none.
void dropchanges(int kind);
