// Missiles, bouncing objects (grenades, gibs, debris) and explosions: flight, hits, radial damage and their reports to the server.
#include "game/projectiles.h"

#include <cmath>

#include "base/memory.h"
#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/particles/particles.h"
#include "engine/physics/bounce.h"
#include "engine/physics/raycast.h"
#include "engine/physics/response.h"
#include "engine/render/render.h"
#include "engine/shell/sound.h"
#include "game/bots/waypoints.h"
#include "game/player.h"
#include "game/playermodels.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "game/spectate.h"
#include "game/weapons.h"

// Flies missiles and bouncing objects frame by frame, shows their explosions and, for shots marked
// local, deals the damage and reports it to the server. For such a shot the frame functions empty
// pendinghits, run the explosion and its hits, and then call sendblast, which reads pendinghits,
// so this order must hold. Other shots only show effects, and blastfeedback can end them when
// their blast is reported. The missiles list holds its entries by value, so a reference into it
// does not outlive a removal, while bounceobjects owns heap objects that must be deleted when they
// leave.
dynarray<missile> missiles;
dynarray<bounceobject *> bounceobjects;

enum
{
    OFFSETMS = 500,
    ARRIVEDISTANCE = 4,
    GRENADERADIUS = 45,
    GRENADEDAMAGE = 90,
    // Half the width of the quick test around a missile's new position, made before the exact one.
    HITBOX = 10
};

static const uint8_t white[3] = {255, 255, 255};

static uint32_t rnd()
{
    // Keeping 24 bits means that a cast to int is never negative, and so neither is a remainder
    // taken from it.
    return mtnext() & 0xFFFFFF;
}

static float veclength(const vec3 &v)
{
    return sqrtf(vecdot(v, v));
}

static vec3 normalised(const vec3 &v)
{
    const float l = veclength(v);
    // A zero vector stays zero instead of dividing by zero, so callers that need a direction must
    // handle that case.
    return l > 0 ? vecscale(v, 1.0f / l) : makevec3(0, 0, 0);
}

static vec3 origin(const dynent *d)
{
    return makevec3(d->origin[0], d->origin[1], d->origin[2]);
}

// The middle of a body's height.
static vec3 bodycentre(const dynent *d)
{
    // The origin is at eye height: with eyelevel 14 and headroom 2 the middle lies 6 units below
    // it.
    return makevec3(d->origin[0], d->origin[1], d->origin[2] + (d->headroom - d->eyelevel) / 2);
}

static void scorch(const vec3 &at, const vec3 &normal, float radius)
{
    const float c[3] = {at.x, at.y, at.z};
    const float n[3] = {normal.x, normal.y, normal.z};
    spawndecal(0, c, n, radius, white, 0);
}

// ---- making ------------------------------------------------------------------------------

void newmissile(const vec3 &from, const vec3 &to, float speed, bool local, int id, gameplayer *owner, int gun)
{
    missile m;
    m.dir = normalised(vecsub(to, from));
    m.o = from;
    m.to = to;
    // drawn from the gun at first, the offset fading over offsetmillis
    m.offset = owner ? vecsub(shotorigin(gun, from, to, owner), from) : makevec3(0, 0, 0);
    // Must be above zero, as updatemissiles divides by it.
    m.speed = speed;
    m.owner = owner;
    m.gun = gun;
    m.local = local;
    m.offsetmillis = OFFSETMS;
    // A local shot is named by its launch time, which sendblast later reports relative to the
    // map's start. Any other keeps the id it was given, by which blastfeedback finds it.
    m.id = local ? gamemillis : id;
    dynarrayadd(missiles, m);
}

