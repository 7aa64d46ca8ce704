// The shared tables of game modes, weapons and items, and the mode tests.
#include "game/rules/gametables.h"

// Holds the constant tables of modes, weapons and items, with lookups that turn a mode number or
// an item type into its row. A row is found by its position alone, so inserting or reordering rows
// changes what existing numbers mean. Mode numbers start below 0 and are shifted by FIRSTMODE
// before indexing. modevalid guards each mode lookup here, and a number outside the table yields a
// neutral answer: no flags, not timed, or the caller's fallback text.
const modespec modetable[NUMMODES] = {
    {"SP", 0x24000, nullptr}, // -3
    {"DMSP", 0x14000, nullptr}, // -2
    {"demo", 0x6000, nullptr}, // -1
    {"ffa", 0x8000, "Free For All: Collect items for ammo. Frag everyone to score points."}, // 0
    {"coop edit", 0x1000, "Cooperative Editing: Edit maps with multiple players simultaneously."}, // 1
    {"teamplay", 0x1, "Teamplay: Collect items for ammo. Frag \fs\f3the enemy team\fr to score points for \fs\f1your team\fr."}, // 2
    {"instagib", 0xA, "Instagib: You spawn with full rifle ammo and die instantly from one shot. There are no items. Frag everyone to score points."}, // 3
    {"insta team", 0xB, "Instagib Team: You spawn with full rifle ammo and die instantly from one shot. There are no items. Frag \fs\f3the enemy team\fr to score points for \fs\f1your team\fr."}, // 4
    {"efficiency", 0x12, "Efficiency: You spawn with all weapons and armour. There are no items. Frag everyone to score points."}, // 5
    {"effic team", 0x13, "Efficiency Team: You spawn with all weapons and armour. There are no items. Frag \fs\f3the enemy team\fr to score points for \fs\f1your team\fr."}, // 6
    {"tactics", 0x22, "Tactics: You spawn with two random weapons and armour. There are no items. Frag everyone to score points."}, // 7
    {"tac team", 0x23, "Tactics Team: You spawn with two random weapons and armour. There are no items. Frag \fs\f3the enemy team\fr to score points for \fs\f1your team\fr."}, // 8
    {"capture", 0x65, "Capture: Capture neutral bases or steal \fs\f3enemy bases\fr by standing next to them.  \fs\f1Your team\fr scores points for every 10 seconds it holds a base. You spawn with two random weapons and armour. Collect extra ammo that spawns at \fs\f1your bases\fr. There are no ammo items."}, // 9
    {"regen capture", 0xC3, "Regen Capture: Capture neutral bases or steal \fs\f3enemy bases\fr by standing next to them. \fs\f1Your team\fr scores points for every 10 seconds it holds a base. Regenerate health and ammo by standing next to \fs\f1your bases\fr. There are no items."}, // 10
    {"ctf", 0x101, "Capture The Flag: Capture \fs\f3the enemy flag\fr and bring it back to \fs\f1your flag\fr to score points for \fs\f1your team\fr. Collect items for ammo."}, // 11
    {"insta ctf", 0x10B, "Instagib Capture The Flag: Capture \fs\f3the enemy flag\fr and bring it back to \fs\f1your flag\fr to score points for \fs\f1your team\fr. You spawn with full rifle ammo and die instantly from one shot. There are no items."}, // 12
    {"protect", 0x301, "Protect The Flag: Touch \fs\f3the enemy flag\fr to score points for \fs\f1your team\fr. Pick up \fs\f1your flag\fr to protect it. \fs\f1Your team\fr loses points if a dropped flag resets. Collect items for ammo."}, // 13
    {"insta protect", 0x30B, "Instagib Protect The Flag: Touch \fs\f3the enemy flag\fr to score points for \fs\f1your team\fr. Pick up \fs\f1your flag\fr to protect it. \fs\f1Your team\fr loses points if a dropped flag resets. You spawn with full rifle ammo and die instantly from one shot. There are no items."}, // 14
    {"hold", 0x501, "Hold The Flag: Hold \fs\f7the flag\fr for 20 seconds to score points for \fs\f1your team\fr. Collect items for ammo."}, // 15
    {"insta hold", 0x50B, "Instagib Hold The Flag: Hold \fs\f7the flag\fr for 20 seconds to score points for \fs\f1your team\fr. You spawn with full rifle ammo and die instantly from one shot. There are no items."}, // 16
    {"effic ctf", 0x113, "Efficiency Capture The Flag: Capture \fs\f3the enemy flag\fr and bring it back to \fs\f1your flag\fr to score points for \fs\f1your team\fr. You spawn with all weapons and armour. There are no items."}, // 17
    {"effic protect", 0x313, "Efficiency Protect The Flag: Touch \fs\f3the enemy flag\fr to score points for \fs\f1your team\fr. Pick up \fs\f1your flag\fr to protect it. \fs\f1Your team\fr loses points if a dropped flag resets. You spawn with all weapons and armour. There are no items."}, // 18
    {"effic hold", 0x513, "Efficiency Hold The Flag: Hold \fs\f7the flag\fr for 20 seconds to score points for \fs\f1your team\fr. You spawn with all weapons and armour. There are no items."}, // 19
    {"collect", 0x80001, "Skull Collector: Frag \fs\f3the enemy team\fr to drop \fs\f3skulls\fr. Collect them and bring them to \fs\f3the enemy base\fr to score points for \fs\f1your team\fr or steal back \fs\f1your skulls\fr. Collect items for ammo."}, // 20
    {"insta collect", 0x8000B, "Instagib Skull Collector: Frag \fs\f3the enemy team\fr to drop \fs\f3skulls\fr. Collect them and bring them to \fs\f3the enemy base\fr to score points for \fs\f1your team\fr or steal back \fs\f1your skulls\fr. You spawn with full rifle ammo and die instantly from one shot. There are no items."}, // 21
    {"effic collect", 0x80013, "Efficiency Skull Collector: Frag \fs\f3the enemy team\fr to drop \fs\f3skulls\fr. Collect them and bring them to \fs\f3the enemy base\fr to score points for \fs\f1your team\fr or steal back \fs\f1your skulls\fr. You spawn with all weapons and armour. There are no items."}, // 22
};

