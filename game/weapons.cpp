// Weapon selection and firing: the selection commands, the shot, its rays and hits, and the per-frame weapon update.
#include "game/weapons.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/frame/hud.h"
#include "engine/gameseam.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/physics/raycast.h"
#include "engine/render/render.h"
#include "engine/script/ident.h"
#include "engine/script/value.h"
#include "engine/shell/sound.h"
#include "game/bots/monsters.h"
#include "game/damage.h"
#include "game/gameeffects.h"
#include "game/gamemode.h"
#include "game/movables.h"
#include "game/player.h"
#include "game/projectiles.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "game/shoteffects.h"
#include "game/spectate.h"


// Selects weapons and turns a fire attempt into rays, hits, effects and a network message. Each
// frame weaponsframe offers the crosshair point to fireweapon, which checks delay and ammunition,
// cuts the shot at the world and spreads its rays. Weapons without a missile speed go on to
// applyraydamage, which finds the bodies and calls registerhit. That applies the damage here or
// appends a record to pendinghits, which fireweapon empties before the rays and sends with the
// shot. shotgunrays is shared in the same way: filled by fireweapon, then shortened where a pellet
// meets a body.
static void getweapon();
static void setweapon(const char *name, int32_t *force);
static void cycleweapon(scriptvalue *args, int count);
static void weaponcmd(scriptvalue *args, int count);
static void nextweapon(int32_t *dir, int32_t *force);

SCRIPTCOMMAND(getweapon, "");
SCRIPTCOMMAND(setweapon, "si");
SCRIPTCOMMAND(cycleweapon, "V");
SCRIPTCOMMANDN(weapon, weaponcmd, "V");
SCRIPTCOMMAND(nextweapon, "ii");

vec3 shotgunrays[MAXSHOTRAYS];
dynarray<hitrecord> pendinghits;

// mapmodel triangles with alpha tests, stopping at glass
static const int SHOTRAYMODE = rayentities | raymodels | rayalphatest | raystopglass;

// The mask gives 0 to 16777215, the divisor spreadray uses, and keeps the value non-negative for
// the remainders taken elsewhere.
static int rand24()
{
    return int(mtnext() & 0xFFFFFF);
}

// Non-positional for the local player, else at the body.
static void soundforbody(int n, const dynent *d)
{
    emitsound(n, !d || d == player ? nullptr : d->origin, nullptr, 0, 0, 0, -1, 0, -1);
}

// Callers must handle null, because a weapon number set by a server can lie outside the table.
const weaponspec *weaponrow(int gun)
{
    return gun >= 0 && gun < NUMGUNS ? &weapontable[gun] : nullptr;
}

// ---- selection ---------------------------------------------------------------------------

static const char *const shortnames[7] = {"FI", "SG", "CG", "RL", "RI", "GL", "PI"};

int parseweapon(const char *text)
{
    if(!text)
        return -1;
    if(text[0] >= '0' && text[0] <= '9')
    {
        errno = 0;
        char *end = nullptr;
        // Base 0 also reads hexadecimal and octal, so "010" is 8, and text after the digits is
        // ignored. The result is not checked against the weapon table; callers do that where they
        // need it.
        long n = strtol(text, &end, 0);
        // a number too large for an int names no weapon
        if(errno || n < 0 || n > 0x7fffffffL)
            return -1;
        return int(n);
    }
    // The position in shortnames is the weapon number, "RL" giving 3, so the names must stay in
    // the order of the table.
    for(int i = 0; i < 7; i++)
        if(!strcasecmp(text, shortnames[i]))
            return i;
    return -1;
}

static bool usable(const gameplayer *d, int gun)
{
    // The fist needs ammunition here like the others, whereas autoswitchweapon accepts it without.
    return gun >= 0 && gun < NUMGUNS && d->ammo[gun] > 0;
}