// Creates the object, adds it to the list that owns it and returns it for further setup. The
// pointer is valid only until the object ends or its owner's shots are dropped.
bounceobject *addbounceobject(const vec3 &from, const vec3 &to, bool local, int id, gameplayer *owner, int bouncekind, int lifetime,
                              float speed, const bodylight *light)
{
    bounceobject *b = new bounceobject;
    dynarrayadd(bounceobjects, b);
    const float size = bouncekind == BOUNCE_DEBRIS ? 0.5f : 1.5f;
    for(int k = 0; k < 3; k++)
        b->stepposition[k] = b->origin[k] = vecaxis(from, k);
    b->topspeed = 100;
    b->radius = b->xextent = b->yextent = b->eyelevel = b->headroom = size;
    b->motionstate = motionfall;
    b->collisionkind = bouncekind == BOUNCE_GRENADE ? shapeellipse : shapebox;
    b->lifetime = lifetime;
    b->local = local;
    b->owner = owner;
    b->bouncekind = bouncekind;
    b->id = local ? gamemillis : id;
    if(light)
        b->light = *light;
    // Gibs get a variant from 0 to 2, both kinds of debris one from 0 to 3, and grenades none
    // here.
    if(bouncekind == BOUNCE_GIB)
        b->variant = int(rnd() % 3);
    else if(bouncekind == BOUNCE_DEBRIS || bouncekind == BOUNCE_BARRELDEBRIS)
        b->variant = int(rnd() & 3);
    const vec3 dir = normalised(vecsub(to, from));
    for(int k = 0; k < 3; k++)
        b->velocity[k] = vecaxis(dir, k) * speed;
    // Moves the object out of its owner's box, so that it does not collide with the body it starts
    // in.
    if(owner)
        exitbodybox(b, dir, owner, 0.1f);
    vec3 drawnfrom = from;
    if(bouncekind == BOUNCE_GRENADE && owner)
    {
        // a grenade leaves the gun; seen from the owner's eyes it starts
        // just ahead of them rather than at the hidden model's gun
        drawnfrom = shotorigin(GUN_GRENADE, from, to, owner);
        if(owner == viewedplayer() && !playerbodyshown())
        {
            // Keeps the direction from the eyes to the gun point but sets the distance to 16
            // units. If the two points coincide there is no direction, and the gun point stays.
            const vec3 away = vecsub(drawnfrom, origin(owner));
            if(veclength(away) > 1e-6f)
                drawnfrom = vecadd(origin(owner), vecscale(normalised(away), 16));
        }
    }
    // Taken after exitbodybox has moved the origin, so that the object is still first drawn
    // exactly at drawnfrom.
    b->offset = vecsub(drawnfrom, origin(b));
    for(int k = 0; k < 3; k++)
    {
        // The origin may have changed since stepposition was first set; without this the first
        // frame would blend from the old place.
        b->interpoffset[k] = 0;
        b->stepposition[k] = b->origin[k];
    }
    b->offsetmillis = OFFSETMS;
    return b;
}

void launchbounceobject(const vec3 &from, gameplayer *owner, int bouncekind, const bodylight *light)
{
    const int r1 = int(rnd()), r2 = int(rnd()), r3 = int(rnd());
    // Each component lies between -50 and 49, so all three can be 0; the next test then picks
    // straight up, as a zero direction would leave the object without speed.
    vec3 dir = makevec3(float(r3 % 100 - 50), float(r2 % 100 - 50), float(r1 % 100 - 50));
    if(dir.x == 0 && dir.y == 0 && dir.z == 0)
        dir.z = 1;
    dir = normalised(dir);
    // Speeds run from 20 to 119 and lifetimes from 1000 to 1999 milliseconds.
    const float speed = float(rnd() % 100 + 20);
    const int lifetime = int(rnd() % 1000 + 1000);
    addbounceobject(from, vecadd(from, dir), true, 0, owner, bouncekind, lifetime, speed, light);
}

void gibspray(int damage, const vec3 &, gameplayer *body)
{
    if(!blood || damage <= 0 || !body)
        return;
    // One gib for each full 25 damage plus one, with a ceiling: 100 damage gives 5, and 1000 or
    // more gives 41.
    const int n = (damage / 25 < 40 ? damage / 25 : 40) + 1;
    const vec3 p = makevec3(body->origin[0], body->origin[1], body->origin[2] + body->headroom + 4);
    // The body is passed as owner, so dropplayershots also takes its gibs away before the player
    // is freed.
    for(int i = 0; i < n; i++)
        launchbounceobject(p, body, BOUNCE_GIB, nullptr);
}

