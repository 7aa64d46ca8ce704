// The lightmap computation: the commands, the walk that makes jobs of lit cells, the light of one cell and the merge into pages.
#include <chrono>
#include <cmath>
#include <cstring>

#include "base/fixedtext.h"

#include <GL/gl.h>
#include <SDL.h>

#include "engine/core/editmode.h"
#include "engine/core/input.h"
#include "engine/core/loading.h"
#include "engine/core/worktasks.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/lighting/lighting_local.h"
#include "engine/physics/bih.h"
#include "engine/physics/shadowray.h"
#include "engine/render/render.h"
#include "engine/render/tjoints.h"
#include "engine/render/worldvertex.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"
#include "engine/texture/glupload.h"
#include "engine/texture/layermasks.h"
#include "engine/texture/slots.h"
#include "engine/texture/vslots.h"
#include "engine/world/blendmap.h"

static void calclight(int *quality);
static void patchlight(int *quality);
static void clearlightmaps();
SCRIPTCOMMAND(calclight, "i");
SCRIPTCOMMAND(patchlight, "i");
SCRIPTCOMMAND(clearlightmaps, "");

// ---- state of one computation -----------------------------------------------------------
//
// Wiped at the start of every run; the worker persists until droplightmaps.

static int lightwalked = 0;
// Progress: the walk stamp of the last merged job, and the preview's draws.
static int lightmergedstamp = 0, lightpreviewcount = 0;
double lightmergewaitseconds = 0, lightrunseconds = 0, lightnormalseconds = 0, lightmergeseconds = 0, lightremipseconds = 0;

// ---- one cell ----------------------------------------------------------------------------

static vec3 vecunit3(const vec3 &v)
{
    float len = sqrtf(vecdot(v, v));
    return len > 0 ? vecscale(v, 1 / len) : v;
}