static void selectweapon(gameplayer *d, int gun)
{
    // Selecting the held weapon again sends no message and plays no sound.
    if(gun == d->activeweapon)
        return;
    queuemsg(msg_weaponselect, "rci", d, gun);
    soundforbody(8, d);
    d->activeweapon = gun;
}

void autoswitchweapon(gameplayer *d)
{
    // Order of preference. The fist comes last and needs no ammunition, so a switch fails only
    // when the fist is already held and nothing else is loaded.
    static const int order[7] = {GUN_CHAINGUN, GUN_ROCKET, GUN_SHOTGUN, GUN_RIFLE, GUN_GRENADE, GUN_PISTOL, GUN_FIST};
    for(int gun : order)
    {
        if(gun == d->activeweapon)
            continue;
        if(gun == GUN_FIST || d->ammo[gun] > 0)
        {
            selectweapon(d, gun);
            return;
        }
    }
}

void pickweapon(int gun, gameplayer *d)
{
    // Only the range is checked, so a weapon without ammunition can be picked this way.
    if(gun < 0 || gun >= NUMGUNS)
        return;
    selectweapon(d, gun);
}

static void getweapon()
{
    returnint(player->activeweapon);
}

static void setweapon(const char *name, int32_t *force)
{
    if(player->lifestate != lifealive)
        return;
    int gun = parseweapon(name);
    if(gun < 0 || gun > GUN_PISTOL)
        return;
    // force skips the ammunition test but not the life and range tests above.
    if(!*force && player->ammo[gun] <= 0)
    {
        soundforbody(15, player);
        return;
    }
    selectweapon(player, gun);
}

static int argweapon(const scriptvalue &v)
{
    return parseweapon(tagvalueasstring(v));
}

static void cycleweapon(scriptvalue *args, int count)
{
    if(player->lifestate != lifealive)
        return;
    int n = count < 7 ? count : 7;
    if(n <= 0)
        return;
    int guns[7];
    int start = 0;
    for(int i = 0; i < n; i++)
        guns[i] = argweapon(args[i]);
    // The walk begins after the held weapon's first place in the list: with 2 held, the list 1 2 3
    // is tried as 3, 1, 2. If the weapon is not listed, the walk begins at the first entry.
    for(int i = 0; i < n; i++)
        if(guns[i] == player->activeweapon)
        {
            start = i + 1;
            break;
        }
    for(int k = 0; k < n; k++)
    {
        int gun = guns[(start + k) % n];
        // Entries that did not parse are -1 and fail here. Coming back round to the held weapon
        // ends the walk silently if it has ammunition.
        if(usable(player, gun))
        {
            selectweapon(player, gun);
            return;
        }
    }
    soundforbody(15, player);
}

static void weaponcmd(scriptvalue *args, int count)
{
    if(player->lifestate != lifealive)
        return;
    for(int i = 0; i < 7; i++)
    {
        const char *text = i < count ? tagvalueasstring(args[i]) : "";
        // A missing or empty argument ends the list with an automatic switch, so the sound at the
        // end is reached only when seven given names all fail.
        if(!text[0])
        {
            autoswitchweapon(player);
            return;
        }
        int gun = parseweapon(text);
        if(gun < 0 || gun > GUN_PISTOL || gun == player->activeweapon || player->ammo[gun] <= 0)
            continue;
        selectweapon(player, gun);
        return;
    }
    soundforbody(15, player);
}

static void nextweapon(int32_t *dir, int32_t *force)
{
    if(player->lifestate != lifealive)
        return;
    // Stepping back is done by adding NUMGUNS - 1, which keeps the remainder non-negative: from 0
    // it leads to the last weapon.
    const int step = *dir >= 0 ? 1 : NUMGUNS - 1;
    int current = player->activeweapon;
    // an index a server sent outside the table starts the walk at the fist
    if(current < 0 || current >= NUMGUNS)
        current = 0;
    if(*force)
    {
        selectweapon(player, (current + step) % NUMGUNS);
        return;
    }
    int gun = current;
    // One try fewer than there are weapons leaves out the starting one.
    for(int i = 0; i < NUMGUNS - 1; i++)
    {
        gun = (gun + step) % NUMGUNS;
        if(usable(player, gun))
        {
            selectweapon(player, gun);
            return;
        }
    }
    soundforbody(15, player);
}

