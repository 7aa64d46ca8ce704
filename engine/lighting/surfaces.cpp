// Face surface records of octree cells.
#include "engine/lighting/lighting.h"

#include <cassert>
#include <cmath>
#include <cstring>

void defaultsurfaces(cube *cell)
{
    cubeextra *ext = growcubeextra(cell, 0, false);
    for(int i = 0; i < 6; i++)
        ext->surfaces[i] = DEFAULTSURFACE;
}

int surfacevertexcount(const facesurface &surface)
{
    int n = surface.numverts & 0x0F;
    return (surface.numverts & 0x80) ? 2 * n : n;
}

void putsurface(cube *cell, int orient, const facesurface &surface, const facevertex *verts, int count)
{
    // each face owns at most 2 x 15 records, so six faces always fit in 255
    facesurface surfaces[6];
    facevertex packed[6 * 30];
    int total = 0;
    const cubeextra *old = cell->ext;
    for(int f = 0; f < 6; f++)
    {
        if(f == orient)
            continue;
        facesurface s = old ? old->surfaces[f] : facesurface{{0, 0}, 0, 0};
        int n = surfacevertexcount(s);
        // a run reaching past the records held is not the face's to keep
        if(!old || s.verts + n > old->vertexcapacity)
            n = 0;
        if(n)
            memcpy(&packed[total], &cubeextravertices(old)[s.verts], size_t(n) * sizeof(facevertex));
        s.verts = uint8_t(n ? total : 0);
        total += n;
        surfaces[f] = s;
    }
    assert(count >= 0 && count <= 30);
    surfaces[orient] = surface;
    surfaces[orient].verts = uint8_t(count ? total : 0);
    if(count)
        memcpy(&packed[total], verts, size_t(count) * sizeof(facevertex));
    total += count;
    cubeextra *ext = growcubeextra(cell, total, false);
    memcpy(ext->surfaces, surfaces, sizeof(surfaces));
    if(total)
        memcpy(cubeextravertices(ext), packed, size_t(total) * sizeof(facevertex));
}

void putsurfaces(cube *cell, const facesurface *surfaces, const facevertex *verts, int count)
{
    cubeextra *ext = growcubeextra(cell, count, false);
    memcpy(ext->surfaces, surfaces, sizeof(ext->surfaces));
    if(count > 0)
        memcpy(cubeextravertices(ext), verts, size_t(count) * sizeof(facevertex));
}
