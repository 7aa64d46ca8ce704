// Face surface records of octree cells: default surfaces, one face's vertex run among the others', all six at once; packed normals and canonical integer directions.
#include "engine/world/world.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "base/geom.h"

// Stores the surface records of a cell's six faces, which share one vertex array: a record's verts
// is where its run starts, and its count bits give the length. Replacing one face looks for room
// between the runs of lower and higher faces, so runs stay in face order; replacing all six copies
// records and vertices as given. Either way the cell may end up with another extension, so fetch
// pointers into it again afterwards. The remaining functions pack normals into 16 bits and reduce
// integer directions.
void defaultsurfaces(cube *cell)
{
    cubeextra *ext = growcubeextra(cell, 0, false);
    for(int i = 0; i < 6; i++)
        ext->surfaces[i] = DEFAULTSURFACE;
}

int surfacevertexcount(const facesurface &surface)
{
    // The low four bits count one layer and 0x80 doubles them: 0x84 gives 8 vertices, and the
    // maximum is 30.
    int n = surface.numverts & 0x0F;
    return (surface.numverts & 0x80) ? 2 * n : n;
}

// Where one face's run lies; count 0 for none.
struct surfacerun
{
    int start, count;
};

void putsurface(cube *cell, int orient, const facesurface &surface, const facevertex *verts, int count)
{
    assert(count >= 0 && count <= 2 * SURFACE_COUNT);
    cubeextra *ext = cell->ext;
    if(!ext)
    {
        ext = growcubeextra(cell, count, true);
        ext->surfaces[orient] = surface;
        ext->surfaces[orient].verts = 0;
        // Null verts with a positive count reserves the run without filling it.
        if(verts && count)
            memcpy((void *)cubeextravertices(ext), verts, size_t(count) * sizeof(facevertex));
        return;
    }
    int capacity = ext->vertexcapacity;
    surfacerun runs[6];
    // nb and na total the vertices of lower and higher faces; b is where the lower runs end and c
    // where the higher ones begin, so c - b is the usable gap.
    int nb = 0, na = 0, b = 0, c = capacity;
    for(int f = 0; f < 6; f++)
    {
        facesurface &s = ext->surfaces[f];
        runs[f] = {s.verts, f == orient ? 0 : surfacevertexcount(s)};
        // a run reaching past the records held is not the face's to keep
        if(runs[f].start + runs[f].count > capacity)
        {
            s.numverts &= uint8_t(~(SURFACE_COUNT | SURFACE_OWNBOTTOM));
            runs[f].count = 0;
        }
        if(!runs[f].count)
            continue;
        if(f < orient)
        {
            nb += runs[f].count;
            b = runs[f].start + runs[f].count;
        }
        else if(f > orient)
        {
            if(!na)
                c = runs[f].start;
            na += runs[f].count;
        }
    }
    int start = b;
    if(c - b < count)
    {
        // With 4 vertices at 0 for face 0, 4 at 4 for face 4 and capacity 8, putting 4 on face 2
        // finds no gap and needs 12: face 0 stays at 0, face 2 gets 4 and face 4 moves to 8.
        int need = nb + count + na;
        // the old records, so that runs can be laid out anew in any order
        facevertex old[255];
        memcpy((void *)old, cubeextravertices(ext), size_t(capacity) * sizeof(facevertex));
        cubeextra *target = ext;
        if(capacity < need)
        {
            target = newcubeextra(ext, need);
            memcpy(target->surfaces, ext->surfaces, sizeof(target->surfaces));
        }
        facevertex *dst = cubeextravertices(target);
        // When b equals nb the lower runs are already packed and keep their offsets; a new
        // extension still needs their vertices copied.
        bool packbelow = b != nb || target != ext, packabove = c < nb + count || target != ext;
        int at = 0;
        for(int f = 0; f < orient; f++)
        {
            if(!runs[f].count)
                continue;
            if(b != nb)
                target->surfaces[f].verts = uint8_t(at);
            if(packbelow)
                memcpy((void *)(dst + target->surfaces[f].verts), old + runs[f].start, size_t(runs[f].count) * sizeof(facevertex));
            at += runs[f].count;
        }
        if(packabove)
        {
            // Filling backwards from need leaves exactly count free records after the lower runs.
            at = need;
            for(int f = 5; f > orient; f--)
            {
                if(!runs[f].count)
                    continue;
                at -= runs[f].count;
                target->surfaces[f].verts = uint8_t(at);
                memcpy((void *)(dst + at), old + runs[f].start, size_t(runs[f].count) * sizeof(facevertex));
            }
        }
        // Attached only once records and runs have been copied out of the old extension.
        if(target != ext)
            setcubeextra(cell, target);
        ext = target;
        start = nb;
    }
    ext->surfaces[orient] = surface;
    ext->surfaces[orient].verts = uint8_t(start);
    if(verts && count)
        memcpy((void *)(cubeextravertices(ext) + start), verts, size_t(count) * sizeof(facevertex));
}

void putsurfaces(cube *cell, const facesurface *surfaces, const facevertex *verts, int count)
{
    cubeextra *ext = growcubeextra(cell, count, false);
    // Offsets are not recomputed, so each record's verts must already index into the given array.
    memcpy(ext->surfaces, surfaces, sizeof(ext->surfaces));
    if(count > 0)
        memcpy(cubeextravertices(ext), verts, size_t(count) * sizeof(facevertex));
}

// ---- packed normals ----------------------------------------------------------------

uint16_t packnormalangles(const float *normal)
{
    // The normal should have unit length, since pitch comes from z alone. (0, 1, 0) has pitch 90
    // and yaw 0 and packs to 32401.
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
    // The leading 1 reserves 0 for no normal; the largest result, 65160, still fits 16 bits.
    return uint16_t(1 + pitch * 360 + yaw);
}

void unpacknormalangles(uint16_t packed, float *normal)
{
    // No normal unpacks to straight up, so a zero vector does not come back as zero.
    if(!packed)
    {
        normal[0] = 0;
        normal[1] = 0;
        normal[2] = 1;
        return;
    }
    int q = packed - 1;
    int yaw = q % 360;
    // packed values above 180 * 360 name no pitch; the table stops at 720
    int pitch = (q / 360) % 181;
    // Adding 270 equals subtracting the 90 added in packing, but keeps the index from going
    // negative.
    const sincospair &y = sincostable[yaw], &p = sincostable[pitch + 270];
    normal[0] = -y.s * p.c;
    normal[1] = y.c * p.c;
    normal[2] = p.s;
}

// ---- canonical integer directions --------------------------------------------------------

static int32_t absvalue(int32_t v)
{
    return v < 0 ? -v : v;
}

void canonicalintnormal(int32_t *normal)
{
    int32_t smallest = 0;
    for(int k = 0; k < 3; k++)
    {
        int32_t a = absvalue(normal[k]);
        if(a && (!smallest || a < smallest))
            smallest = a;
    }
    // A zero vector would otherwise divide by zero below.
    if(!smallest)
        return;
    // The divisor is positive, so signs survive: (-4, 8, 0) becomes (-1, 2, 0).
    if(normal[0] % smallest == 0 && normal[1] % smallest == 0 && normal[2] % smallest == 0)
        for(int k = 0; k < 3; k++)
            normal[k] /= smallest;
    // Handles what the division left alone: (4, 6, 10) is not divisible by 4 and halves to (2, 3,
    // 5).
    while(!((normal[0] | normal[1] | normal[2]) & 1))
        for(int k = 0; k < 3; k++)
            normal[k] /= 2;
}