static vec3 veccross3(const vec3 &a, const vec3 &b)
{
    return makevec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The light cache is shared by the workers under its own mutex. Each worker
// copies the columns it reads, so it takes the lock once per column and run
// rather than for every cell.
static SDL_mutex *lightcachemutex = nullptr;

static void testlight(lightworker &worker, const lightjob &job, const liveentity *e, const vec3 *pos, const vec3 *normals,
                      int count)
{
    if(!e || e->type != ENT_LIGHT)
        return;
    int r = e->attr1;
    // a negative radius never lights
    if(r < 0)
        return;
    if(r > 0)
    {
        const int lo[3] = {job.x, job.y, job.z};
        for(int k = 0; k < 3; k++)
            if(e->o[k] + r < float(lo[k]) || e->o[k] - r > float(lo[k] + job.size))
                return;
    }
    for(int i = 0; i < count && i < 4; i++)
    {
        float d = (e->o[0] - pos[i].x) * normals[i].x + (e->o[1] - pos[i].y) * normals[i].y + (e->o[2] - pos[i].z) * normals[i].z;
        if(d >= 0 && (r == 0 || d < float(r)))
        {
            dynarrayadd(worker.lights, e);
            return;
        }
    }
}

// The cached lights of the column holding (x, y): from the shared cache on
// one thread, else from the worker's copy of the column, taken from the
// shared cache the first time the worker reads it in a run.
static const dynarray<int32_t> &columnlights(lightworker &worker, int x, int y)
{
    if(!lightcachemutex)
        return lightsnear(x, y);
    const int32_t cx = x >> lightcachesize, cy = y >> lightcachesize;
    lightcachecell &column = worker.columns[lightcacheentry(cx, cy, LM_WORKERCOLUMNS)];
    if(column.filled && column.x == cx && column.y == cy)
        return column.lights;
    SDL_mutexP(lightcachemutex);
    const dynarray<int32_t> &shared = lightsnear(x, y);
    column.lights.count = 0;
    dynarrayput(column.lights, shared.buf, shared.count);
    SDL_mutexV(lightcachemutex);
    column.x = cx;
    column.y = cy;
    column.filled = true;
    return column.lights;
}

static void gatherlights(lightworker &worker, const lightjob &job, const vec3 *pos, const vec3 *normals, int count)
{
    worker.lights.count = 0;
    const dynarray<liveentity *> &ents = gameentities();
    // a cell wider than a cache column spans several of them
    if(job.size <= (1 << lightcachesize))
    {
        // the list may have shrunk since the column was cached
        for(int32_t index : columnlights(worker, job.x, job.y))
            if(index >= 0 && index < ents.count)
                testlight(worker, job, ents[index], pos, normals, count);
        return;
    }
    for(const liveentity *e : ents)
        testlight(worker, job, e, pos, normals, count);
}

static bool skybrighter()
{
    for(int k = 0; k < 3; k++)
        if(skylightrgb[k] > ambientrgb[k])
            return true;
    return false;
}

// The shader type bits lighting reads: 1 bump lighting, 2 environment mapping.
static int shaderbits(const slot *s)
{
    return s && s->shader ? int(s->shader->type & (SHADER_LMDIR | SHADER_ENVMAP)) : 0;
}

// A lit surface kept without its alpha: the texels are packed from 4 to 3
// bytes in place.
static void dropalpha(lightworker &worker, pendinglightmap *rec)
{
    if(rec->bpp == 4)
    {
        int texels = rec->w * rec->h;
        for(int i = 0; i < texels; i++)
            memmove(rec->colour + 3 * i, rec->colour + 4 * i, 3);
        rec->bpp = 3;
    }
    rec->kind &= ~LM_ALPHA;
    worker.kind &= ~LM_ALPHA;
    worker.bpp = 3;
}

enum
{
    LIGHTCELLVERTS = 256
};

pendinglightmap *lightcell(lightworker &worker, lightjob &job)
{
    worker.first = nullptr;
    worker.cell = job.cell;
    cube *cell = job.cell;
    cubeextra *oldext = cell->ext;
    facesurface surfaces[6];
    memset(surfaces, 0, sizeof(surfaces));
    facevertex verts[LIGHTCELLVERTS];
    int n = 0;
    for(int f = 0; f < 6; f++)
    {
        int m = (job.mask >> (4 * f)) & 15;
        const facesurface *old = oldext ? &oldext->surfaces[f] : nullptr;
        if(!m)
        {
            if(old)
            {
                surfaces[f] = *old;
                int k = surfacevertexcount(*old);
                if(old->verts + k > oldext->vertexcapacity || n + k > LIGHTCELLVERTS)
                    k = 0;
                memcpy(&verts[n], cubeextravertices(oldext) + old->verts, size_t(k) * sizeof(facevertex));
                surfaces[f].verts = uint8_t(n);
                n += k;
            }
            continue;
        }
        int origin[3] = {job.x, job.y, job.z}, size = job.size;
        // the face's run and, for a bottom layer of its own, the second run
        facevertex fv[8], bottom[8];
        memset(fv, 0, sizeof(fv));
        memset(bottom, 0, sizeof(bottom));
        int k = 0;
        bool flat = false, assigned = false;
        int oldcount = old ? old->numverts & SURFACE_COUNT : 0;
        if(oldcount > 0 && old->verts + oldcount <= oldext->vertexcapacity)
        {
            k = oldcount > 8 ? 8 : oldcount;
            const facevertex *src = cubeextravertices(oldext) + old->verts;
            for(int i = 0; i < k; i++)
            {
                fv[i].x = src[i].x;
                fv[i].y = src[i].y;
                fv[i].z = src[i].z;
            }
            if(cell->merged & (1 << f))
            {
                int level = vertsgridlevel(origin, size, fv, k);
                for(int a = 0; a < 3; a++)
                    origin[a] &= ~((1 << level) - 1);
                size = 1 << level;
                flat = true;
                assigned = true;
            }
            else
                flat = faceisflat(cell, f) || vertquadconvexity(fv, k, size) == 0 || k < 4;
        }
        else
        {
            int corners[4][3];
            facecorners(cell, f, corners);
            bool flatface = faceisflat(cell, f);
            int convexity = quadconvexity(corners[0], corners[1], corners[2], corners[3]);
            int a = (m & 4) || (!flatface && convexity < 0) ? 1 : 0;
            int order[4], count = 0;
            order[count++] = a;
            if(m & 1)
            {
                order[count++] = a + 1;
                order[count++] = (a + 2) & 3;
            }
            else
                order[count++] = (a + 2) & 3;
            if(m & 2)
                order[count++] = (a + 3) & 3;
            k = count;
            for(int i = 0; i < k; i++)
            {
                const int *c = corners[order[i]];
                fv[i].x = uint16_t(c[0] * size + (origin[0] & 0xFFF) * 8);
                fv[i].y = uint16_t(c[1] * size + (origin[1] & 0xFFF) * 8);
                fv[i].z = uint16_t(c[2] * size + (origin[2] & 0xFFF) * 8);
            }
            flat = flatface || (m & 3) != 3 || convexity == 0;
        }
        // a run that would not fit the cell's list stays unlit
        if(k < 3 || n + 2 * k > LIGHTCELLVERTS)
            continue;
        vec3 pos[8], normals[8];
        for(int i = 0; i < k; i++)
            pos[i] = makevec3(float(origin[0] & ~0xFFF) + fv[i].x / 8.0f, float(origin[1] & ~0xFFF) + fv[i].y / 8.0f,
                              float(origin[2] & ~0xFFF) + fv[i].z / 8.0f);
        vec3 planes[2];
        planes[0] = vecunit3(veccross3(vecsub(pos[1], pos[0]), vecsub(pos[2], pos[0])));
        int planecount = 1;
        if(flat || k < 4)
            for(int i = 0; i < k; i++)
            {
                float p[3] = {pos[i].x, pos[i].y, pos[i].z}, nn[3] = {planes[0].x, planes[0].y, planes[0].z}, out[3];
                findsmoothnormal(p, nn, out);
                normals[i] = makevec3(out[0], out[1], out[2]);
            }
        else
        {
            planes[1] = vecunit3(veccross3(vecsub(pos[2], pos[0]), vecsub(pos[3], pos[0])));
            vec3 mid = vecunit3(vecadd(planes[0], planes[1]));
            normals[0] = normals[2] = mid;
            normals[1] = planes[0];
            for(int i = 3; i < k; i++)
                normals[i] = planes[1];
            planecount = 2;
        }
        // slots: the face's and, unless the cell's material is alpha, its blend layer's
        const vslot *vs = getvslot(cell->texture[f], false);
        const vslot *layer = vs && vs->layer && !(cell->material & MAT_ALPHA) ? getvslot(vs->layer, false) : nullptr;
        const slot *sl = vs ? vs->slot : nullptr, *layersl = layer ? layer->slot : nullptr;
        const int topbits = shaderbits(sl), layerbits = shaderbits(layersl), bits = topbits | layerbits;
        if(bits)
        {
            // bump and environment lighting read the vertex normals
            for(int i = 0; i < k; i++)
            {
                const float nn[3] = {normals[i].x, normals[i].y, normals[i].z};
                fv[i].norm = packnormalangles(nn);
            }
            assigned = true;
        }
        gatherlights(worker, job, pos, normals, k);
        // a blend layer over painted blend needs a lightmap even in the dark
        const bool blended = layer && (setblendregion(*worker.blend, &job.x, job.size) || (sl && sl->layermask));
        int surfacebits = 0;
        if(!blended && !worker.lights.count && !skybrighter() && !sunlight)
            surfacebits = SURFACE_TOP;
        else
        {
            worker.vs = vs;
            worker.sl = sl;
            worker.kind = (topbits & SHADER_LMDIR ? LM_BUMP : LM_PLAIN) | (layer ? LM_ALPHA : 0);
            worker.bpp = layer ? 4 : 3;
            worker.face = f;
            worker.rotation = vs ? vs->rotation : 0;
            int r = lightsurface(worker, planes, planecount, pos, normals, k, fv, false);
            pendinglightmap *rec = r >= 3 && r <= 5 ? worker.newest : nullptr;
            // one lightmap serves both layers when they light alike
            const bool share = layer && (topbits & SHADER_LMDIR) == (layerbits & SHADER_LMDIR) &&
                               (!(topbits & SHADER_LMDIR) || layer->rotation == vs->rotation);
            bool dobottom = false;
            switch(r)
            {
            case 1:
                surfacebits = layer ? SURFACE_BOTTOM : SURFACE_TOP;
                break;
            case 2:
                surfacebits = SURFACE_TOP;
                break;
            case 3:
                surfacebits = SURFACE_BOTTOM;
                if(share && rec)
                {
                    assigned = true;
                    rec->face = f;
                    rec->layers = SURFACE_BOTTOM;
                    dropalpha(worker, rec);
                }
                else
                {
                    droplightrecord(worker, rec);
                    dobottom = layer != nullptr;
                }
                break;
            case 4:
                surfacebits = SURFACE_TOP;
                if(rec)
                {
                    assigned = true;
                    rec->face = f;
                    rec->layers = SURFACE_TOP;
                    if(rec->kind & LM_ALPHA)
                        dropalpha(worker, rec);
                }
                break;
            case 5:
                surfacebits = SURFACE_TOP | SURFACE_BOTTOM;
                if(rec)
                {
                    assigned = true;
                    rec->face = f;
                    if(share)
                        rec->layers = SURFACE_TOP | SURFACE_BOTTOM;
                    else
                    {
                        rec->layers = SURFACE_TOP;
                        dobottom = true;
                    }
                }
                break;
            default:
                // no ring space or a stopped worker: ambient, top layer
                surfacebits = SURFACE_TOP;
                break;
            }
            if(dobottom && layer)
            {
                worker.vs = layer;
                worker.sl = layersl;
                worker.kind = layerbits & SHADER_LMDIR ? LM_BUMP : LM_PLAIN;
                worker.bpp = 3;
                worker.rotation = layer->rotation;
                int r2 = lightsurface(worker, planes, planecount, pos, normals, k, assigned ? bottom : fv, false);
                pendinglightmap *rec2 = r2 >= 3 && r2 <= 5 ? worker.newest : nullptr;
                if(r2 == 2)
                    surfacebits |= SURFACE_BOTTOM;
                else if(r2 == 4 && rec2)
                {
                    if(!assigned)
                        assigned = true;
                    else
                    {
                        if(!(surfacebits & SURFACE_OWNBOTTOM))
                        {
                            surfacebits |= SURFACE_OWNBOTTOM;
                            for(int i = 0; i < k; i++)
                            {
                                bottom[i].x = fv[i].x;
                                bottom[i].y = fv[i].y;
                                bottom[i].z = fv[i].z;
                                bottom[i].norm = fv[i].norm;
                            }
                        }
                        rec2->layers |= SURFACE_OWNBOTTOM;
                    }
                    surfacebits |= SURFACE_BOTTOM;
                    rec2->layers |= SURFACE_BOTTOM;
                    rec2->face = f;
                }
                else if(rec2)
                    droplightrecord(worker, rec2);
            }
        }
        if(assigned)
        {
            surfaces[f].verts = uint8_t(n);
            surfaces[f].numverts = uint8_t(k | surfacebits);
            memcpy(&verts[n], fv, size_t(k) * sizeof(facevertex));
            n += k;
            if(surfacebits & SURFACE_OWNBOTTOM)
            {
                memcpy(&verts[n], bottom, size_t(k) * sizeof(facevertex));
                n += k;
            }
        }
        else
            surfaces[f].numverts = uint8_t(surfacebits);
    }
    bool written = false;
    for(int f = 0; f < 6 && !written; f++)
        if((surfaces[f].numverts & ~SURFACE_TOP) || surfaces[f].lmid[0] || surfaces[f].lmid[1])
            written = true;
    job.newext = nullptr;
    if(written)
    {
        cubeextra *ext = oldext && oldext->vertexcapacity >= n ? oldext : newcubeextra(oldext, n);
        memcpy(ext->surfaces, surfaces, sizeof(surfaces));
        memcpy(cubeextravertices(ext), verts, size_t(n) * sizeof(facevertex));
        job.newext = ext;
    }
    return worker.first ? worker.first : LIGHTJOB_NONE;
}

// ---- jobs, workers and the merge ---------------------------------------------------------
//
// The job mutex guards the batches and counters and the workers' waits; it
// is held only for moments. One thread at a time merges, outside it, under
// the merge mutex (pages, face surfaces, pendingextensions; the progress
// screen reads pages under it too): a worker that finds another merging
// leaves its finished job to that one, so nobody stands still behind a long
// merge. Workers compute outside both. With one worker no thread or lock exists and the
// main thread computes.

struct pendingextension
{
    cube *cell;
    cubeextra *ext;
};

static dynarray<lightworker *> lightworkers;
static int lightworkercount = 0;
// The handed-over jobs not yet merged, and the batch the walk fills. Jobs
// are numbered in walk order across batches: currentjobs holds numbers
// jobbase and up, nextjob is the next to claim and mergedjobs the next to
// merge. A batch joins the current jobs once every current job is claimed,
// so the workers go on while the last ones are computed and merged; the
// merged ones are dropped from the front then.
static dynarray<lightjob> currentjobs, pendingjobs;
static int jobbase = 0, nextjob = 0, mergedjobs = 0;
static dynarray<pendingextension> pendingextensions;
static SDL_mutex *jobmutex = nullptr, *mergemutex = nullptr;
// Set while a thread merges (job mutex).
static bool lightmerging = false;
// Set by a worker that finds nothing left to claim, cleared at the
// hand-over; atomic access only. The walk then hands
// over what it has gathered rather than fill the batch first, so the
// workers do not stand idle while the first batch is gathered.
static bool lightworkersidle = false;
static SDL_cond *newbatchcond = nullptr, *mergecond = nullptr;

// The job with that number (job mutex held).
static lightjob &jobat(int number)
{
    return currentjobs[number - jobbase];
}

// One past the number of the last handed-over job (job mutex held).
static int jobend()
{
    return jobbase + currentjobs.count;
}

static void lockjobs()
{
    if(jobmutex)
        SDL_mutexP(jobmutex);
}

static void unlockjobs()
{
    if(jobmutex)
        SDL_mutexV(jobmutex);
}

static void lockmerge()
{
    if(mergemutex)
        SDL_mutexP(mergemutex);
}

static void unlockmerge()
{
    if(mergemutex)
        SDL_mutexV(mergemutex);
}

// A worker's ring belongs to it alone: it reserves, drops and reclaims its
// records without the job lock. The merge, under the lock, only flags the
// records of finished jobs as merged; the flag and the links between
// records are read across threads, so they are read and written atomically.
static bool recordmerged(const pendinglightmap *p)
{
    return __atomic_load_n(&p->merged, __ATOMIC_ACQUIRE) != 0;
}

static void markmerged(pendinglightmap *p)
{
    __atomic_store_n(&p->merged, uint8_t(1), __ATOMIC_RELEASE);
}

static pendinglightmap *nextrecord(const pendinglightmap *p)
{
    return __atomic_load_n(&p->next, __ATOMIC_ACQUIRE);
}

// Escape stops the workers while they compute.
static bool workerstopped(const lightworker &worker)
{
    return __atomic_load_n(&worker.stop, __ATOMIC_ACQUIRE);
}

static void setworkerstop(lightworker &worker, bool stop)
{
    __atomic_store_n(&worker.stop, stop, __ATOMIC_RELEASE);
}

enum
{
    LIGHTJOBRECORDS = 64 // far more than the two per face a job can keep
};

// The merge of one finished job: its kept lightmaps go into pages and its
// face surfaces. Merge mutex held.
static void mergelightjob(const lightjob &job)
{
    if(job.newext && job.newext != job.cell->ext)
    {
        pendingextension pe = {job.cell, job.newext};
        dynarrayadd(pendingextensions, pe);
    }
    if(job.result == LIGHTJOB_NONE)
        return;
    // the job's records first, while none is flagged: once one is, its
    // worker may reuse the room of it and of what follows
    pendinglightmap *records[LIGHTJOBRECORDS];
    int count = 0;
    for(pendinglightmap *p = job.result; p && p->cell == job.cell && count < LIGHTJOBRECORDS; p = nextrecord(p))
        records[count++] = p;
    for(int i = 0; i < count; i++)
    {
        const pendinglightmap *p = records[i];
        if(!recordmerged(p) && p->face >= 0 && job.newext)
        {
            lightmapplacement placement;
            storelightmap(*p, job.newext, placement);
        }
    }
    // the first last, so the worker reclaims nothing before all are flagged
    for(int i = count - 1; i >= 0; i--)
        markmerged(records[i]);
}

// Whether the next job in order is finished. Job mutex held.
static bool mergeready()
{
    return mergedjobs < jobend() && jobat(mergedjobs).result;
}

// Merges finished jobs strictly in job order, whichever worker finished
// them, so that pages and ids do not depend on timing; returns how many it
// merged. Job mutex held, as on return; it is let go around each merge.
// While another thread is merging it returns 0 at once, since that thread
// looks for finished jobs under the job mutex before it stops and so takes
// these too.
static int mergeheldlightjobs()
{
    if(lightmerging)
        return 0;
    int merged = 0;
    lightmerging = true;
    while(mergeready())
    {
        // no hand-over happens while this job is unmerged, so the copy and
        // its index stay valid
        const lightjob job = jobat(mergedjobs);
        unlockjobs();
        lockmerge();
        const auto mergestart = std::chrono::steady_clock::now();
        mergelightjob(job);
        lightmergeseconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - mergestart).count();
        unlockmerge();
        lockjobs();
        mergedjobs++;
        merged++;
        lightmergedstamp = job.stamp;
        if(job.worker && job.worker->waiting && job.worker->cond)
            SDL_CondSignal(job.worker->cond);
        if(mergecond && mergedjobs >= jobend())
            SDL_CondSignal(mergecond);
    }
    lightmerging = false;
    return merged;
}

