// Preparing material surfaces after a build: run lengths, water plane groups, liquid side ends, glass environment maps and the loads the materials need.
#include "engine/water/water.h"

#include "base/geom.h"
#include "engine/lighting/lighting.h"
#include "engine/physics/raycast.h"
#include "engine/core/glcaps.h"
#include "engine/render/render.h"
#include "engine/render/vertexarray.h"
#include "engine/render/worldpasses.h"
#include "engine/shader/shader.h"
#include "engine/texture/envmaps.h"
#include "engine/texture/slots.h"
#include "engine/world/world.h"

// One water top of the call, with its depth measure weighted by its area.
struct watertopentry
{
    // Points into the vertex array's own quads and owns nothing.
    materialquad *quad;
    double depthsum, area;
};

// A non-negative entry is the index of a parent; a negative one, or an index past the end, is a
// root. The second loop hangs the whole path directly on the root: {-1, 0, 1} asked for 2 returns
// 0 and becomes {-1, 0, 0}.
int findplanegroup(dynarray<int32_t> &groups, int i)
{
    int root = i;
    while(root < groups.count && groups.buf[root] >= 0)
        root = groups.buf[root];
    while(i < groups.count && groups.buf[i] >= 0)
    {
        int next = groups.buf[i];
        groups.buf[i] = root;
        i = next;
    }
    return root;
}

// The root of i without changing the array.
static int planegrouproot(const dynarray<int32_t> &groups, int i)
{
    while(i < groups.count && groups.buf[i] >= 0)
        i = groups.buf[i];
    return i;
}

// New entries are -1, each its own root. The array grows only when two tops join, so it may be
// shorter than the list of tops.
static void growplanegroups(dynarray<int32_t> &groups, int n)
{
    if(groups.count >= n)
        return;
    dynarraygrow(groups, n);
    while(groups.count < n)
        groups.buf[groups.count++] = -1;
}

static void addwatertop(dynarray<watertopentry> &tops, dynarray<int32_t> &groups, materialquad &u)
{
    int n = tops.count;
    // Holds the index in tops for now; resolveplanegroups overwrites it with the group's mean
    // depth.
    u.depth = int16_t(n);
    const int ux = u.origin[0], uy = u.origin[1];
    for(int i = 0; i < n; i++)
    {
        const materialquad &e = *tops.buf[i].quad;
        if(e.material != u.material || e.origin[2] != u.origin[2])
            continue;
        const int ex = e.origin[0], ey = e.origin[1];
        bool join = false;
        // Edges must touch and overlap by more than a point: spans 0..32 and 32..64 on both axes
        // meet only at a corner and do not join.
        if(ex + e.csize == ux || ux + u.csize == ex)
            join = ey + e.rsize > uy && ey < uy + u.rsize;
        else if(ey + e.rsize == uy || uy + u.rsize == ey)
            join = ex + e.csize > ux && ex < ux + u.csize;
        if(!join)
            continue;
        // Both slots must exist before a root is written; i is below n, so n + 1 entries are
        // enough.
        growplanegroups(groups, n + 1);
        int a = findplanegroup(groups, n), b = findplanegroup(groups, i);
        // The older group goes under the new quad's root, so a quad touching several groups merges
        // them all.
        if(a != b)
            groups.buf[b] = a;
    }
    vec3 centre = makevec3(float(ux + u.csize / 2), float(uy + u.rsize / 2), float(u.origin[2]) - 1.1f);
    u.light = strongestlight(centre, makevec3(0, 0, 1));
    float d = raycastworld(centre, makevec3(0, 0, -1), 10000, raystopglass, 0, nullptr);
    double area = double(u.csize) * double(u.rsize);
    // Added after the search, so the quad is never compared with itself and its index is the n
    // used in groups.
    watertopentry *t = dynarrayaddzero(tops);
    t->quad = &u;
    t->depthsum = double(d) * area;
    t->area = area;
}

// The first pass folds every member into its root, the second hands the results back. They can't
// be merged, since a root may stand after its members. Depths 10 over area 100 and 40 over area
// 300 give 13000 / 400 = 32.5, stored as 32.
static void resolveplanegroups(dynarray<watertopentry> &tops, const dynarray<int32_t> &groups)
{
    for(int i = 0; i < tops.count; i++)
    {
        int r = planegrouproot(groups, i);
        if(r == i)
            continue;
        const mapentity *c = tops.buf[i].quad->light;
        // A reference to the root quad's own pointer, so assigning it changes that quad.
        const mapentity *&root = tops.buf[r].quad->light;
        // an unlimited light wins over any other, a wider one over a narrower
        if(c && c->attr1 == 0)
            root = c;
        else if(c && !root)
            root = c;
        else if(c && root->attr1 != 0 && root->attr1 < c->attr1)
            root = c;
        tops.buf[r].depthsum += tops.buf[i].depthsum;
        tops.buf[r].area += tops.buf[i].area;
    }
    for(int i = 0; i < tops.count; i++)
    {
        const watertopentry &r = tops.buf[planegrouproot(groups, i)];
        tops.buf[i].quad->light = r.quad->light;
        tops.buf[i].quad->depth = int16_t(int(r.depthsum / r.area));
    }
}

