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
// Back to the main menu while still connected (a demo that ended left
// nothing to play): sets the main-menu state and shows "main" when no menu
// is up. Main thread only.
void returntomainmenu();

// ---- menus and their stack -----------------------------------------------------------

// Menus are defined by script (`newgui`) and live until exit in the menu
// table; redefining one keeps the object, so a shown menu shows the new
// contents at once. Only the top menu of the stack is shown. Elements never
// act at once: while a menu is built they queue deferred updates, which
// menuupdate applies after the GUI pass, then closing the menus unless they
// asked to stay open. Main thread only.

class menu : public guicallback
{
public:
    char *name = nullptr;            // the table key, owned by the table
    char *header = nullptr;          // owned, or null
    const uint32_t *contents = nullptr; // compiled; one reference held
    const uint32_t *init = nullptr;
    const uint32_t *onclear = nullptr;
    bool usetabs = true;

    void build(guibuilder &g, bool layout) override;
    // Releases the onclear code without running it.
    virtual void clear();
};

inline const char *chainedtablekey(const menu &m)
{
    return m.name;
}

// The shown menu is the last one.
extern dynarray<menu *> menustack;
// The builder of the menu being built; null outside a build, when every
// gui* command does nothing.
extern guibuilder *buildinggui;
extern int32_t menutab, menustart;
extern float menupos[3];
extern bool closeonaction, closeafterupdate, inmenuupdate;
extern menu *connectingmenu;
extern int32_t menudistance, menuautoclose;

enum
{
    updateint = 0,
    updatefloat,
    updatetext,  // value.s is an owned text
    updateaction // no identifier; value.s is an owned script text
};

struct identifier;
struct deferredupdate
{
    int32_t type;
    identifier *id;
    union
    {
        int32_t i;
        float f;
        char *s;
    } value;
};
extern dynarray<deferredupdate> deferredupdates;

// The named menu, or null.
menu *findmenu(const char *name);
// Pushes (position -1) or inserts a menu and runs its init code.
void stackmenu(menu *m, int position);
// Queues a copy of the script text to run in the next update.
void queueaction(const char *text);
void queueassign(int type, identifier *id, int32_t i, float f, const char *s);
// Where 3D menus stand: menudistance ahead of the camera, a unit above the feet.
void menuanchorpos(float *pos);
// After msg_joined: closes the menus when the one that connected is on top.
void closependingmenu();
// Draws the server browser's list for the guiservers element (its arguments
// and answer as serverlistgui's in shell/serverbrowser.h); set by the server
// browser (shell/serverbrowser_gui.cpp).
extern const char *(*serverlistguihook)(guibuilder *g, const uint32_t *header, int minrows, int maxrows);

// Helpers of the gui* commands, exposed for tests: a preview's animation
// code, the integers of a list slider's text and the index it starts at.
int modelpreviewanim(const char *anim);
void parseintlist(const char *text, dynarray<int32_t> &list);
int listsliderindex(const dynarray<int32_t> &list, int32_t value);

// Runs the menu actions queued during the last GUI pass; once per frame.
void menuupdate();
// Queues the shown menu's GUI; called by the GUI pass's collection step.
void addtopmenu();
// Closes the top n menus (n <= 0: all); the main menu stays while it is
// the client's state. Returns the number closed (1 for a lone main menu).
int popmenus(int n);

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
// Queuing stacks the dialog (under the top menu during a menu update).

// Removes the given kind bits from the queued changes, dropping those left
// with none; the dialog leaves the stack once none is left.
void dropchanges(int kind);
// Whether the dialog is on the menu stack.
bool changesdialogshown();
