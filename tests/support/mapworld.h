// A world holding everything a map file stores, for map file tests: terrain with surfaces, entities, vslots, settings, recent textures and lightmap pages.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/script/assign.h"
#include "engine/texture/slots.h"
#include "engine/world/entities.h"
#include "engine/world/world.h"
#include "tests/support/mapbytes.h"
#include "tests/support/worldgen.h"

// ---- snapshots ---------------------------------------------------------------------

struct facesnap
{
    bool used = false;
    uint8_t lmid[2] = {0, 0};
    uint8_t numverts = 0;
    std::vector<facevertex> verts;
};

// One record per cell. The list holds no child links, so branch is what tells where a deeper level
// begins, and two lists can be compared index by index.
struct cellsnap
{
    bool branch = false;
    uint32_t faces[3] = {0, 0, 0};
    uint16_t texture[6] = {0, 0, 0, 0, 0, 0};
    uint16_t material = 0;
    uint8_t merged = 0;
    facesnap surfaces[6];
};

// Depth first: a cell's record goes in before those of its eight children. A root whose only
// branch has eight leaves gives 8 + 8 = 16 records.
inline void snapshotcells(const cube *block, std::vector<cellsnap> &out)
{
    for(int i = 0; i < 8; i++)
    {
        const cube &c = block[i];
        cellsnap s;
        s.branch = c.children != nullptr;
        for(int d = 0; d < 3; d++)
            s.faces[d] = c.faces[d];
        for(int o = 0; o < 6; o++)
            s.texture[o] = c.texture[o];
        s.material = c.material;
        s.merged = c.merged;
        // Surfaces are read from leaves alone; what a branch's ext holds stays out of the
        // snapshot.
        if(c.ext && !c.children)
            for(int o = 0; o < 6; o++)
            {
                const facesurface &f = c.ext->surfaces[o];
                // A face with no lightmap ids and no bits in numverts beyond 0x20 is taken as
                // having no surface, so it equals a face of a cell without ext. numverts 0x20 is
                // skipped here, 0x24 is kept.
                if(!f.lmid[0] && !f.lmid[1] && !(f.numverts & ~0x20))
                    continue;
                facesnap &fs = s.surfaces[o];
                fs.used = true;
                fs.lmid[0] = f.lmid[0];
                fs.lmid[1] = f.lmid[1];
                fs.numverts = f.numverts;
                // The low four bits count the corners of one layer and 0x80 says that a second
                // layer follows: 0xE4 gives 4 * 2 = 8 vertices, 0x24 gives 4.
                int total = (f.numverts & 0x0F) * ((f.numverts & 0x80) ? 2 : 1);
                // f.verts is an index into the vertices shared by the six faces of the ext, not a
                // pointer. The vertices are copied, so the snapshot outlives a reload of the
                // world.
                const facevertex *v = cubeextravertices(c.ext) + f.verts;
                fs.verts.assign(v, v + total);
            }
        out.push_back(s);
        if(c.children)
            snapshotcells(c.children, out);
    }
}

inline std::vector<cellsnap> snapshotworld()
{
    std::vector<cellsnap> out;
    snapshotcells(octreeroot, out);
    return out;
}