// The same, called without the job mutex.
static int mergelightjobs()
{
    lockjobs();
    const int merged = mergeheldlightjobs();
    unlockjobs();
    return merged;
}

static void reclaimring(lightworker &worker)
{
    while(worker.oldest && recordmerged(worker.oldest))
    {
        pendinglightmap *p = worker.oldest;
        worker.ringstart = (worker.ringstart + p->size) % LM_RINGSIZE;
        worker.ringused -= p->size;
        worker.oldest = nextrecord(p);
    }
    if(!worker.oldest)
    {
        worker.ringstart = worker.ringused = 0;
        worker.newest = nullptr;
    }
}

pendinglightmap *reservelightrecord(lightworker &worker, int w, int h, int bpp)
{
    const bool bump = (worker.kind & LM_KINDMASK) == LM_BUMP;
    int n = (int(sizeof(pendinglightmap)) + w * h * bpp + (bump ? w * h * 3 : 0) + 15) & ~15;
    int after = 0, before = 0, tail = 0;
    auto fits = [&]() {
        reclaimring(worker);
        int total = LM_RINGSIZE - worker.ringused;
        tail = (worker.ringstart + worker.ringused) % LM_RINGSIZE;
        after = total < LM_RINGSIZE - tail ? total : LM_RINGSIZE - tail;
        before = worker.ringstart < total ? worker.ringstart : total;
        return total >= n && (after >= n || before >= n);
    };
    bool room = false;
    while(!workerstopped(worker))
    {
        if(fits())
        {
            room = true;
            break;
        }
        // full: only the merge of earlier jobs frees room
        if(mergelightjobs())
            continue;
        if(!worker.cond)
        {
            if(!fits())
                break;
            continue;
        }
        // the merge flags records before it signals under the job mutex, so
        // a check under the mutex misses no wake-up
        lockjobs();
        if(!fits() && !workerstopped(worker))
        {
            worker.waiting = true;
            SDL_CondWait(worker.cond, jobmutex);
            worker.waiting = false;
        }
        unlockjobs();
    }
    if(!room)
        return nullptr;
    int size = n;
    pendinglightmap *rec = nullptr;
    if(after >= n)
        rec = (pendinglightmap *)(worker.ring + tail);
    else
    {
        // the skipped tail belongs to this record
        rec = (pendinglightmap *)worker.ring;
        size = n + after;
    }
    const int skipped = size - n;
    worker.ringused += size;
    memset((void *)rec, 0, sizeof(*rec));
    rec->cell = worker.cell;
    rec->colour = (uint8_t *)(rec + 1);
    rec->direction = bump ? rec->colour + w * h * bpp : nullptr;
    rec->kind = worker.kind;
    rec->w = w;
    rec->h = h;
    rec->bpp = bpp;
    rec->size = size;
    rec->skipped = skipped;
    rec->face = -1;
    if(!worker.oldest)
        worker.oldest = rec;
    // the merge follows the links of finished jobs into this one
    if(worker.newest)
        __atomic_store_n(&worker.newest->next, rec, __ATOMIC_RELEASE);
    worker.newest = rec;
    if(!worker.first)
        worker.first = rec;
    return rec;
}