// Weak, so that tests of the physics can watch it called.
__attribute__((weak)) void gibbounced(dynent *d, const vec3 &normal)
{
    // The cast below is valid only for bouncers, so the body type has to be tested first.
    if(d->bodytype != bodybouncer)
        return;
    bounceobject *b = static_cast<bounceobject *>(d);
    // Stops the marks once bounces has reached 2, so a gib that slides on does not cover the
    // floor.
    if(b->bouncekind != BOUNCE_GIB || b->bounces > 1)
        return;
    b->bounces++;
    // Steps back from the centre by the radius, to the point where the gib touches the surface.
    const float at[3] = {d->origin[0] - normal.x * d->radius, d->origin[1] - normal.y * d->radius, d->origin[2] - normal.z * d->radius};
    const float n[3] = {normal.x, normal.y, normal.z};
    const uint8_t colour[3] = {96, 255, 255};
    // The mark shrinks with the count: 2.96 at the first bounce, 1.48 at the second.
    spawndecal(1, at, n, 2.96f / float(b->bounces), colour, int(rnd() & 3));
}

// ---- explosions ------------------------------------------------------------------------------

static void radialdamage(const vec3 &e, gameplayer *owner, dynent *safe, int damage, int gun, float radius)
{
    for(int i = 0; i < dynentcount(); i++)
    {
        dynent *d = dynentat(i);
        // safe is the body a missile struck directly; updatemissiles gives it the full damage
        // itself, so it must not be hit twice.
        if(!d || d == safe || d->lifestate != lifealive)
            continue;
        const vec3 c = bodycentre(d);
        const float dist = veclength(vecsub(c, e));
        if(dist >= radius)
            continue;
        // Damage falls in a line from full at the centre to a third at the edge, where it stops. A
        // grenade of 90 with radius 45 does 45 at a distance of 33.75, and its owner there takes
        // 22, as the halving drops the fraction.
        int amount = int(float(damage) * (1.0f - dist / 1.5f / radius));
        if(d == owner)
            amount /= 2;
        registerhit(amount, d, owner, normalised(vecsub(c, e)), gun, dist, 1);
    }
}

static void throwdebris(const vec3 &start, gameplayer *owner, int kind, int n)
{
    // all pieces share the light where they start; it is looked up again
    // when they are drawn (time -1)
    bodylight light;
    lightatpoint(start, light.colour, light.direction, false, nullptr, 0.4f);
    light.time = -1;
    for(int i = 0; i < n; i++)
        launchbounceobject(start, owner, kind, &light);
}

static void explosionsparks(const vec3 &e)
{
    splashparticles(12, 200, 300, e, 0xB49B4B, 0.24f, 150, 2);
}

// The blue fire, sound and light of a grenade.
static void grenadefire(const vec3 &e)
{
    emitsound(26, &e.x, nullptr, 0, 0, 0, -1, 0, -1);
    fireballparticle(e, 45, 11, 615, 0x80FFFF, 4);
    const float p[3] = {e.x, e.y, e.z};
    const float colour[3] = {0.5f, 1.5f, 2}, start[3] = {0.25f, 1, 1};
    newdynlight(p, 51.75f, colour, 600, 100, 0, 8, start, nullptr);
}

// Shows a blast and, for a local shot, damages the bodies around it. The blast radius comes from
// the weapon's row, so the gun passed here, and not the damage, decides how far the blast reaches.
void detonate(bool local, gameplayer *owner, const vec3 &e, dynent *safe, int damage, int gun)
{
    explosionsparks(e);
    const weaponspec *w = weaponrow(gun);
    if(gun == GUN_GRENADE)
        grenadefire(e);
    else
    {
        emitsound(7, &e.x, nullptr, 0, 0, 0, -1, 0, -1);
        const float blast = w ? float(w->blastradius) : 0;
        fireballparticle(e, blast, 10, -1, 0xFF8080, 4);
        const float p[3] = {e.x, e.y, e.z};
        const float colour[3] = {2, 1.5f, 1}, rocketstart[3] = {1, 0.75f, 0.5f};
        const bool rocket = gun == GUN_ROCKET;
        newdynlight(p, 1.15f * blast, colour, 700, 100, 0, rocket ? float(int(blast) / 2) : 0, rocket ? rocketstart : nullptr,
                    nullptr);
    }
    const bool barrel = gun == GUN_BARREL;
    int n = 0;
    // The divisor is held at 1 or more: a maxbarreldebris of 10 gives 5 to 9 pieces, and 6 or less
    // gives exactly 5.
    if(barrel)
        n = 5 + int(rnd() % uint32_t(maxbarreldebris - 5 > 1 ? maxbarreldebris - 5 : 1));
    else
        n = 5 + int(rnd() % uint32_t(maxdebris - 5));
    vec3 start = e;
    // Debris of a rocket starts 8 units towards its owner, off the surface that was struck. With
    // the owner exactly at the blast there is no direction, and it starts at the centre.
    if(gun == GUN_ROCKET && owner)
    {
        const vec3 towards = vecsub(origin(owner), e);
        if(veclength(towards) > 0)
            start = vecadd(e, vecscale(normalised(towards), 8));
    }
    throwdebris(start, owner, barrel ? BOUNCE_BARRELDEBRIS : BOUNCE_DEBRIS, n);
    // Without this test each client would deal the same damage again for a shot it merely shows.
    if(local)
        radialdamage(e, owner, safe, damage, gun, float(weapontable[gun].blastradius));
}

