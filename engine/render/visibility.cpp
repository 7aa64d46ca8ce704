// The view frustum, the classes of spheres and cubes against it, and the distance-sorted list of visible vertex arrays.
#include "engine/render/visibility.h"

#include <cmath>
#include <cstring>

#include "engine/physics/physics.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/vertexarray.h"
#include "engine/world/world.h"

// Takes five planes from the view matrix, classifies spheres and cubes against them, and builds
// the list of arrays to draw. In a culled frame findvisiblevas sets the frustum, classifyvas walks
// the array tree and drops what it finds into distance buckets, and linkvisiblevas sorts the
// buckets and chains them through next. The frustum is shared state: cube tests read pos and neg
// as well as the planes, so calcfrustumoffsets must follow a change of the planes.
viewfrustum frustum = {};
vertexarray *visibleva = nullptr;
// A null pointer turns the PVS test of the walk off.
bool (*vapvstest)(const int32_t *origin, const int32_t *size) = pvsboxoccluded;

// The buckets of this frame, each sorted by ascending distance once linked.
static vertexarray *visiblebuckets[VISIBLEBUCKETS] = {};
// The last array appended to each bucket; meaningful only where the bucket is not empty.
static vertexarray *visiblebuckettails[VISIBLEBUCKETS] = {};

// Signed distance in world units, positive on the visible side, because the plane normals have
// unit length.
static float planedist(const frustumplane &p, float x, float y, float z)
{
    return p.n[0] * x + p.n[1] * y + p.n[2] * z + p.d;
}

// ---- classes ----

int spherevisibility(float radius, const vec3 &centre)
{
    float dist[5];
    for(int i = 0; i < 5; i++)
    {
        dist[i] = planedist(frustum.planes[i], centre.x, centre.y, centre.z);
        if(dist[i] < -radius)
            return VFC_OUTSIDE;
    }
    // Fog is measured along the near plane's normal. With fogdist 1000 and radius 10, a centre at
    // 1015 is fogged and one at 995 is crossing.
    const float beyond = dist[4] - frustum.fogdist;
    if(beyond > radius)
        return VFC_FOGGED;
    if(beyond > -radius)
        return VFC_CROSSING;
    for(int i = 0; i < 5; i++)
        if(dist[i] < radius)
            return VFC_CROSSING;
    return VFC_INSIDE;
}

// Uses the same limits as spherevisibility, true where that gives outside or fogged, without
// working out the finer classes.
bool sphereculled(float radius, const vec3 &centre)
{
    for(int i = 0; i < 5; i++)
        if(planedist(frustum.planes[i], centre.x, centre.y, centre.z) < -radius)
            return true;
    return planedist(frustum.planes[4], centre.x, centre.y, centre.z) > radius + frustum.fogdist;
}

// Tests two corners per plane instead of eight. Adding size x pos to the origin's distance gives
// the corner farthest along the normal, size x neg the nearest. For normal (0.6, -0.8, 0) and size
// 10 the corners span d - 8 to d + 6, so d = -7 puts the whole cube outside.
int cubevisibility(const int32_t *origin, int size)
{
    const float s = float(size);
    float dist[5];
    for(int i = 0; i < 5; i++)
    {
        dist[i] = planedist(frustum.planes[i], float(origin[0]), float(origin[1]), float(origin[2]));
        if(dist[i] + s * frustum.pos[i] < 0)
            return VFC_OUTSIDE;
    }
    // Even the nearest corner is past the fog; the next test asks whether the farthest one is,
    // which makes the cube straddle it.
    if(dist[4] + s * frustum.neg[4] > frustum.fogdist)
        return VFC_FOGGED;
    if(dist[4] + s * frustum.pos[4] > frustum.fogdist)
        return VFC_CROSSING;
    for(int i = 0; i < 5; i++)
        if(dist[i] + s * frustum.neg[i] < 0)
            return VFC_CROSSING;
    return VFC_INSIDE;
}

// ---- the frustum ----

void calcfrustumoffsets()
{
    for(int i = 0; i < 5; i++)
    {
        frustum.pos[i] = frustum.neg[i] = 0;
        for(int k = 0; k < 3; k++)
        {
            const float c = frustum.planes[i].n[k];
            if(c > 0)
                frustum.pos[i] += c;
            else
                frustum.neg[i] += c;
        }
    }
}