void droplightrecord(lightworker &worker, pendinglightmap *record)
{
    if(!record)
        return;
    if(record == worker.oldest)
    {
        // the only record: the ring empties
        worker.oldest = worker.newest = nullptr;
        worker.ringstart = worker.ringused = 0;
        if(worker.first == record)
            worker.first = nullptr;
    }
    else
    {
        // the header stays in the chain, flagged, until the ring reclaims
        // it, and so does the end of the ring it skipped: the reclaim steps
        // over both from the record before it
        const int kept = int(sizeof(pendinglightmap)) + record->skipped;
        worker.ringused -= record->size - kept;
        record->size = kept;
        markmerged(record);
        if(worker.first == record)
            worker.first = nullptr;
    }
}

void resetlightworker(lightworker &worker)
{
    worker.ringstart = worker.ringused = 0;
    worker.oldest = worker.newest = worker.first = nullptr;
    worker.waiting = false;
    setworkerstop(worker, false);
    resetlocalclipcache(worker.clips);
    // the shared cache may have been emptied or refilled since the last run
    for(int i = 0; i < LM_WORKERCOLUMNS; i++)
    {
        worker.columns[i].filled = false;
        worker.columns[i].lights.count = 0;
    }
}

enum
{
    LIGHTJOBCLAIM = 8 // most consecutive jobs one worker claims at once
};

