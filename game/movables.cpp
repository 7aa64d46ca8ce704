// The map's boxes, barrels, platforms and elevators as moving bodies in the single-player modes.
#include "game/movables.h"

#include <cmath>

#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/model/model.h"
#include "engine/model/modeldraw.h"
#include "engine/particles/particles.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/platform.h"
#include "engine/script/ident.h"
#include "engine/world/entities.h"
#include "game/entitytypes.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/rules/gametables.h"

// Turns map entities into physics bodies, moves them every frame and lets damage shove or explode
// them. setupmovables fills `movables` and enters the same pointers in otherbodies and the body
// hash, so all three have to be emptied together before the bodies are freed. stepmovables then
// drives platforms and elevators in short slices, while boxes and barrels go through movebody
// unless they are at rest. Damage, script commands and collisions mostly just change velocity,
// explodeat or restingon, which the next step reads.
static void platformcmdhandler(int32_t *tag, int32_t *direction);

SCRIPTCOMMANDN(platform, platformcmdhandler, "ii");

dynarray<movable *> movables;

enum
{
    BARRELDAMAGE = 120,
    CHAINDELAYMS = 200,
    PLATFORMSLICEMS = 20
};

static bool isplatform(const movable *m)
{
    return m->entitytype == ENT_PLATFORM || m->entitytype == ENT_ELEVATOR;
}

static vec3 positionof(const dynent *d)
{
    return makevec3(d->origin[0], d->origin[1], d->origin[2]);
}

// A platform moves along its yaw, an elevator up or down, by sign.
static void setplatformvelocity(movable *m, int sign)
{
    // Clearing all three axes first leaves a platform without vertical speed and an elevator
    // without sideways speed.
    m->velocity[0] = m->velocity[1] = m->velocity[2] = 0;
    if(m->entitytype == ENT_PLATFORM)
    {
        float dir[3] = {0, 0, 0};
        yawpitchdir(m->yaw, 0, 1, 0, dir);
        for(int k = 0; k < 2; k++)
            m->velocity[k] = dir[k] * float(sign) * m->topspeed;
    }
    else
        m->velocity[2] = float(sign) * m->topspeed;
}

// Takes the movables out of the bodies physics sees and frees them.
static void freemovables()
{
    for(movable *m : movables)
    {
        // Walking backwards keeps a removal from making the loop skip an entry. The pointer has to
        // leave otherbodies before the delete, or dynentat would hand out a freed body.
        for(int i = otherbodies.count - 1; i >= 0; i--)
            if(otherbodies[i] == m)
                dynarrayremove(otherbodies, i);
        delete m;
    }
    movables.count = 0;
}

void setupmovables()
{
    // The hash was given these bodies by hashbody, so it is emptied while they still exist.
    if(movables.count)
        clearbodyhash();
    freemovables();
    // Tested after the freeing, so changing to another mode still removes the old movables.
    if(!modevalid(gamemode) || !(modeflags(gamemode) & (M_DMSP | M_CLASSICSP)))
        return;
    for(liveentity *e : gameentities())
    {
        // A range test: the four entity types must stay consecutive, with box first and elevator
        // last.
        if(e->type < ENT_BOX || e->type > ENT_ELEVATOR)
            continue;
        movable *m = new movable;
        m->entitytype = e->type;
        m->modelslot = e->attr2;
        m->yaw = e->attr1;
        for(int k = 0; k < 3; k++)
            m->origin[k] = m->stepposition[k] = e->o[k];
        if(isplatform(m))
        {
            m->weight = 1000;
            m->tag = e->attr3;
            m->dir = e->attr4 < 0 ? -1 : 1;
            // The sign of attr4 gives the direction and its size the speed: -12 means dir -1 at
            // speed 12, and 0 means dir 1 at speed 8.
            m->topspeed = e->attr4 ? float(abs(int(e->attr4))) : 8;
            // Untagged ones start at once; tagged ones get no velocity here and wait for
            // platformcmd.
            if(!m->tag)
                setplatformvelocity(m, m->dir);
        }
        else
        {
            m->weight = e->attr3 ? e->attr3 : 25;
            if(m->entitytype == ENT_BARREL)
                m->health = e->attr4 ? e->attr4 : 50;
        }
        if(const mapmodelslot *slot = mapmodelentry(m->modelslot))
            if(slot->name[0])
                fitbodytomodel(m, slot->name);
        dynarrayadd(movables, m);
        dynarrayadd(otherbodies, static_cast<dynent *>(m));
        findspawnspot(m, false);
        // Hashed last, once the model has set the size and findspawnspot has had its chance to
        // place the body.
        hashbody(m);
    }
}

// bodiescollided passes the movable underneath as m and the body that landed on it as body, so
// restingon names what lies on top of m. The position is copied so that stepmovables can tell when
// that body has moved.
void movablestandson(movable *m, dynent *body)
{
    m->restingon = body;
    for(int k = 0; k < 3; k++)
        m->restingpos[k] = body->origin[k];
}

// A barrel breaks: it explodes (not hurting itself) and leaves a scorch.
static void explodebarrel(movable *m, gameplayer *owner)
{
    // Marked dead before the blast, so damage coming back to this barrel fails the lifealive test
    // in damagemovable and cannot set it off twice.
    m->lifestate = lifedead;
    m->explodeat = 0;
    detonate(true, owner, positionof(m), m, BARRELDAMAGE, GUN_BARREL);
}