// Plane = a x row(i) + b x row(j) of the combined matrix.
static void combinerows(frustumplane &p, const float *m, float a, int i, float b, int j)
{
    // The matrix is stored by columns, so m[k * 4 + i] is row i, column k.
    for(int k = 0; k < 3; k++)
        p.n[k] = a * m[k * 4 + i] + b * m[k * 4 + j];
    p.d = a * m[12 + i] + b * m[12 + j];
    const float length = sqrtf(p.n[0] * p.n[0] + p.n[1] * p.n[1] + p.n[2] * p.n[2]);
    // a degenerate matrix (no view read yet) leaves the plane as it came
    if(length > 0)
    {
        // Scaling to unit length makes plane distances comparable with radii, cube sizes and the
        // fog distance.
        for(int k = 0; k < 3; k++)
            p.n[k] /= length;
        p.d /= length;
    }
}

void computeviewfrustum(float reflectz, const vec3 &lo, const vec3 &hi)
{
    const float *m = view.mvpmatrix;
    frustumplane *p = frustum.planes;
    // A point is right of the left edge when x >= lo.x * w, which is row 0 minus lo.x times row 3.
    // For lo.x = -1 that is x + w >= 0.
    combinerows(p[0], m, 1, 0, -lo.x, 3);
    combinerows(p[1], m, -1, 0, hi.x, 3);
    combinerows(p[2], m, 1, 1, -lo.y, 3);
    combinerows(p[3], m, -1, 1, hi.y, 3);
    combinerows(p[4], m, 1, 2, 1, 3);
    if(reflectz >= 0)
        for(int i = 0; i < 5; i++)
        {
            // Replaces z by 2 * reflectz - z. d must change first, as it needs the old n[2]: with
            // n[2] = 1, d = -10 and reflectz = 100 the plane becomes 190 - z, which is 0 at z =
            // 190, the mirror of 10.
            p[i].d += 2 * reflectz * p[i].n[2];
            p[i].n[2] = -p[i].n[2];
        }
    frustum.fogdist = float(fog);
    calcfrustumoffsets();
}

void savefrustum()
{
    memcpy(frustum.saved, frustum.planes, sizeof(frustum.planes));
}

void restorefrustum()
{
    memcpy(frustum.planes, frustum.saved, sizeof(frustum.planes));
    // The offsets are not saved, so they are derived again from the planes put back.
    calcfrustumoffsets();
}

// ---- the visible list ----

static vec3 camerapoint()
{
    return camerabody ? makevec3(camerabody->origin[0], camerabody->origin[1], camerabody->origin[2]) : makevec3(0, 0, 0);
}

float vaboxdistance(const vertexarray *va, const vec3 &point)
{
    const float p[3] = {point.x, point.y, point.z};
    float sum = 0;
    for(int k = 0; k < 3; k++)
    {
        float gap = 0;
        if(p[k] < float(va->bbmin[k]))
            gap = float(va->bbmin[k]) - p[k];
        else if(p[k] > float(va->bbmax[k]))
            gap = p[k] - float(va->bbmax[k]);
        // An axis on which the point lies within the box adds nothing; gaps of 3, 4 and 0 give a
        // distance of 5.
        sum += gap * gap;
    }
    return sqrtf(sum);
}

// Appended in the order found; linkvisiblevas sorts each bucket once. An
// insertion in order here made a frame's search quadratic in the arrays
// that share a bucket.
static void sortintobucket(vertexarray *va, float distance)
{
    // without a world there is no size to scale by
    const float scale = mapsize > 0 ? float(mapsize) : 1.0f;
    // truncated, and everything from bucket 63 on shares the last one
    const float index = distance * VISIBLEBUCKETS / scale;
    // The limit is applied before the conversion to int. On a map of size 1024 a bucket spans 16
    // units, so distance 100 gives 6.25 and bucket 6, while 2000 gives 125 and bucket 63.
    const int bucket = index >= VISIBLEBUCKETS - 1 ? VISIBLEBUCKETS - 1 : int(index);
    // The link may still hold last frame's neighbour, and the bucket has to end here.
    va->next = nullptr;
    if(visiblebuckets[bucket])
        visiblebuckettails[bucket]->next = va;
    else
        visiblebuckets[bucket] = va;
    visiblebuckettails[bucket] = va;
}

