// The shape and exposed faces of every leaf of the world, to compare a world before and after it was rebuilt.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/world/world.h"
#include "tests/support/worldgen.h"

// One leaf as the renderer and physics see it: where it is, its shape, its
// material when it has room for one, and per face whether it can be seen
// (exposedtris as the renderer asks it, faceexposed as remip does) and what
// texture shows there.
struct leafface
{
    int origin[3];
    int size;
    uint32_t faces[3];
    uint16_t material; // of a cell that is not solid; solid cells drop theirs when they merge
    uint8_t alphaclip; // alpha and noclip, which exposure reads from solid cells too
    uint8_t tris[6];   // exposedtris with alpha cells hiding nothing
    uint8_t exposed;   // faceexposed bits
    uint16_t texture[6]; // only for the faces that can be seen, else 0
};

inline bool leafbefore(const leafface &a, const leafface &b)
{
    for(int k = 2; k >= 0; k--)
        if(a.origin[k] != b.origin[k])
            return a.origin[k] < b.origin[k];
    return a.size < b.size;
}

inline std::vector<leafface> worldfaces()
{
    std::vector<leafface> out;
    for(const leafref &l : worldleaves())
    {
        leafface f;
        memset(&f, 0, sizeof(f));
        memcpy(f.origin, l.origin, sizeof(f.origin));
        f.size = l.size;
        memcpy(f.faces, l.cell->faces, sizeof(f.faces));
        f.material = issolidcube(l.cell) ? 0 : l.cell->material;
        f.alphaclip = uint8_t(((l.cell->material & MAT_ALPHA) ? 1 : 0) | ((l.cell->material & MATF_CLIP) == MAT_NOCLIP ? 2 : 0));
        if(!isemptycube(l.cell))
        {
            uint16_t nmat = (l.cell->material & MAT_ALPHA) ? 0 : MAT_ALPHA;
            for(int o = 0; o < 6; o++)
            {
                f.tris[o] = uint8_t(exposedtris(l.cell, o, l.origin[0], l.origin[1], l.origin[2], l.size, MAT_ALPHA, MAT_ALPHA));
                if(faceexposed(l.cell, o, l.origin[0], l.origin[1], l.origin[2], l.size, 0, nmat, MAT_ALPHA))
                    f.exposed |= uint8_t(1 << o);
                if(f.tris[o] || (f.exposed & (1 << o)))
                    f.texture[o] = l.cell->texture[o];
            }
        }
        out.push_back(f);
    }
    std::sort(out.begin(), out.end(), leafbefore);
    return out;
}

// Splits the world's leaves (exactly as remip tests a merge: no shape check,
// no surfaces) until every leaf of the list is a leaf of the world again.
inline void splitworldto(const std::vector<leafface> &leaves)
{
    for(const leafface &l : leaves)
    {
        int level = mapscale - 1;
        cube *c = &octreeroot[childat(l.origin[0], l.origin[1], l.origin[2], level)];
        while((1 << level) > l.size)
        {
            if(!c->children)
                splitcube(c, false, false);
            level--;
            c = &c->children[childat(l.origin[0], l.origin[1], l.origin[2], level)];
        }
    }
}

// The first difference between two lists of leaves, or "" when they match.
inline std::string firstfacedifference(const std::vector<leafface> &a, const std::vector<leafface> &b)
{
    if(a.size() != b.size())
        return "leaf count " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
    for(size_t i = 0; i < a.size(); i++)
    {
        const leafface &x = a[i], &y = b[i];
        std::string where = "leaf (" + std::to_string(x.origin[0]) + ", " + std::to_string(x.origin[1]) + ", " +
                            std::to_string(x.origin[2]) + ") size " + std::to_string(x.size) + ": ";
        if(memcmp(x.origin, y.origin, sizeof(x.origin)) || x.size != y.size)
            return where + "other leaf at (" + std::to_string(y.origin[0]) + ", " + std::to_string(y.origin[1]) + ", " +
                   std::to_string(y.origin[2]) + ") size " + std::to_string(y.size);
        if(memcmp(x.faces, y.faces, sizeof(x.faces)))
            return where + "shape";
        if(x.material != y.material || x.alphaclip != y.alphaclip)
            return where + "material";
        if(memcmp(x.tris, y.tris, sizeof(x.tris)) || x.exposed != y.exposed)
            return where + "exposed faces";
        if(memcmp(x.texture, y.texture, sizeof(x.texture)))
            return where + "texture of an exposed face";
    }
    return "";
}
