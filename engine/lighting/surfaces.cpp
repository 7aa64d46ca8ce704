// Face surface records of octree cells and the packed normals of their vertices.
#include "engine/lighting/lighting.h"

#include <cmath>
#include <cstring>

void defaultsurfaces(cube *cell)
{
    cubeextra *ext = growcubeextra(cell, 0, false);
    for(int i = 0; i < 6; i++)
        ext->surfaces[i] = DEFAULTSURFACE;
}

void putsurfaces(cube *cell, const facesurface *surfaces, const facevertex *verts, int count)
{
    cubeextra *ext = growcubeextra(cell, count, false);
    memcpy(ext->surfaces, surfaces, sizeof(ext->surfaces));
    if(count > 0)
        memcpy(cubeextravertices(ext), verts, size_t(count) * sizeof(facevertex));
}

uint16_t packnormalangles(const float *normal)
{
    const float x = normal[0], y = normal[1], z = normal[2];
    if(x == 0 && y == 0 && z == 0)
        return 0;
    const float todegrees = 1.0f / 0.017453292f;
    float clampedz = z < -1 ? -1 : (z > 1 ? 1 : z);
    int pitch = int(asinf(clampedz) * todegrees) + 90;
    if(pitch > 179)
        pitch = 180;
    else if(pitch < 0)
        pitch = 0;
    int yaw = int(-atan2f(x, y) * todegrees) % 360;
    if(yaw < 0)
        yaw += 360;
    return uint16_t(1 + pitch * 360 + yaw);
}
