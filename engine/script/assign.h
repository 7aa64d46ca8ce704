// Variable assignment: checked assignment, assignment by name, overriding and restoring, map settings, echo.
#pragma once

#include <cstdint>

#include "engine/script/ident.h"

// Variables change in three ways:
// - checked assignment (scripts, menus, the console): read-only, edit
//   permission, override and range rules, each refusal or clamp reported;
// - assignment by name (map files, world set-up, start-up options): the
//   override rules only, silent, clamping on request;
// - restoring what overriding code changed (the next map change, resetvar).
// Overriding code is code run while bit IDF_OVERRIDDEN (0x10) of
// identflagword is set: a map's configuration and the aliases it defined.
// It saves the first value it replaces (field saved*, flag IDF_OVERRIDDEN)
// and may not touch persistent variables. A map setting changed by checked
// assignment outside overriding code is overridden too, and is sent to the
// other editors through the game client. Main thread only.

// ---- checked assignment -----------------------------------------------------

void setivarchecked(identifier *id, int32_t value);
void setfvarchecked(identifier *id, float value);
// Stores a heap copy of the text.
void setsvarchecked(identifier *id, const char *text);

// The value, or the nearer bound after a "valid range" report.
int32_t clampivar(identifier *id, int32_t value, int32_t minval, int32_t maxval);
float clampfvar(identifier *id, float value, float minval, float maxval);

// ---- assignment by name -------------------------------------------------------

// Absent names and variables of another kind are ignored. No read-only or
// permission check and no range message; nothing is sent to other players.
void setivarbyname(const char *name, int32_t value, bool runhook, bool clamp);
void setfvarbyname(const char *name, float value, bool runhook, bool clamp);
void setsvarbyname(const char *name, const char *text, bool runhook);

// A change of a map setting received from another player: only a variable
// flagged as a map setting and not read-only changes, clamped to its range,
// its hook run. False when refused.
bool setmapivarbyname(const char *name, int32_t value);
bool setmapfvarbyname(const char *name, float value);
bool setmapsvarbyname(const char *name, const char *text);

// ---- restoring ------------------------------------------------------------------

// Puts back the value an overridden identifier had (an alias becomes empty
// text) and clears its overridden flag; others are left alone.
void undooverride(identifier *id);
// undooverride on every overridden identifier; at every map change.
void restoreoverridden();

// ---- files ----------------------------------------------------------------------

// Overriding code writes no files: a map from another player would
// otherwise replace the player's own (autoexec.cfg, other maps' files) or
// fill the disk. True, after "%s: a map's configuration may not write
// files" with the command's name, while such code runs.
bool overridingwriterefused(const char *command);

// ---- echo -------------------------------------------------------------------------

// Prints a variable's value, as when its name is used alone as a command.
void echovar(identifier *id);
