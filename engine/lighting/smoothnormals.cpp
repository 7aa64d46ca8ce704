// Smoothed normals: the normals of all visible faces gathered per vertex position, averaged within `lerpangle`, and interpolated across a lightmap row by row.
#include <SDL.h>

#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/core/input.h"
#include "engine/core/loading.h"
#include "engine/core/worktasks.h"
#include "engine/lighting/lighting.h"
#include "engine/lighting/lighting_local.h"
#include "engine/render/geometrycollection.h"
#include "engine/render/render.h"
#include "engine/render/worldvertex.h"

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

static bool sameposition(const float *a, const float *b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

static normalbucket *findgroupat(const float *pos, int bucket)
{
    if(!normalgroups.buckets)
        return nullptr;
    for(chainedtable<normalbucket>::node *n = normalgroups.buckets[bucket]; n; n = n->next)
        if(sameposition(n->element.pos, pos))
            return &n->element;
    return nullptr;
}

static normalbucket *findgroup(const float *pos)
{
    return findgroupat(pos, positionbucket(pos));
}

static normalbucket *accessgroupat(const float *pos, int bucket)
{
    if(normalbucket *g = findgroupat(pos, bucket))
        return g;
    if(!normalgroups.buckets)
        chainedtableinit(normalgroups, NORMALBUCKETS);
    normalbucket &g = chainedtablelink(normalgroups, bucket)->element;
    memcpy(g.pos, pos, sizeof(g.pos));
    g.axiscounts = 0;
    g.normals = -1;
    g.tjoints = -1;
    return &g;
}

static normalbucket *accessgroup(const float *pos)
{
    return accessgroupat(pos, positionbucket(pos));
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

static void countaxis(int32_t &axiscounts, int orient)
{
    int shift = AXISCOUNTBITS * orient, count = (axiscounts >> shift) & AXISCOUNTMAX;
    // a full counter stays full rather than carry into the next orientation's
    if(count < AXISCOUNTMAX)
        axiscounts += 1 << shift;
}

// What counting the faces of b one by one after those of a gives.
static int32_t addaxiscounts(int32_t a, int32_t b)
{
    for(int o = 0; o < 6; o++)
    {
        int shift = AXISCOUNTBITS * o, count = ((a >> shift) & AXISCOUNTMAX) + ((b >> shift) & AXISCOUNTMAX);
        if(count > AXISCOUNTMAX)
            count = AXISCOUNTMAX;
        a = (a & ~(AXISCOUNTMAX << shift)) | (count << shift);
    }
    return a;
}

static void addflatface(const float *pos, int orient)
{
    countaxis(accessgroup(pos)->axiscounts, orient);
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
// several threads the walk is cut into subtrees, in walk order, and each
// task builds a small table of its own: the positions it meets, in the
// order it first meets them, with what it adds there. The main thread adds
// the tasks' tables to the shared one task after task, while the later
// tasks are still being gathered: one look-up per position and task rather
// than one per vertex, and the table comes out as the walk alone makes it,
// its groups made in the same order and every list in the same order.

// A position met by a task: its flat face counts, and the newest and the
// oldest of its vertex normals and t-joint normals in the task's arrays
// (-1 none).
struct taskgroup
{
    float pos[3];
    int32_t bucket; // in the shared table
    int32_t axiscounts;
    int32_t normals, firstnormal;
    int32_t tjoints, firsttjoint;
};

struct tasktjoint
{
    int32_t next; // the task's previous one at the same position, -1 none
    float t;
    int32_t normal[2]; // axis ones, or the task's own vertex normals from 0
    int32_t group[2];  // the task's groups at the edge's ends
};

// A worker's index of the positions of the task it gathers: slots holding
// a group of the task whose number they carry, open addressing.
struct taskgroupindex
{
    struct slot
    {
        int32_t task;
        int32_t group;
    };
    slot *slots;
    int bits;
};

enum
{
    TASKINDEXBITS = 10
};

// What one task gathered; null while the main thread walks alone.
struct normaltask
{
    cube *cell;
    int origin[3];
    int size;
    // the walk's blocks down to the one holding the cell
    int depth;
    cube *blocks[32];
    dynarray<taskgroup> groups;
    dynarray<vertexnormal> normals; // next: the task's previous one at the same position, -1 none
    dynarray<tasktjoint> tjoints;
    int32_t edge[2]; // the groups of the t-joint edge being added
    taskgroupindex *index;
    int32_t number; // from 1, which the index's slots carry
    int32_t done;   // atomic access only
};

// The t-joint edge being added by the main thread's walk.
static normalbucket *tjointedge[2] = {nullptr, nullptr};

// Starts the probe by the shared table's bucket: positions the shared
// table takes as one (the same bucket, equal coordinates) meet here too.
static uint32_t taskslot(int bucket, int bits)
{
    return (uint32_t(bucket) * 0x9E3779B1u) >> (32 - bits);
}

static void growtaskindex(normaltask &task)
{
    taskgroupindex &x = *task.index;
    memfree(x.slots);
    x.bits++;
    size_t bytes = (size_t(1) << x.bits) * sizeof(taskgroupindex::slot);
    x.slots = (taskgroupindex::slot *)memalloc(bytes);
    // no task is numbered 0
    memset((void *)x.slots, 0, bytes);
    const uint32_t mask = (1u << x.bits) - 1;
    for(int k = 0; k < task.groups.count; k++)
    {
        uint32_t i = taskslot(task.groups[k].bucket, x.bits);
        while(x.slots[i].task == task.number)
            i = (i + 1) & mask;
        x.slots[i].task = task.number;
        x.slots[i].group = k;
    }
}

// The task's group at the position, made when the task has none yet.
static int32_t taskgroupat(normaltask &task, const float *pos)
{
    const int bucket = positionbucket(pos);
    taskgroupindex &x = *task.index;
    const uint32_t mask = (1u << x.bits) - 1;
    uint32_t i = taskslot(bucket, x.bits);
    for(;; i = (i + 1) & mask)
    {
        const taskgroupindex::slot &at = x.slots[i];
        if(at.task != task.number)
            break;
        const taskgroup &g = task.groups[at.group];
        if(g.bucket == bucket && sameposition(g.pos, pos))
            return at.group;
    }
    const int32_t k = task.groups.count;
    taskgroup &g = *dynarrayaddzero(task.groups);
    memcpy(g.pos, pos, sizeof(g.pos));
    g.bucket = bucket;
    g.normals = g.firstnormal = g.tjoints = g.firsttjoint = -1;
    x.slots[i].task = task.number;
    x.slots[i].group = k;
    // at most half full
    if(2 * task.groups.count > int(mask))
        growtaskindex(task);
    return k;
}

static void noteflatface(normaltask *task, const float *pos, int orient)
{
    if(!task)
    {
        addflatface(pos, orient);
        return;
    }
    countaxis(task->groups[taskgroupat(*task, pos)].axiscounts, orient);
}

static int notevertexnormal(normaltask *task, const float *pos, const float *normal)
{
    if(!task)
        return addvertexnormal(pos, normal);
    const int32_t k = taskgroupat(*task, pos), index = task->normals.count;
    taskgroup &g = task->groups[k];
    vertexnormal *n = dynarrayaddzero(task->normals);
    n->next = g.normals;
    memcpy(n->normal, normal, sizeof(n->normal));
    if(g.normals < 0)
        g.firstnormal = index;
    g.normals = index;
    return index;
}

static void notetjointedge(normaltask *task, const float *start, const float *end)
{
    if(!task)
    {
        tjointedge[0] = accessgroup(start);
        tjointedge[1] = accessgroup(end);
        return;
    }
    task->edge[0] = taskgroupat(*task, start);
    task->edge[1] = taskgroupat(*task, end);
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
    const int32_t k = taskgroupat(*task, point), index = task->tjoints.count;
    taskgroup &g = task->groups[k];
    tasktjoint *n = dynarrayaddzero(task->tjoints);
    n->next = g.tjoints;
    n->t = t;
    n->normal[0] = start;
    n->normal[1] = end;
    n->group[0] = task->edge[0];
    n->group[1] = task->edge[1];
    if(g.tjoints < 0)
        g.firsttjoint = index;
    g.tjoints = index;
}

enum
{
    // groups ahead whose buckets are fetched, and half as far their heads
    REPLAYAHEAD = 16
};

// Adds a task's table to the shared one, as its walk would have: the
// task's entries are appended in order, its positions' groups are looked
// up (and made) in the order the walk met them, and each position's own
// list goes in front of what the earlier tasks left there.
static void replaynormaltask(const normaltask &task, dynarray<normalbucket *> &found)
{
    if(!normalgroups.buckets)
        chainedtableinit(normalgroups, NORMALBUCKETS);
    const int32_t base = vertexnormals.count, tbase = tjointnormals.count;
    dynarrayreserve(vertexnormals, task.normals.count);
    for(const vertexnormal &n : task.normals)
    {
        vertexnormal &v = vertexnormals.buf[vertexnormals.count++];
        v.next = n.next >= 0 ? n.next + base : -1;
        memcpy(v.normal, n.normal, sizeof(v.normal));
    }
    dynarrayreserve(tjointnormals, task.tjoints.count);
    for(const tasktjoint &n : task.tjoints)
    {
        tjointnormal &v = tjointnormals.buf[tjointnormals.count++];
        v.next = n.next >= 0 ? n.next + tbase : -1;
        v.t = n.t;
        for(int k = 0; k < 2; k++)
            v.normal[k] = n.normal[k] >= 0 ? n.normal[k] + base : n.normal[k];
    }
    found.count = 0;
    dynarrayreserve(found, task.groups.count);
    chainedtable<normalbucket>::node **buckets = normalgroups.buckets;
    const taskgroup *groups = task.groups.buf;
    const int count = task.groups.count;
    for(int k = 0; k < count; k++)
    {
        if(k + REPLAYAHEAD < count)
            __builtin_prefetch(&buckets[groups[k + REPLAYAHEAD].bucket]);
        if(k + REPLAYAHEAD / 2 < count)
            if(const chainedtable<normalbucket>::node *head = buckets[groups[k + REPLAYAHEAD / 2].bucket])
                __builtin_prefetch(head);
        const taskgroup &t = groups[k];
        normalbucket *g = accessgroupat(t.pos, t.bucket);
        found.buf[found.count++] = g;
        if(t.axiscounts)
            g->axiscounts = addaxiscounts(g->axiscounts, t.axiscounts);
        if(t.normals >= 0)
        {
            vertexnormals[base + t.firstnormal].next = g->normals;
            g->normals = base + t.normals;
        }
        if(t.tjoints >= 0)
        {
            tjointnormals[tbase + t.firsttjoint].next = g->tjoints;
            g->tjoints = tbase + t.tjoints;
        }
    }
    for(int k = 0; k < task.tjoints.count; k++)
        for(int e = 0; e < 2; e++)
            tjointnormals[tbase + k].group[e] = found[task.tjoints[k].group[e]];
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

// A thread's walk stack as it was before a walk, put back after it.
struct savedwalk
{
    cube *blocks[32];
    int depth;
};

static void savewalk(savedwalk &s)
{
    memcpy(s.blocks, walkstack, sizeof(s.blocks));
    s.depth = walkdepth;
}

static void restorewalk(const savedwalk &s)
{
    memcpy(walkstack, s.blocks, sizeof(s.blocks));
    walkdepth = s.depth;
}

static bool gatherblocknormals(normaltask *task, cube *block, const int *origin, int size)
{
    // the exposure tests find the neighbours from the blocks walked
    walkstack[++walkdepth] = block;
    bool stopped = false;
    for(int i = 0; i < 8 && !stopped; i++)
    {
        int co[3];
        childorigin(i, origin[0], origin[1], origin[2], size, co);
        cube *c = &block[i];
        if(normalwalkstops(task))
            stopped = true;
        else if(c->children)
        {
            if(task)
                normalswalked++;
            else
                normalprogress++;
            stopped = gatherblocknormals(task, c->children, co, size / 2);
        }
        else if(!isemptycube(c))
            stopped = gathercellnormals(task, c, co, size);
    }
    walkdepth--;
    return stopped;
}

enum
{
    NORMALTASKSPERTHREAD = 16
};

static void splitnormaltasks(dynarray<normaltask> &tasks, cube *block, const int *origin, int size, int depth, int splitdepth, cube **blocks)
{
    blocks[depth] = block;
    for(int i = 0; i < 8; i++)
    {
        int co[3];
        childorigin(i, origin[0], origin[1], origin[2], size, co);
        cube *c = &block[i];
        if(c->children && depth + 1 < splitdepth)
        {
            normalswalked++;
            splitnormaltasks(tasks, c->children, co, size / 2, depth + 1, splitdepth, blocks);
            continue;
        }
        normaltask *t = dynarrayaddzero(tasks);
        t->cell = c;
        memcpy(t->origin, co, sizeof(co));
        t->size = size;
        t->depth = depth;
        memcpy(t->blocks, blocks, size_t(depth + 1) * sizeof(cube *));
        t->number = tasks.count;
    }
}

static void gathernormaltask(normaltask &t, taskgroupindex &index)
{
    // the main thread gathers tasks itself without workers
    savedwalk saved;
    savewalk(saved);
    memcpy(walkstack, t.blocks, size_t(t.depth + 1) * sizeof(cube *));
    walkdepth = t.depth;
    cube *c = t.cell;
    t.index = &index;
    if(c->children)
    {
        normalswalked++;
        gatherblocknormals(&t, c->children, t.origin, t.size / 2);
    }
    else if(!isemptycube(c))
        gathercellnormals(&t, c, t.origin, t.size);
    restorewalk(saved);
}

// The tasks of one threaded gathering and the workers' indexes, the main
// thread's last.
struct normalrun
{
    dynarray<normaltask> tasks;
    taskgroupindex *indexes;
    std::atomic<int> next{0};
    SDL_sem *finished; // posted once a task is done
};

// Gathers the task the run hands out next, if any; false when none is left.
static bool gathernexttask(normalrun &run, int worker)
{
    if(normalsstop)
        return false;
    const int i = run.next++;
    if(i >= run.tasks.count)
        return false;
    normaltask &t = run.tasks[i];
    gathernormaltask(t, run.indexes[worker]);
    __atomic_store_n(&t.done, 1, __ATOMIC_RELEASE);
    if(run.finished)
        SDL_SemPost(run.finished);
    return true;
}

// A worker's share: tasks in walk order until none is left or the
// gathering stops.
static void gathernormalworker(int, int worker, void *data)
{
    normalrun &run = *(normalrun *)data;
    while(gathernexttask(run, worker))
        ;
}

static bool normalsprogress()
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
    normalrun run;
    int splitdepth = 1;
    for(int want = threads * NORMALTASKSPERTHREAD, cells = 8; cells < want && splitdepth < mapscale; cells *= 8)
        splitdepth++;
    normalsstop = false;
    normalswalked = 1;
    const int origin[3] = {0, 0, 0};
    cube *blocks[32];
    splitnormaltasks(run.tasks, octreeroot, origin, mapsize / 2, 0, splitdepth, blocks);
    // the main thread adds the tasks to the table beside the workers, in
    // place of one of them (but for two threads: one worker makes no batch)
    const int workers = threads > 2 ? threads - 1 : 2;
    run.indexes = new taskgroupindex[workers + 1];
    for(int w = 0; w <= workers; w++)
    {
        taskgroupindex &x = run.indexes[w];
        x.bits = TASKINDEXBITS;
        x.slots = (taskgroupindex::slot *)memalloc((size_t(1) << x.bits) * sizeof(taskgroupindex::slot));
        memset((void *)x.slots, 0, (size_t(1) << x.bits) * sizeof(taskgroupindex::slot));
    }
    run.finished = SDL_CreateSemaphore(0);
    const bool begun = run.finished && beginworktasks(workers, workers, gathernormalworker, &run);
    dynarray<normalbucket *> found;
    bool stopped = false;
    for(int i = 0; i < run.tasks.count; i++)
    {
        normaltask &t = run.tasks[i];
        stopped = !normalsprogress();
        while(!stopped && !__atomic_load_n(&t.done, __ATOMIC_ACQUIRE))
        {
            // without workers the main thread gathers the tasks itself
            if(!begun)
                gathernexttask(run, workers);
            else
                SDL_SemWaitTimeout(run.finished, 250);
            stopped = !normalsprogress();
        }
        if(stopped)
            break;
        replaynormaltask(t, found);
        dynarrayfree(t.groups);
        dynarrayfree(t.normals);
        dynarrayfree(t.tjoints);
    }
    if(begun)
        endworktasks();
    if(run.finished)
        SDL_DestroySemaphore(run.finished);
    for(normaltask &t : run.tasks)
    {
        dynarrayfree(t.groups);
        dynarrayfree(t.normals);
        dynarrayfree(t.tjoints);
    }
    dynarrayfree(run.tasks);
    dynarrayfree(found);
    for(int w = 0; w <= workers; w++)
        memfree(run.indexes[w].slots);
    delete[] run.indexes;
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
    savedwalk saved;
    savewalk(saved);
    walkdepth = -1;
    gatherblocknormals(nullptr, octreeroot, origin, mapsize / 2);
    restorewalk(saved);
}

uint64_t smoothnormalsdigest()
{
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](const void *data, size_t bytes) {
        const uint8_t *b = (const uint8_t *)data;
        for(size_t i = 0; i < bytes; i++)
            h = (h ^ b[i]) * 1099511628211ull;
    };
    for(int b = 0; normalgroups.buckets && b < normalgroups.size; b++)
        for(const chainedtable<normalbucket>::node *n = normalgroups.buckets[b]; n; n = n->next)
        {
            mix(&b, sizeof(b));
            mix(&n->element, sizeof(n->element));
        }
    mix(&normalgroups.count, sizeof(normalgroups.count));
    for(const vertexnormal &n : vertexnormals)
        mix(&n, sizeof(n));
    for(const tjointnormal &n : tjointnormals)
    {
        mix(&n, offsetof(tjointnormal, group));
        for(const normalbucket *g : n.group)
        {
            const float none[3] = {0, 0, 0};
            mix(g ? g->pos : none, sizeof(none));
        }
    }
    return h;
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
