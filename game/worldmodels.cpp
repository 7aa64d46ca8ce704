// The game's models besides players in the world pass: items and entity markers, movables, rockets and bouncing objects, and their preloads.
#include "game/worldmodels.h"

#include <cmath>

#include "base/fixedtext.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/model/model.h"
#include "engine/model/modeldraw.h"
#include "engine/shell/sound.h"
#include "engine/world/entities.h"
#include "game/entitytypes.h"
#include "game/gamemode.h"
#include "game/items.h"
#include "game/movables.h"
#include "game/projectiles.h"
#include "game/rules/gametables.h"

// Render flags of the draws (engine/model/modeldraw.h's bits).
enum
{
    // drawworldlight is left out because an entity's draw is lit from the light copied into its
    // plan, while movables, rockets and bouncers add or drop flags to suit their own light
    // records.
    ENTITYFLAGS = drawcullview | drawculldistance | drawculloccluded | drawshadow,
    MOVABLEFLAGS = ENTITYFLAGS | drawworldlight,
    ROCKETFLAGS = drawcullview | drawculloccluded | drawworldlight | drawfastlight,
    // Rockets and grenades carry no distance culling, so they stay visible far away; gibs add it
    // in the next set.
    GRENADEFLAGS = ROCKETFLAGS | drawdynshadow,
    GIBFLAGS = GRENADEFLAGS | drawculldistance,
    DEBRISFLAGS = drawcullview | drawculldistance | drawculloccluded
};

// Divides offsetmillis to give the share of the gun offset still applied: 500 adds the whole
// offset, 250 half of it and 0 none.
static const float DRAWOFFSETMS = 500;

static float length(const vec3 &v)
{
    return sqrtf(vecdot(v, v));
}

static vec3 bodyorigin(const dynent *d)
{
    return makevec3(d->origin[0], d->origin[1], d->origin[2]);
}

// True when at least one of the bits is set, not necessarily all: asking for M_NOITEMS | M_NOAMMO
// matches a mode with either one.
static bool modehas(int32_t bits)
{
    return (modeflags(gamemode) & bits) != 0;
}

// ---- items and markers ------------------------------------------------------------------------

void planentitymodels(dynarray<worldmodeldraw> &out)
{
    const float t = float(gamemillis);
    for(liveentity *e : gameentities())
    {
        // the yaw is gamemillis / revs degrees: one turn in 3.6 s, fast ones in 0.36 s
        float revs = 10;
        // A continue inside this switch drops the entity from the plan, while a break goes on to
        // build its draw.
        switch(e->type)
        {
        // These two types are planned whether or not they are spawned; a nonzero attr2 selects the
        // fast turn.
        case ENT_CARROT:
        case ENT_RESPAWNPOINT:
            if(e->attr2)
                revs = 1;
            break;
        case ENT_TELEPORT:
            // A negative attr2 hides the teleport, zero keeps the name from entitymodelname, and a
            // positive value is a map-model slot that replaces that name at draw time.
            if(e->attr2 < 0)
                continue;
            break;
        default:
            // What remains must be spawned and lie between ENT_SHELLS and ENT_QUADDAMAGE, so this
            // test relies on the order of the entity type numbers.
            if(!e->spawned || e->type < ENT_SHELLS || e->type > ENT_QUADDAMAGE)
                continue;
            break;
        }
        const char *name = entitymodelname(e);
        if(!name || !name[0])
            continue;
        worldmodeldraw d;
        d.model = name;
        if(e->type == ENT_TELEPORT && e->attr2 > 0)
            d.slot = e->attr2;
        // a slow bob, out of step between entities
        d.position = makevec3(e->o[0], e->o[1], e->o[2] + 1 + sinf(t / 100 + e->o[0] + e->o[1]) / 20);
        d.yaw = t / revs;
        d.pitch = 0;
        d.flags = ENTITYFLAGS;
        // The light is copied into the plan, so whatever the draw writes to its light record stays
        // out of the entity.
        for(int k = 0; k < 3; k++)
        {
            d.ownlight.colour[k] = e->lightcolour[k];
            d.ownlight.direction[k] = e->lightdir[k];
        }
        d.ownlight.time = gamemillis;
        dynarrayadd(out, d);
    }
}

// ---- movables ----------------------------------------------------------------------------------