// The first difference between two snapshots, or "". Positions of faces
// that are not merged are rebuilt from the cell's shape on reading, so
// withplainpositions compares them too only when both sides were read.
inline std::string comparesnapshots(const std::vector<cellsnap> &a, const std::vector<cellsnap> &b, bool withplainpositions)
{
    // The loop indexes both lists by i, so they must be equally long first.
    if(a.size() != b.size())
        return "cell count " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
    for(size_t i = 0; i < a.size(); i++)
    {
        const cellsnap &x = a[i], &y = b[i];
        std::ostringstream at;
        at << "cell " << i << ": ";
        // Branches are compared before anything else: as long as they agree, the depth-first order
        // keeps index i on the same cell in both lists.
        if(x.branch != y.branch)
            return at.str() + "branch";
        for(int d = 0; d < 3; d++)
            if(!x.branch && x.faces[d] != y.faces[d])
                return at.str() + "faces";
        // Textures count for branches too, which is why this runs before the skip below; faces,
        // material, merged and surfaces count for leaves only.
        for(int o = 0; o < 6; o++)
            if(x.texture[o] != y.texture[o])
                return at.str() + "texture";
        if(x.branch)
            continue;
        if(x.material != y.material)
            return at.str() + "material";
        if(x.merged != y.merged)
            return at.str() + "merged";
        for(int o = 0; o < 6; o++)
        {
            const facesnap &f = x.surfaces[o], &g = y.surfaces[o];
            std::ostringstream face;
            face << at.str() << "face " << o << ": ";
            if(f.used != g.used || f.lmid[0] != g.lmid[0] || f.lmid[1] != g.lmid[1] || f.numverts != g.numverts)
                return face.str() + "surface";
            if(f.verts.size() != g.verts.size())
                return face.str() + "vertex count";
            // Bit o of merged marks face o as having stored positions: merged 0x04 covers face 2
            // alone. Reading x is enough, since a differing y.merged has already returned.
            bool positions = withplainpositions || (x.merged & (1 << o));
            for(size_t k = 0; k < f.verts.size(); k++)
            {
                const facevertex &p = f.verts[k], &q = g.verts[k];
                if(p.u != q.u || p.v != q.v || p.norm != q.norm)
                    return face.str() + "vertex " + std::to_string(k) + " texel or normal";
                if(positions && (p.x != q.x || p.y != q.y || p.z != q.z))
                    return face.str() + "vertex " + std::to_string(k) + " position";
            }
        }
    }
    return "";
}

// ---- building ------------------------------------------------------------------------

struct richworld
{
    // All picks draw from this one state, so a pick added or removed in an early step changes
    // every later choice for the same seed.
    terrainrandom rnd;

    int pick(int n) { return rnd.below(n); }

    // A rectangle or triangle with stored positions on a flat face of a
    // solid leaf.
    int mergedface(const leafref &l, int o, facevertex *v, bool triangle)
    {
        // A face number is the axis times two plus the side: o = 5 is axis 2, far side. c and r
        // are the two axes lying in the face.
        int d = o >> 1, c = crossc(d), r = crossr(d);
        // Positions are in eighths of a unit within a 4096 block. The size is added after the
        // mask, so a far face at the block's edge does not wrap: origin 4064 with size 32 gives
        // 4096 * 8 = 32768, which still fits 16 bits.
        int plane = ((l.origin[d] & 4095) + ((o & 1) ? l.size : 0)) * 8;
        int c0 = (l.origin[c] & 4095) * 8, r0 = (l.origin[r] & 4095) * 8, span = l.size * 8;
        // The rectangle lies inside the face with unequal margins. For size 32, span is 256 and
        // the corners run from c0 + 32 to c0 + 192 and from r0 + 64 to r0 + 224.
        int c1 = c0 + span / 8, c2 = c0 + span - span / 4, r1 = r0 + span / 4, r2 = r0 + span - span / 8;
        // The corners go round the rectangle, so the first three alone make the triangle.
        const int points[4][2] = {{c1, r1}, {c1, r2}, {c2, r2}, {c2, r1}};
        int n = triangle ? 3 : 4;
        for(int k = 0; k < n; k++)
        {
            facevertex &fv = v[k];
            uint16_t *coords[3] = {&fv.x, &fv.y, &fv.z};
            *coords[d] = uint16_t(plane);
            *coords[c] = uint16_t(points[k][0]);
            *coords[r] = uint16_t(points[k][1]);
        }
        return n;
    }

