// A model made of triangles given in code, for ray-tree tests and benchmarks, and mapmodel entities that show it.
#pragma once

#include <cmath>
#include <vector>

#include "engine/gameseam.h"
#include "engine/model/model.h"
#include "engine/physics/bih.h"
#include "engine/world/entities.h"
#include "tests/support/boxmodel.h"

class meshmodel : public testmodel
{
public:
    bihtrilists lists = {};
    int setbihcalls = 0;

    ~meshmodel() override { freebihtrilists(lists); }

    void addtri(const vec3 &a, const vec3 &b, const vec3 &c, bool shadowonly = false, alphatexture *texture = nullptr, const float *tc = nullptr)
    {
        bihtri t;
        t.a = a;
        t.edge1 = b;
        t.edge2 = c;
        for(int i = 0; i < 6; i++)
            t.tc[i] = tc ? tc[i] : 0;
        t.texture = texture;
        dynarrayadd(shadowonly ? lists.shadowonly : lists.collide, t);
    }

    int tricount() const { return lists.collide.count + lists.shadowonly.count; }

    void calcbb(int, float *centre, float *radius) override
    {
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        const dynarray<bihtri> *both[2] = {&lists.collide, &lists.shadowonly};
        for(const dynarray<bihtri> *list : both)
            for(const bihtri &t : *list)
            {
                const vec3 *corners[3] = {&t.a, &t.edge1, &t.edge2};
                for(const vec3 *p : corners)
                    for(int k = 0; k < 3; k++)
                    {
                        lo[k] = fminf(lo[k], vecaxis(*p, k));
                        hi[k] = fmaxf(hi[k], vecaxis(*p, k));
                    }
            }
        for(int k = 0; k < 3; k++)
        {
            if(lo[k] > hi[k])
                lo[k] = hi[k] = 0;
            centre[k] = (lo[k] + hi[k]) / 2;
            radius[k] = (hi[k] - lo[k]) / 2;
        }
    }

    bihtree *setbih() override
    {
        setbihcalls++;
        return keepbih(lists);
    }
};

// A closed box of twelve triangles around the model origin, half extents r.
inline void addboxtris(meshmodel &m, float rx, float ry, float rz)
{
    vec3 p[8];
    for(int i = 0; i < 8; i++)
        p[i] = makevec3((i & 1) ? rx : -rx, (i & 2) ? ry : -ry, (i & 4) ? rz : -rz);
    const int quads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for(const int *q : quads)
    {
        m.addtri(p[q[0]], p[q[1]], p[q[2]]);
        m.addtri(p[q[0]], p[q[2]], p[q[3]]);
    }
}

// A seeded soup of n triangles with corners in -extent..extent.
inline void addrandomtris(meshmodel &m, int n, float extent, uint32_t seed, float size)
{
    uint32_t s = seed ? seed : 1;
    auto next = [&s]() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return float(s % 100000u) / 100000.0f;
    };
    for(int i = 0; i < n; i++)
    {
        vec3 a = makevec3((next() * 2 - 1) * extent, (next() * 2 - 1) * extent, (next() * 2 - 1) * extent);
        vec3 b = vecadd(a, makevec3((next() * 2 - 1) * size, (next() * 2 - 1) * size, (next() * 2 - 1) * size));
        vec3 c = vecadd(a, makevec3((next() * 2 - 1) * size, (next() * 2 - 1) * size, (next() * 2 - 1) * size));
        m.addtri(a, b, c);
    }
}

// A linked mapmodel entity of that slot at a position and yaw; returns its
// index in the game's list.
inline int addmapmodelentity(float x, float y, float z, int yaw, int slot, int flags = 0)
{
    const float o[3] = {x, y, z};
    int index = gameentities().count;
    liveentity *e = createentity(false, o, ENT_MAPMODEL, yaw, slot, 0, 0, 0, index);
    e->entflags = uint8_t(flags);
    modifyentlink(LINK_ADD, index, e);
    return index;
}

// Every hit distance of the tree's triangles (each tested alone, as the
// walk would) for a ray already in model space.
inline std::vector<float> scantreehits(const bihtree &tree, const vec3 &o, const vec3 &d, float maxdist, int mode)
{
    std::vector<float> hits;
    for(int i = 0; i < tree.numtris; i++)
    {
        float t = 0;
        if(raybihtriangle(tree.tris[i], o, d, maxdist, t, mode, tree.firstshadowonly))
            hits.push_back(t);
    }
    return hits;
}
