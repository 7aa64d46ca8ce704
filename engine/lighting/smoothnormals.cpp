// Smoothed normals: the normals of all visible faces gathered per vertex position, averaged within `lerpangle`, and interpolated across a lightmap row by row.
#include <cmath>
#include <cstring>

#include "engine/lighting/lighting.h"
#include "engine/lighting/lighting_local.h"
#include "engine/render/geometrycollection.h"
#include "engine/render/render.h"
#include "engine/render/worldvertex.h"
#include "engine/shell/shell.h"
#include "engine/shell/worktasks.h"

// The table of one computation: empty between computations, filled on the
// main thread, read by the workers.
static chainedtable<normalbucket> normalgroups;
static dynarray<vertexnormal> vertexnormals;
static dynarray<tjointnormal> tjointnormals;
static float smooththreshold = 0;
static bool smoothtjoints = false;
static int normalprogress = 0;

// Progress of the running lightmap computation (set by its 250 ms timer).
std::atomic<bool> lightprogressdue{false};
bool lightaborted = false;

enum
{
    NORMALBUCKETS = 65536,
    AXISCOUNTBITS = 4,
    AXISCOUNTMAX = 15
};

static const float AXISNORMALS[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

// ---- small vector helpers ----------------------------------------------------------------------

static void normalise(float *v)
{
    float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if(len > 0)
        for(int k = 0; k < 3; k++)
            v[k] /= len;
}

static float dot3(const float *a, const float *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static void cross3(const float *a, const float *b, float *out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The unit normal of (b - a) x (c - a).
static void planenormal(const float *a, const float *b, const float *c, float *out)
{
    float u[3], v[3];
    for(int k = 0; k < 3; k++)
    {
        u[k] = b[k] - a[k];
        v[k] = c[k] - a[k];
    }
    cross3(u, v, out);
    normalise(out);
}

static const float *normalbyindex(int index)
{
    return index < 0 ? AXISNORMALS[index + 6] : vertexnormals[index].normal;
}

// ---- the table ----------------------------------------------------------------------------

// The plain XOR of the coordinates' bits put the vertices of a generated
// terrain (16,510 positions) into 1,593 of the 65,536 buckets, 60 probes a
// look-up: grid coordinates share their low mantissa bits, and x ^ y ^ z is
// the same for every permutation. Each coordinate is mixed on its own first.
static int positionbucket(const float *pos)
{
    static const uint32_t mixers[3] = {0x9E3779B1u, 0x85EBCA77u, 0xC2B2AE3Du};
    uint32_t h = 0;
    for(int k = 0; k < 3; k++)
    {
        uint32_t bits = 0;
        memcpy(&bits, &pos[k], sizeof(bits));
        h ^= bits * mixers[k];
    }
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 16;
    return int(h & (NORMALBUCKETS - 1));
}

static normalbucket *findgroup(const float *pos)
{
    if(!normalgroups.buckets)
        return nullptr;
    for(chainedtable<normalbucket>::node *n = normalgroups.buckets[positionbucket(pos)]; n; n = n->next)
        if(n->element.pos[0] == pos[0] && n->element.pos[1] == pos[1] && n->element.pos[2] == pos[2])
            return &n->element;
    return nullptr;
}

static normalbucket *accessgroup(const float *pos)
{
    if(normalbucket *g = findgroup(pos))
        return g;
    if(!normalgroups.buckets)
        chainedtableinit(normalgroups, NORMALBUCKETS);
    normalbucket &g = chainedtablelink(normalgroups, positionbucket(pos))->element;
    memcpy(g.pos, pos, sizeof(g.pos));
    g.axiscounts = 0;
    g.normals = -1;
    g.tjoints = -1;
    return &g;
}

int addvertexnormal(const float *pos, const float *normal)
{
    normalbucket *g = accessgroup(pos);
    vertexnormal *n = dynarrayaddzero(vertexnormals);
    n->next = g->normals;
    memcpy(n->normal, normal, sizeof(n->normal));
    g->normals = vertexnormals.count - 1;
    return g->normals;
}

static void addflatface(const float *pos, int orient)
{
    normalbucket *g = accessgroup(pos);
    int shift = AXISCOUNTBITS * orient, count = (g->axiscounts >> shift) & AXISCOUNTMAX;
    // a full counter stays full rather than carry into the next orientation's
    if(count < AXISCOUNTMAX)
        g->axiscounts += 1 << shift;
}

void clearsmoothnormals()
{
    if(normalgroups.count)
        chainedtabledestroy(normalgroups);
    vertexnormals.count = 0;
    tjointnormals.count = 0;
}

void checklightabort()
{
    if(pollkeydown(27))
        lightaborted = true;
    else if(!lightaborted)
        lightprogressdue = false;
}

// ---- gathering the faces ------------------------------------------------------------------
//
// On the main thread alone the walk adds to the table as it goes. With
// several threads the walk is cut into subtrees whose tasks record what
// they would add, in walk order, and the main thread replays the records
// task after task: the table comes out the same, lists and all.

enum
{
    NOTE_FLAT,      // a flat face's vertex: its orientation's counter
    NOTE_NORMAL,    // a vertex normal
    NOTE_TJOINTEDGE, // the groups at both ends of an edge with t-joints
    NOTE_TJOINT     // a t-joint normal on the last such edge
};

struct normalnote
{
    uint8_t kind;
    int8_t orient;
    float pos[3];
    float other[3]; // the normal, or the edge's end
    float t;
    int32_t normal[2]; // the t-joint's normal indexes: axis ones, or the task's own from 0
};

// What one task recorded; null while the main thread walks alone.
struct normaltask
{
    cube *cell;
    int origin[3];
    int size;
    dynarray<normalnote> notes;
    int normals; // vertex normals recorded so far
};

// The t-joint edge being added by the main thread's walk.
static normalbucket *tjointedge[2] = {nullptr, nullptr};

static void noteflatface(normaltask *task, const float *pos, int orient)
{
    if(!task)
    {
        addflatface(pos, orient);
        return;
    }
    normalnote *n = dynarrayaddzero(task->notes);
    n->kind = NOTE_FLAT;
    n->orient = int8_t(orient);
    memcpy(n->pos, pos, sizeof(n->pos));
}

static int notevertexnormal(normaltask *task, const float *pos, const float *normal)
{
    if(!task)
        return addvertexnormal(pos, normal);
    normalnote *n = dynarrayaddzero(task->notes);
    n->kind = NOTE_NORMAL;
    memcpy(n->pos, pos, sizeof(n->pos));
    memcpy(n->other, normal, sizeof(n->other));
    return task->normals++;
}

static void notetjointedge(normaltask *task, const float *start, const float *end)
{
    if(!task)
    {
        tjointedge[0] = accessgroup(start);
        tjointedge[1] = accessgroup(end);
        return;
    }
    normalnote *n = dynarrayaddzero(task->notes);
    n->kind = NOTE_TJOINTEDGE;
    memcpy(n->pos, start, sizeof(n->pos));
    memcpy(n->other, end, sizeof(n->other));
}

static void addtjointnormal(const float *point, float t, int32_t start, int32_t end)
{
    normalbucket *g = accessgroup(point);
    tjointnormal *n = dynarrayaddzero(tjointnormals);
    n->next = g->tjoints;
    n->t = t;
    n->normal[0] = start;
    n->normal[1] = end;
    n->group[0] = tjointedge[0];
    n->group[1] = tjointedge[1];
    g->tjoints = tjointnormals.count - 1;
}

static void notetjoint(normaltask *task, const float *point, float t, int32_t start, int32_t end)
{
    if(!task)
    {
        addtjointnormal(point, t, start, end);
        return;
    }
    normalnote *n = dynarrayaddzero(task->notes);
    n->kind = NOTE_TJOINT;
    memcpy(n->pos, point, sizeof(n->pos));
    n->t = t;
    n->normal[0] = start;
    n->normal[1] = end;
}

// Adds a task's records to the table, as its walk would have.
static void replaynormaltask(const normaltask &task)
{
    // the task's vertex normals are appended in order from here
    const int32_t base = vertexnormals.count;
    for(const normalnote &n : task.notes)
        switch(n.kind)
        {
        case NOTE_FLAT:
            addflatface(n.pos, n.orient);
            break;
        case NOTE_NORMAL:
            addvertexnormal(n.pos, n.other);
            break;
        case NOTE_TJOINTEDGE:
            tjointedge[0] = accessgroup(n.pos);
            tjointedge[1] = accessgroup(n.other);
            break;
        default:
            addtjointnormal(n.pos, n.t, n.normal[0] >= 0 ? n.normal[0] + base : n.normal[0], n.normal[1] >= 0 ? n.normal[1] + base : n.normal[1]);
            break;
        }
}

// True when the walk must stop (Escape).
static bool normalprogresscheck()
{
    if(!lightprogressdue)
        return false;
    if(lightaborted)
        return true;
    float total = float(allocatedblocks > 0 ? allocatedblocks : 1);
    drawprogress(float(normalprogress) / total, "computing normals...", 0, false);
    checklightabort();
    return lightaborted;
}

// The face's visible polygon as world positions; its vertex count, 0 when
// it gives none.
static int facepolygonpositions(const cube *c, int orient, const int *co, int size, int mask, float (*pos)[3], int &convexity)
{
    const cubeextra *ext = c->ext;
    bool merged = (c->merged & (1 << orient)) != 0;
    if(ext)
    {
        const facesurface &surf = ext->surfaces[orient];
        int count = surf.numverts & SURFACE_COUNT;
        if(count && surf.verts + count <= ext->vertexcapacity)
        {
            const facevertex *v = cubeextravertices(ext) + surf.verts;
            float base[3] = {float(co[0] & ~0xFFF), float(co[1] & ~0xFFF), float(co[2] & ~0xFFF)};
            for(int k = 0; k < count; k++)
            {
                pos[k][0] = base[0] + float(v[k].x) / 8.0f;
                pos[k][1] = base[1] + float(v[k].y) / 8.0f;
                pos[k][2] = base[2] + float(v[k].z) / 8.0f;
            }
            convexity = merged || faceisflat(c, orient) ? 0 : vertquadconvexity(v, count, size);
            return count;
        }
    }
    if(merged)
        return 0;
    int corners[4][3];
    facecorners(c, orient, corners);
    convexity = faceisflat(c, orient) ? 0 : quadconvexity(corners[0], corners[1], corners[2], corners[3]);
    int l = 0, w = 1, m = 2;
    if((mask & 4) || convexity < 0)
    {
        l = 1;
        w = 2;
        m = 3;
    }
    int order[4], n = 0;
    order[n++] = l;
    if(mask & 1)
        order[n++] = w;
    order[n++] = m;
    if(mask & 2)
        order[n++] = (l + 3) % 4;
    for(int k = 0; k < n; k++)
        for(int d = 0; d < 3; d++)
            pos[k][d] = float(co[d]) + float(corners[order[k]][d] * size) / 8.0f;
    return n;
}

static void addtjointnormals(normaltask *task, const float (*pos)[3], const int *indexes, int count, int &cursor, int orient)
{
    while(cursor >= 0 && cursor < tjoints.count && (tjoints[cursor].edge >> 4) < orient)
        cursor = tjoints[cursor].next;
    while(cursor >= 0 && cursor < tjoints.count && (tjoints[cursor].edge >> 4) == orient)
    {
        int code = tjoints[cursor].edge, e = code & 15;
        if(e >= count)
        {
            cursor = tjoints[cursor].next;
            continue;
        }
        const float *start = pos[e], *end = pos[(e + 1) % count];
        int32_t d[3];
        for(int k = 0; k < 3; k++)
            d[k] = int32_t((end[k] - start[k]) * 8.0f);
        int ax = abs(d[0]), ay = abs(d[1]), az = abs(d[2]);
        int a = ax > ay && ax > az ? 0 : (ay >= ax && ay > az ? 1 : 2);
        if(d[a] < 0)
            for(int k = 0; k < 3; k++)
                d[k] = -d[k];
        canonicalintnormal(d);
        int s0 = 0, length = 0;
        if(d[a])
        {
            int low = int(fminf(start[a], end[a]) * 8.0f) & ~0x7FFF;
            s0 = (int(start[a] * 8.0f) - low) / d[a];
            length = (int(end[a] * 8.0f) - low) / d[a] - s0;
        }
        float origin[3];
        for(int k = 0; k < 3; k++)
            origin[k] = start[k] - float(s0 * d[k]) / 8.0f;
        notetjointedge(task, start, end);
        for(; cursor >= 0 && cursor < tjoints.count && tjoints[cursor].edge == code; cursor = tjoints[cursor].next)
        {
            // a degenerate edge has no fraction to interpolate at
            if(!length)
                continue;
            int o = tjoints[cursor].offset;
            float point[3];
            for(int k = 0; k < 3; k++)
                point[k] = origin[k] + float(o * d[k]) / 8.0f;
            notetjoint(task, point, float(o - s0) / float(length), indexes[e], indexes[(e + 1) % count]);
        }
    }
}

static void addfacenormals(normaltask *task, const cube *c, int orient, const float (*pos)[3], int count, int convexity, int *indexes)
{
    if(faceisflat(c, orient))
    {
        for(int k = 0; k < count; k++)
        {
            noteflatface(task, pos[k], orient);
            indexes[k] = orient - 6;
        }
        return;
    }
    if(count < 3)
        return;
    float first[3], second[3], middle[3];
    planenormal(pos[0], pos[1], pos[2], first);
    bool twisted = convexity != 0 && count >= 4;
    if(twisted)
    {
        planenormal(pos[0], pos[2], pos[3], second);
        for(int k = 0; k < 3; k++)
            middle[k] = first[k] + second[k];
        normalise(middle);
    }
    for(int k = 0; k < count; k++)
    {
        const float *n = first;
        if(twisted)
            n = k == 0 || k == 2 ? middle : (k == 1 ? first : second);
        indexes[k] = notevertexnormal(task, pos[k], n);
    }
}

// Set when a threaded gathering must stop (Escape).
static std::atomic<bool> normalsstop{false};
static std::atomic<int> normalswalked{0};

// True when the walk must stop: the main thread's walk polls the progress,
// a task only looks for the stop.
static bool normalwalkstops(const normaltask *task)
{
    return task ? normalsstop.load(std::memory_order_relaxed) : normalprogresscheck();
}

// True when the walk must stop.
static bool gathercellnormals(normaltask *task, cube *c, const int *co, int size)
{
    const cubeextra *ext = c->ext;
    int cursor = smoothtjoints && ext ? ext->tjointindex : -1;
    for(int f = 0; f < 6; f++)
    {
        int mask = exposedtris(c, f, co[0], co[1], co[2], size, MAT_ALPHA, MAT_ALPHA);
        if(!mask)
            continue;
        if(normalwalkstops(task))
            return true;
        if(!c->texture[f])
            continue;
        float pos[2 * SURFACE_COUNT][3];
        int convexity = 0, indexes[2 * SURFACE_COUNT];
        int count = facepolygonpositions(c, f, co, size, mask, pos, convexity);
        if(!count)
            continue;
        for(int k = 0; k < count; k++)
            indexes[k] = f - 6;
        addfacenormals(task, c, f, pos, count, convexity, indexes);
        if(cursor >= 0)
            addtjointnormals(task, pos, indexes, count, cursor, f);
    }
    return false;
}

static bool gatherblocknormals(normaltask *task, cube *block, const int *origin, int size)
{
    for(int i = 0; i < 8; i++)
    {
        int co[3];
        childorigin(i, origin[0], origin[1], origin[2], size, co);
        cube *c = &block[i];
        if(normalwalkstops(task))
            return true;
        if(c->children)
        {
            if(task)
                normalswalked++;
            else
                normalprogress++;
            if(gatherblocknormals(task, c->children, co, size / 2))
                return true;
        }
        else if(!isemptycube(c) && gathercellnormals(task, c, co, size))
            return true;
    }
    return false;
}

enum
{
    NORMALTASKSPERTHREAD = 16
};

static void splitnormaltasks(dynarray<normaltask> &tasks, cube *block, const int *origin, int size, int depth, int splitdepth)
{
    for(int i = 0; i < 8; i++)
    {
        int co[3];
        childorigin(i, origin[0], origin[1], origin[2], size, co);
        cube *c = &block[i];
        if(c->children && depth + 1 < splitdepth)
        {
            normalswalked++;
            splitnormaltasks(tasks, c->children, co, size / 2, depth + 1, splitdepth);
            continue;
        }
        normaltask *t = dynarrayaddzero(tasks);
        t->cell = c;
        memcpy(t->origin, co, sizeof(co));
        t->size = size;
    }
}

static void gathernormaltask(int index, int, void *data)
{
    normaltask &t = ((normaltask *)data)[index];
    cube *c = t.cell;
    if(normalsstop)
        return;
    if(c->children)
    {
        normalswalked++;
        gatherblocknormals(&t, c->children, t.origin, t.size / 2);
    }
    else if(!isemptycube(c))
        gathercellnormals(&t, c, t.origin, t.size);
}

static bool normalsprogress(void *)
{
    if(!lightprogressdue)
        return true;
    if(!lightaborted)
    {
        float total = float(allocatedblocks > 0 ? allocatedblocks : 1);
        drawprogress(float(normalswalked) / total, "computing normals...", 0, false);
        checklightabort();
    }
    if(lightaborted)
        normalsstop = true;
    return !lightaborted;
}

static void gatherthreaded(int threads)
{
    dynarray<normaltask> tasks;
    int splitdepth = 1;
    for(int want = threads * NORMALTASKSPERTHREAD, cells = 8; cells < want && splitdepth < mapscale; cells *= 8)
        splitdepth++;
    normalsstop = false;
    normalswalked = 1;
    const int origin[3] = {0, 0, 0};
    splitnormaltasks(tasks, octreeroot, origin, mapsize / 2, 0, splitdepth);
    if(runworktasks(threads, tasks.count, gathernormaltask, normalsprogress, tasks.buf, 250))
        for(const normaltask &t : tasks)
            replaynormaltask(t);
    for(normaltask &t : tasks)
        dynarrayfree(t.notes);
    dynarrayfree(tasks);
}

void calcsmoothnormals(bool tjointsused, int threads)
{
    if(!lerpangle || !octreeroot)
        return;
    if(tjointsused)
    {
        int kept = tjointthreads;
        tjointthreads = threads;
        collecttjoints();
        tjointthreads = kept;
    }
    gathersmoothnormals(tjointsused, threads);
}

void gathersmoothnormals(bool tjointsused, int threads)
{
    if(!lerpangle || !octreeroot)
        return;
    smoothtjoints = tjointsused;
    smooththreshold = cosf(float(lerpangle) * 0.017453292f) - 0.00001f;
    if(threads > 1)
    {
        gatherthreaded(threads);
        return;
    }
    normalprogress = 1;
    const int origin[3] = {0, 0, 0};
    gatherblocknormals(nullptr, octreeroot, origin, mapsize / 2);
}

// ---- look-ups --------------------------------------------------------------------------------

// The normals of a group within the threshold of n: their sum and how many.
static int groupnormalsum(const normalbucket *g, const float *n, float *sum)
{
    int used = 0;
    sum[0] = sum[1] = sum[2] = 0;
    for(int axis = 0; axis < 3; axis++)
    {
        int side = -1;
        if(n[axis] >= smooththreshold)
            side = 2 * axis + 1;
        else if(n[axis] <= -smooththreshold)
            side = 2 * axis;
        if(side < 0)
            continue;
        int count = (g->axiscounts >> (AXISCOUNTBITS * side)) & AXISCOUNTMAX;
        sum[axis] += float(count) * AXISNORMALS[side][axis];
        used += count;
    }
    const float *single = nullptr;
    for(int i = g->normals; i >= 0; i = vertexnormals[i].next)
    {
        const float *v = vertexnormals[i].normal;
        if(dot3(v, n) < smooththreshold)
            continue;
        for(int k = 0; k < 3; k++)
            sum[k] += v[k];
        single = v;
        used++;
    }
    // one normal alone is taken as it is
    if(used == 1 && single)
        memcpy(sum, single, 3 * sizeof(float));
    return used;
}

static void groupnormal(const normalbucket *g, const float *n, float *out)
{
    float sum[3];
    int used = groupnormalsum(g, n, sum);
    if(used <= 0)
    {
        memcpy(out, n, 3 * sizeof(float));
        return;
    }
    if(used > 1)
    {
        // normals cancelling out leave the face's own
        if(!sum[0] && !sum[1] && !sum[2])
        {
            memcpy(out, n, 3 * sizeof(float));
            return;
        }
        normalise(sum);
    }
    memcpy(out, sum, 3 * sizeof(float));
}

void findsmoothnormal(const float *pos, const float *n, float *out)
{
    const normalbucket *g = lerpangle ? findgroup(pos) : nullptr;
    if(!g)
    {
        memcpy(out, n, 3 * sizeof(float));
        return;
    }
    const tjointnormal *chosen = nullptr;
    float best = 0;
    for(int i = g->tjoints; i >= 0; i = tjointnormals[i].next)
    {
        const tjointnormal &t = tjointnormals[i];
        const float *a = normalbyindex(t.normal[0]), *b = normalbyindex(t.normal[1]);
        float raw[3];
        for(int k = 0; k < 3; k++)
            raw[k] = a[k] + t.t * (b[k] - a[k]);
        normalise(raw);
        float d = dot3(raw, n);
        if(d >= smooththreshold && (!chosen || d >= best))
        {
            chosen = &t;
            best = d;
        }
    }
    if(!chosen)
    {
        groupnormal(g, n, out);
        return;
    }
    float start[3], end[3];
    groupnormal(chosen->group[0], n, start);
    groupnormal(chosen->group[1], n, end);
    for(int k = 0; k < 3; k++)
        out[k] = start[k] + chosen->t * (end[k] - start[k]);
    if(!out[0] && !out[1] && !out[2])
        memcpy(out, n, 3 * sizeof(float));
    else
        normalise(out);
}

// ---- interpolation across a lightmap ------------------------------------------------------

static bool samelerpvertex(const lerpvertex &a, const lerpvertex &b)
{
    return a.u == b.u && a.v == b.v && a.normal[0] == b.normal[0] && a.normal[1] == b.normal[1] && a.normal[2] == b.normal[2];
}

void compactlerpverts(const float *uvs, const float *normals, lerpvertex *out, int &count)
{
    int kept = 0;
    for(int i = 0; i < count; i++)
    {
        lerpvertex v;
        memcpy(v.normal, normals + 3 * i, sizeof(v.normal));
        v.u = uvs[2 * i];
        v.v = uvs[2 * i + 1];
        if(kept && samelerpvertex(v, out[kept - 1]))
            continue;
        out[kept++] = v;
    }
    if(kept > 1 && samelerpvertex(out[kept - 1], out[0]))
        kept--;
    count = kept;
}

static void setupedge(lerpedge &e, float y)
{
    const lerpvertex &a = *e.start, &b = *e.end;
    if(a.v + 1 > b.v)
    {
        e.x = a.u;
        e.dx = 0;
        for(int k = 0; k < 3; k++)
        {
            e.normalstep[k] = 0;
            e.normal[k] = a.normal[k] + b.normal[k];
        }
        if(a.normal[0] == b.normal[0] && a.normal[1] == b.normal[1] && a.normal[2] == b.normal[2])
            memcpy(e.normal, a.normal, sizeof(e.normal));
        else
            normalise(e.normal);
        return;
    }
    float h = b.v - a.v;
    for(int k = 0; k < 3; k++)
    {
        e.normalstep[k] = (b.normal[k] - a.normal[k]) / h;
        e.normal[k] = a.normal[k] + e.normalstep[k] * (y - a.v);
    }
    e.dx = (b.u - a.u) / h;
    e.x = a.u + e.dx * (y - a.v);
}

static void flatedge(lerpedge &e, const lerpvertex *verts, int count)
{
    e.start = e.end = count ? &verts[0] : nullptr;
    e.x = count ? verts[0].u : 0;
    e.dx = 0;
    e.dir = 1;
    for(int k = 0; k < 3; k++)
    {
        e.normal[k] = count ? verts[0].normal[k] : 0;
        e.normalstep[k] = 0;
    }
}

void initlerpscan(float y, const lerpvertex *verts, int count, lerpedge &left, lerpedge &right)
{
    if(count < 2)
    {
        flatedge(left, verts, count);
        flatedge(right, verts, count);
        return;
    }
    int top = 0;
    for(int i = 1; i < count; i++)
        if(verts[i].v < verts[top].v)
            top = i;
    int next = top == 0 ? 1 : 0;
    for(int i = 0; i < count; i++)
        if(i != top && verts[i].v < verts[next].v)
            next = i;
    int leftstart = top, rightstart = top;
    if(int(verts[top].v) == int(verts[next].v))
    {
        if(verts[next].u < verts[top].u)
            leftstart = next;
        else
            rightstart = next;
    }
    const lerpvertex &a = verts[0], &b = verts[1], &c = verts[count > 2 ? 2 : 1];
    float s = (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
    int dir = s > 0 ? 1 : -1;
    // direction +1 walks the left edge backwards and the right edge forwards
    int leftend = (leftstart + count - dir) % count, rightend = (rightstart + count + dir) % count;
    left.start = &verts[leftstart];
    left.end = &verts[leftend];
    right.start = &verts[rightstart];
    right.end = &verts[rightend];
    left.dir = right.dir = dir;
    setupedge(left, y);
    setupedge(right, y);
}

static void advanceedge(lerpedge &e, bool isleft, float y, const lerpvertex *verts, int count)
{
    if(y < e.end->v)
        return;
    int at = int(e.end - verts), step = isleft ? -e.dir : e.dir;
    const lerpvertex *after = &verts[(at + count + step) % count];
    if(after->v <= e.end->v)
        return;
    e.start = e.end;
    e.end = after;
    setupedge(e, y);
}

void lerpnormalrow(float x, float y, const lerpvertex *verts, int count, lerpedge &left, lerpedge &right, float *normal, float *step)
{
    if(count < 2)
    {
        memcpy(normal, left.normal, 3 * sizeof(float));
        normalise(normal);
        step[0] = step[1] = step[2] = 0;
        return;
    }
    advanceedge(left, true, y, verts, count);
    advanceedge(right, false, y, verts, count);
    float xl = left.x, xr = right.x;
    if(xl + 1 > xr)
    {
        for(int k = 0; k < 3; k++)
        {
            step[k] = 0;
            normal[k] = left.normal[k] + right.normal[k];
        }
        normalise(normal);
    }
    else
    {
        float nl[3], nr[3];
        memcpy(nl, left.normal, sizeof(nl));
        memcpy(nr, right.normal, sizeof(nr));
        normalise(nl);
        normalise(nr);
        for(int k = 0; k < 3; k++)
        {
            step[k] = (nr[k] - nl[k]) / (xr - xl);
            normal[k] = nl[k] + step[k] * (x - xl);
        }
        normalise(normal);
    }
    for(int k = 0; k < 3; k++)
    {
        left.normal[k] += left.normalstep[k];
        right.normal[k] += right.normalstep[k];
    }
    left.x += left.dx;
    right.x += right.dx;
}
