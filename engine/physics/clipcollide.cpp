// Point tests against the clip hulls of cells, and turning boxes about the z axis.
#include "engine/physics/physics.h"

#include <cmath>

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

void rotateboxyaw(float *centre, float *radius, int yaw)
{
    yaw %= 360;
    if(yaw < 0)
        yaw += 360;
    const float angle = float(yaw) * 0.017453292f;
    const float c = cosf(angle), s = sinf(angle);
    const float cx = centre[0], cy = centre[1], rx = radius[0], ry = radius[1];
    centre[0] = cx * c - cy * s;
    centre[1] = cx * s + cy * c;
    radius[0] = fabsf(rx * c) + fabsf(ry * s);
    radius[1] = fabsf(rx * s) + fabsf(ry * c);
}