void grenadeexplosion(bool local, gameplayer *owner, const vec3 &e, int damage)
{
    explosionsparks(e);
    grenadefire(e);
    const int n = 5 + int(rnd() % uint32_t(maxdebris - 5));
    throwdebris(e, owner, BOUNCE_DEBRIS, n);
    if(local)
        radialdamage(e, owner, nullptr, damage, GUN_GRENADE, GRENADERADIUS);
}

// The small splash of a monster missile.
static void monstersplash(const vec3 &at)
{
    splashparticles(12, 100, 200, at, 0xB49B4B, 0.24f, 150, 2);
    emitsound(26, &at.x, nullptr, 0, 0, 0, -1, 0, -1);
}

void missilesplash(const missile &m, const vec3 &position, dynent *safe, int damage)
{
    // A weapon with a particle of its own makes only a small splash without radial damage, so such
    // a missile hurts just the body it strikes.
    if(weapontable[m.gun].particle)
    {
        monstersplash(position);
        return;
    }
    // Every other missile explodes as a rocket, whatever its own gun is; sendblast still reports
    // the gun it was fired with.
    detonate(m.local, m.owner, position, safe, damage, GUN_ROCKET);
    scorch(position, vecscale(m.dir, -1), float(weapontable[GUN_ROCKET].blastradius / 2));
}

static void sendblast(gameplayer *owner, int gun, int id)
{
    dynarray<int32_t> ints;
    // Seven numbers for each hit, in the order the message needs. The division by 7 below depends
    // on this count, so a new field must change both.
    for(const hitrecord &h : pendinghits)
    {
        dynarrayadd(ints, h.target);
        dynarrayadd(ints, h.lifenumber);
        dynarrayadd(ints, h.distance);
        dynarrayadd(ints, h.rays);
        for(int k = 0; k < 3; k++)
            dynarrayadd(ints, h.dir[k]);
    }
    // Two hits make 14 numbers, so 2 and 14 are sent ahead of the list. Times go out relative to
    // the map's start.
    queuemsg(msg_blast, "rci3iv", owner, gamemillis - mapstarttime, gun, id - mapstarttime, ints.count / 7, ints.count,
             ints.buf);
    dynarrayfree(ints);
}

// ---- the frame ------------------------------------------------------------------------------

// Whether the segment from a to b passes through the body's upright cylinder.
static bool segmenthitsbody(const vec3 &a, const vec3 &b, const dynent *d)
{
    const float bottom = d->origin[2] - d->eyelevel, top = d->origin[2] + d->headroom;
    const vec3 ab = vecsub(b, a);
    // the part of the segment within the body's height
    float t0 = 0, t1 = 1;
    // A level segment never crosses the top or bottom, so it is either within the height all along
    // or not at all; dividing by its z would fail.
    if(fabsf(ab.z) < 1e-6f)
    {
        if(a.z < bottom || a.z > top)
            return false;
    }
    else
    {
        // The fractions at which the segment meets the bottom and the top. For a body from 0 to 16
        // and a path from z 20 down to 12 they are 2.5 and 0.5; swapped and limited to the
        // segment, the part from 0.5 to 1 is left.
        float ta = (bottom - a.z) / ab.z, tb = (top - a.z) / ab.z;
        if(ta > tb)
        {
            const float t = ta;
            ta = tb;
            tb = t;
        }
        t0 = ta > t0 ? ta : t0;
        t1 = tb < t1 ? tb : t1;
        // An empty part means that the whole segment passes above or below the body.
        if(t0 > t1)
            return false;
    }
    // the closest horizontal approach within that part
    const float px = a.x - d->origin[0], py = a.y - d->origin[1];
    const float dd = ab.x * ab.x + ab.y * ab.y;
    // The point nearest the body's axis seen from above. Passing from x -10 to 10 at y 3, with the
    // body at 0, gives t = 200 / 400 = 0.5 and a distance of 3, which hits a radius of 4. A
    // vertical path has dd 0 and takes t0.
    float t = dd > 0 ? -(px * ab.x + py * ab.y) / dd : t0;
    // Without this limit the nearest point could lie beyond the segment or outside the body's
    // height.
    t = t < t0 ? t0 : (t > t1 ? t1 : t);
    const float x = px + ab.x * t, y = py + ab.y * t;
    return x * x + y * y <= d->radius * d->radius;
}

