// Platform push: gathering the bodies above a platform, who stands on whom and who is blocked, then moving them.
#include "engine/physics/platform.h"

#include <cmath>
#include <cstdlib>

#include "base/dynarray.h"
#include "engine/physics/bodycollide.h"
#include "engine/world/world.h"

// One body above the platform. stacks lists the bodies standing on it,
// chains those that would run into it; both are indices into the links, -1
// none. The flags keep membership of the passengers and blocked lists.
struct pushentry
{
    dynent *body;
    int32_t stacks;
    int32_t chains;
    bool passenger;
    bool blocked;
};

struct pushlink
{
    pushentry *entry;
    int32_t next;
};

// Kept between calls only to reuse their storage; each call empties them.
static dynarray<pushentry> candidates;
static dynarray<pushlink> links;
static dynarray<pushentry *> passengers;
static dynarray<pushentry *> blocked;

static void freepushlists()
{
    dynarrayfree(candidates);
    dynarrayfree(links);
    dynarrayfree(passengers);
    dynarrayfree(blocked);
}
static const int pushlistsfreed = atexit(freepushlists);

static void addlink(int32_t &head, pushentry *e)
{
    const pushlink l = {e, head};
    dynarrayadd(links, l);
    head = links.count - 1;
}

// The body-hash cell range of [lo, hi] clamped to the world.
static void cellrange(float lo, float hi, int32_t &c0, int32_t &c1)
{
    const float top = float(mapsize - 1);
    c0 = lo > 0 ? int32_t(fminf(lo, top)) >> dynentsize : 0;
    c1 = int32_t(fmaxf(fminf(hi, top), 0)) >> dynentsize;
}

static void gathercandidates(dynent *p)
{
    dynarrayshrink(candidates, 0);
    const float reach = p->radius + platformborder;
    int32_t cx0 = 0, cx1 = 0, cy0 = 0, cy1 = 0;
    cellrange(p->origin[0] - reach, p->origin[0] + reach, cx0, cx1);
    cellrange(p->origin[1] - reach, p->origin[1] + reach, cy0, cy1);
    const float top = p->origin[2] + p->headroom;
    for(int32_t x = cx0; x <= cx1; x++)
        for(int32_t y = cy0; y <= cy1; y++)
        {
            const dynarray<dynent *> &cell = bodyhashcell(x, y);
            for(int i = 0; i < cell.count; i++)
            {
                dynent *d = cell.buf[i];
                if(d == p || d->origin[2] - d->eyelevel < top)
                    continue;
                const float apart = reach + d->radius;
                if(fabsf(p->origin[0] - d->origin[0]) > apart || fabsf(p->origin[1] - d->origin[1]) > apart)
                    continue;
                bool known = false;
                for(int j = 0; j < candidates.count && !known; j++)
                    known = candidates[j].body == d;
                if(known)
                    continue;
                const pushentry e = {d, -1, -1, false, false};
                dynarrayadd(candidates, e);
            }
        }
}

// Who stands on the platform, who cannot move, who runs into whom and who
// stands on whom.
static void relatecandidates(dynent *p, const vec3 &v)
{
    dynarrayshrink(passengers, 0);
    dynarrayshrink(blocked, 0);
    dynarrayshrink(links, 0);
    const vec3 up = makevec3(0, 0, 1);
    for(int i = 0; i < candidates.count; i++)
    {
        pushentry *e = &candidates[i];
        dynent *d = e->body;
        if(!bodyvsbody(p, d, up, platformmargin))
        {
            e->passenger = true;
            dynarrayadd(passengers, e);
        }
        const float saved[3] = {d->origin[0], d->origin[1], d->origin[2]};
        d->origin[0] = d->stepposition[0] + v.x;
        d->origin[1] = d->stepposition[1] + v.y;
        d->origin[2] = d->stepposition[2] + v.z;
        if(!collidebody(d, v, 0, false))
        {
            e->blocked = true;
            dynarrayadd(blocked, e);
        }
        for(int k = 0; k < 3; k++)
            d->origin[k] = saved[k];
        for(int j = 0; j < candidates.count; j++)
        {
            if(j == i)
                continue;
            pushentry *f = &candidates[j];
            dynent *o = f->body;
            if(!bodyvsbody(d, o, v, 0))
                addlink(f->chains, e);
            if(d->origin[2] < o->origin[2] && !bodyvsbody(d, o, up, platformmargin))
                addlink(e->stacks, f);
        }
    }
}

static void movebodyby(dynent *d, const vec3 &v)
{
    d->origin[0] += v.x;
    d->origin[1] += v.y;
    d->origin[2] += v.z;
    d->stepposition[0] += v.x;
    d->stepposition[1] += v.y;
    d->stepposition[2] += v.z;
    if(v.x != 0 || v.y != 0)
        hashbody(d);
}

static void addstack(const pushentry *e)
{
    for(int32_t l = e->stacks; l >= 0; l = links[l].next)
    {
        pushentry *f = links[l].entry;
        if(!f->passenger)
        {
            f->passenger = true;
            dynarrayadd(passengers, f);
        }
    }
}

bool pushplatform(dynent *p, const vec3 &v)
{
    const float s = float(mapsize);
    for(int k = 0; k < 3; k++)
        if(!(p->stepposition[k] >= 0 && p->stepposition[k] < s))
            return false;
    const float saved[3] = {p->origin[0], p->origin[1], p->origin[2]};
    p->origin[0] = p->stepposition[0] + v.x;
    p->origin[1] = p->stepposition[1] + v.y;
    p->origin[2] = p->stepposition[2] + v.z;
    const bool free = collidebody(p, v, 0, v.z <= 0);
    for(int k = 0; k < 3; k++)
        p->origin[k] = saved[k];
    if(!free)
        return false;

    gathercandidates(p);
    relatecandidates(p, v);
    // a body that would run into a blocked body is blocked too
    for(int i = 0; i < blocked.count; i++)
        for(int32_t l = blocked[i]->chains; l >= 0; l = links[l].next)
        {
            pushentry *f = links[l].entry;
            if(!f->blocked)
            {
                f->blocked = true;
                dynarrayadd(blocked, f);
            }
        }

    if(v.z > 0)
    {
        // a lift fails as a whole before anything moves
        for(int i = 0; i < passengers.count; i++)
        {
            if(passengers[i]->blocked)
                return false;
            addstack(passengers[i]);
        }
        for(int i = 0; i < passengers.count; i++)
            movebodyby(passengers[i]->body, v);
    }
    else
        for(int i = 0; i < passengers.count; i++)
        {
            // a blocked rider stays behind, with whatever stands on it
            if(passengers[i]->blocked)
                continue;
            movebodyby(passengers[i]->body, v);
            addstack(passengers[i]);
        }

    movebodyby(p, v);
    return true;
}