// A worker claims a few consecutive jobs at a time while many are left:
// they light neighbouring cells, whose hulls its private clip cache then
// still holds. Near the end of a batch it takes one at a time, so the
// workers finish together.
static int lightworkerloop(void *data)
{
    lightworker *worker = (lightworker *)data;
    SDL_mutexP(jobmutex);
    for(;;)
    {
        if(workerstopped(*worker))
            break;
        if(nextjob < jobend())
        {
            int take = (jobend() - nextjob) / (2 * lightworkercount);
            take = take < 1 ? 1 : (take > LIGHTJOBCLAIM ? LIGHTJOBCLAIM : take);
            const int first = nextjob;
            nextjob += take;
            for(int index = first; index < first + take; index++)
                jobat(index).worker = worker;
            // a hand-over drops only merged jobs, so these numbers stay
            // valid; a stopped worker leaves the rest undone
            for(int index = first; index < first + take && !workerstopped(*worker); index++)
            {
                lightjob job = jobat(index);
                SDL_mutexV(jobmutex);
                pendinglightmap *result = lightcell(*worker, job);
                // one hold of the lock stores the result, merges what is
                // ready and reads the next job: the workers queue for it
                // half as often
                SDL_mutexP(jobmutex);
                jobat(index).newext = job.newext;
                jobat(index).result = result;
                mergeheldlightjobs();
            }
            continue;
        }
        // the walk may be waiting to hand over the next batch
        __atomic_store_n(&lightworkersidle, true, __ATOMIC_RELEASE);
        SDL_CondSignal(mergecond);
        SDL_CondWait(newbatchcond, jobmutex);
    }
    SDL_mutexV(jobmutex);
    return 0;
}

static void lightworkertask(int index, int, void *)
{
    lightworkerloop(lightworkers[index]);
}

static void destroylightsync()
{
    if(lightcachemutex)
        SDL_DestroyMutex(lightcachemutex);
    lightcachemutex = nullptr;
    if(jobmutex)
        SDL_DestroyMutex(jobmutex);
    if(mergemutex)
        SDL_DestroyMutex(mergemutex);
    mergemutex = nullptr;
    if(newbatchcond)
        SDL_DestroyCond(newbatchcond);
    if(mergecond)
        SDL_DestroyCond(mergecond);
    jobmutex = nullptr;
    newbatchcond = mergecond = nullptr;
}

static void startlightworkers(int n)
{
    currentjobs.count = pendingjobs.count = 0;
    jobbase = nextjob = mergedjobs = 0;
    lightmerging = false;
    lightworkersidle = false;
    pendingextensions.count = 0;
    lightworkercount = n;
    if(n > 1)
    {
        lightcachemutex = SDL_CreateMutex();
        jobmutex = SDL_CreateMutex();
        mergemutex = SDL_CreateMutex();
        newbatchcond = SDL_CreateCond();
        mergecond = SDL_CreateCond();
        if(!lightcachemutex || !jobmutex || !mergemutex || !newbatchcond || !mergecond)
            lightworkercount = 1;
    }
    while(lightworkers.count < lightworkercount)
    {
        lightworker *w = (lightworker *)memalloc(sizeof(lightworker));
        initlightworker(*w);
        dynarrayadd(lightworkers, w);
    }
    for(int k = 0; k < lightworkercount; k++)
    {
        lightworker &w = *lightworkers[k];
        resetlightworker(w);
        if(lightworkercount <= 1)
            continue;
        if(!w.cond)
            w.cond = SDL_CreateCond();
        if(!w.cond)
        {
            lightworkercount = k < 2 ? 1 : k;
            break;
        }
    }
    // the workers' rays cross the same cells: each hull is made once
    if(lightworkercount > 1)
        beginsharedhulls(allocatedblocks * 8);
    // each worker's loop on a worker thread of its own, while this thread walks
    if(lightworkercount > 1 && !beginworktasks(lightworkercount, lightworkercount, lightworkertask, nullptr))
        lightworkercount = 1;
    if(lightworkercount <= 1)
    {
        for(lightworker *w : lightworkers)
            if(w->cond)
            {
                SDL_DestroyCond(w->cond);
                w->cond = nullptr;
            }
        destroylightsync();
    }
    activelightworkers = lightworkercount;
}

