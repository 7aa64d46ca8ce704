// Building ray trees over model triangles, walking them, and testing mapmodel entities and single triangles.
#include "engine/physics/bih.h"

#include <cmath>
#include <cstring>

#include "base/memory.h"
#include "engine/gameseam.h"
#include "engine/physics/alphamask.h"
#include "engine/physics/raycast.h"
#include "engine/script/console.h"
#include "engine/world/entities.h"

// ---- building ---------------------------------------------------------------------

// Plain comparisons: every value here is finite (corners are checked before
// the build, rays before the walk), and they inline where fminf may not.
static inline float minf(float a, float b)
{
    return a < b ? a : b;
}

static inline float maxf(float a, float b)
{
    return a > b ? a : b;
}

static float vecget(const vec3 &v, int axis)
{
    return vecaxis(v, axis);
}


struct bihbox
{
    vec3 lo, hi;
};

static bihbox emptybox()
{
    bihbox b = {makevec3(1e16f, 1e16f, 1e16f), makevec3(-1e16f, -1e16f, -1e16f)};
    return b;
}

static inline void growbox(bihbox &b, const vec3 &p)
{
    b.lo = makevec3(minf(b.lo.x, p.x), minf(b.lo.y, p.y), minf(b.lo.z, p.z));
    b.hi = makevec3(maxf(b.hi.x, p.x), maxf(b.hi.y, p.y), maxf(b.hi.z, p.z));
}

// Before the edges are made, edge1 and edge2 hold corners b and c.
static void growboxtri(bihbox &b, const bihtri &t)
{
    growbox(b, t.a);
    growbox(b, t.edge1);
    growbox(b, t.edge2);
}

static void trispan(const bihtri &t, int axis, float &lo, float &hi)
{
    float a = vecget(t.a, axis), b = vecget(t.edge1, axis), c = vecget(t.edge2, axis);
    lo = minf(a, minf(b, c));
    hi = maxf(a, maxf(b, c));
}

static bool cornerfits(const vec3 &p)
{
    // the negated comparisons also refuse NaN
    for(int k = 0; k < 3; k++)
    {
        float f = vecget(p, k);
        if(!(f >= -32768.0f && f <= 32767.0f))
            return false;
    }
    return true;
}

static bool listfits(const dynarray<bihtri> &list)
{
    for(const bihtri &t : list)
        if(!cornerfits(t.a) || !cornerfits(t.edge1) || !cornerfits(t.edge2))
            return false;
    return true;
}

// One range of the index array waiting for its node; parent and side say
// which child field of the parent receives the node's index.
struct bihtask
{
    int start, count;
    bihbox box;
    int parent, side;
};

// One node over idx[start .. start + count), count >= 2; pushes the tasks
// of its children that are nodes, right below left so that the left
// subtree is stored first.
static void buildnode(const bihtree &tree, uint16_t *idx, const bihtask &task, dynarray<bihnode> &nodes, dynarray<bihtask> &pending)
{
    const bihtri *tris = tree.tris;
    uint16_t *range = idx + task.start;
    int n = task.count;
    vec3 extent = vecsub(task.box.hi, task.box.lo);
    int axis = extent.x > extent.z ? 0 : 2;
    if(extent.y > vecget(extent, axis))
        axis = 1;

    int left = 0;
    float leftmax = -32768, rightmin = 32767;
    bihbox leftbox = emptybox(), rightbox = emptybox();
    bool split = false;
    for(int attempt = 0; attempt < 3 && !split; attempt++)
    {
        int a = (axis + attempt) % 3;
        float mid = (vecget(task.box.lo, a) + vecget(task.box.hi, a)) / 2;
        left = 0;
        int right = n;
        leftmax = -32768;
        rightmin = 32767;
        leftbox = rightbox = emptybox();
        while(left < right)
        {
            const bihtri &t = tris[range[left]];
            float lo, hi;
            trispan(t, a, lo, hi);
            float below = maxf(mid - lo, 0), above = maxf(hi - mid, 0);
            if(below > above)
            {
                left++;
                leftmax = maxf(leftmax, hi);
                growboxtri(leftbox, t);
            }
            else
            {
                right--;
                uint16_t swap = range[left];
                range[left] = range[right];
                range[right] = swap;
                rightmin = minf(rightmin, lo);
                growboxtri(rightbox, t);
            }
        }
        if(left > 0 && left < n)
        {
            split = true;
            axis = a;
        }
    }
    if(!split)
    {
        // nothing separates them along any axis: split by count
        left = n / 2;
        leftmax = -32768;
        rightmin = 32767;
        leftbox = rightbox = emptybox();
        for(int i = 0; i < n; i++)
        {
            const bihtri &t = tris[range[i]];
            float lo, hi;
            trispan(t, axis, lo, hi);
            if(i < left)
            {
                leftmax = maxf(leftmax, hi);
                growboxtri(leftbox, t);
            }
            else
            {
                rightmin = minf(rightmin, lo);
                growboxtri(rightbox, t);
            }
        }
    }

    int index = nodes.count;
    if(task.parent >= 0)
        nodes[task.parent].child[task.side] |= uint16_t(index);
    bihnode node;
    node.split[0] = int16_t(ceilf(leftmax));
    node.split[1] = int16_t(floorf(rightmin));
    node.child[0] = uint16_t(axis << 14);
    node.child[1] = 0;
    int right = n - left;
    if(left == 1)
    {
        node.child[0] |= range[0];
        node.child[1] |= BIH_LEAF0;
    }
    if(right == 1)
        node.child[1] |= uint16_t(range[left] | BIH_LEAF1);
    dynarrayadd(nodes, node);
    if(right > 1)
    {
        bihtask t = {task.start + left, right, rightbox, index, 1};
        dynarrayadd(pending, t);
    }
    if(left > 1)
    {
        bihtask t = {task.start, left, leftbox, index, 0};
        dynarrayadd(pending, t);
    }
}