// ---- bodies on a ray ---------------------------------------------------------------------

bool intersectbody(const dynent *d, const vec3 &from, const vec3 &to, float &t)
{
    // A body is an upright cylinder from its feet, eyelevel below the origin, to headroom above
    // it. t comes back as a fraction of the segment, which applyraydamage uses to shorten the
    // shot.
    const vec3 bottom = makevec3(d->origin[0], d->origin[1], d->origin[2] - d->eyelevel);
    const vec3 top = makevec3(d->origin[0], d->origin[1], d->origin[2] + d->headroom);
    return segmentcylinder(from, to, bottom, top, d->radius, t);
}

dynent *rayclosestbody(const vec3 &from, const vec3 &to, const dynent *shooter, float &t)
{
    dynent *best = nullptr;
    float bestt = 1e16f;
    const int n = dynentcount();
    for(int i = 0; i < n; i++)
    {
        dynent *o = dynentat(i);
        if(!o || o == shooter || o->lifestate != lifealive)
            continue;
        float ot = 0;
        // The strict comparison keeps the earlier body on a tie. With no hit, t ends as 1e16, so
        // callers must test the returned pointer first.
        if(intersectbody(o, from, to, ot) && ot < bestt)
        {
            bestt = ot;
            best = o;
        }
    }
    t = bestt;
    return best;
}

// ---- hits --------------------------------------------------------------------------------

void hitfeedback(int damage, dynent *d, bool showtext)
{
    if(!d)
        return;
    if(blood)
    {
        // The splash sits at 60 percent of the body's height: with eyelevel 14 and headroom 1 that
        // is 9 above the feet.
        const vec3 p = makevec3(d->origin[0], d->origin[1], d->origin[2] - d->eyelevel + 0.6f * (d->eyelevel + d->headroom));
        // The integer division gives a count of 0 for damage below 10.
        splashparticles(0, damage / 10, 1000, p, 0x60FFFF, 2.96f, 150, 2);
    }
    if(showtext)
    {
        char text[16];
        snprintf(text, sizeof(text), "%d", damage);
        const vec3 p = makevec3(d->origin[0], d->origin[1], d->origin[2] + d->headroom + 4);
        textparticle(p, text, 20, 2000, 0xFF4B19, 4, -8);
    }
}

static bool sameteam(const gameplayer *a, const gameplayer *b)
{
    return (modeflags(gamemode) & M_TEAM) && !strcmp(a->team, b->team);
}

