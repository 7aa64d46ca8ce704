// Point tests against the clip hulls of cells.
#include "engine/physics/physics.h"

// A point passes when it lies within the hull's box, borders included, and at most
// CLIPPLANE_EPSILON in front of each plane; without planes the box decides.
bool pointinclipplanes(const cubehull &hull, const float *point)
{
    for(int k = 0; k < 3; k++)
        if(point[k] < hull.centre[k] - hull.radius[k] || point[k] > hull.centre[k] + hull.radius[k])
            return false;
    for(int i = 0; i < hull.count; i++)
    {
        const float *p = hull.planes[i];
        if(p[0] * point[0] + p[1] * point[1] + p[2] * point[2] + p[3] > CLIPPLANE_EPSILON)
            return false;
    }
    return true;
}
