// Missiles, bouncing objects (grenades, gibs, debris) and explosions: flight, hits, radial damage and their reports to the server.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/geom.h"
#include "engine/physics/physics.h"

struct gameplayer;
struct avoidset;

// Missiles are kept by value in `missiles`, bounceobjects on the heap and
// referenced from `bounceobjects`; both in creation order, removal shifts
// the later entries down. A projectile refers to its owner without owning
// it: dropplayershots removes a departing body's projectiles. Only local
// projectiles (fired by a body of this client) test bodies, deal damage and
// send msg_blast. Both lists are cleared at every game start and edit
// toggle. Main thread only.

struct missile
{
    vec3 dir = {0, 0, 0};    // unit direction from the start to the target
    vec3 o = {0, 0, 0};      // current position
    vec3 to = {0, 0, 0};     // end of the flight
    vec3 offset = {0, 0, 0}; // drawn position minus o at launch
    float speed = 0;         // units per second
    gameplayer *owner = nullptr;
    int32_t gun = 0;
    bool local = false;
    int32_t offsetmillis = 500;
    int32_t id = 0; // gamemillis at launch for local missiles, else the shot id
    bodylight light;
};

enum
{
    BOUNCE_GRENADE = 0,
    BOUNCE_GIB,
    BOUNCE_DEBRIS,
    BOUNCE_BARRELDEBRIS
};

struct bounceobject : dynent
{
    int32_t lifetime = 0; // ms of game time left
    int32_t bounces = 0;  // blood decals left (gibs)
    float lastyaw = 0;
    float spin = 0; // drawing roll in degrees, grows with the distance flown
    bool local = false;
    gameplayer *owner = nullptr;
    int32_t bouncekind = BOUNCE_GRENADE;
    int32_t variant = 0;
    vec3 offset = {0, 0, 0};
    int32_t offsetmillis = 500;
    int32_t id = 0;
    bounceobject()
    {
        bodytype = bodybouncer;
    }
};

extern dynarray<missile> missiles;
extern dynarray<bounceobject *> bounceobjects;

extern int32_t maxdebris;
extern int32_t maxbarreldebris;
extern int32_t blood;

// ---- making ------------------------------------------------------------------------------

void newmissile(const vec3 &from, const vec3 &to, float speed, bool local, int id, gameplayer *owner, int gun);
// light null: the neutral light.
bounceobject *addbounceobject(const vec3 &from, const vec3 &to, bool local, int id, gameplayer *owner, int bouncekind, int lifetime,
                              float speed, const bodylight *light);
void launchbounceobject(const vec3 &from, gameplayer *owner, int bouncekind, const bodylight *light);
// Gibs from a body hit by that much damage; none while blood is 0.
void gibspray(int damage, const vec3 &velocity, gameplayer *body);

// ---- the frame ------------------------------------------------------------------------------

void updatemissiles(int framemillis);
void stepbounceobjects(int framemillis);

// ---- explosions ------------------------------------------------------------------------------

// A rocket or barrel explosion at e; local ones deal radial damage to every
// body but safe.
void detonate(bool local, gameplayer *owner, const vec3 &e, dynent *safe, int damage, int gun);
void grenadeexplosion(bool local, gameplayer *owner, const vec3 &e, int damage);
void missilesplash(const missile &m, const vec3 &position, dynent *safe, int damage);
// The server says another client's projectile exploded; nothing for local
// ones or when it has already ended here.
void blastfeedback(int gun, gameplayer *owner, bool local, int id);
// One-frame lights of the flying rockets and grenades; once a frame, as the
// dynamic lights age.
void missilelights();

// ---- clearing ------------------------------------------------------------------------------

void dropplayershots(gameplayer *owner);
void clearmissiles();
void clearbounceobjects();

// The drawn opacity of a bouncing object: gibs and debris fade over their
// last 250 ms.
float bounceopacity(const bounceobject *b);

// ---- what bots keep clear of -----------------------------------------------------------------

// Adds every missile (up to its blast radius above it, radius the blast
// radius + radius) and every live bounce object (up to 46 above it, radius
// 45 + radius) to the set, without an owner.
void shotavoidance(avoidset &set, float radius);
