// Weapon selection and firing: the selection commands, the road of one shot and the hits it reports.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/geom.h"

struct dynent;
struct gameplayer;

// The weapon rows are weapontable (game/rules/gametables.h). A body fires
// when gamemillis - lastshottime reaches its weapondelay; every shot sets
// lastshottime, lastshotweapon and weapondelay. shotgunrays and pendinghits
// live for the whole run and are reused by every shot, so a warm shot
// allocates nothing. Main thread only.

// One hit reported to the server with msg_shoot or msg_blast: 7 ints on the
// wire in this order.
struct hitrecord
{
    int32_t target;
    int32_t lifenumber;
    int32_t distance; // times 16, truncated
    int32_t rays;
    int32_t dir[3];   // times 100, truncated; 0 when the body hit itself
};
static_assert(sizeof(hitrecord) == 7 * 4, "hitrecord is 7 ints on the wire");

enum
{
    MAXSHOTRAYS = 20
};

// The end points of the rays of the current multi-ray shot.
extern vec3 shotgunrays[MAXSHOTRAYS];
// Cleared before each shot or explosion, filled by registerhit.
extern dynarray<hitrecord> pendinghits;

// Registered with the client settings.
extern int32_t blood, hitsound;

// ---- selection ---------------------------------------------------------------------------

// A leading digit: the number with its prefix's base; else "FI".."PI"
// without regard to case; -1 for anything else (also numbers that do not
// fit an int).
int parseweapon(const char *text);
// Switches to the best other weapon with ammunition; nothing when only the
// fist is left and held.
void autoswitchweapon(gameplayer *d);
// Selects gun for a bot (message and sound when it changes).
void pickweapon(int gun, gameplayer *d);
// The weapon's row or null for a gun outside 0..11: guns from the network
// go through here.
const struct weaponspec *weaponrow(int gun);

// ---- firing ------------------------------------------------------------------------------

// Fires the body's weapon at the point when its wait has passed.
void fireweapon(gameplayer *d, const vec3 &target);
// Moves the end point by the weapon's random spread, clipped by the world
// and the range.
void spreadray(const vec3 &from, const vec3 &to, int spread, int range, vec3 &out);
// The hits of an instant shot; moves to (and the ray ends) onto the bodies hit.
void applyraydamage(const vec3 &from, vec3 &to, gameplayer *d);
// The closest alive body other than the shooter on the segment, the first
// in body order on a tie; null for none. t is the fraction of the segment.
dynent *rayclosestbody(const vec3 &from, const vec3 &to, const dynent *shooter, float &t);
// The segment against the body's upright cylinder from its feet to its top.
bool intersectbody(const dynent *d, const vec3 &from, const vec3 &to, float &t);
// One hit on a body as this client sees it.
void registerhit(int damage, dynent *target, gameplayer *actor, const vec3 &direction, int gun, float distance, int rays);
// Blood and, with showtext, the floating damage number.
void hitfeedback(int damage, dynent *d, bool showtext);
// Once per frame from the game update.
void weaponsframe(int framemillis);
