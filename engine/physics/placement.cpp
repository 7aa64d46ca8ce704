// Placing bodies and entities: spawn spots, player starts, dropping onto the floor and the floor normal of bodies placed from outside.
#include <cmath>

#include "base/random.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/physics/raycast.h"
#include "engine/script/console.h"
#include "engine/world/entities.h"
#include "engine/world/entqueries.h"
#include "engine/world/worldlife.h"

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

// Starts from other players' maps may hold anything: a coordinate that is
// not finite becomes the world's middle and one far outside is not searched,
// since a body no search box can be built for would pass as free.
static bool sanestart(float *o)
{
    const float s = float(mapsize);
    bool sane = true;
    for(int k = 0; k < 3; k++)
    {
        if(!std::isfinite(o[k]))
        {
            o[k] = s / 2;
            sane = false;
        }
        else if(o[k] < -s || o[k] > 2 * s)
            sane = false;
    }
    return sane;
}

bool findspawnspot(dynent *d, bool avoidbodies)
{
    // the flag is the caller's intent only: every spawn avoids bodies
    (void)avoidbodies;
    d->origin[2] += d->eyelevel;
    float orig[3] = {d->origin[0], d->origin[1], d->origin[2]};
    const bool searchable = sanestart(orig);
    for(int i = 0; searchable && i < SPAWNTRIES; i++)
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
    }
    for(int k = 0; k < 3; k++)
        d->origin[k] = orig[k];
    placedirectly(d);
    consoleprinttype(CON_WARN, "can't find entity spawn spot! (%.1f, %.1f, %.1f)", double(orig[0]), double(orig[1]), double(orig[2]));
    return false;
}

// Lasts across maps: a start index past a shorter list counts as its end.
int32_t lastspawnpick = -1;

static void placeatstart(dynent *d, const liveentity *start)
{
    for(int k = 0; k < 3; k++)
        d->origin[k] = start->o[k];
    d->yaw = float(start->attr1);
}

bool pickplayerspawn(dynent *d, int forced, int tag)
{
    dynarray<liveentity *> &ents = gameentities();
    int pick = forced;
    if(forced < 0)
    {
        int stride = int((mtnext() & 0xFFFFFF) % 10);
        for(int i = 0; i <= stride; i++)
            lastspawnpick = searchent(ENT_PLAYERSTART, lastspawnpick + 1, -1, tag);
        pick = lastspawnpick;
    }
    // a forced index past the list has no start to stand on either
    if(pick < 0 || pick >= ents.count)
    {
        d->origin[0] = d->origin[1] = float(mapsize / 2);
        d->origin[2] = float(mapsize / 2 + 1);
        return findspawnspot(d, false);
    }
    d->pitch = d->roll = 0;
    // a forced index that is no player start is never met again while the
    // starts cycle, so the first start passed also ends the round
    int attempt = pick, first = -1;
    for(;;)
    {
        placeatstart(d, ents[attempt]);
        if(findspawnspot(d, true))
            return true;
        attempt = searchent(ENT_PLAYERSTART, attempt + 1, -1, tag);
        if(attempt < 0 || attempt == pick || attempt == first)
            break;
        if(first < 0)
            first = attempt;
    }
    placeatstart(d, ents[pick]);
    return findspawnspot(d, false);
}

// The box dropped by settletofloor; made on first use, kept for the program.
static dynent *getsettleprobe()
{
    static dynent probe;
    static bool made = false;
    if(!made)
    {
        probe.bodytype = bodycamera;
        probe.collisionkind = shapebox;
        // the drop direction
        probe.velocity[2] = -1;
        made = true;
    }
    return &probe;
}

bool settletofloor(float *pos, float radius, float height)
{
    const float s = float(mapsize);
    dynent *probe = getsettleprobe();
    float start[3] = {pos[0], pos[1], pos[2]};
    // also true for NaN, which no comparison lets inside
    if(start[2] >= s)
        start[2] = s - 0.001f;
    for(int k = 0; k < 3; k++)
        if(!(start[k] >= 0 && start[k] < s))
            return false;
    for(int k = 0; k < 3; k++)
        probe->origin[k] = start[k];
    const vec3 origin = makevec3(start[0], start[1], start[2]);
    if(raycastworld(origin, makevec3(0.0001f, 0.0001f, -1), s, raystopglass, 0, nullptr) >= s)
        return false;
    probe->radius = probe->xextent = probe->yextent = probe->headroom = radius;
    probe->eyelevel = height;
    // the probe falls a unit at a time and stops at the last free position
    const vec3 down = makevec3(probe->velocity[0], probe->velocity[1], probe->velocity[2]);
    if(sweepbody(probe, down, s, 1))
        return false;
    for(int k = 0; k < 3; k++)
        pos[k] = probe->origin[k];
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

static const bool importsettled = (settleimportedentity = settleentity, true);

// Lowers the body by depth and takes the surface under it as its floor when
// the probe hits one steep enough for the cutoff.
static void probefloor(dynent *d, float depth, float cutoff, bool slide)
{
    d->origin[2] -= depth;
    if(!collidebody(d, makevec3(0, 0, -1), cutoff, true) && (!slide || hitwall.z < 0.5f))
    {
        d->floornormal[0] = hitwall.x;
        d->floornormal[1] = hitwall.y;
        d->floornormal[2] = hitwall.z;
    }
}

void refreshfloor(dynent *d)
{
    if(d->motionstate == motionfall)
        return;
    d->airtime = 0;
    const float saved[3] = {d->origin[0], d->origin[1], d->origin[2]};
    // a position from the network that is not finite gets no probe
    const bool finite = std::isfinite(saved[0]) && std::isfinite(saved[1]) && std::isfinite(saved[2]);
    if(finite)
        switch(d->motionstate)
        {
        case motionslide:
            probefloor(d, 0.15f, 0, true);
            break;
        case motionslope:
        case motionstepdown:
            probefloor(d, 0.15f, 0.5f, false);
            break;
        case motionfloor:
            probefloor(d, 0.15f, 0.867f, false);
            break;
        case motionstepup:
            probefloor(d, 4.25f, 0.5f, false);
            break;
        default:
            break;
        }
    if(d->motionstate > motionfall && !(d->floornormal[2] > 0))
    {
        d->floornormal[0] = d->floornormal[1] = 0;
        d->floornormal[2] = 1;
    }
    for(int k = 0; k < 3; k++)
        d->origin[k] = saved[k];
}
