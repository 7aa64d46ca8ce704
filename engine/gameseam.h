// The calls the engine makes into the game, implemented under game/.
#pragma once

class bytestream;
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

// ---- key handling and the command line ----------------------------------------

// Whether the local player is spectating; key actions then run the
// spectator bind.
bool localplayerspectating();
// The chat command: prints "%s:\f0 %s" (player name, text) as a chat line and
// sends the text to the server. Run by the command line for a line that is
// neither a command nor meant for a script.
void say(const char *text);

// ---- saved configuration ---------------------------------------------------------

// Writes the game's part of the saved configuration: "name %s\n" with the
// player's name quoted. Write failures show in the stream's state.
void writenamecfg(bytestream *f);
// "config.cfg": written at quit, run at start.
const char *configfilename();
// "data/defaults.cfg": run at start when there is no configuration yet.
const char *defaultsfilename();
// "autoexec.cfg": the user's own settings, run after the configuration.
const char *autoexecfilename();
// "restore.cfg": the defaults as written right after the first start ran them.
const char *restorefilename();

// ---- editing ------------------------------------------------------------------

// Called after a local edit of the given kind (EDIT_*) on the selection with
// its three arguments: relays it to the other players when the game mode
// allows cooperative editing, and does nothing otherwise. Never fails.
void sendeditop(const selection &sel, int kind, int arg1, int arg2, int arg3);