static vec3 drawnposition(const vec3 &o, const vec3 &offset, int offsetmillis)
{
    // At 250 of the 500 milliseconds half the offset is left, and at 0 the object is drawn at its
    // true place.
    return vecadd(o, vecscale(offset, float(offsetmillis) / OFFSETMS));
}

// Smoke (and a monster missile's own fire) behind a missile flying on.
static void missiletrail(const missile &m, const vec3 &v)
{
    const vec3 at = drawnposition(v, m.offset, m.offsetmillis);
    const int kind = weapontable[m.gun].particle;
    if(kind)
    {
        periodicsplashparticles(2, 2, 300, at, 0x404040, 0.6f, 150, -20, 0);
        splashparticles(kind, 1, 1, at, kind == 5 ? 0xFFC8C8 : 0xFFFFFF, 4.8f, 150, 20);
    }
    else
        periodicsplashparticles(2, 2, 300, at, 0x404040, 2.4f, 50, -20, 0);
}

void updatemissiles(int framemillis)
{
    for(int i = 0; i < missiles.count; i++)
    {
        missile &m = missiles[i];
        m.offsetmillis = m.offsetmillis > framemillis ? m.offsetmillis - framemillis : 0;
        int damage = weapontable[m.gun].damage;
        // Quad damage is read now and not at launch, so it counts for a missile already in flight,
        // and stops counting when it runs out.
        if(m.owner && m.owner->quadtimeleft)
            damage *= 4;
        if(m.owner && m.owner->bodytype == bodymonster)
            damage /= 4;
        const float remaining = veclength(vecsub(m.to, m.o));
        const float flight = remaining * 1000.0f / m.speed;
        // The share of the remaining way covered in this frame. With 50 units left at speed 100
        // the flight takes 500 milliseconds, so a frame of 25 moves it 2.5 units. A frame longer
        // than the flight gives 1, so the missile lands on its target and never passes it.
        const float fraction = float(framemillis) / (float(framemillis) > flight ? float(framemillis) : flight);
        const vec3 v = vecadd(m.o, vecscale(vecsub(m.to, m.o), fraction));
        // Emptied for each missile, or sendblast would report the hits of an earlier one again.
        pendinghits.count = 0;
        // the missile leaves the list before its explosion, which may kill
        // its owner and so drop that owner's shots
        dynent *hitbody = nullptr;
        // Only local missiles look for bodies; the others fly on to their target or until
        // blastfeedback ends them.
        if(m.local)
            for(int k = 0; k < dynentcount() && !hitbody; k++)
            {
                dynent *d = dynentat(k);
                // The owner is left out because the missile starts inside its body. The cheap box
                // test spares most bodies the exact one.
                if(!d || d == m.owner || fabsf(d->origin[0] - v.x) > HITBOX || fabsf(d->origin[1] - v.y) > HITBOX)
                    continue;
                if(d->lifestate == lifealive && segmenthitsbody(m.o, v, d))
                    hitbody = d;
            }
        if(!hitbody)
        {
            // The distance was measured before this frame's move, so a missile that reaches its
            // target now explodes in the next frame.
            if(remaining >= ARRIVEDISTANCE)
            {
                missiletrail(m, v);
                m.o = v;
                continue;
            }
            if(m.o.x != m.to.x || m.o.y != m.to.y || m.o.z != m.to.z)
            {
                // the wall it aimed at may be gone: aim at what is there now
                vec3 hit = m.to;
                raycasthitpoint(m.o, m.dir, hit, 0, 23, 0);
                m.to = hit;
                // The new ray found something further away: the missile stays listed with the new
                // target and flies on from the next frame.
                if(veclength(vecsub(hit, m.o)) >= ARRIVEDISTANCE)
                    continue;
            }
        }
        // Taken as a copy, because m refers into the list and is not valid after the removal. The
        // index steps back so that the entry moving into this place is not skipped.
        const missile done = dynarrayremove(missiles, i);
        i--;
        // The struck body is passed as safe and then gets its own hit at distance 0. Both come
        // before sendblast, so that one message carries them all.
        missilesplash(done, v, hitbody, damage);
        if(hitbody)
            registerhit(damage, hitbody, done.owner, normalised(vecsub(bodycentre(hitbody), v)), done.gun, 0, 1);
        if(done.local)
            sendblast(done.owner, done.gun, done.id);
    }
}