void damagemovable(int damage, movable *m, gameplayer *, const vec3 &dir, int gun)
{
    if(m->entitytype != ENT_BOX && m->entitytype != ENT_BARREL)
        return;
    // Heavier bodies are shoved less: 120 damage gives 120 * 80 / 25 = 384 at weight 25 and 192 at
    // weight 50. A zero weight counts as 1 to avoid dividing by zero.
    const int push = damage * 80 / (m->weight ? m->weight : 1);
    m->velocity[0] += dir.x * float(push);
    m->velocity[1] += dir.y * float(push);
    m->velocity[2] += dir.z * float(push);
    // Boxes are shoved but never break. A barrel whose delay is already running loses no more
    // health, so further hits cannot restart the delay.
    if(m->entitytype != ENT_BARREL || m->lifestate != lifealive || m->explodeat)
        return;
    m->health -= damage;
    if(m->health > 0)
        return;
    // another barrel's blast sets it off a little later, so chains ripple
    if(gun == GUN_BARREL)
        m->explodeat = gamemillis + CHAINDELAYMS;
    else
        explodebarrel(m, player);
}

void movabledies(movable *m)
{
    m->lifestate = lifedead;
    if(m->entitytype == ENT_BARREL)
        explodebarrel(m, player);
}

// A nonzero direction is relative to the one the map gave: with dir -1, direction 1 moves along
// -1. Direction 0 stops the platforms of a nonzero tag, but reverses all untagged ones when tag is
// 0.
void platformcmd(int tag, int direction)
{
    direction = direction < 0 ? -1 : (direction > 0 ? 1 : 0);
    for(movable *m : movables)
    {
        if(!isplatform(m) || m->lifestate != lifealive || m->tag != tag)
            continue;
        if(direction)
            setplatformvelocity(m, m->dir * direction);
        else if(tag)
            m->velocity[0] = m->velocity[1] = m->velocity[2] = 0;
        else
            for(int k = 0; k < 3; k++)
                m->velocity[k] = -m->velocity[k];
    }
}

static void platformcmdhandler(int32_t *tag, int32_t *direction)
{
    platformcmd(*tag, *direction);
}

static bool resting(const movable *m)
{
    // Squared lengths spare the square roots; 0.0001 stands for a length of 0.01.
    const float v2 = m->velocity[0] * m->velocity[0] + m->velocity[1] * m->velocity[1] + m->velocity[2] * m->velocity[2];
    const float o2 = m->interpoffset[0] * m->interpoffset[0] + m->interpoffset[1] * m->interpoffset[1] +
                     m->interpoffset[2] * m->interpoffset[2];
    return !m->airtime && m->motionstate > motionslope && v2 <= 0.0001f && o2 <= 0.0001f;
}

static void stepplatform(movable *m, int ms)
{
    for(int left = ms; left > 0;)
    {
        // 50 ms is moved as 20, 20 and 10. Velocity is read anew for each slice, so a turn in one
        // slice already applies to the next.
        const int slice = left < PLATFORMSLICEMS ? left : PLATFORMSLICEMS;
        left -= slice;
        const vec3 move = vecscale(makevec3(m->velocity[0], m->velocity[1], m->velocity[2]), float(slice) / 1000.0f);
        if(pushplatform(m, move))
            continue;
        // A blocked tagged platform stops until the next platformcmd, while an untagged one turns
        // back and so shuttles between its obstacles.
        if(m->tag)
        {
            m->velocity[0] = m->velocity[1] = m->velocity[2] = 0;
            return;
        }
        for(int k = 0; k < 3; k++)
            m->velocity[k] = -m->velocity[k];
    }
}

void stepmovables(int ms)
{
    if(!ms)
        return;
    for(int i = 0; i < movables.count; i++)
    {
        movable *m = movables[i];
        if(m->lifestate != lifealive)
            continue;
        if(isplatform(m))
        {
            if(ms > 0 && (m->velocity[0] || m->velocity[1] || m->velocity[2]))
                stepplatform(m, ms);
            continue;
        }
        if(m->explodeat)
        {
            // While the delay runs the barrel is not moved at all, even if a hit has given it
            // velocity. One set off at 5000 explodes in the first step at 5200 or later.
            if(gamemillis < m->explodeat)
                continue;
            m->lifestate = lifedead;
            m->explodeat = 0;
            detonate(true, nullptr, positionof(m), m, BARRELDAMAGE, GUN_BARREL);
            const float at[3] = {m->origin[0], m->origin[1], m->origin[2]};
            const float up[3] = {0, 0, 1};
            const uint8_t white[3] = {255, 255, 255};
            spawndecal(0, at, up, 20, white, 0);
            continue;
        }
        if(resting(m))
        {
            const dynent *on = m->restingon;
            if(!on)
                continue;
            // Exact float comparison works because restingpos is a plain copy: any movement of the
            // body on top, or its death, lets m be moved again.
            if(on->lifestate == lifealive && on->origin[0] == m->restingpos[0] && on->origin[1] == m->restingpos[1] &&
               on->origin[2] == m->restingpos[2])
                continue;
        }
        // Forgotten before the move, so that only a fresh collision records a body again; with no
        // physics steps due, the record is kept.
        if(stepcount > 0)
            m->restingon = nullptr;
        movebody(m, 1, true);
    }
}