bool modevalid(int32_t mode)
{
    // One unsigned comparison checks both ends. Mode -3 becomes 0 and mode 22 becomes 25, both
    // inside the table, while -4 wraps round to 4294967295 and fails. Subtracting as unsigned also
    // keeps extreme mode numbers from overflowing a signed integer.
    return uint32_t(mode) - uint32_t(FIRSTMODE) < uint32_t(NUMMODES);
}

// The flags are bits that combine, so test them with & and not by comparing whole values: insta
// ctf is 0x10B, which is the 0x101 of ctf together with the 0xB of insta team.
int32_t modeflags(int32_t mode)
{
    // Mode 11 reads row 14, the ctf row. An invalid mode gives 0, so each test for a flag fails; a
    // caller that must tell an invalid mode from one lacking the flag has to ask modevalid as
    // well, as startdemorecord does.
    return modevalid(mode) ? modetable[mode - FIRSTMODE].flags : 0;
}

bool modetimed(int32_t mode)
{
    // The modevalid test is needed although modeflags copes with a bad number: its 0 contains none
    // of the three excluded flags, so an invalid mode would otherwise count as timed.
    return modevalid(mode) && !(modeflags(mode) & (M_EDIT | M_DEMO | M_LOCAL));
}

// The result is either a string of the constant table or the fallback pointer itself, so the
// caller never frees it. A null fallback comes back as null, which matters where the result goes
// straight into a %s; the demo code passes "unknown".
const char *gamemodetext(int32_t mode, const char *fallback)
{
    return modevalid(mode) ? modetable[mode - FIRSTMODE].name : fallback;
}

// Values are matched to fields by position, in the order of the heading below, so a new field in
// weaponspec needs a value in the same place in each row. The rows from fireball to barrel have a
// null modeldir, and barrel has sound -1, so code that loads models or plays sounds by row must
// allow for both.
const weaponspec weapontable[NUMGUNS] = {
    // sound delay damage spread speed kick range rays knockback radius lifetime name modeldir particle
    {3, 250, 50, 0, 0, 0, 14, 1, 80, 0, 0, "fist", "fist", 0},
    {4, 1400, 10, 400, 0, 20, 1024, 20, 80, 0, 0, "shotgun", "shotg", 0},
    {5, 100, 30, 100, 0, 7, 1024, 1, 80, 0, 0, "chaingun", "chaing", 0},
    {6, 800, 120, 0, 320, 10, 1024, 1, 160, 40, 0, "rocketlauncher", "rocket", 0},
    {2, 1500, 100, 0, 0, 30, 2048, 1, 80, 0, 0, "rifle", "rifle", 0},
    {25, 600, 90, 0, 200, 10, 1024, 1, 250, 45, 1500, "grenadelauncher", "gl", 0},
    {51, 500, 35, 50, 0, 7, 1024, 1, 80, 0, 0, "pistol", "pistol", 0},
    {25, 200, 20, 0, 200, 1, 1024, 1, 80, 40, 0, "fireball", nullptr, 5},
    {48, 200, 40, 0, 120, 1, 1024, 1, 80, 40, 0, "iceball", nullptr, 6},
    {49, 200, 30, 0, 640, 1, 1024, 1, 80, 40, 0, "slimeball", nullptr, 7},
    {47, 250, 50, 0, 0, 1, 12, 1, 80, 0, 0, "bite", nullptr, 0},
    {-1, 0, 120, 0, 0, 0, 0, 1, 80, 40, 0, "barrel", nullptr, 0},
};

// The last column depends on the row: the first six hold a gun number, GA and YA hold 1 and 2, and
// the others 0. Check the item type before using it as an index into weapontable. For GA and YA
// add equals max, while Q adds 20000 towards 30000, so a second full helping would pass its
// maximum.
const itemspec itemtable[NUMITEMS] = {
    // add max sound name icon info
    {10, 30, 9, "SG", 5, GUN_SHOTGUN},
    {20, 60, 9, "CG", 6, GUN_CHAINGUN},
    {5, 15, 9, "RL", 7, GUN_ROCKET},
    {5, 15, 9, "RI", 8, GUN_RIFLE},
    {10, 30, 9, "GL", 9, GUN_GRENADE},
    {30, 120, 9, "PI", 10, GUN_PISTOL},
    {25, 100, 10, "H", 3, 0},
    {10, 1000, 10, "MH", 3, 0},
    {100, 100, 11, "GA", 1, 1},
    {200, 200, 11, "YA", 2, 2},
    {20000, 30000, 12, "Q", 11, 0},
};

const itemspec *itemspecof(int32_t type)
{
    // Both ends are inclusive, and FIRSTITEM maps to row 0, the SG row. A type outside the range
    // gives null, so a caller with an unchecked type must test the result before reading from it.
    return type >= FIRSTITEM && type <= LASTITEM ? &itemtable[type - FIRSTITEM] : nullptr;
}