static void stoplightworkers()
{
    lightaborted = true;
    for(int k = 0; k < lightworkercount; k++)
        setworkerstop(*lightworkers[k], true);
}

// The progress screen: the share of the world merged so far and, every
// fourth draw, the page being filled as a preview. Main thread; the workers
// may be merging, so what they write is read under the merge lock.
static void showlightprogress()
{
    lockmerge();
    lockjobs();
    const float fraction = allocatedblocks > 0 ? float(lightmergedstamp) / float(allocatedblocks) : 0.0f;
    unlockjobs();
    const int pages = lightmappages.count;
    if(hwtexsize >= LM_PAGESIZE && !lightprogresstex)
    {
        GLuint id = 0;
        glGenTextures(1, &id);
        lightprogresstex = id;
        if(id)
            gltexture(id, LM_PAGESIZE, LM_PAGESIZE, nullptr, 3, 1, GL_RGB, GL_TEXTURE_2D);
    }
    if(lightprogresstex && !lightaborted && lightprogresspage >= 0 && lightprogresspage < lightmappages.count &&
       lightpreviewcount++ % 4 == 0)
    {
        const lightmappage &page = lightmappages[lightprogresspage];
        if(page.pixels)
        {
            glBindTexture(GL_TEXTURE_2D, lightprogresstex);
            glPixelStorei(GL_UNPACK_ALIGNMENT, rowalignment(page.pixels, LM_PAGESIZE, page.bpp));
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, LM_PAGESIZE, LM_PAGESIZE, page.bpp == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                            page.pixels);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        }
    }
    unlockmerge();
    fixedtext text;
    formattext(text, "%d%% using %d textures", int(fraction * 100), pages);
    drawprogress(fraction, text, lightpreviewcount > 0 ? lightprogresstex : 0, false);
}

// Progress and Escape on the main thread; false when the run is aborted.
static bool checklightprogress()
{
    if(!lightprogressdue)
        return true;
    if(lightaborted)
        return false;
    showlightprogress();
    if(pollkeydown(27))
    {
        stoplightworkers();
        return false;
    }
    lightprogressdue = false;
    return true;
}

static bool threaded()
{
    return lightworkercount > 1 && jobmutex;
}

// The pending batch joins the current jobs, and the merged jobs leave
// their front. Job mutex held.
static void handoverlightjobs()
{
    const int merged = mergedjobs - jobbase;
    if(merged > 0)
        dynarrayremovemany(currentjobs, 0, merged);
    jobbase = mergedjobs;
    dynarrayput(currentjobs, pendingjobs.buf, pendingjobs.count);
    pendingjobs.count = 0;
    __atomic_store_n(&lightworkersidle, false, __ATOMIC_RELEASE);
    if(newbatchcond)
        SDL_CondBroadcast(newbatchcond);
}

// Hands the pending batch over once every current job is claimed. The walk
// calls it with a full batch, or with a part of one when the workers have
// run dry, and waits only when the current jobs are not all claimed and the
// batch is full. Finishing, it also waits until every job is merged. False
// when the run is aborted.
static bool flushlightjobs(bool finishing)
{
    lockjobs();
    for(;;)
    {
        if(lightaborted)
        {
            unlockjobs();
            return false;
        }
        if(nextjob >= jobend() && pendingjobs.count)
        {
            handoverlightjobs();
            continue;
        }
        if(finishing ? !pendingjobs.count && mergedjobs >= jobend() : pendingjobs.count < 4096)
            break;
        if(threaded())
        {
            const auto waitstart = std::chrono::steady_clock::now();
            SDL_CondWaitTimeout(mergecond, jobmutex, 250);
            lightmergewaitseconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - waitstart).count();
            if(lightprogressdue)
            {
                unlockjobs();
                bool going = checklightprogress();
                lockjobs();
                if(!going)
                {
                    unlockjobs();
                    return false;
                }
            }
        }
        else if(nextjob < jobend())
        {
            // the main thread works alone: the jobs run when the next
            // batch is handed over, or at the finish
            lightworker &w = *lightworkers[0];
            lightjob &job = jobat(nextjob++);
            job.worker = &w;
            job.result = lightcell(w, job);
            mergelightjobs();
            if(!checklightprogress())
                return false;
        }
        else
            break;
    }
    unlockjobs();
    return true;
}

static void finishlightworkers()
{
    flushlightjobs(true);
    if(threaded())
    {
        SDL_mutexP(jobmutex);
        for(int k = 0; k < lightworkercount; k++)
        {
            lightworker &w = *lightworkers[k];
            setworkerstop(w, true);
            if(w.waiting && w.cond)
                SDL_CondSignal(w.cond);
        }
        SDL_CondBroadcast(newbatchcond);
        SDL_mutexV(jobmutex);
        endworktasks();
    }
    endsharedhulls();
    // jobs computed but never merged (an abort) keep their old surfaces;
    // extensions written in place by them stay as the walk reset them
    for(const pendingextension &pe : pendingextensions)
        setcubeextra(pe.cell, pe.ext);
    for(int k = jobend() - 1; k >= mergedjobs; k--)
    {
        lightjob &job = jobat(k);
        if(job.newext && job.newext != job.cell->ext)
        {
            bool attached = false;
            for(const pendingextension &pe : pendingextensions)
                attached |= pe.ext == job.newext;
            if(!attached)
                memfree(job.newext);
        }
    }
    pendingextensions.count = 0;
    for(int k = 0; k < lightworkercount; k++)
        if(lightworkers[k]->cond)
        {
            SDL_DestroyCond(lightworkers[k]->cond);
            lightworkers[k]->cond = nullptr;
        }
    destroylightsync();
    lightworkercount = 0;
    activelightworkers = 0;
    currentjobs.count = pendingjobs.count = 0;
}

