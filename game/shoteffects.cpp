// Shot effects and weapon sounds: the shot's sound and rays, the fist's looping sounds and the muzzle track hooks.
#include "game/shoteffects.h"

#include <cmath>
#include <cstdint>

#include "base/geom.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/physics/raycast.h"
#include "engine/shell/sound.h"
#include "game/gameeffects.h"
#include "game/player.h"
#include "game/playermodels.h"
#include "game/projectiles.h"
#include "game/rules/gametables.h"
#include "game/spectate.h"
#include "game/weapons.h"

// ---- the shot ----------------------------------------------------------------------------

static const float *soundplace(const gameplayer *d)
{
    // A null place marks a sound of the viewed player, which gets no position in the world. The
    // two loop updates make the same choice from their viewed argument.
    return d == viewedplayer() ? nullptr : d->origin;
}

static const uint8_t white[3] = {255, 255, 255};

static void sparks(const vec3 &at, int count, int fade)
{
    splashparticles(12, count, fade, at, 0xB49B4B, 0.24f, 150, 2);
}

static void streak(const vec3 &from, const vec3 &to, int fade)
{
    tapeparticle(from, to, fade, 8, 0xFFC864, 0.28f, nullptr);
}

static void bulletdecal(const vec3 &from, const vec3 &at, float radius)
{
    // The decal faces back along the shot, not along the surface's normal: a shot from 10 units
    // straight above gives (0, 0, 1). With both points equal there is no direction and the
    // division would fail, hence the return.
    const vec3 d = vecsub(from, at);
    const float len = sqrtf(vecdot(d, d));
    if(len <= 0)
        return;
    const float c[3] = {at.x, at.y, at.z};
    const float n[3] = {d.x / len, d.y / len, d.z / len};
    spawndecal(2, c, n, radius, white, 0);
}

// A flash the particle renderer keeps at the shooter's gun.
static void muzzleflashat(gameplayer *shooter, int kind, int fade, float size)
{
    // A negative muzzle[0] means that no muzzle position is known; tracksmuzzle uses the same
    // mark.
    if(!muzzleflash || shooter->muzzle[0] < 0)
        return;
    const vec3 m = makevec3(shooter->muzzle[0], shooter->muzzle[1], shooter->muzzle[2]);
    // Start and end are the same point, which muzzletrack recognises by its zero length and then
    // moves both ends to the gun. Passing the shooter as owner is what makes that tracking
    // possible.
    tapeparticle(m, m, fade, kind, 0xFFFFFF, size, shooter);
}

static void muzzlelightat(int gun, const gameplayer *shooter, const vec3 &to, float radius, int fade, int peak)
{
    if(!muzzlelight)
        return;
    // Starts from the shooter's origin rather than the shot's own starting point. The shooter is
    // also handed over as the light's owner, so that dynlightownertrack can move the light later.
    const vec3 at = shotorigin(gun, makevec3(shooter->origin[0], shooter->origin[1], shooter->origin[2]), to, shooter);
    const float p[3] = {at.x, at.y, at.z};
    const float colour[3] = {0.5f, 0.375f, 0.25f};
    newdynlight(p, radius, colour, fade, peak, dynlightflash, 0, nullptr, shooter);
}

// Particles, decals, lights and projectiles of one shot; local shots had
// their decals placed where their hits were resolved.
static void shotvisuals(int gun, const vec3 &from, const vec3 &to, gameplayer *shooter, bool local, int id)
{
    // The index is not checked here; firingeffects has already passed gun through weaponrow.
    const weaponspec &w = weapontable[gun];
    const vec3 origin = shotorigin(gun, from, to, shooter);
    switch(gun)
    {
    case GUN_SHOTGUN:
        muzzleflashat(shooter, 17, 200, 2.75f);
        // Reads the shared shotgunrays, which must hold this shot's rays by now. firingeffects
        // fills them for shots that are not local; for local ones they must have been set before
        // it was called.
        for(int i = 0; i < MAXSHOTRAYS; i++)
        {
            sparks(shotgunrays[i], 20, 250);
            streak(shotorigin(gun, from, shotgunrays[i], shooter), shotgunrays[i], 300);
            if(!local)
                bulletdecal(from, shotgunrays[i], 2);
        }
        muzzlelightat(gun, shooter, to, 30, 100, 100);
        break;
    case GUN_CHAINGUN:
    case GUN_PISTOL:
        sparks(to, 200, 250);
        streak(origin, to, 600);
        // The chaingun's flash and light are larger than the pistol's but fade in half the time:
        // 100 against 200 for the flash, 50 against 100 for the light.
        if(gun == GUN_CHAINGUN)
            muzzleflashat(shooter, 15, 100, 2.25f);
        else
            muzzleflashat(shooter, 15, 200, 1.25f);
        if(!local)
            bulletdecal(from, to, 2);
        if(gun == GUN_CHAINGUN)
            muzzlelightat(gun, shooter, to, 30, 50, 50);
        else
            muzzlelightat(gun, shooter, to, 15, 100, 100);
        break;
    case GUN_ROCKET:
        // a rocket carries its own light in flight, so no muzzle light
        muzzleflashat(shooter, 16, 250, 3);
        newmissile(from, to, float(w.missilespeed), local, id, shooter, gun);
        break;
    case GUN_RIFLE:
        sparks(to, 200, 250);
        trailparticles(2, 500, origin, to, 0x404040, 0.6f, 20);
        muzzleflashat(shooter, 17, 150, 1.25f);
        if(!local)
            bulletdecal(from, to, 3);
        muzzlelightat(gun, shooter, to, 25, 75, 75);
        break;
    case GUN_GRENADE:
    {
        // lobbed above the aim so that it falls near it
        const vec3 d = vecsub(to, from);
        // The aim is raised by an eighth of the distance: a target 400 units away is aimed at 50
        // units higher.
        const vec3 up = makevec3(to.x, to.y, to.z + 0.125f * sqrtf(vecdot(d, d)));
        muzzleflashat(shooter, 16, 200, 1.5f);
        muzzlelightat(gun, shooter, to, 20, 100, 100);
        addbounceobject(from, up, local, id, shooter, BOUNCE_GRENADE, 1500, 200, nullptr);
        break;
    }
    case GUN_FIREBALL:
    case GUN_ICEBALL:
    case GUN_SLIMEBALL:
    {
        // Monsters' balls fly at half the table's speed. The division is between integers, so an
        // odd speed loses its half.
        int speed = w.missilespeed;
        if(shooter->bodytype == bodymonster)
            speed /= 2;
        newmissile(from, to, float(speed), local, id, shooter, gun);
        break;
    }
    default:
        break;
    }
}