// Weak, so that tests can watch what shots and explosions hand out.
__attribute__((weak)) void registerhit(int damage, dynent *target, gameplayer *actor, const vec3 &direction, int gun, float distance,
                                       int rays)
{
    if(actor == player && target != player)
    {
        // The time is stored after this test, so several bodies hit in the same millisecond
        // produce one sound.
        if(hitsound && lasthittime != gamemillis)
            emitsound(68, nullptr, nullptr, 0, 0, 0, -1, 0, -1);
        lasthittime = gamemillis;
    }
    if(target->bodytype == bodymovable)
    {
        damagemovable(damage, static_cast<movable *>(target), actor, direction, gun);
        return;
    }
    spmonster *m = monsterofbody(target);
    // Monsters are looked up first; m stays set to choose the local damage path below.
    gameplayer *t = m ? m : playerofbody(target);
    if(!t)
        return;
    t->lastdamagetime = gamemillis;
    // Hits on team mates in team modes are left out of the total that getaccuracy divides.
    if(actor->bodytype == bodyplayer && !sameteam(actor, t))
        actor->totaldamage += damage;
    const weaponspec *w = weaponrow(gun);
    // A blast weapon pushes its own user 2.5 times as hard. With knockback 100, damage 50 and
    // weight 100 the push is 50 for others and 125 for oneself.
    const float f = t == actor && w && w->blastradius ? 2.5f : 1.0f;
    const float push = f * (w ? w->hitknockback : 0) * damage / float(t->weight > 0 ? t->weight : 1);
    // monsters live only here, so their hits are always applied here
    if(m || !modevalid(gamemode) || (modeflags(gamemode) & M_LOCAL))
    {
        t->velocity[0] += direction.x * push;
        t->velocity[1] += direction.y * push;
        t->velocity[2] += direction.z * push;
        if(m)
            damagemonster(damage, m, actor);
        else
            bodydamaged(damage, t, actor, true);
        return;
    }
    // For a hit that is recorded, only the actor's own push is applied here; another player's
    // velocity is left alone.
    if(t == actor)
    {
        t->velocity[0] += direction.x * push;
        t->velocity[1] += direction.y * push;
        t->velocity[2] += direction.z * push;
    }
    hitrecord h;
    h.target = t->clientnum;
    h.lifenumber = t->lifenumber;
    // Sent as whole numbers, distance in sixteenths and direction in hundredths: 10.5 becomes 168
    // and 0.707 becomes 70. A self hit carries a zero direction because its push was already
    // applied.
    h.distance = int32_t(distance * 16);
    h.rays = rays;
    h.dir[0] = t == actor ? 0 : int32_t(direction.x * 100);
    h.dir[1] = t == actor ? 0 : int32_t(direction.y * 100);
    h.dir[2] = t == actor ? 0 : int32_t(direction.z * 100);
    dynarrayadd(pendinghits, h);
    if(actor == player)
    {
        hitfeedback(damage, t, true);
        if(t == player)
        {
            adddamageflash(damage);
            adddamagedir(damage, makevec3(actor->origin[0], actor->origin[1], actor->origin[2]));
            emitsound(22, nullptr, nullptr, 0, 0, 0, -1, 0, -1);
        }
        else
            soundforbody(17 + rand24() % 5, t);
    }
}

static vec3 normalised(const vec3 &v)
{
    float len = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero-length vector stays zero instead of dividing by zero, as happens when a shot's end
    // equals its start.
    return len > 0 ? vecscale(v, 1 / len) : makevec3(0, 0, 0);
}

