// A body against the map models linked into a cell, each as one box or upright ellipse turned by its yaw.
#include <cmath>

#include "engine/gameseam.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/collide.h"
#include "engine/physics/portal.h"
#include "engine/physics/shapes.h"
#include "engine/world/entities.h"
#include "engine/world/entlinks.h"

// Tests a body against a cell's linked map models in list order; the first one that blocks ends
// the walk with its normal in hitwall. The body's collision kind picks the test: a turned box goes
// through portalcollide and then asks the model volume for a normal, while the other kinds use the
// contact tests shared with bodies. A hitinside raised by one model stays set while the later ones
// are tested.
bool (*mapmodelcollisionvolume)(int slot, vec3 &centre, vec3 &half, bool &ellipse) = nullptr;

// The turned body box against the model's volume; false blocks.
template<class M>
static bool orientedboxvsmodel(dynent *d, const vec3 &direction, const M &volume)
{
    const bodyorientedbox body(d, 0);
    vec3 contact = makevec3(0, 0, 0);
    if(!portalcollide(body, volume, nullptr, nullptr, &contact))
        return true;
    const vec3 w = vecsub(contact, volume.centre());
    // A static test has no motion to choose a face by, so the way from the contact to the model's
    // centre stands in: w = (2, 0, 0) gives (-2, 0, 0).
    const vec3 towards = veciszero(direction) ? vecneg(w) : direction;
    hitwall = volume.contactnormal(w, towards);
    if(!veciszero(hitwall))
        return false;
    hitinside = true;
    return true;
}

bool collidemapmodels(dynent *d, const vec3 &direction, const entlinkrecord *links)
{
    const dynarray<liveentity *> &ents = gameentities();
    for(int32_t index : links->mapmodels)
    {
        if(index < 0 || index >= ents.count || !ents[index])
            continue;
        const liveentity *e = ents[index];
        if(e->entflags & ENTF_NOCOLLIDE)
            continue;
        vec3 centre, half;
        bool ellipse = false;
        if(!mapmodelcollisionvolume || !mapmodelcollisionvolume(e->attr2, centre, half, ellipse))
            continue;
        const int yaw = e->attr1;
        const vec3 position = loadvec(e->o);
        if(d->collisionkind == shapeorientedbox)
        {
            const bool free = ellipse ? orientedboxvsmodel(d, direction, modelorientedellipse(position, centre, half, float(yaw)))
                                                : orientedboxvsmodel(d, direction, modelorientedbox(position, centre, half, float(yaw)));
            if(!free)
                return false;
        }
        else if(d->collisionkind == shapebox)
        {
            // The ellipse flag is not consulted here, so an upright box meets elliptical models as
            // boxes too. The offset is turned before the entity position is added, since the yaw
            // turns about the entity.
            float c[3] = {centre.x, centre.y, centre.z}, r[3] = {half.x, half.y, half.z};
            rotateboxyaw(c, r, yaw);
            const vec3 at = makevec3(c[0] + position.x, c[1] + position.y, c[2] + position.z);
            if(!uprightboxcontact(d, direction, at, r[0], r[1], r[2], r[2], 0xFF))
                return false;
        }
        else
        {
            // Centre goes in unturned because both tests apply the yaw to the offset themselves.
            const bool free = ellipse
                                  ? ellipsecontact(d, direction, position, centre, float(yaw), half.x, half.y, half.z, half.z)
                                  : cylinderboxcontact(d, direction, position, centre, float(yaw), half.x, half.y, half.z, half.z);
            if(!free)
                return false;
        }
    }
    return true;
}