void firingeffects(int gun, const float *from, const float *to, gameplayer *shooter, bool local, int id, int previousaction)
{
    // guns from the network are checked here whatever the parser did
    const weaponspec *w = weaponrow(gun);
    // An unknown gun or a missing shooter ends the call before any ray, sound or loop state is
    // touched.
    if(!w || !shooter)
        return;
    int sound = w->sound;
    // With chainsawhudgun on, a player's fist uses sound 66, which runs as a loop below; a
    // monster's fist keeps the sound from the table.
    if(gun == GUN_FIST && shooter->bodytype == bodyplayer && chainsawhudgun)
        sound = 66;
    const vec3 f = makevec3(from[0], from[1], from[2]), t = makevec3(to[0], to[1], to[2]);
    // This has to come before shotvisuals, which reads the array. A local shot's rays are left
    // alone so that the drawing matches the hits already resolved.
    if(gun == GUN_SHOTGUN && !local)
    {
        // another client's rays are drawn anew here; they are never sent
        for(int i = 0; i < MAXSHOTRAYS; i++)
            spreadray(f, t, 400, 1024, shotgunrays[i]);
    }
    shotvisuals(gun, f, t, shooter, local, id);

    // A loop of another sound is stopped, as when a pistol shot follows the chainsaw. If the sound
    // is the same the loop keeps its channel and simply goes on. Sound and channel are cleared
    // together, since each is meaningless without the other.
    if(shooter->attackloopsound >= 0 && shooter->attackloopsound != sound)
    {
        haltsound(shooter->attackloopsound, shooter->attackloopchannel, 250);
        shooter->attackloopsound = shooter->attackloopchannel = -1;
    }
    // Every shot that gets this far ends the idle loop; updateidleloop starts it again once no
    // attack loop is left.
    if(shooter->idleloopsound >= 0)
    {
        haltsound(shooter->idleloopsound, shooter->idleloopchannel, 100);
        shooter->idleloopsound = shooter->idleloopchannel = -1;
    }
    const float *at = soundplace(shooter);
    bool wasset = false;
    if(sound == 66)
    {
        // Must be read before the next line overwrites the field; it tells the check at the end
        // whether the loop was already running.
        wasset = shooter->attackloopsound >= 0;
        shooter->attackloopsound = 66;
        // Handing in the old channel lets a running loop continue instead of starting a second one
        // beside it.
        shooter->attackloopchannel = emitsound(66, at, nullptr, 0, -1, 100, shooter->attackloopchannel, 0, -1);
    }
    else if(sound >= 0)
        emitsound(sound, at, nullptr, 0, 0, 0, -1, 0, -1);
    // Sound 12 needs more than 200 since the previous action: at gamemillis 5000 a previous action
    // at 4700 lets it play, one at 4850 does not. A chainsaw loop that was already running
    // suppresses it too.
    if(shooter->quadtimeleft && gamemillis - previousaction > 200 && !(sound == 66 && wasset))
        emitsound(12, at, nullptr, 0, 0, 0, -1, 0, -1);
}

// ---- the fist's loops --------------------------------------------------------------------

