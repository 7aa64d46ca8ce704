// Worlds for tests and benchmarks: fresh roots and a seeded terrain of deformed, split and material cells.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/physics/raycast.h"
#include "engine/world/world.h"

// Replaces the world with a fresh root of the given scale: the lower four
// root cells solid, the upper four empty, as a new map starts.
inline void resetworld(int scale, bool lowersolid = true)
{
    freecubes(octreeroot);
    walkdepth = -1;
    mapscale = scale;
    mapsize = 1 << scale;
    octreeroot = alloccubes(FACE_SOLID, MAT_AIR);
    // new cells may reuse the addresses of the old: no cached plane survives
    resetclipcache();
    if(lowersolid)
        for(int i = 4; i < 8; i++)
            emptycube(&octreeroot[i]);
}

// A leaf and where it lies.
struct leafref
{
    cube *cell;
    int origin[3];
    int size;
};

inline void collectleaves(cube *block, int x, int y, int z, int size, std::vector<leafref> &out)
{
    for(int i = 0; i < 8; i++)
    {
        int co[3];
        childorigin(i, x, y, z, size, co);
        cube *c = &block[i];
        if(c->children)
            collectleaves(c->children, co[0], co[1], co[2], size / 2, out);
        else
            out.push_back({c, {co[0], co[1], co[2]}, size});
    }
}

inline std::vector<leafref> worldleaves()
{
    std::vector<leafref> out;
    collectleaves(octreeroot, 0, 0, 0, mapsize / 2, out);
    return out;
}

// Deterministic generator of the terrain world.
struct terrainrandom
{
    uint32_t state;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // 0 .. n-1
    int below(int n) { return int(next() % uint32_t(n)); }
};

struct terraingen
{
    int minsize;
    int waterlevel;
    float amplitude;
    terrainrandom rnd;

    float height(float x, float y) const
    {
        const float tau = 6.2831853f;
        float s = float(mapsize);
        float h = s * 0.5f;
        h += amplitude * sinf(x * tau / s) * cosf(y * tau / s);
        h += amplitude * 0.3f * sinf((x + 2.0f * y) * tau * 3.0f / s);
        h += amplitude * 0.1f * cosf((3.0f * x - y) * tau * 7.0f / s);
        return h;
    }

    // The steepest slope the height can have.
    float slope() const
    {
        const float tau = 6.2831853f;
        return amplitude * tau / float(mapsize) * (sqrtf(2.0f) + 0.3f * 3.0f * sqrtf(5.0f) + 0.1f * 7.0f * sqrtf(10.0f));
    }

    // Bounds of the height over a square: sampled on a 5 x 5 grid, widened by
    // how far the slope can carry it between samples.
    void heightrange(int x, int y, int size, float &lo, float &hi) const
    {
        lo = 1e30f;
        hi = -1e30f;
        for(int i = 0; i <= 4; i++)
            for(int j = 0; j <= 4; j++)
            {
                float h = height(x + size * i / 4.0f, y + size * j / 4.0f);
                lo = fminf(lo, h);
                hi = fmaxf(hi, h);
            }
        float slack = slope() * float(size) * 0.18f;
        lo -= slack;
        hi += slack;
    }

    void surfaceleaf(cube *c, int x, int y, int z, int size)
    {
        int heights[4];
        bool full = true, none = true;
        for(int k = 0; k < 4; k++)
        {
            float h = height(float(x + (k & 1) * size), float(y + (k >> 1) * size));
            int e = int(lroundf((h - z) * 8.0f / size));
            heights[k] = e < 0 ? 0 : (e > 8 ? 8 : e);
            full = full && heights[k] == 8;
            none = none && heights[k] == 0;
        }
        if(full)
        {
            solidcube(c);
            return;
        }
        if(none)
        {
            emptycube(c);
            if(z + size <= waterlevel)
                c->material = MAT_WATER;
            return;
        }
        solidcube(c);
        // z edge 8 + cx + 2cy rises from the floor to the surface
        for(int k = 0; k < 4; k++)
            c->edges[8 + k] = uint8_t(heights[k] << 4);
        // some extra pushes on the side faces for bent and partly covering faces
        if(rnd.below(4) == 0)
        {
            int e = rnd.below(8);
            uint8_t old = c->edges[e];
            c->edges[e] = uint8_t((old & 0xF0) | rnd.below(4));
            if(!edgesvalid(c))
                c->edges[e] = old;
        }
        if(!edgesvalid(c))
            emptycube(c);
    }

    void generate(cube *c, int x, int y, int z, int size)
    {
        float lo, hi;
        heightrange(x, y, size, lo, hi);
        c->material = MAT_AIR;
        if(z + size <= lo)
        {
            solidcube(c);
            // a few material volumes below ground, and caves split finer
            int pick = rnd.below(64);
            if(pick == 0)
                c->material = MAT_GLASS;
            else if(pick == 1)
                c->material = MAT_ALPHA;
            else if(pick == 2)
                c->material = MAT_NOCLIP;
            else if(pick < 6 && size > minsize && z + size > lo - 2 * size)
            {
                splitcube(c, false, false);
                for(int i = 0; i < 8; i++)
                    if(rnd.below(3) == 0)
                        emptycube(&c->children[i]);
            }
            return;
        }
        if(z >= hi)
        {
            emptycube(c);
            if(z + size <= waterlevel)
                c->material = MAT_WATER;
            return;
        }
        if(size <= minsize)
        {
            surfaceleaf(c, x, y, z, size);
            return;
        }
        solidcube(c);
        c->children = alloccubes(FACE_SOLID, MAT_AIR);
        int half = size / 2;
        for(int i = 0; i < 8; i++)
        {
            int co[3];
            childorigin(i, x, y, z, half, co);
            generate(&c->children[i], co[0], co[1], co[2], half);
        }
    }
};

// A rolling terrain over the whole world, split down to minsize near its
// surface, with water in the valleys and scattered glass, alpha, noclip and
// caves below.
inline void generateterrain(int scale, int minsize, uint32_t seed)
{
    resetworld(scale);
    terraingen gen;
    gen.minsize = minsize;
    gen.waterlevel = mapsize / 2 - mapsize / 16;
    gen.amplitude = float(mapsize) / 12.0f;
    gen.rnd.state = seed ? seed : 1;
    int half = mapsize / 2;
    for(int i = 0; i < 8; i++)
    {
        int co[3];
        childorigin(i, 0, 0, 0, half, co);
        gen.generate(&octreeroot[i], co[0], co[1], co[2], half);
    }
}

// Writes each leaf's vismask as the renderer's geometry pass would: its
// collide faces with area, and class 0x40 when they are the drawn faces,
// 0x80 otherwise.
inline void classifyleaves(const std::vector<leafref> &leaves)
{
    for(const leafref &l : leaves)
    {
        int collide = 0, drawn = 0;
        for(int o = 0; o < 6; o++)
        {
            int e = faceexposure(l.cell, o, l.origin[0], l.origin[1], l.origin[2], l.size);
            if((e & 2) && facehasarea(l.cell, o))
                collide |= 1 << o;
            if(e & 1)
                drawn |= 1 << o;
        }
        l.cell->vismask = uint8_t(collide | (!drawn ? 0 : (drawn == collide ? 0x40 : 0x80)));
    }
}
