// The map rotation, its mode lists, and the players' map votes.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

// The rotation is a list of entries written by "server-init.cfg" with
// `maprotation`, in groups: each call appends its entries and a terminator
// (mask 0). Bit i of a mode mask stands for mode i - 3; ROTATION_STAR marks
// an entry of a star word, which covers only the modes no other entry names
// (namedmodes). rotationpos is the entry in use; it survives map changes.
// Votes live in the client records (mapvote, modevote) and the map change
// clears them. The same mode-list words serve other rules (team-kill
// limits). Main thread only.

enum : uint32_t
{
    ROTATION_STAR = 0x4000000
};

struct rotationentry
{
    uint32_t modemask; // 0 ends a group
    char map[260];     // empty: any map (only for edit modes)
};

extern dynarray<rotationentry> maprotation;
extern int32_t rotationpos;
extern uint32_t namedmodes;
// 0 any vote; 1 players below master, 2 below admin, vote only for what the
// rotation has.
extern int32_t lockmaprotation;

// ---- building the rotation ------------------------------------------------------------

// The mask of a list of mode words: "*", "?pattern", "!?pattern", numbers,
// "!n", patterns and "!pattern". 0 when nothing matched.
uint32_t modelistmask(const char *words);
// Whether a mode name matches a pattern ("." first anchors at the start,
// "." last at the end, spaces of the name are passed over).
bool modenamematches(const char *name, const char *pattern);
// Appends one entry (the name cut to 259 characters); an empty name keeps
// only the edit modes. False when nothing was added.
bool addrotationentry(uint32_t mask, const char *map);
// Ends the current group unless the list is empty or already ended.
void endrotationgroup();
void resetmaprotation();

// ---- using it ----------------------------------------------------------------------------

// The entry's mask as it matches: a star entry without the named modes.
uint32_t effectivemodemask(const rotationentry &entry);
// The entry for a mode and a map (empty: any), searched from rotationpos
// within its group, then the whole list for the most specific; -1 for none.
int findrotationentry(int32_t mode, const char *map);
// rotationpos to the next entry of its group, wrapping to the group's first.
void advancerotation();
// Goes to the rotation's map (pick: the entry after the current one).
void gotorotationmap(bool pick);

// ---- votes ------------------------------------------------------------------------------------

// A vote of client sender for a map (empty: the rotation's) and a mode.
void vote(const char *map, int32_t mode, int32_t sender);
// Counts the votes and changes the map when they decide (force: at the end
// of the intermission, when the rotation decides otherwise).
void checkvotes(bool force);
