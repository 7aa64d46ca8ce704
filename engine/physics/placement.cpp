// Placing bodies and entities: spawn spots and dropping onto the floor.
#include "base/random.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/script/console.h"
#include "engine/world/entities.h"

enum
{
    SPAWNTRIES = 100
};

// A body put somewhere directly is drawn where it is, not between steps.
static void placedirectly(dynent *d)
{
    for(int k = 0; k < 3; k++)
    {
        d->interpoffset[k] = 0;
        d->stepposition[k] = d->origin[k];
    }
}

bool findspawnspot(dynent *d, bool failwhenoccupied)
{
    d->origin[2] += d->eyelevel;
    const float orig[3] = {d->origin[0], d->origin[1], d->origin[2]};
    bool gaveup = false;
    for(int i = 0; i < SPAWNTRIES; i++)
    {
        // each try spreads wider, up to 198 units from the start
        if(i)
            for(int k = 0; k < 3; k++)
            {
                int r = int((mtnext() & 0xFFFFFF) % 21);
                d->origin[k] = orig[k] + float(i * (r - 10) / 5);
            }
        // a spot the body only overlaps without a contact face is not free either
        if(collidebody(d, makevec3(0, 0, 0), 0, true) && !hitinside)
        {
            placedirectly(d);
            return true;
        }
        if(failwhenoccupied && hitbody)
        {
            gaveup = true;
            break;
        }
    }
    for(int k = 0; k < 3; k++)
        d->origin[k] = orig[k];
    placedirectly(d);
    if(!gaveup)
        consoleprinttype(CON_WARN, "can't find entity spawn spot! (%.1f, %.1f, %.1f)", double(orig[0]), double(orig[1]), double(orig[2]));
    return false;
}

bool settletofloor(float *pos, float radius, float height)
{
    const float s = float(mapsize);
    float start[3] = {pos[0], pos[1], pos[2]};
    if(start[2] >= s)
        start[2] = s - 0.001f;
    for(int k = 0; k < 3; k++)
        if(!(start[k] >= 0 && start[k] < s))
            return false;
    dynent probe;
    probe.bodytype = bodycamera;
    probe.collisionkind = shapebox;
    probe.radius = probe.xextent = probe.yextent = probe.headroom = radius;
    probe.eyelevel = height;
    for(int k = 0; k < 3; k++)
        probe.origin[k] = start[k];
    // the probe falls a unit at a time and stops at the last free position
    const vec3 down = makevec3(0, 0, -1);
    bool touched = !collidebody(&probe, makevec3(0, 0, 0), 0, false) || !sweepbody(&probe, down, float(mapsize), 1);
    if(!touched)
        return false;
    for(int k = 0; k < 3; k++)
        pos[k] = probe.origin[k];
    return true;
}

bool settleentity(liveentity *e)
{
    float height = 4;
    if(e->type == ENT_MAPMODEL || e->type == ENT_PARTICLES)
        height = 0;
    else if(e->type >= ENT_GAMESPECIFIC)
        height = entitydropheight(e);
    return settletofloor(e->o, 1, height);
}