float bounceopacity(const bounceobject *b)
{
    // Grenades stay solid to the end; the rest fade over their last 250 milliseconds, so 125 left
    // gives 0.5.
    if(b->bouncekind == BOUNCE_GRENADE || b->lifetime >= 250)
        return 1;
    return b->lifetime > 0 ? float(b->lifetime) / 250.0f : 0;
}

static void removebounceobject(int i)
{
    // Takes the object out without any explosion. The pointer is read first, as the list no longer
    // holds it after the removal.
    bounceobject *b = bounceobjects[i];
    dynarrayremove(bounceobjects, i);
    delete b;
}

void stepbounceobjects(int framemillis)
{
    for(int i = 0; i < bounceobjects.count; i++)
    {
        bounceobject *b = bounceobjects[i];
        const vec3 before = origin(b);
        bool ended = false;
        if(b->bouncekind == BOUNCE_GRENADE && veclength(makevec3(b->velocity[0], b->velocity[1], b->velocity[2])) > 50)
            periodicsplashparticles(2, 1, 150, drawnposition(before, b->offset, b->offsetmillis), 0x404040, 2.4f, 50, -20, 0);
        if(b->bouncekind == BOUNCE_GRENADE)
        {
            // Grenades move once per call, without the substeps used below. A true result, from
            // here or from bouncebody, ends the object at once whatever lifetime is left.
            if(movebouncer(b, 0.6f, 0.5f, 0.8f))
                ended = true;
            else
            {
                b->lifetime -= framemillis;
                // A lifetime of exactly 0 lasts one more frame, as only a negative one ends it.
                ended = b->lifetime < 0;
            }
        }
        else
        {
            // Long frames are cut into steps of at most 30 milliseconds, so 70 becomes 30, 30 and
            // 10. Lifetime is paid per step, so a piece that expires does not move for the rest of
            // the frame.
            for(int left = framemillis; left > 0 && !ended;)
            {
                const int step = left < 30 ? left : 30;
                left -= step;
                b->lifetime -= step;
                if(b->lifetime < 0)
                    ended = true;
                else if(bouncebody(b, float(step) / 1000.0f, 0.6f, 0.5f, 1))
                    ended = true;
            }
        }
        if(!ended)
        {
            // Spin follows the distance really moved, so an object at rest stops turning.
            b->spin += veclength(vecsub(origin(b), before)) / 0.06981317f;
            b->offsetmillis = b->offsetmillis > framemillis ? b->offsetmillis - framemillis : 0;
            continue;
        }
        // out of the list first: the explosion may grow the list or drop
        // the owner's shots
        dynarrayremove(bounceobjects, i);
        i--;
        if(b->bouncekind == BOUNCE_GRENADE)
        {
            // Only grenades reach this point with something to report; gibs and debris just
            // vanish.
            pendinghits.count = 0;
            const vec3 at = origin(b);
            gameplayer *owner = b->owner;
            grenadeexplosion(b->local, owner, at, owner && owner->quadtimeleft ? GRENADEDAMAGE * 4 : GRENADEDAMAGE);
            scorch(at, makevec3(0, 0, 1), 22);
            if(b->local)
                sendblast(owner, GUN_GRENADE, b->id);
        }
        // The object left the list above, so an explosion that drops its owner's shots cannot
        // already have freed it.
        delete b;
    }
}

