// The GUI pass and its input: queuing GUIs, the per-frame layout and draw passes, the 2D cursor and the routing of buttons, keys and the wheel.
#pragma once

#include <cstdint>

#include "engine/ui/guibuilder.h"

// Every frame each source that wants to be seen queues itself with addgui
// from within the pass's collection step; rendergui then builds every
// queued GUI twice (layout, then draw). A GUI is 3D (a panel standing in the
// world at its anchor, facing the camera, pointed at with the view
// direction) or 2D (over the screen, pointed at with the GUI cursor).
// Events (guiclick, guikeypress, moveguicursor) arrive between passes and
// act on what the last pass found under the pointer. GUI records live from
// addgui until the next pass starts. Main thread only.

// addgui flags
enum
{
    addgui2d = 1,      // 2D when `gui2d` is on
    addguifollow = 2,  // a 3D GUI keeps to the player's height
    addguiforce2d = 4, // always 2D
    addguiback = 8     // a 2D GUI drawn behind the others, hit last
};

// Script variables (persistent).
extern int32_t guiautotab, guiclicktab, guifadein, guipushdist, guifollow, gui2d;
extern float guisens;

// Queues a GUI for this frame's pass; anchor is the caller's position, which
// the mouse wheel may move. Only from the pass's collection step.
void addgui(guicallback &source, float *anchor, int flags);
// The GUI pass; once per frame, after the frame is composed.
void rendergui();
// The collection step runs while the main menu is not up, after the menus:
// the map editor queues its texture browser. Set by edit/texbrowser.cpp.
extern void (*oncollectguis)();
// Called by the collection step after the menus, when set; for tests.
extern void (*extraguis)();

// ---- the pointer ------------------------------------------------------------------------------

// The GUI cursor while a 2D GUI is queued, else the screen's centre.
void guicursorpos(float &x, float &y);
void resetguicursor();
// Moves the 2D cursor by a relative mouse motion in pixels; false when no
// 2D GUI takes input (the view turns instead).
bool moveguicursor(int dx, int dy);
// The largest height of a 2D GUI as a fraction of the screen height.
void setguiscale(float fraction);
// A mouse button for the GUIs; guiclick(true, false) changes nothing and
// says whether the GUIs take the mouse.
bool guiclick(bool down, bool left);
// A key or mouse-button event (mouse buttons -1 left, -3 right, -4 and -5
// the wheel); true when the GUIs took it. keyevent asks here first.
bool guikeypress(int32_t code, bool down, int32_t character);

// ---- the pass's state, read by the elements and tests ---------------------------------------

class guiinstance;
extern guiinstance *hitgui; // under the pointer after the layout pass, or null
extern float hitx, hity;    // the pointer inside hitgui, GUI units
extern int32_t hitbits;     // this frame's mouse bits (hitpress..hitdrag)
extern bool mouseheld;
extern float pressx, pressy;
extern float guicursor[2];
extern bool guiinput2d;
extern bool layoutpass;
extern float maxgui2dheight;

// ---- text-field state the pass keeps in step with SDL ---------------------------------------

enum
{
    fieldcommitting = 0, // the focused field gives its text back in its next draw pass
    fieldaborting,       // it ends editing without giving text back
    fieldediting,        // an ordinary field is being edited
    fieldidle,           // no field is being edited
    fieldcapturekey      // a key field is capturing key names
};
extern int32_t fieldmode;
// Set by a field drawn in this pass.
extern bool fieldinuse;

// ---- the skin ---------------------------------------------------------------------------------

// Draws the GUI skin's body filling a screen rectangle (the console's
// background).
void drawskinbox(int x1, int y1, int x2, int y2);