// A stable merge sort of a list by ascending distance: arrays at one
// distance keep the order in which they were found.
static vertexarray *sortbydistance(vertexarray *list)
{
    if(!list || !list->next)
        return list;
    // fast starts one ahead so that two elements split into one and one; otherwise the first half
    // would not shrink and the recursion would not end.
    vertexarray *slow = list, *fast = list->next;
    while(fast && fast->next)
    {
        slow = slow->next;
        fast = fast->next->next;
    }
    vertexarray *second = slow->next;
    slow->next = nullptr;
    vertexarray *a = sortbydistance(list), *b = sortbydistance(second);
    vertexarray *head = nullptr, **tail = &head;
    while(a && b)
    {
        // take refers to a or b itself, so advancing it pops that list. The strict comparison lets
        // a, the earlier half, win ties, which keeps the sort stable.
        vertexarray *&take = b->distance < a->distance ? b : a;
        *tail = take;
        tail = &take->next;
        take = take->next;
    }
    *tail = a ? a : b;
    return head;
}

void addvisibleva(vertexarray *va)
{
    const float distance = vaboxdistance(va, camerapoint());
    // Stored truncated, so 10.2 and 10.9 count as equal when the bucket is sorted.
    va->distance = int32_t(distance);
    sortintobucket(va, distance);
}

vertexarray **linkvisiblevas()
{
    visibleva = nullptr;
    vertexarray **last = &visibleva;
    for(int i = 0; i < VISIBLEBUCKETS; i++)
    {
        if(!visiblebuckets[i])
            continue;
        visiblebuckets[i] = sortbydistance(visiblebuckets[i]);
        *last = visiblebuckets[i];
        // Runs to the bucket's final null link, where the next bucket is attached; with no arrays
        // the result is the address of visibleva.
        while(*last)
            last = &(*last)->next;
    }
    return last;
}

void dropvisiblevas()
{
    memset(visiblebuckets, 0, sizeof(visiblebuckets));
    visibleva = nullptr;
}

void classifyvas(const dynarray<vertexarray *> &list, bool parentoutside)
{
    const vec3 camera = camerapoint();
    for(int i = 0; i < list.count; i++)
    {
        vertexarray *va = list[i];
        // Read before the new class overwrites it. Children of a pruned array are not visited and
        // keep an old class, so parentoutside overrides theirs.
        const int previous = parentoutside ? int(VFC_OUTSIDE) : int(va->frustumclass);
        const int cls = cubevisibility(va->origin, va->size);
        va->frustumclass = uint8_t(cls);
        // Skips the children too. Fogged arrays go on into the buckets, since they still have to
        // be drawn in the fog colour.
        if(cls == VFC_OUTSIDE)
            continue;
        const int32_t boxsize[3] = {va->size, va->size, va->size};
        if(vapvstest && vapvstest(va->origin, boxsize))
        {
            // Gives 4 to 6; the low two bits still hold the frustum class.
            va->frustumclass = uint8_t(cls + VFC_PVSHIDDEN);
            continue;
        }
        const float distance = vaboxdistance(va, camera);
        va->distance = int32_t(distance);
        sortintobucket(va, distance);
        if(va->children.count)
            classifyvas(va->children, previous > VFC_FOGGED);
        // The array was outside or hidden by the PVS last time, so its old query result says
        // nothing about this view. It starts as visible, or as state 1 when it has no opaque
        // batches.
        if(previous > VFC_FOGGED)
        {
            va->query = nullptr;
            va->occlusionstate = va->opaquebatches ? 0 : 1;
        }
    }
}

void findvisiblevas(bool cull)
{
    memset(visiblebuckets, 0, sizeof(visiblebuckets));
    if(cull)
    {
        computeviewfrustum(-1, makevec3(-1, -1, 0), makevec3(1, 1, 0));
        classifyvas(toplevelvas, false);
        linkvisiblevas();
        return;
    }
    // every test passes: zero planes and a fog nothing reaches
    memset(frustum.planes, 0, sizeof(frustum.planes));
    memset(frustum.pos, 0, sizeof(frustum.pos));
    memset(frustum.neg, 0, sizeof(frustum.neg));
    frustum.fogdist = 1000000;
    visibleva = nullptr;
    for(int i = 0; i < worldvertexarrays.count; i++)
    {
        vertexarray *va = worldvertexarrays[i];
        va->next = visibleva;
        visibleva = va;
        va->distance = 0;
        va->frustumclass = VFC_INSIDE;
        va->query = nullptr;
        va->occlusionstate = va->opaquebatches ? 0 : 1;
    }
}