void updateattackloop(gameplayer *d, bool viewed)
{
    // Loop 66 is the only one kept up here, so a player without an attack loop costs nothing more.
    if(d->attackloopsound != 66)
        return;
    // The loop outlives the last fist shot by 300, which bridges the gap between repeated shots:
    // after a shot at 1000 it still runs at 1299 and stops at 1300.
    if(!chainsawhudgun || d->clientnum < 0 || d->lifestate != lifealive || d->lastshotweapon != GUN_FIST ||
       gamemillis - d->lastshottime >= 300)
    {
        haltsound(d->attackloopsound, d->attackloopchannel, 250);
        d->attackloopsound = d->attackloopchannel = -1;
        return;
    }
    // The place is given anew on each call so that the loop follows the player. If no channel
    // comes back, the sound is cleared as well and the loop counts as stopped.
    d->attackloopchannel = emitsound(66, viewed ? nullptr : d->origin, nullptr, 0, -1, -1, d->attackloopchannel, 0, -1);
    if(d->attackloopchannel < 0)
        d->attackloopsound = -1;
}

void updateidleloop(gameplayer *d, bool viewed)
{
    // Requires that no attack loop is running, so the two never count as wanted together. When
    // updateattackloop runs first, the idle loop can start in the same pass in which the attack
    // loop ends.
    const bool wanted = chainsawhudgun && d->clientnum >= 0 && d->lifestate == lifealive && d->activeweapon == GUN_FIST &&
                        d->attackloopsound < 0;
    const float *at = viewed ? nullptr : d->origin;
    if(wanted && d->idleloopsound == 67)
    {
        d->idleloopchannel = emitsound(67, at, nullptr, 0, -1, -1, d->idleloopchannel, 50, -1);
        if(d->idleloopchannel < 0)
            d->idleloopsound = -1;
        return;
    }
    if(wanted)
    {
        // A different idle sound is halted before its channel number is overwritten; afterwards
        // nothing could stop it.
        if(d->idleloopsound >= 0)
            haltsound(d->idleloopsound, d->idleloopchannel, 100);
        d->idleloopchannel = emitsound(67, at, nullptr, 0, -1, 100, -1, 50, -1);
        // Recorded as running only when a channel was obtained; otherwise the next call finds no
        // loop and tries again.
        d->idleloopsound = d->idleloopchannel >= 0 ? 67 : -1;
        return;
    }
    if(d->idleloopsound >= 0)
        haltsound(d->idleloopsound, d->idleloopchannel, 100);
    d->idleloopsound = d->idleloopchannel = -1;
}

// ---- track hooks -------------------------------------------------------------------------

static bool tracksmuzzle(const gameplayer *d)
{
    // The null test comes first because the rest reads the owner. Requiring the last shot's weapon
    // to be still in hand keeps an effect from jumping to another gun after a weapon switch.
    return d && (d->bodytype == bodyplayer || d->bodytype == bodymonster) && d->muzzle[0] >= 0 &&
           d->lastshotweapon == d->activeweapon;
}

void particleownertrack(void *owner, vec3 &origin, vec3 &end)
{
    // the game tracks only its players' particles
    muzzletrack(static_cast<gameplayer *>(owner), &origin.x, &end.x);
}

void dynlightownertrack(const void *owner, float *position, float *hudposition)
{
    // only the game's players own lights
    muzzlelighttrack(static_cast<const gameplayer *>(owner), position, hudposition);
}

void muzzletrack(gameplayer *owner, float *start, float *end)
{
    if(!tracksmuzzle(owner))
        return;
    // The length is taken before start is overwritten, because it later limits how far the ray may
    // reach.
    const float dx = start[0] - end[0], dy = start[1] - end[1], dz = start[2] - end[2];
    const float len = sqrtf(dx * dx + dy * dy + dz * dz);
    for(int i = 0; i < 3; i++)
        start[i] = owner->muzzle[i];
    // This is the case of a muzzle flash, whose two ends coincide: both go to the muzzle and no
    // ray is cast.
    if(len <= 0)
    {
        for(int i = 0; i < 3; i++)
            end[i] = owner->muzzle[i];
        return;
    }
    float d[3];
    // Uses the owner's present view, so the far end swings along when the player turns after
    // firing.
    yawpitchdir(owner->yaw, owner->pitch, 1, 0, d);
    const vec3 dir = makevec3(d[0], d[1], d[2]);
    const vec3 o = makevec3(owner->origin[0], owner->origin[1], owner->origin[2]);
    // Cast from the owner's origin, not from the muzzle. With a length of 100, a hit at 40 puts
    // the end 40 units along the view; a negative result or one beyond 100 puts it at 100.
    float hit = raycastworld(o, dir, len, rayentities | raymodels | rayalphatest | raystopglass, 0, nullptr);
    if(hit < 0 || hit > len)
        hit = len;
    end[0] = o.x + dir.x * hit;
    end[1] = o.y + dir.y * hit;
    end[2] = o.z + dir.z * hit;
}

void muzzlelighttrack(const gameplayer *owner, float *position, float *hudposition)
{
    if(!tracksmuzzle(owner))
        return;
    for(int i = 0; i < 3; i++)
        position[i] = owner->muzzle[i];
    // For the viewed player the second position is 2 units above the origin instead of at the gun;
    // for others both positions are the muzzle.
    if(owner == viewedplayer())
    {
        hudposition[0] = owner->origin[0];
        hudposition[1] = owner->origin[1];
        hudposition[2] = owner->origin[2] + 2;
    }
    else
        for(int i = 0; i < 3; i++)
            hudposition[i] = owner->muzzle[i];
}