void planmovables(dynarray<worldmodeldraw> &out)
{
    for(movable *m : movables)
    {
        if(m->lifestate != lifealive)
            continue;
        const mapmodelslot *slot = mapmodelentry(m->modelslot);
        if(!slot || !slot->name[0])
            continue;
        worldmodeldraw d;
        d.model = slot->name;
        d.slot = m->modelslot;
        // The body's origin is at eye height, so taking off eyelevel puts the model at its feet.
        d.position = makevec3(m->origin[0], m->origin[1], m->origin[2] - m->eyelevel);
        d.yaw = m->yaw;
        d.pitch = 0;
        d.flags = MOVABLEFLAGS;
        // With a body set and light left null, drawplanned passes a null light and the movable's
        // own record is used.
        d.body = m;
        dynarrayadd(out, d);
    }
}

// ---- missiles and bouncers ---------------------------------------------------------------------

void planmissiles(dynarray<worldmodeldraw> &out)
{
    // Iterating by reference matters: the plan stores the address of m.light, which would dangle
    // if m were a copy.
    for(missile &m : missiles)
    {
        if(m.gun != GUN_ROCKET)
            continue;
        // the offset from the gun also vanishes over the last 32 units
        const float f = fminf(1, length(vecsub(m.o, m.to)) / 32);
        // Both fades multiply: 16 units from the target with offsetmillis at 250, f is 0.5 and a
        // quarter of the offset remains.
        const vec3 p = vecadd(m.o, vecscale(m.offset, f * float(m.offsetmillis) / DRAWOFFSETMS));
        vec3 dir = m.dir;
        // Practically at the target the way ahead has no usable direction, so the missile's own
        // dir is kept.
        if(f >= 1e-6f)
        {
            // The heading is taken from the drawn position and not from m.o, so a rocket shown
            // beside its true path still points at the place it will hit.
            const vec3 ahead = vecsub(m.to, p);
            const float l = length(ahead);
            if(l > 0)
                dir = vecscale(ahead, 1 / l);
        }
        worldmodeldraw d;
        d.model = "projectiles/rocket";
        dirtoyawpitch(dir, d.yaw, d.pitch);
        d.yaw += 90;
        d.position = vecadd(p, vecscale(dir, 3));
        d.flags = ROCKETFLAGS;
        // ROCKETFLAGS include drawworldlight, so the draw updates this record and the missile
        // keeps the result for later frames.
        d.light = &m.light;
        dynarrayadd(out, d);
    }
}

// The model of a bouncing object's kind and variant; null for unknown kinds.
static const char *bouncermodel(const bounceobject *b)
{
    static const char *const gibs[] = {"gibs/gib01", "gibs/gib02", "gibs/gib03"};
    static const char *const debris[] = {"debris/debris01", "debris/debris02", "debris/debris03", "debris/debris04"};
    static const char *const barreldebris[] = {"barreldebris/debris01", "barreldebris/debris02", "barreldebris/debris03",
                                               "barreldebris/debris04"};
    const int v = b->variant;
    switch(b->bouncekind)
    {
    case BOUNCE_GRENADE:
        return "projectiles/grenade";
    case BOUNCE_GIB:
        // A variant outside the table falls back to the first model: 3 or -1 gives gib01. The
        // debris tables below do the same with four entries.
        return gibs[v >= 0 && v < 3 ? v : 0];
    case BOUNCE_DEBRIS:
        return debris[v >= 0 && v < 4 ? v : 0];
    case BOUNCE_BARRELDEBRIS:
        return barreldebris[v >= 0 && v < 4 ? v : 0];
    default:
        return nullptr;
    }
}

// Planning is not free of side effects here: it writes lastyaw back into each object that moves
// fast enough.
void planbouncers(dynarray<worldmodeldraw> &out)
{
    for(bounceobject *b : bounceobjects)
    {
        const char *name = bouncermodel(b);
        if(!name)
            continue;
        const vec3 v = makevec3(b->velocity[0], b->velocity[1], b->velocity[2]);
        // At 25 units of speed or less the old heading stays, so an object coming to rest does not
        // twitch with its tiny last movements. The pitch found here is dropped, because the drawn
        // pitch comes from spin.
        if(length(v) > 25)
        {
            float yaw = 0, pitch = 0;
            dirtoyawpitch(v, yaw, pitch);
            b->lastyaw = yaw + 90;
        }
        worldmodeldraw d;
        d.model = name;
        // Unlike a rocket's, this offset fades with time alone, as a bouncing object has no known
        // end point.
        d.position = vecadd(bodyorigin(b), vecscale(b->offset, float(b->offsetmillis) / DRAWOFFSETMS));
        d.yaw = b->lastyaw;
        d.pitch = -b->spin;
        d.light = &b->light;
        switch(b->bouncekind)
        {
        case BOUNCE_GRENADE:
            d.flags = GRENADEFLAGS;
            break;
        case BOUNCE_GIB:
            d.flags = GIBFLAGS;
            d.transparent = bounceopacity(b);
            break;
        default:
            d.flags = DEBRISFLAGS;
            d.transparent = bounceopacity(b);
            break;
        }
        dynarrayadd(out, d);
    }
}