// The one node of a single-triangle tree: both children are that triangle.
static bihnode singlenode(const bihtri &t)
{
    bihnode node;
    float lo, hi;
    trispan(t, 0, lo, hi);
    node.split[0] = int16_t(ceilf(hi));
    node.split[1] = int16_t(floorf(lo));
    node.child[0] = 0;
    node.child[1] = BIH_LEAF0 | BIH_LEAF1;
    return node;
}

bool buildbihtree(bihtree &tree, const bihtrilists &lists)
{
    memset((void *)&tree, 0, sizeof(tree));
    tree.bbmin = makevec3(1e16f, 1e16f, 1e16f);
    tree.bbmax = makevec3(-1e16f, -1e16f, -1e16f);
    int ncollide = lists.collide.count, nshadow = lists.shadowonly.count;
    int n = ncollide + nshadow;
    if(n > BIH_MAXTRIS || !listfits(lists.collide) || !listfits(lists.shadowonly))
        return false;
    if(!n)
        return true;

    tree.numtris = n;
    tree.tris = (bihtri *)memalloc(size_t(n) * sizeof(bihtri));
    if(ncollide)
        memcpy((void *)tree.tris, (const void *)lists.collide.buf, size_t(ncollide) * sizeof(bihtri));
    if(nshadow)
        memcpy((void *)(tree.tris + ncollide), (const void *)lists.shadowonly.buf, size_t(nshadow) * sizeof(bihtri));
    tree.firstshadowonly = tree.tris + ncollide;

    bihbox box = emptybox();
    for(int i = 0; i < n; i++)
        growboxtri(box, tree.tris[i]);
    tree.bbmin = box.lo;
    tree.bbmax = box.hi;
    // the farthest corner of the box, so that the sphere holds every triangle
    float radius = 0;
    for(int k = 0; k < 3; k++)
    {
        float lo = vecget(box.lo, k), hi = vecget(box.hi, k);
        radius += maxf(lo * lo, hi * hi);
    }
    tree.radius = radius;

    dynarray<bihnode> nodes;
    if(n == 1)
        dynarrayadd(nodes, singlenode(tree.tris[0]));
    else
    {
        uint16_t *idx = (uint16_t *)memalloc(size_t(n) * sizeof(uint16_t));
        for(int i = 0; i < n; i++)
            idx[i] = uint16_t(i);
        // an explicit stack: a lopsided mesh may nest thousands of levels deep
        dynarray<bihtask> pending;
        bihtask root = {0, n, box, -1, 0};
        dynarrayadd(pending, root);
        while(pending.count)
        {
            bihtask task = pending.last();
            pending.count--;
            buildnode(tree, idx, task, nodes, pending);
        }
        dynarrayfree(pending);
        memfree(idx);
    }
    tree.numnodes = nodes.count;
    tree.nodes = (bihnode *)memalloc(size_t(nodes.count) * sizeof(bihnode));
    memcpy((void *)tree.nodes, (const void *)nodes.buf, size_t(nodes.count) * sizeof(bihnode));
    dynarrayfree(nodes);

    for(int i = 0; i < n; i++)
    {
        bihtri &t = tree.tris[i];
        t.edge1 = vecsub(t.edge1, t.a);
        t.edge2 = vecsub(t.edge2, t.a);
    }
    return true;
}