// ---- the walk --------------------------------------------------------------------------------

static void walklightjobs(cube *cells, int x, int y, int z, int s)
{
    if(lightprogressdue)
    {
        if(lightaborted)
            return;
        if(!checklightprogress())
            return;
    }
    lightwalked++;
    for(int i = 0; i < 8; i++)
    {
        if(lightaborted)
            return;
        int o[3];
        childorigin(i, x, y, z, s, o);
        cube *c = &cells[i];
        if(c->children)
        {
            walklightjobs(c->children, o[0], o[1], o[2], s / 2);
            continue;
        }
        if(c->faces[0] == FACE_EMPTY)
            continue;
        if(c->ext)
        {
            bool lit = false;
            for(int f = 0; f < 6; f++)
            {
                facesurface &surf = c->ext->surfaces[f];
                if(surf.lmid[0] >= LM_FIRSTPAGEID || surf.lmid[1] >= LM_FIRSTPAGEID)
                {
                    lit = true;
                    break;
                }
                surf.lmid[0] = surf.lmid[1] = 0;
                surf.numverts = uint8_t((surf.numverts & SURFACE_COUNT) | SURFACE_TOP);
            }
            if(lit)
                continue;
        }
        int mask = 0;
        for(int f = 0; f < 6; f++)
            if(c->texture[f] && (!(c->merged & (1 << f)) || (c->ext && (c->ext->surfaces[f].numverts & SURFACE_COUNT))))
                mask |= exposedtris(c, f, o[0], o[1], o[2], s, MAT_ALPHA, MAT_ALPHA) << (4 * f);
        if(!mask)
            continue;
        lightjob job = {o[0], o[1], o[2], s, mask, lightwalked, c, nullptr, nullptr, nullptr};
        // the workers never read the pending batch: it is handed over under
        // the lock, when full or when the workers have run out of jobs
        dynarrayadd(pendingjobs, job);
        const bool handover = pendingjobs.count >= 4096 ||
                              (pendingjobs.count >= 4 * lightworkercount && __atomic_load_n(&lightworkersidle, __ATOMIC_ACQUIRE));
        if(handover && !flushlightjobs(false))
            return;
    }
}

// ---- commands ---------------------------------------------------------------------------------

static uint32_t lightprogresstick(uint32_t interval, void *)
{
    lightprogressdue = true;
    return interval;
}

static void droppages()
{
    freelightmaptextures();
    freepackingtrees();
    for(lightmappage &page : lightmappages)
        memfree(page.pixels);
    dynarrayfree(lightmappages);
    clearlightmapreuse();
    emptylightcache();
}

// The threads of a run: `lightthreads`, or every core.
static int lightthreadcount()
{
    int n = lightthreads > 0 ? lightthreads : numcpus;
    return n < 1 ? 1 : n;
}

// The geometry rebuild at the end of a run, its t-joints found and its
// vertex arrays made on the run's threads; with tjointsfound it takes the
// t-joints the smooth normals collected, as lighting moves no face.
static void rebuildlitgeometry(bool tjointsfound)
{
    tjointthreads = vertexarraythreads = lightthreadcount();
    reusetjoints = tjointsfound;
    rebuildgeometry(false);
    reusetjoints = false;
    tjointthreads = vertexarraythreads = 1;
}

static void runlightmaps(bool patch, double &seconds)
{
    int n = lightthreadcount();
    // nothing loads or builds while workers cast rays: models and their ray
    // trees come first
    if(n > 1 && threadedraysstarting)
        threadedraysstarting();
    lightwalked = 0;
    lightmergedstamp = 0;
    lightpreviewcount = 0;
    if(!patch)
        lightprogresspage = -1;
    else
    {
        lightprogresspage = -1;
        for(int i = 0; i < lightmappages.count; i++)
            if((lightmappages[i].kind & LM_KINDMASK) != LM_BUMPDIRECTION)
                lightprogresspage = i;
    }
    lightmergewaitseconds = 0;
    lightaborted = false;
    lightprogressdue = false;
    if(!SDL_WasInit(SDL_INIT_TIMER))
        SDL_InitSubSystem(SDL_INIT_TIMER);
    SDL_TimerID timer = SDL_AddTimer(250, lightprogresstick, nullptr);
    uint32_t start = SDL_GetTicks();
    const auto runstart = std::chrono::steady_clock::now();
    if(patch && patchnormals)
        drawprogress(0, "computing normals...", 0, false);
    lightmergeseconds = 0;
    if(!patch || patchnormals)
        calcsmoothnormals(lightqualityset.tjoints > 0, n);
    lightnormalseconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - runstart).count();
    // the walk's first step shows the progress and polls Escape, so a run
    // shorter than the progress interval can be aborted too
    lightprogressdue = true;
    startlightworkers(n);
    walklightjobs(octreeroot, 0, 0, 0, mapsize / 2);
    finishlightworkers();
    if(!patch || patchnormals)
        clearsmoothnormals();
    seconds = (SDL_GetTicks() - start) / 1000.0;
    lightrunseconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - runstart).count();
    if(timer)
        SDL_RemoveTimer(timer);
}

static void lightmaptotals(int &lightmaps, int64_t &texels)
{
    lightmaps = 0;
    texels = 0;
    for(const lightmappage &page : lightmappages)
    {
        lightmaps += page.lightmaps;
        texels += page.usedtexels;
    }
}

static int usedpercent(int64_t texels)
{
    return lightmappages.count ? int(texels * 100 / (int64_t(lightmappages.count) * LM_PAGESIZE * LM_PAGESIZE)) : 0;
}

