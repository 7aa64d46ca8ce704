// The fixed tables of game modes, weapons and pickup items that the game client, the game server and the bots share.
#pragma once

#include <cstdint>

// The tables are read-only data, the same in both programs. Mode numbers run
// from -3 to 22 (row = mode + 3); any other number is not a valid mode and
// every test counts it as having no flags. Weapons are indexed 0..11 (players
// carry 0..6, 7..10 are monster weapons, 11 the exploding barrel); items are
// the entity types 8..18.

// ---- game modes --------------------------------------------------------------

enum
{
    M_TEAM = 0x1,
    M_NOITEMS = 0x2,
    M_NOAMMO = 0x4,
    M_INSTA = 0x8,
    M_EFFICIENCY = 0x10,
    M_TACTICS = 0x20,
    M_CAPTURE = 0x40,
    M_REGEN = 0x80,
    M_CTF = 0x100,
    M_PROTECT = 0x200,
    M_HOLD = 0x400,
    M_OVERTIME = 0x800, // long time limit; set in no row
    M_EDIT = 0x1000,
    M_DEMO = 0x2000,
    M_LOCAL = 0x4000,
    M_LOBBY = 0x8000,
    M_DMSP = 0x10000,
    M_CLASSICSP = 0x20000,
    M_COLLECT = 0x80000
};

enum
{
    FIRSTMODE = -3,
    LASTMODE = 22,
    NUMMODES = 26
};

struct modespec
{
    const char *name;
    int32_t flags;
    const char *info; // null for the single-player and demo modes
};

extern const modespec modetable[NUMMODES];

// Whether mode + 3 lies in 0..25 (compared unsigned, so huge numbers fail too).
bool modevalid(int32_t mode);
// The mode's flag bits, 0 for an invalid mode.
int32_t modeflags(int32_t mode);
// Valid and none of the edit, demo and local-only bits: the game has a time limit.
bool modetimed(int32_t mode);
// The mode's name, or the fallback for an invalid mode.
const char *gamemodetext(int32_t mode, const char *fallback);

// ---- weapons --------------------------------------------------------------------

enum
{
    GUN_FIST = 0,
    GUN_SHOTGUN,
    GUN_CHAINGUN,
    GUN_ROCKET,
    GUN_RIFLE,
    GUN_GRENADE,
    GUN_PISTOL,
    GUN_FIREBALL,
    GUN_ICEBALL,
    GUN_SLIMEBALL,
    GUN_BITE,
    GUN_BARREL,
    NUMGUNS
};

struct weaponspec
{
    int32_t sound;        // game sound of the shot, -1 none
    int32_t shotdelay;    // ms to wait after a shot
    int32_t damage;       // per ray, direct hit or explosion centre
    int32_t spread;       // 0 exact
    int32_t missilespeed; // units per second, 0 for instant rays
    int32_t kick;
    int32_t range;        // 0 unlimited
    int32_t rays;
    int32_t hitknockback;
    int32_t blastradius;  // 0 not explosive
    int32_t lifetime;     // ms of a bouncing projectile
    const char *name;
    const char *modeldir; // null for monster weapons
    int32_t particle;     // trail of a monster missile, 0 for player weapons
};

extern const weaponspec weapontable[NUMGUNS];

// ---- pickup items ----------------------------------------------------------------

enum
{
    FIRSTITEM = 8, // shotgun ammunition; 8..13 are the ammunition of weapons 1..6
    ITEM_HEALTH = 14,
    ITEM_HEALTHBOOST = 15,
    ITEM_GREENARMOUR = 16,
    ITEM_YELLOWARMOUR = 17,
    ITEM_QUAD = 18, // amounts in milliseconds
    LASTITEM = 18,
    NUMITEMS = 11
};

struct itemspec
{
    int32_t add;   // amount a pickup adds
    int32_t max;   // the most one can carry
    int32_t sound; // game sound of the pickup
    const char *name;
    int32_t icon; // cell of the 4 x 4 HUD icon sheet
    int32_t info; // weapon index for ammunition, armour type for armour
};

extern const itemspec itemtable[NUMITEMS];

// The row of an item entity type, null for types outside 8..18.
const itemspec *itemspecof(int32_t type);