bihtree *newbihtree(const bihtrilists &lists, const char *owner)
{
    bihtree *tree = (bihtree *)memalloc(sizeof(bihtree));
    if(buildbihtree(*tree, lists))
        return tree;
    memfree(tree);
    int n = lists.collide.count + lists.shadowonly.count;
    if(n > BIH_MAXTRIS)
        consoleprinttype(CON_WARN, "model %s has %d triangles, more than rays can test (%d): rays pass it", owner, n, int(BIH_MAXTRIS));
    else
        consoleprinttype(CON_WARN, "model %s has coordinates outside -32768..32767: rays pass it", owner);
    return nullptr;
}

void freebihtree(bihtree *tree)
{
    if(!tree)
        return;
    memfree(tree->nodes);
    memfree(tree->tris);
    memfree(tree);
}

void freebihtrilists(bihtrilists &lists)
{
    dynarrayfree(lists.collide);
    dynarrayfree(lists.shadowonly);
}

// ---- triangles --------------------------------------------------------------------------

static vec3 veccross(const vec3 &a, const vec3 &b)
{
    return makevec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// A texel coordinate for a texture coordinate: truncated toward zero and
// held to 0..size - 1, worked in floats so no value overflows an int.
static int texelcoord(float tc, int size)
{
    float f = float(size) * tc;
    if(!(f >= 0))
        return 0;
    if(f >= float(size))
        return size - 1;
    return int(f);
}

bool raybihtriangle(const bihtri &tri, const vec3 &origin, const vec3 &direction, float maxdist, float &distance, int mode, const bihtri *firstshadowonly)
{
    vec3 q = veccross(direction, tri.edge2);
    float det = vecdot(tri.edge1, q);
    if(det == 0)
        return false;
    vec3 s = vecsub(origin, tri.a);
    float u = vecdot(s, q) / det;
    if(u < 0 || u > 1)
        return false;
    vec3 r = veccross(s, tri.edge1);
    float v = vecdot(direction, r) / det;
    if(v < 0 || u + v > 1)
        return false;
    float t = vecdot(tri.edge2, r) / det;
    if(t < 0 || t > maxdist)
        return false;
    if(!(mode & rayshadow) && &tri >= firstshadowonly)
        return false;
    const int alphamode = rayentities | raymodels | rayalphatest;
    if(tri.texture && (mode & alphamode) == alphamode)
    {
        alphatexture *tex = tri.texture;
        // masks are built on the main thread only; until then the triangle is solid
        if(!tex->alphamask && activelightworkers <= 1)
            makealphamask(tex);
        if(tex->alphamask)
        {
            float tu = tri.tc[0] + u * (tri.tc[2] - tri.tc[0]) + v * (tri.tc[4] - tri.tc[0]);
            float tv = tri.tc[1] + u * (tri.tc[3] - tri.tc[1]) + v * (tri.tc[5] - tri.tc[1]);
            int x = texelcoord(tu, tex->width), y = texelcoord(tv, tex->height);
            if(!alphamaskbit(tex, x, y))
                return false;
        }
    }
    distance = t;
    return true;
}

// ---- the walk ----------------------------------------------------------------------------

enum
{
    BIH_STACKSIZE = 128
};

struct bihpending
{
    int node;
    float tmin, tmax;
};

bool raycastbih(const bihtree &tree, const vec3 &origin, const vec3 &direction, const vec3 &inverse, float maxdist, float &distance, int mode, int nodeindex, float tmin, float tmax)
{
    const float o[3] = {origin.x, origin.y, origin.z};
    const float inv[3] = {inverse.x, inverse.y, inverse.z};
    // a zero component, whose inverse is 1e16, walks like a positive one
    const int nearside[3] = {direction.x < 0 ? 1 : 0, direction.y < 0 ? 1 : 0, direction.z < 0 ? 1 : 0};
    bihpending stack[BIH_STACKSIZE];
    int depth = 0;
    const bihnode *node = &tree.nodes[nodeindex];
    for(;;)
    {
        int axis = node->child[0] >> 14;
        int nearc = nearside[axis], farc = nearc ^ 1;
        float nearsplit = (float(node->split[nearc]) - o[axis]) * inv[axis];
        float farsplit = (float(node->split[farc]) - o[axis]) * inv[axis];
        bool nearleaf = (node->child[1] & (nearc ? BIH_LEAF1 : BIH_LEAF0)) != 0;
        bool farleaf = (node->child[1] & (farc ? BIH_LEAF1 : BIH_LEAF0)) != 0;
        int nearindex = node->child[nearc] & BIH_INDEXMASK, farindex = node->child[farc] & BIH_INDEXMASK;
        bool next = false;
        // touching counts as crossing, so that a flat mesh met along an
        // axis (an interval of zero length) is still walked
        const bool nearbehind = nearsplit < tmin;
        if(nearbehind || nearleaf)
        {
            // a near child behind the interval is passed over, a near leaf
            // tested here; either way only the far child is left to walk
            if(!nearbehind && raybihtriangle(tree.tris[nearindex], origin, direction, maxdist, distance, mode, tree.firstshadowonly))
                return true;
            if(farsplit <= tmax)
            {
                if(farleaf)
                {
                    if(raybihtriangle(tree.tris[farindex], origin, direction, maxdist, distance, mode, tree.firstshadowonly))
                        return true;
                    next = true;
                }
                else
                {
                    node = &tree.nodes[farindex];
                    tmin = maxf(tmin, farsplit);
                }
            }
            else
                next = true;
        }
        else
        {
            if(farsplit <= tmax)
            {
                if(farleaf)
                {
                    if(raybihtriangle(tree.tris[farindex], origin, direction, maxdist, distance, mode, tree.firstshadowonly))
                        return true;
                }
                else if(depth < BIH_STACKSIZE)
                {
                    bihpending p = {farindex, maxf(tmin, farsplit), tmax};
                    stack[depth++] = p;
                }
                else
                {
                    // the stack is full: the near side gets a walk of its own
                    if(raycastbih(tree, origin, direction, inverse, maxdist, distance, mode, nearindex, tmin, minf(tmax, nearsplit)))
                        return true;
                    node = &tree.nodes[farindex];
                    tmin = maxf(tmin, farsplit);
                    continue;
                }
            }
            node = &tree.nodes[nearindex];
            tmax = minf(tmax, nearsplit);
        }
        if(next)
        {
            if(!depth)
                return false;
            depth--;
            node = &tree.nodes[stack[depth].node];
            tmin = stack[depth].tmin;
            tmax = stack[depth].tmax;
        }
    }
}

// ---- mapmodel entities --------------------------------------------------------------------

const bihtree *(*mapmodelraytree)(const liveentity *e, int mode) = nullptr;
void (*threadedraysstarting)() = nullptr;

bool raymapmodel(const liveentity *e, const vec3 &origin, const vec3 &direction, float maxdist, int mode, float &distance)
{
    const bihtree *tree = mapmodelraytree ? mapmodelraytree(e, mode) : nullptr;
    if(!tree)
        return false;

    vec3 p = vecsub(origin, makevec3(e->o[0], e->o[1], e->o[2]));
    vec3 d = direction;
    // an entity placed at a non-finite position is hit by nothing, nor is a
    // non-finite ray
    if(!rayfinite(p) || !rayfinite(d))
        return false;
    float c = tree->radius - vecdot(p, p), b = vecdot(p, d);
    if((c < 0 && b > 0) || b * b + c < 0)
        return false;
    if(e->attr1)
    {
        int yaw = e->attr1 % 360;
        if(yaw < 0)
            yaw += 360;
        const sincospair &sc = sincostable[yaw];
        p = makevec3(sc.c * p.x + sc.s * p.y, sc.c * p.y - sc.s * p.x, p.z);
        d = makevec3(sc.c * d.x + sc.s * d.y, sc.c * d.y - sc.s * d.x, d.z);
    }
    if(maxdist <= 0)
        maxdist = 1e16f;
    if(!tree->numnodes)
        return false;

    float inv[3] = {1e16f, 1e16f, 1e16f}, tmin = -1e16f, tmax = 1e16f;
    for(int k = 0; k < 3; k++)
    {
        float dk = vecget(d, k);
        inv[k] = dk ? 1 / dk : 1e16f;
        float t1 = (vecget(tree->bbmin, k) - vecget(p, k)) * inv[k];
        float t2 = (vecget(tree->bbmax, k) - vecget(p, k)) * inv[k];
        if(inv[k] < 0)
        {
            float swap = t1;
            t1 = t2;
            t2 = swap;
        }
        tmin = maxf(tmin, t1);
        tmax = minf(tmax, t2);
    }
    // a mesh flat on the axis of the ray has an entry equal to its exit
    if(!(tmin <= maxdist && tmin <= tmax))
        return false;
    tmax = minf(tmax, maxdist);
    return raycastbih(*tree, p, d, makevec3(inv[0], inv[1], inv[2]), maxdist, distance, mode, 0, tmin, tmax);
}