// Shadow rays clip each leaf by the faces its visibility byte names (bits
// 0-5 the colliding faces, 0x40 when they are all the drawn ones), which
// the geometry build writes. Remip gives the cells it joins a byte of its
// own and a world that was never built has none, so before a run every
// leaf gets the byte the build would give it: the light must not depend on
// whether the geometry was built since the last change.
static void classifylitcells(cube *cells, int x, int y, int z, int s)
{
    for(int i = 0; i < 8; i++)
    {
        int o[3];
        childorigin(i, x, y, z, s, o);
        cube *c = &cells[i];
        if(c->children)
        {
            classifylitcells(c->children, o[0], o[1], o[2], s / 2);
            continue;
        }
        if(isemptycube(c))
            continue;
        int collide = 0, drawn = 0;
        for(int f = 0; f < 6; f++)
        {
            int e = faceexposure(c, f, o[0], o[1], o[2], s);
            if(e & 1)
                drawn |= 1 << f;
            if((e & 2) && facehasarea(c, f))
                collide |= 1 << f;
        }
        c->vismask = uint8_t(collide | (!drawn ? 0 : (drawn == collide ? 0x40 : 0x80)));
    }
}

static void calclight(int *quality)
{
    if(!setlightquality(*quality))
    {
        consoleprinttype(CON_ERROR, "valid range for calclight quality is -1..1");
        return;
    }
    showloadingbackground("computing lightmaps... (esc to abort)", nullptr, nullptr, nullptr, 0, false);
    // the faces are merged on the run's threads
    mergethreads = lightthreadcount();
    const auto remipstart = std::chrono::steady_clock::now();
    doremip(true);
    lightremipseconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - remipstart).count();
    mergethreads = 1;
    classifylitcells(octreeroot, 0, 0, 0, mapsize / 2);
    optimizeblendnode(blendroot);
    readlayermasks();
    droppages();
    clearsurfacelightmaps(octreeroot, lightthreadcount());
    double seconds = 0;
    // a collection during the run is one of the faces as remipped
    const uint32_t collections = tjointcollections;
    runlightmaps(false, seconds);
    for(int i = 0; i < lightmappages.count; i++)
    {
        lightmappage &page = lightmappages[i];
        if((page.kind & LM_KINDMASK) == LM_BUMPDIRECTION)
        {
            page.unlitx = page.unlity = -1;
            continue;
        }
        int x = 0, y = 0;
        if(packrect(&page.packing, 1, 1, x, y))
        {
            uint8_t texel[4] = {ambientrgb[0], ambientrgb[1], ambientrgb[2], 255};
            copylightmaprect(page, x, y, texel, 1, 1);
            // unlit bump faces read their direction at the same place: straight out of the face
            if((page.kind & LM_KINDMASK) == LM_BUMP && i + 1 < lightmappages.count &&
               (lightmappages[i + 1].kind & LM_KINDMASK) == LM_BUMPDIRECTION)
            {
                const uint8_t up[4] = {128, 128, 255, 255};
                copylightmaprect(lightmappages[i + 1], x, y, up, 1, 1);
            }
            page.unlitx = x;
            page.unlity = y;
        }
        if(!editmodeon)
            page.packing.available = 0;
    }
    // outside edit mode nothing packs into these pages again
    if(!editmodeon)
    {
        freepackingtrees();
        clearlightmapreuse();
    }
    int lightmaps = 0;
    int64_t texels = 0;
    lightmaptotals(lightmaps, texels);
    setuplighting();
    showloadingbackground("lighting done...", nullptr, nullptr, nullptr, 0, false);
    rebuildlitgeometry(tjointcollections != collections);
    if(lightaborted)
        consoleprint("calclight aborted");
    else
        consoleprint("generated %d lightmaps using %d%% of %d textures (%.1f seconds)", lightmaps, usedpercent(texels),
                     lightmappages.count, seconds);
}

// The editor's refusal of a command outside edit mode (its editrefused
// without the view test), which the commands changing lightmaps share.
static bool refusedoutsideedit()
{
    if(editmodeon)
        return false;
    consoleprinttype(CON_ERROR, "operation only allowed in edit mode");
    return true;
}

static void patchlight(int *quality)
{
    if(refusedoutsideedit())
        return;
    if(!setlightquality(*quality))
    {
        consoleprinttype(CON_ERROR, "valid range for patchlight quality is -1..1");
        return;
    }
    showloadingbackground("patching lightmaps... (esc to abort)", nullptr, nullptr, nullptr, 0, false);
    readlayermasks();
    freelightmaptextures();
    int before = 0;
    int64_t beforetexels = 0;
    lightmaptotals(before, beforetexels);
    double seconds = 0;
    runlightmaps(true, seconds);
    int after = 0;
    int64_t aftertexels = 0;
    lightmaptotals(after, aftertexels);
    setuplighting();
    showloadingbackground("lighting done...", nullptr, nullptr, nullptr, 0, false);
    // a patch keeps the vertex runs earlier runs left, and drops those of
    // faces it leaves unlit: the t-joints are found anew from what it leaves
    rebuildlitgeometry(false);
    if(lightaborted)
        consoleprint("patchlight aborted");
    else
        consoleprint("patched %d lightmaps using %d%% of %d textures (%.1f seconds)", after - before,
                     usedpercent(aftertexels - beforetexels), lightmappages.count, seconds);
}

static void clearlightmaps()
{
    if(refusedoutsideedit())
        return;
    drawprogress(0, "clearing lightmaps...", 0, false);
    droppages();
    clearsurfacelightmaps(octreeroot);
    setuplighting();
    rebuildgeometry(false);
}

lightworker &mainlightworker()
{
    if(!lightworkers.count)
    {
        lightworker *w = (lightworker *)memalloc(sizeof(lightworker));
        initlightworker(*w);
        dynarrayadd(lightworkers, w);
    }
    lightworker &w = *lightworkers[0];
    resetlightworker(w);
    return w;
}

void freelightworkers()
{
    for(int k = lightworkers.count - 1; k >= 0; k--)
    {
        freelightworker(*lightworkers[k]);
        memfree(lightworkers[k]);
    }
    dynarrayfree(lightworkers);
    dynarrayfree(currentjobs);
    dynarrayfree(pendingjobs);
    dynarrayfree(pendingextensions);
}