static float vlength(const vec3 &v)
{
    return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A bullet hole at a miss, facing back toward the shooter.
static void bulletdecal(const vec3 &from, const vec3 &at, float radius)
{
    const vec3 back = vecsub(from, at);
    if(vlength(back) <= 0)
        return;
    const vec3 n = normalised(back);
    const float c[3] = {at.x, at.y, at.z};
    const float nf[3] = {n.x, n.y, n.z};
    const uint8_t white[3] = {255, 255, 255};
    spawndecal(2, c, nf, radius, white, 0);
}

void applyraydamage(const vec3 &from, vec3 &to, gameplayer *d)
{
    const int gun = d->activeweapon;
    const weaponspec *w = weaponrow(gun);
    if(!w)
        return;
    int qdam = w->damage;
    // Quad is applied before the monster's division, so less is lost to rounding: a base of 10
    // gives 40 and then 10, while without quad a monster deals 2.
    if(d->quadtimeleft)
        qdam *= 4;
    if(d->bodytype == bodymonster)
        qdam /= 4;
    if(w->rays < 2)
    {
        float t = 0;
        dynent *o = rayclosestbody(from, to, d, t);
        if(o)
        {
            // to belongs to the caller, so shortening it also ends the effects and the sent shot
            // at the body. The limit of 1 keeps the shot from growing longer.
            to = vecadd(from, vecscale(vecsub(to, from), t < 1 ? t : 1));
            registerhit(qdam, o, d, normalised(vecsub(to, from)), gun, vlength(vecsub(to, from)), 1);
        }
        else if(gun != GUN_FIST && gun != GUN_BITE)
            bulletdecal(from, to, gun == GUN_RIFLE ? 3 : 2);
        return;
    }
    const int rays = w->rays < MAXSHOTRAYS ? w->rays : MAXSHOTRAYS;
    dynent *hit[MAXSHOTRAYS];
    for(int i = 0; i < rays; i++)
    {
        float t = 0;
        hit[i] = rayclosestbody(from, shotgunrays[i], d, t);
        if(hit[i])
            shotgunrays[i] = vecadd(from, vecscale(vecsub(shotgunrays[i], from), t < 1 ? t : 1));
        else
            bulletdecal(from, shotgunrays[i], 2);
    }
    // All pellets share the direction and distance of the aim line, not those of their own rays.
    const vec3 dir = normalised(vecsub(to, from));
    const float dist = vlength(vecsub(from, to));
    for(int i = 0; i < rays; i++)
    {
        if(!hit[i])
            continue;
        // Pellets on the same body become one hit. For bodies A B A A and damage 10, A is
        // registered once with 30 and three rays, B with 10 and one; the later As are skipped as
        // seen.
        bool seen = false;
        for(int j = 0; j < i && !seen; j++)
            seen = hit[j] == hit[i];
        if(seen)
            continue;
        int n = 0;
        for(int j = i; j < rays; j++)
            n += hit[j] == hit[i];
        registerhit(qdam * n, hit[i], d, dir, gun, dist, n);
    }
}

// ---- firing ------------------------------------------------------------------------------

void spreadray(const vec3 &from, const vec3 &to, int spread, int range, vec3 &out)
{
    float a = 0, b = 0, c = 0;
    do
    {
        // Points are drawn from a cube and redrawn until they fall within a sphere of radius 0.5,
        // which avoids favouring the corners.
        c = float(rand24() / 16777215.0 - 0.5);
        b = float(rand24() / 16777215.0 - 0.5);
        a = float(rand24() / 16777215.0 - 0.5);
    } while(a * a + b * b + c * c > 0.25f);
    // The scatter grows with distance: at 512 units and spread 400, k is 200, so the aim moves by
    // up to 100 sideways and 50 in height.
    const float k = vlength(vecsub(to, from)) / 1024 * spread;
    vec3 target = makevec3(to.x + a * k, to.y + b * k, to.z + c * k * 0.5f);
    vec3 dir = normalised(vecsub(target, from));
    vec3 hit;
    raycasthitpoint(from, dir, hit, float(range), SHOTRAYMODE, 0);
    // Written last because fireweapon passes the same vector as to and out; an earlier write would
    // change the aim while it is still being read.
    out = hit;
}

void fireweapon(gameplayer *d, const vec3 &target)
{
    if(gamemillis - d->lastshottime < d->weapondelay)
        return;
    d->weapondelay = 0;
    // The local player and bodies with a botrecord must be attacking to fire, and their shots are
    // sent; others fire whenever this is called.
    const bool reported = d == player || d->botrecord;
    const int gun = d->activeweapon;
    const weaponspec *w = weaponrow(gun);
    if(reported && !d->attacking)
        return;
    // Kept before the overwrite because firingeffects needs the time of the shot before this one.
    const int previous = d->lastshottime;
    d->lastshottime = gamemillis;
    d->lastshotweapon = gun;
    // lastshottime is already set, so the local player's empty weapon sounds again only after the
    // 600 ms delay. The -1 replaces the weapon stored above, as nothing was fired.
    if(!w || d->ammo[gun] <= 0)
    {
        if(d == player)
        {
            bodysound(15, d);
            d->weapondelay = 600;
            d->lastshotweapon = -1;
            if(d->lifestate == lifealive)
                autoswitchweapon(d);
        }
        return;
    }
    if(gun != GUN_FIST)
        d->ammo[gun]--;
    const vec3 from = makevec3(d->origin[0], d->origin[1], d->origin[2]);
    const float dist = vlength(vecsub(target, from));
    const vec3 dir = dist > 0 ? vecscale(vecsub(target, from), 1 / dist) : makevec3(0, 0, 0);
    // The negative factor pushes the shooter backwards: a kick of 20 adds a speed of 50 away from
    // the target.
    d->velocity[0] += dir.x * w->kick * -2.5f;
    d->velocity[1] += dir.y * w->kick * -2.5f;
    d->velocity[2] += dir.z * w->kick * -2.5f;
    // A range of 0 means no limit.
    const bool capped = w->range && dist > w->range;
    vec3 to = target;
    const float h = dist > 0 ? raycastworld(from, dir, dist, SHOTRAYMODE, 0, nullptr) : 0;
    // The shot ends at the world or at its range, whichever is nearer. With range 1024 and a
    // target at 2000, a wall at 300 ends it at 300 and one at 1500 leaves it at 1024.
    if(h > 0 && h < dist)
        to = vecadd(from, vecscale(dir, capped && h >= w->range ? float(w->range) : h));
    else if(capped)
        to = vecadd(from, vecscale(dir, float(w->range)));
    if(w->rays < 2 && w->spread)
        spreadray(from, to, w->spread, w->range, to);
    else if(w->rays >= 2)
        for(int i = 0; i < w->rays && i < MAXSHOTRAYS; i++)
            spreadray(from, to, w->spread, w->range, shotgunrays[i]);
    // Records left by earlier hits must go before this shot's rays are traced, or they would be
    // sent with it.
    pendinghits.count = 0;
    if(!w->missilespeed)
        applyraydamage(from, to, d);
    const float fromf[3] = {from.x, from.y, from.z};
    const float tof[3] = {to.x, to.y, to.z};
    // Follows the ray damage so that it receives the end point already cut back to a body.
    firingeffects(gun, fromf, tof, d, true, 0, previous);
    // Positions are sent in sixteenths. The list is passed as plain ints, seven per hitrecord:
    // target, life number, distance, rays and three for direction. A change to that record must
    // change the 7 as well.
    if(reported)
        queuemsg(msg_shoot, "rci2i6iv", d, gamemillis - mapstarttime, gun, int(from.x * 16), int(from.y * 16), int(from.z * 16),
                 int(to.x * 16), int(to.y * 16), int(to.z * 16), pendinghits.count, pendinghits.count * 7,
                 reinterpret_cast<const int *>(pendinghits.buf));
    d->weapondelay = w->shotdelay;
    // A bot's pistol waits longer the lower its skill: skill 100 adds 1 to 11 percent of the
    // delay, skill 50 adds 51 to 111. The skill must stay below 111, or the remainder's divisor
    // reaches zero.
    if(d->botrecord && gun == GUN_PISTOL)
        d->weapondelay += int(w->shotdelay * (rand24() % (111 - d->skill) + 101 - d->skill) / 100.0);
    // Adds the damage possible if every ray hit: 10 damage with 20 rays counts 200, or 800 with
    // quad. getaccuracy compares it with totaldamage.
    d->totalshots += w->damage * w->rays * (d->quadtimeleft ? 4 : 1);
}

void weaponsframe(int ms)
{
    // a rocket fired this frame first moves in the next one; a grenade
    // thrown this frame takes its first step at once
    updatemissiles(ms);
    // Called whether or not the player is attacking; fireweapon itself decides, and clears an
    // expired delay on the way.
    if(player->clientnum >= 0 && player->lifestate == lifealive)
        fireweapon(player, makevec3(worldpos[0], worldpos[1], worldpos[2]));
    attackseen();
    stepbounceobjects(ms);
    // Unlike viewedplayer, this ignores third person, so a followed player's loops still play
    // without position there.
    gameplayer *viewed = followedplayer();
    if(!viewed)
        viewed = player;
    for(gameplayer *d : players)
    {
        updateattackloop(d, d == viewed);
        updateidleloop(d, d == viewed);
    }
}
