// Worlds for visibility-set tests and benchmarks (two rooms behind a wall, city blocks, water pools), the boxes a record hides, and a ray check of them.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/physics/raycast.h"
#include "engine/render/pvs.h"
#include "engine/water/water.h"
#include "engine/world/world.h"
#include "tests/support/worldgen.h"

// ---- building worlds ------------------------------------------------------------------

// The cell of that size at the point, splitting leaves on the way.
inline cube &pvsworldcell(int x, int y, int z, int size)
{
    cube *block = octreeroot;
    for(int half = mapsize / 2;; half /= 2)
    {
        int i = ((x & half) ? 1 : 0) | ((y & half) ? 2 : 0) | ((z & half) ? 4 : 0);
        cube &c = block[i];
        if(half == size)
            return c;
        ensurechildren(&c, false, false);
        block = c.children;
    }
}

// Makes every cell of the given size inside [lo, hi) solid or empty.
inline void setpvsbox(const int *lo, const int *hi, int size, bool solid)
{
    for(int z = lo[2]; z < hi[2]; z += size)
        for(int y = lo[1]; y < hi[1]; y += size)
            for(int x = lo[0]; x < hi[0]; x += size)
            {
                cube &c = pvsworldcell(x, y, z, size);
                if(solid)
                    solidcube(&c);
                else
                    emptycube(&c);
            }
}

struct pvsregion
{
    int lo[3], hi[3];
};

// A solid world of 256 with two rooms of air, near and far, on either side
// of a wall 32 thick along x.
inline void maketworooms(pvsregion &nearroom, pvsregion &farroom)
{
    resetworld(8, false);
    nearroom = {{32, 32, 32}, {96, 224, 96}};
    farroom = {{128, 32, 32}, {224, 224, 96}};
    setpvsbox(nearroom.lo, nearroom.hi, 32, false);
    setpvsbox(farroom.lo, farroom.hi, 32, false);
}

// A closed city of the given scale: streets 32 wide every 128 units along x
// and y, one layer of towers 96 square between them, solid ground below and
// a solid ceiling above the street space [32, 32 + height).
inline void makecityblocks(int scale, int height = 96)
{
    resetworld(scale, false);
    for(int a = 0; a < mapsize; a += 128)
    {
        const int alongx[3] = {0, a, 32}, alongxend[3] = {mapsize, a + 32, 32 + height};
        const int alongy[3] = {a, 0, 32}, alongyend[3] = {a + 32, mapsize, 32 + height};
        setpvsbox(alongx, alongxend, 32, false);
        setpvsbox(alongy, alongyend, 32, false);
    }
}

// A water surface facing up at height z over [x0, x1) x [y0, y1).
inline materialquad pvswatertop(int x0, int y0, int x1, int y1, int z)
{
    materialquad q = {};
    q.origin[0] = x0;
    q.origin[1] = y0;
    q.origin[2] = z;
    q.material = MAT_WATER;
    q.orient = 5;
    // normal z: r is y, c is x
    q.rsize = uint16_t(y1 - y0);
    q.csize = uint16_t(x1 - x0);
    return q;
}

// ---- reading records ------------------------------------------------------------------

struct pvsbox
{
    int origin[3];
    int size;
};

// The boxes that the node at offset at (covering the cell o, size) hides.
inline void hiddenpvsboxes(const uint8_t *nodes, int count, int at, const int *o, int size, std::vector<pvsbox> &out)
{
    const uint8_t *n = nodes + at;
    int half = size / 2;
    for(int i = 0; i < 8; i++)
    {
        int co[3];
        childorigin(i, o[0], o[1], o[2], half, co);
        if(n[0] & (1 << i))
        {
            if(n[1 + i] == 0xFF)
                out.push_back({{co[0], co[1], co[2]}, half});
            else
                for(int j = 0; j < 8; j++)
                    if(n[1 + i] & (1 << j))
                    {
                        int so[3];
                        childorigin(j, co[0], co[1], co[2], half / 2, so);
                        out.push_back({{so[0], so[1], so[2]}, half / 2});
                    }
        }
        else if(at + PVSNODESIZE * n[1 + i] + PVSNODESIZE <= count)
            hiddenpvsboxes(nodes, count, at + PVSNODESIZE * n[1 + i], co, half, out);
    }
}

// The boxes a whole record (water bytes first) hides.
inline std::vector<pvsbox> recordhiddenboxes(const uint8_t *record, int length)
{
    std::vector<pvsbox> out;
    int water = length % PVSNODESIZE;
    const int zero[3] = {0, 0, 0};
    if(length - water >= PVSNODESIZE)
        hiddenpvsboxes(record + water, length - water, 0, zero, mapsize, out);
    return out;
}

// The record of the state as the store keeps it: mask bytes, then nodes.
inline std::string staterecord(const pvsthreadstate &state)
{
    std::string bytes;
    for(int i = 0; i < state.waterbytes; i++)
        bytes += char(uint8_t(uint32_t(state.watermask) >> (8 * i)));
    bytes.append((const char *)state.output.buf, size_t(state.output.count));
    return bytes;
}

// ---- the ray check ------------------------------------------------------------------------

// Where the segment from p to q (q inside the box) enters the box.
inline float segmententry(const float *p, const float *q, const pvsbox &b)
{
    float enter = 0;
    for(int k = 0; k < 3; k++)
    {
        float d = q[k] - p[k];
        float lo = float(b.origin[k]), hi = float(b.origin[k] + b.size);
        if(p[k] >= lo && p[k] <= hi)
            continue;
        float t = ((p[k] < lo ? lo : hi) - p[k]) / d;
        if(t > enter)
            enter = t;
    }
    return enter;
}

// Sample points of a box: its centre and its corners pulled a tenth inwards.
inline std::vector<std::array<float, 3>> pvssamples(const int *origin, int size)
{
    std::vector<std::array<float, 3>> out;
    const float f[3] = {0.1f, 0.5f, 0.9f};
    for(int z = 0; z < 3; z += 2)
        for(int y = 0; y < 3; y += 2)
            for(int x = 0; x < 3; x += 2)
                out.push_back({origin[0] + size * f[x], origin[1] + size * f[y], origin[2] + size * f[z]});
    out.push_back({origin[0] + size * 0.5f, origin[1] + size * 0.5f, origin[2] + size * 0.5f});
    return out;
}

// Casts rays from sample points of the view cell to sample points of every
// hidden box; the text of the first ray that reaches its box, "" if none.
inline std::string firstpvsleak(const std::vector<pvsbox> &hidden, const int *cellorigin, int cellsize)
{
    std::vector<std::array<float, 3>> from = pvssamples(cellorigin, cellsize);
    for(const pvsbox &b : hidden)
        for(const std::array<float, 3> &q : pvssamples(b.origin, b.size))
            for(const std::array<float, 3> &p : from)
            {
                float d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
                float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                float enter = segmententry(p.data(), q.data(), b) * dist;
                vec3 origin = makevec3(p[0], p[1], p[2]);
                vec3 dir = makevec3(d[0] / dist, d[1] / dist, d[2] / dist);
                float hit = raycastworld(origin, dir, dist, 0, 0, nullptr);
                if(hit >= enter)
                    return "ray from (" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ") reaches the hidden box at (" +
                           std::to_string(b.origin[0]) + ", " + std::to_string(b.origin[1]) + ", " + std::to_string(b.origin[2]) + ") size " +
                           std::to_string(b.size) + " at " + std::to_string(enter) + ", stops at " + std::to_string(hit);
            }
    return "";
}