    // Fills the exposed faces of one leaf with random surfaces. The vertices of all faces are
    // packed into one array, each face holding the index of its first, and handed over together at
    // the end.
    void surfaces(const leafref &l)
    {
        facesurface surf[6];
        memset(surf, 0, sizeof(surf));
        // Room for six faces of four corners in two layers.
        facevertex verts[6 * 8];
        memset((void *)verts, 0, sizeof(verts));
        int count = 0;
        bool solid = issolidcube(l.cell);
        for(int o = 0; o < 6; o++)
        {
            if(!(faceexposure(l.cell, o, l.origin[0], l.origin[1], l.origin[2], l.size) & 1) || pick(4) == 0)
                continue;
            facesurface &s = surf[o];
            // one of the two pages lightmaps() makes
            s.lmid[0] = uint8_t(6 + pick(2));
            s.verts = uint8_t(count);
            int n = 4;
            facevertex *v = verts + count;
            // Only a solid cell has the full flat faces mergedface works on. Setting the merged
            // bit goes with storing positions: faces without it keep zeros here, because theirs
            // come from the cell's shape.
            if(solid && pick(3) == 0)
            {
                l.cell->merged |= uint8_t(1 << o);
                n = mergedface(l, o, v, pick(4) == 0);
            }
            else if(pick(5) == 0)
                n = 3;
            bool bottom = pick(4) == 0;
            // A quad with a second layer becomes 4 | 0x20 | 0xC0 = 0xE4, so readers find its eight
            // vertices; a single triangle becomes 0x23.
            s.numverts = uint8_t(n | 0x20 | (bottom ? 0xC0 : 0));
            if(bottom)
                s.lmid[1] = uint8_t(6 + pick(2));
            int total = bottom ? 2 * n : n;
            int texels = pick(3), normals = pick(3);
            // Starts at 1, so a shared normal differs from the 0 that stands for none.
            uint16_t shared = uint16_t(1 + pick(60000));
            for(int k = 0; k < total; k++)
            {
                if(bottom && k >= n)
                {
                    // The second layer lies on the same corners as the first, which is complete by
                    // the time k reaches n.
                    v[k].x = v[k - n].x;
                    v[k].y = v[k - n].y;
                    v[k].z = v[k - n].z;
                }
                // texels: none, a rectangle, or free
                if(texels == 1 && n == 4)
                {
                    // Vertex 6 is layer 1, corner 2: u = 100 + 50 + 300 = 450 and v = 200 + 50 +
                    // 400 = 650. A triangle that drew texels 1 takes the free branch instead, as
                    // this pattern needs four corners.
                    int layer = k / 4, j = k % 4;
                    v[k].u = uint16_t(100 + 50 * layer + ((j == 2 || j == 3) ? 300 : 0));
                    v[k].v = uint16_t(200 + 50 * layer + ((j == 1 || j == 2) ? 400 : 0));
                }
                else if(texels)
                {
                    v[k].u = uint16_t(pick(65536));
                    v[k].v = uint16_t(pick(65536));
                }
                v[k].norm = normals == 0 ? 0 : (normals == 1 ? shared : uint16_t(1 + pick(60000)));
                if(bottom && k >= n)
                    v[k].norm = v[k - n].norm;
            }
            count += total;
        }
        if(count)
            putsurfaces(l.cell, surf, verts, count);
    }

    void vslotchains()
    {
        // bases 0 and 1; 2 and 4 vary 0, 3 varies 1
        for(int i = 0; i < 6; i++)
            appendvslot();
        vslot *v2 = vslotlist[2], *v3 = vslotlist[3], *v4 = vslotlist[4];
        vslotlist[0]->next = v2;
        v2->next = v4;
        vslotlist[1]->next = v3;
        // The low eight bits all set mark every field given below as differing from the base. The
        // other two variants set only the bits of the fields they change.
        v2->changed = 0xFF;
        slotparam p = {internparamname("specscale"), 0, -1, -1, {1.5f, 2, 3, 4}};
        dynarrayadd(v2->params, p);
        slotparam q = {internparamname("glowcolor"), 0, -1, -1, {0.25f, 0, -1, 8}};
        dynarrayadd(v2->params, q);
        v2->scale = 2;
        v2->rotation = 3;
        v2->xoffset = -16;
        v2->yoffset = 32;
        v2->scrolls = 0.5f;
        v2->scrollt = -0.25f;
        v2->layer = 1;
        v2->alphafront = 0.75f;
        v2->alphaback = 0.125f;
        v2->colorscale[0] = 0.5f;
        v2->colorscale[1] = 1;
        v2->colorscale[2] = 2;
        v3->changed = VSLOT_ROTATION;
        v3->rotation = 5;
        v4->changed = VSLOT_SCALE | VSLOT_COLOR;
        v4->scale = 0.5f;
        v4->colorscale[1] = 0.25f;
    }

