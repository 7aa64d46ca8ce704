// A collider without the octree walk, for checking the collision driver: the body against every leaf its search box touches, then every mapmodel.
#pragma once

#include <cmath>
#include <vector>

#include "engine/gameseam.h"
#include "engine/physics/collide.h"
#include "engine/world/entities.h"
#include "engine/world/entlinks.h"
#include "tests/support/worldgen.h"

// The clip classes as a table would give them: 0 skipped, 1 by geometry,
// 2 as a whole solid cube.
inline int bruteleafclass(const dynent *d, const cube *c)
{
    const int clip = c->material & 0xE0;
    if(clip == 0x20)
        return 0;
    if(clip == 0x40 && ((c->material & 0x1C) == 0x0C || d->bodytype <= 2))
        return 2;
    if(clip == 0x60 && d->bodytype == 1)
        return 2;
    return c->faces[0] == 0 ? 0 : 1;
}

// The leaves in the driver's order (depth first, children in index order),
// so that the first block is the same one.
struct brutecollider
{
    std::vector<leafref> leaves;
    entlinkrecord models; // every mapmodel entity of the map

    brutecollider() : leaves(worldleaves()), models()
    {
        dynarray<liveentity *> &ents = gameentities();
        for(int i = 0; i < ents.count; i++)
            if(ents[i]->type == ENT_MAPMODEL)
                dynarrayadd(models.mapmodels, int32_t(i));
    }
    ~brutecollider() { dynarrayfree(models.mapmodels); }
    brutecollider(const brutecollider &) = delete;
    brutecollider &operator=(const brutecollider &) = delete;

    // collidebody without bodies; with models the verdict agrees, the
    // contact may be another one since the models come last here.
    bool collide(dynent *d, const vec3 &dir, float cutoff, bool withmodels)
    {
        resethitstate();
        const double lo[3] = {double(d->origin[0] - d->radius), double(d->origin[1] - d->radius), double(d->origin[2] - d->eyelevel)};
        const double ext[3] = {double(2 * d->radius), double(2 * d->radius), double(d->eyelevel + d->headroom)};
        long long c[3], s[3];
        for(int k = 0; k < 3; k++)
        {
            if(!std::isfinite(lo[k]) || !std::isfinite(ext[k]) || fabs(lo[k]) > 1e8 || fabs(ext[k]) > 1e8)
                return true;
            c[k] = (long long)(float(lo[k]));
            s[k] = (long long)(float(ext[k])) + 2;
        }
        for(const leafref &l : leaves)
        {
            bool reached = true;
            for(int k = 0; k < 3; k++)
                reached = reached && c[k] < l.origin[k] + l.size && c[k] + s[k] > l.origin[k];
            if(!reached)
                continue;
            const int kind = bruteleafclass(d, l.cell);
            if(kind && !collidecell(d, dir, l.cell, cutoff, l.origin, l.size, kind == 2))
                return false;
        }
        return !withmodels || collidemapmodels(d, dir, &models);
    }
};
