// The calls the engine makes into the game, implemented under game/.
#pragma once

struct identifier;
struct selection;

// ---- console and HUD --------------------------------------------------------

// Width in pixels that the current game mode's own view takes from the
// console (0 without one).
int modeclipconsole(int w, int h);

// ---- script engine ------------------------------------------------------------

// Asked before ordinary code changes a map setting. True in edit mode; false,
// after printing why, in a multiplayer game whose mode does not allow
// editing; otherwise whether "allowedittoggle" gives non-zero when it exists,
// else true. False means the change must not happen.
bool editallowed();
// Called after ordinary code changed a map setting: shares the new value with
// the other editors of a cooperative editing game; nothing in other modes.
void sendmapvar(identifier *id);

// ---- editing ------------------------------------------------------------------

// Called after a local edit of the given kind (EDIT_*) on the selection with
// its three arguments: relays it to the other players when the game mode
// allows cooperative editing, and does nothing otherwise. Never fails.
void sendeditop(const selection &sel, int kind, int arg1, int arg2, int arg3);