    void entities()
    {
        const int types[] = {ENT_LIGHT, ENT_MAPMODEL, ENT_PLAYERSTART, ENT_ENVMAP, ENT_PARTICLES, ENT_SOUND, ENT_SPOTLIGHT, 8, 14, 19, 22, 30};
        for(int i = 0; i < 24; i++)
        {
            const float o[3] = {float(pick(1000)) + 0.25f, float(pick(1000)), float(pick(1000)) + 0.5f};
            liveentity *e = createentity(false, o, types[i % 12], pick(360), pick(100), -pick(50), pick(7), pick(3));
            // A different number for each entity, so a lost or swapped byte shows.
            e->reserved = uint8_t(i);
        }
        // an empty slot and one entity outside the world
        gameentities()[5]->type = ENT_EMPTY;
        gameentities()[7]->o[0] = 2000;
        // Runs after the edits above, so linking sees the emptied slot and the moved entity.
        linkallents();
    }

    void lightmaps()
    {
        for(int p = 0; p < 2; p++)
        {
            lightmappage *page = appendlightmappage();
            page->kind = p ? 0x10 : 0;
            page->bpp = p ? 4 : 3;
            if(p)
            {
                page->unlitx = 5;
                page->unlity = 300;
            }
            size_t bytes = size_t(LM_PAGESIZE) * LM_PAGESIZE * size_t(page->bpp);
            page->pixels = (uint8_t *)memalloc(bytes);
            // The second page is shifted by one, so the pages differ from the first byte on; the
            // largest value, 250 + 1, still fits a byte.
            for(size_t k = 0; k < bytes; k++)
                page->pixels[k] = uint8_t(k % 251 + p);
        }
    }

    // The order matters: surfaces need the terrain, naming needs the vslots, and packing must come
    // after the naming, or unnamed slots would not be kept.
    void build(uint32_t seed)
    {
        rnd.state = seed;
        resetmap(10);
        generateterrain(10, 32, seed);
        for(const leafref &l : worldleaves())
            if(!isemptycube(l.cell) && pick(2) == 0)
                surfaces(l);
        vslotchains();
        // faces name every vslot, so that compaction keeps them all
        int named = 2;
        // The first four non-empty leaves take slots 2 to 5 on face 0, so the terrain must have at
        // least that many.
        for(const leafref &l : worldleaves())
            if(named < vslotlist.count && !isemptycube(l.cell))
                l.cell->texture[0] = uint16_t(named++);
        entities();
        lightmaps();
        const uint16_t recent[] = {3, 1, 7};
        for(uint16_t t : recent)
            dynarrayadd(recenttextures, t);
        // numbered as saving numbers them, so a saved copy compares equal
        packvslots();
        setmapsvarbyname("maptitle", "Round Trip by Tests");
        setmapivarbyname("lightprecision", 64);
        setmapivarbyname("skylight", 0x102030);
    }

private:
    // Appends at the end of the game's list. This member hides the global function of the same
    // name, hence the :: in the call.
    liveentity *createentity(bool local, const float *o, int type, int a1, int a2, int a3, int a4, int a5)
    {
        int index = gameentities().count;
        return ::createentity(local, o, type, a1, a2, a3, a4, a5, index);
    }
};