void blastfeedback(int gun, gameplayer *owner, bool local, int id)
{
    // A local shot has exploded and been reported by the frame functions already.
    if(local)
        return;
    if(gun == GUN_ROCKET)
    {
        for(int i = 0; i < missiles.count; i++)
        {
            // A copy, since the position and direction are still needed after the removal.
            const missile m = missiles[i];
            // Owner and id together name the shot. If it has already ended here nothing matches,
            // and no second explosion is shown.
            if(m.gun != GUN_ROCKET || m.owner != owner || m.id != id || m.local)
                continue;
            dynarrayremove(missiles, i);
            // The blast appears where the missile was last drawn, which may still be off its true
            // path. Damage is 0, as this only shows the effect.
            const vec3 at = drawnposition(m.o, m.offset, m.offsetmillis);
            detonate(false, owner, at, nullptr, 0, GUN_ROCKET);
            scorch(at, vecscale(m.dir, -1), 20);
            return;
        }
    }
    else if(gun == GUN_GRENADE)
    {
        for(int i = 0; i < bounceobjects.count; i++)
        {
            bounceobject *b = bounceobjects[i];
            if(b->bouncekind != BOUNCE_GRENADE || b->owner != owner || b->id != id || b->local)
                continue;
            // Worked out before the next line frees the object.
            const vec3 at = drawnposition(origin(b), b->offset, b->offsetmillis);
            removebounceobject(i);
            grenadeexplosion(false, owner, at, 0);
            scorch(at, makevec3(0, 0, 1), 22);
            return;
        }
    }
}

// ---- lights -------------------------------------------------------------------------------

void missilelights()
{
    const float rocket[3] = {1, 0.75f, 0.5f}, grenade[3] = {0.25f, 1, 1};
    for(const missile &m : missiles)
        if(m.gun == GUN_ROCKET)
        {
            const vec3 at = drawnposition(m.o, m.offset, m.offsetmillis);
            const float p[3] = {at.x, at.y, at.z};
            newdynlight(p, 20, rocket, 0, 0, 0, 0, nullptr, nullptr);
        }
    for(const bounceobject *b : bounceobjects)
        if(b->bouncekind == BOUNCE_GRENADE)
        {
            const vec3 at = drawnposition(origin(b), b->offset, b->offsetmillis);
            const float p[3] = {at.x, at.y, at.z};
            newdynlight(p, 8, grenade, 0, 0, 0, 0, nullptr, nullptr);
        }
}

// ---- clearing ------------------------------------------------------------------------------

void dropplayershots(gameplayer *owner)
{
    // Runs backwards, so a removal does not disturb the indices still to come. The shots vanish
    // without exploding, and gibs and debris of this owner go with them.
    for(int i = bounceobjects.count - 1; i >= 0; i--)
        if(bounceobjects[i]->owner == owner)
            removebounceobject(i);
    for(int i = missiles.count - 1; i >= 0; i--)
        if(missiles[i].owner == owner)
            dynarrayremove(missiles, i);
}

void clearmissiles()
{
    // The entries are held by value, so there is nothing to delete.
    missiles.count = 0;
}

void clearbounceobjects()
{
    for(bounceobject *b : bounceobjects)
        delete b;
    // The deleted pointers must leave the list at once, or the next frame would use them.
    bounceobjects.count = 0;
}

// ---- what bots keep clear of -----------------------------------------------------------------

void shotavoidance(avoidset &set, float radius)
{
    for(const missile &m : missiles)
    {
        const weaponspec *w = weaponrow(m.gun);
        const float blast = w ? float(w->blastradius) : 0;
        const float p[3] = {m.o.x, m.o.y, m.o.z};
        // The caller's radius widens the blast: a blast of 40 and a radius of 10 keep bots 50
        // units away.
        addavoidradius(set, nullptr, m.o.z + blast, p, blast + radius);
    }
    // The 45 equals GRENADERADIUS, so a radius of 10 gives 55. Objects whose lifetime has run out
    // are passed over.
    for(const bounceobject *b : bounceobjects)
        if(b->lifetime > 0)
            addavoidradius(set, nullptr, b->origin[2] + 45 + 1, b->origin, 45 + radius);
}