// ---- drawing -----------------------------------------------------------------------------------

static void drawplanned(void (*plan)(dynarray<worldmodeldraw> &))
{
    // One list serves the four kinds in turn. Resetting the count reuses its storage, and it means
    // that a plan function must not call drawplanned itself.
    static dynarray<worldmodeldraw> draws;
    draws.count = 0;
    plan(draws);
    for(worldmodeldraw &d : draws)
    {
        const char *name = d.model;
        if(d.slot >= 0)
        {
            const mapmodelslot *slot = mapmodelentry(d.slot);
            // The slot may have lost its model since planning; the draw is then skipped instead of
            // falling back to the planned name.
            if(!slot || !slot->name[0])
                continue;
            name = slot->name;
        }
        // an entity's plan carries its own copy of the light
        bodylight *light = d.light ? d.light : d.body ? nullptr : &d.ownlight;
        // A pointer to ownlight stays valid during the call because nothing is added to draws once
        // the plan has returned.
        drawmodel(light, name, WORLDMODELANIM, d.position, d.yaw, d.pitch, d.flags, d.body, nullptr, 0, 0, d.transparent);
    }
}

void drawentitymodels()
{
    drawplanned(planentitymodels);
}

void drawmovables()
{
    drawplanned(planmovables);
}

void drawmissiles()
{
    drawplanned(planmissiles);
}

void drawbouncers()
{
    drawplanned(planbouncers);
}

// ---- preloading --------------------------------------------------------------------------------

void preloadentitymodels()
{
    const bool valid = modevalid(gamemode);
    for(int type = 0; type <= ENT_FLAG; type++)
    {
        const char *name = entitymodelbytype(type);
        if(!name)
            continue;
        // Carrots and respawn points are loaded only for a valid mode with M_CLASSICSP.
        if(type == ENT_CARROT || type == ENT_RESPAWNPOINT)
        {
            if(!valid || !modehas(M_CLASSICSP))
                continue;
        }
        else if(type >= ENT_HEALTH && type <= ENT_QUADDAMAGE)
        {
            if(modehas(M_NOITEMS))
                continue;
        }
        else if(type >= ENT_SHELLS && type <= ENT_CARTRIDGES)
        {
            // Ammunition goes away with either flag, while the health to quad damage group above
            // depends on M_NOITEMS alone.
            if(modehas(M_NOITEMS | M_NOAMMO))
                continue;
        }
        // Types outside the three groups, such as teleports, get here in every mode as long as
        // they have a model name.
        queuemodelpreload(name);
    }
    for(liveentity *e : gameentities())
    {
        if(e->type == ENT_TELEPORT && e->attr2 > 0)
        {
            const mapmodelslot *slot = mapmodelentry(e->attr2);
            if(slot)
                queuemodelpreload(slot->name);
        }
        if((e->type == ENT_TELEPORT || e->type == ENT_JUMPPAD) && e->attr4 > 0)
            cachemapsound(e->attr4);
    }
}

void preloadprojectiles()
{
    // The list has to match the names in bouncermodel and planmissiles: one grenade, one rocket,
    // three gibs and two sets of four debris pieces, 13 in all. A model added there and not here
    // is not preloaded.
    static const char *const names[] = {"projectiles/grenade",   "projectiles/rocket",    "gibs/gib01",
                                        "gibs/gib02",            "gibs/gib03",            "debris/debris01",
                                        "debris/debris02",       "debris/debris03",       "debris/debris04",
                                        "barreldebris/debris01", "barreldebris/debris02", "barreldebris/debris03",
                                        "barreldebris/debris04"};
    for(const char *name : names)
        queuemodelpreload(name);
}