// Marks a liquid side face whose fall continues into liquid below, and one
// whose top edge is at the liquid's exposed surface.
static void prepareliquidside(materialquad &u)
{
    u.light = nullptr;
    u.ends = 0;
    // d is the axis of the normal and a the horizontal axis along the face; e is the length along
    // a and h the height.
    const int d = u.orient / 2, a = d == 0 ? 1 : 0;
    const int e = d == 0 ? u.csize : u.rsize, h = d == 0 ? u.rsize : u.csize;
    const int out = u.orient & 1 ? 1 : -1;
    // The first probe runs one unit under the bottom edge and one in front of the face; the second
    // runs behind the face, just under its top edge. For orientation 1 at x = 64, z = 32 with
    // height 16 these are x 65, z 31 and x 63, z 47.
    int p[3] = {u.origin[0], u.origin[1], u.origin[2] - 1};
    p[d] += out;
    for(; p[a] < u.origin[a] + e;)
    {
        int32_t lo[3], ls = 0;
        const cube *leaf = findcube(p[0], p[1], p[2], 0, lo, &ls);
        int k = leaf->material & MATF_VOLUME;
        if(k == MAT_WATER || k == MAT_LAVA)
        {
            u.ends |= MATENDS_BELOW;
            break;
        }
        // Steps by the size of the cell found, and by at least 1 so that the loop ends.
        p[a] += ls > 0 ? ls : 1;
    }
    p[0] = u.origin[0];
    p[1] = u.origin[1];
    p[2] = u.origin[2] - 1 + h;
    p[d] -= out;
    for(; p[a] < u.origin[a] + e;)
    {
        int32_t lo[3], ls = 0;
        const cube *leaf = findcube(p[0], p[1], p[2], 0, lo, &ls);
        uint16_t k = uint16_t(leaf->material & MATF_VOLUME);
        if(k && faceexposed(leaf, 5, lo[0], lo[1], lo[2], ls, k, 0, MATF_VOLUME))
        {
            u.ends |= MATENDS_TOP;
            break;
        }
        p[a] += ls > 0 ? ls : 1;
    }
}

static void prepareglass(materialquad &u)
{
    u.light = nullptr;
    if(glcaps.hascubemap && (renderpath || glcaps.hastexenvcombine))
    {
        // The axes that rsize and csize run along: orientation 5 gives r = 1 (y) and c = 0 (x).
        const int r = (u.orient / 2 + 2) % 3, c = (u.orient / 2 + 1) % 3;
        float centre[3] = {float(u.origin[0]), float(u.origin[1]), float(u.origin[2])};
        centre[r] += float(u.rsize / 2);
        centre[c] += float(u.csize / 2);
        u.envmap = uint16_t(nearestenvmap(centre));
    }
}

// The material surfaces are made again when the envmap size changes.
static void envmapsizechanged()
{
    // An end of 0 stands for all vertex arrays.
    preparematerialsurfaces(0, 0);
}

// The comma expression installs the hook during static initialisation; the bool only gives it a
// place to run.
static const bool envmapsizewatched = (envmapsizechangedhook = envmapsizechanged, true);

// Water tops are gathered over the whole range and resolved after the loop, so one plane can span
// several vertex arrays but joins only tops inside start .. end.
void preparematerialsurfaces(int start, int end)
{
    if(end <= 0 || end > worldvertexarrays.count)
        end = worldvertexarrays.count;
    if(start < 0)
        start = 0;
    dynarray<watertopentry> tops;
    dynarray<int32_t> groups;
    uint32_t present = 0;
    for(int v = start; v < end; v++)
    {
        vertexarray *va = worldvertexarrays.buf[v];
        materialquad *head = nullptr;
        for(int j = 0; j < va->materialquadcount; j++)
        {
            materialquad &u = va->materialquads[j];
            int k = u.material & MATF_VOLUME;
            if(k == MAT_WATER && u.orient == 5)
                addwatertop(tops, groups, u);
            else if((k == MAT_WATER || k == MAT_LAVA) && u.orient < 4)
                prepareliquidside(u);
            else if(k == MAT_GLASS)
                prepareglass(u);
            // Bit n stands for material number n: number 5 sets 0x20, which the test against 0xF0
            // below finds.
            if(k)
                present |= 1u << (u.material & 31);
            // The first quad of a run counts the equal ones after it: four in a row leave 3, 0, 0,
            // 0. A run ends with its vertex array, or when the count reaches 0xFFFF.
            u.skip = 0;
            if(head && head->material == u.material && head->orient == u.orient && head->skip < 0xFFFF)
                head->skip++;
            else
                head = &u;
        }
    }
    if(tops.count)
        resolveplanegroups(tops, groups);
    dynarrayfree(tops);
    dynarrayfree(groups);

    // Shaders and slots are asked for only when the range holds a material that needs them.
    if(present & 0xF0)
    {
        preparecaustics(true);
        requirewatershaders(true);
        for(int m = MAT_WATER; m < MAT_WATER + 4; m++)
            if(present & (1u << m))
                getmatslot(m, true);
    }
    if(present & 0xF00)
    {
        materialshaderclaim("lava");
        materialshaderclaim("lavaglare");
        for(int m = MAT_LAVA; m < MAT_LAVA + 4; m++)
            if(present & (1u << m))
                getmatslot(m, true);
    }
    if(present & 0xF000)
        materialshaderclaim("glass");
}

// Every array build ends in the preparation (render.h).
static const bool preparehooked = (vertexarraysbuilt = preparematerialsurfaces, true);
