// Vertex arrays: making one from the geometry collection (batch keys, ambient redirection, copying into the shared blocks), boxes and release.
#include "engine/render/vertexarray.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/memory.h"
#include "engine/render/lightmaps.h"
#include "engine/render/matsurfaces.h"
#include "engine/render/render.h"
#include "engine/render/vertexbuffer.h"
#include "engine/render/visibility.h"
#include "engine/shader/shader.h"
#include "engine/texture/slots.h"
#include "engine/world/entlinks.h"

// Turns the geometry gathered in regioncollection into vertex arrays in two stages. Making one
// chooses and sorts batch keys, moves ambient batches onto lightmap pages with an unlit texel, and
// copies vertices and indices into private blocks, numbered from the array's own first vertex.
// Placing it copies those blocks into the shared buffers, shifts the indices to match and lists
// the array here. Between beginstaging and endstaging a thread makes arrays in its own chunks, and
// placing one then yields a heap copy. Bounding boxes are derived from children upwards, and
// freeing undoes the placing.
dynarray<vertexarray *> worldvertexarrays;
dynarray<vertexarray *> toplevelvas;
int32_t allvertexcount = 0, alltrianglecount = 0;

static void removevertexarrayfrom(dynarray<vertexarray *> &list, const vertexarray *va)
{
    int i = dynarrayfind(list, (vertexarray *)va);
    if(i >= 0)
        dynarrayremove(list, i);
}

// trianglecount holds only what is left after stagevertexarray has moved the blended and alpha
// triangles out of it, so the four are summed. Placing adds this sum to alltrianglecount and
// freeing subtracts it, so the counters must not change in between.
static int32_t arraytriangles(const vertexarray *va)
{
    return va->trianglecount + va->blendtriangles + va->alphabacktriangles + va->alphafronttriangles;
}

// ---- batch order --------------------------------------------------------------------------------

static const slot *vslotowner(uint16_t texture)
{
    return getvslot(texture, false)->slot;
}

// Strict order for std::sort: alpha first, then layer, so that batches of one class lie together
// and the array can describe them by counts alone. Keys with the same texture skip the shader
// test, since they share a slot.
bool batchkeyless(const batchkey &a, const batchkey &b)
{
    if(a.alpha != b.alpha)
        return a.alpha < b.alpha;
    if(a.layer != b.layer)
        return a.layer < b.layer;
    if(a.texture == b.texture)
    {
        if(a.lightmapid != b.lightmapid)
            return a.lightmapid < b.lightmapid;
        if(a.envmap != b.envmap)
            return a.envmap < b.envmap;
        return a.axis < b.axis;
    }
    if(renderpath != 0)
    {
        const slot *sa = vslotowner(a.texture), *sb = vslotowner(b.texture);
        const shaderrecord *ha = sa ? sa->shader : nullptr, *hb = sb ? sb->shader : nullptr;
        // The order of the addresses has no meaning; the test only brings batches with the same
        // shader together.
        if(ha != hb)
            return uintptr_t(ha) < uintptr_t(hb);
        int pa = sa ? sa->params.count : 0, pb = sb ? sb->params.count : 0;
        if(pa != pb)
            return pa < pb;
    }
    return a.texture < b.texture;
}

// ---- ambient redirection ------------------------------------------------------------------------

static bool hasunlittexel(int lightmapid)
{
    // The size tests matter too: remapunlitgeometry divides by w and h of a page that passes here.
    return lightmapid >= LM_FIRSTPAGEID && lightmapid < lightmaptextures.count && lightmaptextures[lightmapid].unlitx >= 0 &&
           lightmaptextures[lightmapid].unlity >= 0 && lightmaptextures[lightmapid].w > 0 && lightmaptextures[lightmapid].h > 0;
}

// Gives one of eight categories. Bit 0 comes from the page's type, or from the shader where the
// key names no page; the rest comes from layer and alpha. Layer 0x60 on a page of odd type gives 1
// + 2 * 1 = 3, and alpha 1 on an even one gives 4.
static int keycategory(const batchkey &key)
{
    int kind = 0;
    if(key.lightmapid >= LM_FIRSTPAGEID)
        kind = key.lightmapid < lightmaptextures.count ? lightmaptextures[key.lightmapid].type & 1 : 0;
    else
    {
        const slot *s = vslotowner(key.texture);
        kind = s && s->shader && (s->shader->type & SHADER_LMDIR) ? 1 : 0;
    }
    int cls = key.layer == 0x60 ? 1 : (key.alpha == 0 ? 0 : (key.alpha == 1 ? 2 : 3));
    return kind + 2 * cls;
}

// Serves ambient keys that sort before a usable page, which the forward walk in remapunlitgeometry
// cannot give one. a and b are the two kinds of one class; a layer of 0 accepts every layer.
static void redirectpair(const dynarray<batchkey> &keys, const int *firstid, const int *firstpos, int a, int b, int alpha, int layer)
{
    if(!firstid[a] && !firstid[b])
        return;
    int limit = std::max(firstpos[a], firstpos[b]);
    for(int j = 0; j < limit && j < keys.count; j++)
    {
        const batchkey &key = keys[j];
        if(key.lightmapid != 0 || key.alpha != alpha || (layer && key.layer != layer))
            continue;
        int id = firstid[keycategory(key)];
        batchentry *e = findbatchentry(key, false);
        if(id && e)
            e->unlit = id;
    }
}

// Needs sorted keys, because the page an ambient key gets depends on what precedes it. It first
// picks a page for each such entry, then rewrites lightmap coordinates and joins the triangles to
// that page's batch where there is one.
static void remapunlitgeometry(const dynarray<batchkey> &redirect)
{
    const dynarray<batchkey> &keys = regioncollection.batchkeys;
    int current[8] = {}, firstid[8] = {}, firstpos[8];
    for(int c = 0; c < 8; c++)
        firstpos[c] = -1;
    for(int pos = 0; pos < keys.count; pos++)
    {
        const batchkey &key = keys[pos];
        int cat = keycategory(key);
        if(key.lightmapid >= LM_FIRSTPAGEID)
        {
            if(hasunlittexel(key.lightmapid))
            {
                current[cat] = key.lightmapid;
                if(!firstid[cat])
                {
                    firstid[cat] = key.lightmapid;
                    firstpos[cat] = pos;
                }
            }
            else
                current[cat] = 0;
        }
        else if(key.lightmapid == 0 && current[cat])
        {
            batchentry *e = findbatchentry(key, false);
            if(e && e->unlit < 1)
                e->unlit = current[cat];
        }
    }
    redirectpair(keys, firstid, firstpos, 0, 1, 0, 0x20);
    redirectpair(keys, firstid, firstpos, 2, 3, 0, 0x60);
    redirectpair(keys, firstid, firstpos, 4, 5, 1, 0);
    redirectpair(keys, firstid, firstpos, 6, 7, 2, 0);

    // redirect also holds entries that choosebatchkeys left out of the key list. Those without a
    // usable page are skipped and keep lightmap 0.
    for(const batchkey &key : redirect)
    {
        batchentry *e = findbatchentry(key, false);
        if(!e || e->unlit < 1 || !hasunlittexel(e->unlit))
            continue;
        const lightmaptexture &t = lightmaptextures[e->unlit];
        // Aims at the centre of the texel on the 0 to 32767 scale: unlitx 3 on a page 512 wide
        // gives 3.5 * 32767 / 512 = 223.99, rounded up to 224.
        int16_t u = int16_t(ceilf((t.unlitx + 0.5f) * 32767.0f / t.w)), v = int16_t(ceilf((t.unlity + 0.5f) * 32767.0f / t.h));
        for(int l = 0; l < 2; l++)
            for(uint16_t &index : e->lists[l])
            {
                worldvertex &vert = regioncollection.vertices[index];
                // Coordinates of 0, 0 count as not yet set and are filled in place. A vertex with
                // other values may serve another batch as well, so a copy is changed and the index
                // moved to it.
                if(!vert.lm[0] && !vert.lm[1])
                {
                    vert.lm[0] = u;
                    vert.lm[1] = v;
                }
                else if(vert.lm[0] != u || vert.lm[1] != v)
                {
                    worldvertex copy = vert;
                    copy.lm[0] = u;
                    copy.lm[1] = v;
                    // a full store keeps the vertex the index already names
                    int moved = insertworldvertex(copy);
                    if(moved >= 0)
                        index = uint16_t(moved);
                }
            }
        // A twin merged by choosebatchkeys has no listed key of its own, so its triangles reach
        // the array only by being appended to the entry of its page.
        batchkey target = key;
        target.lightmapid = uint16_t(e->unlit);
        batchentry *to = findbatchentry(target, false);
        if(to && to != e)
            for(int l = 0; l < 2; l++)
                dynarrayput(to->lists[l], e->lists[l].buf, e->lists[l].count);
    }
}

// Step 1 of making an array: the batch keys, and the ambient keys to redirect.
static void choosebatchkeys(dynarray<batchkey> &redirect)
{
    dynarray<batchkey> &keys = regioncollection.batchkeys;
    keys.count = 0;
    for(int b = 0; b < BATCHBUCKETS; b++)
        for(batchentry *e = regioncollection.buckets[b]; e; e = e->next)
        {
            // An entry whose unlit is already a page was merged by its twin; listing it as well
            // would draw its triangles twice.
            if(e->unlit >= 1 || (e->lists[0].empty() && e->lists[1].empty()))
                continue;
            int id = e->key.lightmapid;
            if(id == 0)
            {
                dynarrayadd(redirect, e->key);
                // -1 marks an ambient entry that is already in both lists, so that a page entry
                // met later knows to take it off the key list.
                e->unlit = -1;
            }
            else if(id >= LM_FIRSTPAGEID && hasunlittexel(id))
            {
                // The twin is the same key without a lightmap, and the buckets may yield either
                // first. A twin already listed is taken off the keys; one still to come is marked
                // so that the walk passes over it. A second page then finds unlit set and leaves
                // the twin alone.
                batchkey twinkey = e->key;
                twinkey.lightmapid = 0;
                batchentry *twin = findbatchentry(twinkey, false);
                if(twin && twin->unlit == -1)
                {
                    for(int i = keys.count - 1; i >= 0; i--)
                        if(batchkeyequal(keys[i], twinkey))
                            dynarrayremove(keys, i);
                    twin->unlit = id;
                }
                else if(twin && twin->unlit == 0)
                {
                    dynarrayadd(redirect, twinkey);
                    twin->unlit = id;
                }
            }
            dynarrayadd(keys, e->key);
        }
}

// ---- a thread's staging storage ----------------------------------------------------------------

enum
{
    STAGINGCHUNK = 256 * 1024
};

struct stagingchunk
{
    uint8_t *bytes;
    size_t size, used;
};

// The chunks stay for the thread's next build; current is the one being
// handed out, those after it are empty.
static __thread dynarray<stagingchunk> stagingchunks = {};
static __thread int stagingcurrent = 0;
static __thread uint32_t stagingbuild = 0;
static __thread bool staging = false;

// A new build number empties the chunks for reuse, so blocks this thread got for the previous
// build must no longer be needed. The same number again continues behind the blocks already handed
// out.
void beginstaging(uint32_t build)
{
    if(build != stagingbuild)
    {
        for(stagingchunk &c : stagingchunks)
            c.used = 0;
        stagingcurrent = 0;
        stagingbuild = build;
    }
    staging = true;
}

void endstaging()
{
    staging = false;
}

void *stagingalloc(size_t bytes)
{
    // Rounds up to a multiple of 16 so that later blocks start on a 16-byte step: 20 bytes take
    // 32.
    bytes = (bytes + 15) & ~size_t(15);
    // the chunks after the current one are empty: the first that holds the
    // block takes it (a block larger than a chunk gets one of its own)
    for(; stagingcurrent < stagingchunks.count; stagingcurrent++)
    {
        // A chunk passed over for lack of room is not visited again in this build; what it had
        // left stays unused.
        stagingchunk &c = stagingchunks[stagingcurrent];
        if(c.size - c.used >= bytes)
        {
            void *p = c.bytes + c.used;
            c.used += bytes;
            return p;
        }
    }
    const size_t size = std::max(bytes, size_t(STAGINGCHUNK));
    stagingchunk c = {(uint8_t *)memalloc(size), size, bytes};
    // stagingcurrent equals the old count here, so the added chunk becomes the current one.
    dynarrayadd(stagingchunks, c);
    return c.bytes;
}

// Blocks of an array being made: staging storage while this thread stages.
static void *madeblock(size_t bytes)
{
    return staging ? stagingalloc(bytes) : memalloc(bytes);
}

// ---- making an array ----------------------------------------------------------------------------

static void setemptybox(int32_t *boxmin, int32_t *boxmax)
{
    // Inverted limits let widenbox take the first real box whole, and a box left this way changes
    // nothing when merged into another.
    for(int k = 0; k < 3; k++)
    {
        boxmin[k] = INT32_MAX;
        boxmax[k] = INT32_MIN;
    }
}

static void stagevertexarray(geometrycollection &c, vertexarray *va);

vertexarray *makevertexarray(int x, int y, int z, int size)
{
    static __thread dynarray<batchkey> redirect = {};
    redirect.count = 0;
    // Keys are chosen, then sorted, then remapped, as remapping walks them in order. Staging has
    // to follow, since remapping can still add vertices and move indices.
    choosebatchkeys(redirect);
    std::sort(regioncollection.batchkeys.begin(), regioncollection.batchkeys.end(), batchkeyless);
    remapunlitgeometry(redirect);
    int compacted = compactmatsurfaces(regioncollection.materialquads.buf, regioncollection.materialquads.count);
    if(compacted < regioncollection.materialquads.count)
        regioncollection.materialquads.count = compacted < 0 ? 0 : compacted;

    vertexarray *va = (vertexarray *)madeblock(sizeof(vertexarray));
    // No constructor runs on this block; zeroing is what makes its dynarrays empty and its
    // pointers null.
    memset((void *)va, 0, sizeof(vertexarray));
    // Records who owns the blocks: while it is set, freestageddata and discardvertexarray free
    // nothing, because the memory belongs to the thread's chunks.
    va->instaging = staging;
    va->skyarea = regioncollection.skyarea;
    va->origin[0] = x;
    va->origin[1] = y;
    va->origin[2] = z;
    va->size = size;
    // A negative bbmin[0] marks the box as out of date for recomputevaboxes.
    for(int k = 0; k < 3; k++)
        va->bbmin[k] = va->bbmax[k] = -1;
    setemptybox(va->geometrymin, va->geometrymax);
    setemptybox(va->castermin, va->castermax);
    setemptybox(va->materialmin, va->materialmax);
    va->skyfacemask = regioncollection.skyfacemask;
    va->lowestskyz = regioncollection.lowestskyz;
    va->mergelevel = -1;
    va->frustumclass = 3;
    stagevertexarray(regioncollection, va);
    return va;
}

// Without staging, placevertexarray works on the made array itself, so the pointer returned here
// is the one it listed.
vertexarray *newvertexarray(int x, int y, int z, int size)
{
    vertexarray *va = makevertexarray(x, y, z, size);
    placevertexarray(va);
    return va;
}

static void copyvertices(const geometrycollection &c, uint8_t *dst)
{
    for(const worldvertex &v : c.vertices)
    {
        worldvertex out = v;
        // Adding 0x80 modulo 256 shifts signed bytes into the unsigned range: 0 becomes 128 and
        // 127 becomes 255.
        for(int k = 0; k < 3; k++)
            out.norm[k] = uint8_t(v.norm[k] + 0x80);
        if(renderpath == 0)
        {
            // the fixed-function form: lightmap coordinates as two floats
            // in the last eight bytes
            out.pad = 0;
            float lm[2] = {v.lm[0] / 32767.0f, v.lm[1] / 32767.0f};
            memcpy(&out.lm, lm, sizeof(lm));
        }
        memcpy(dst, &out, sizeof(out));
        dst += sizeof(out);
    }
}

// Indices the batches of the key list hold, held to what one index buffer
// takes.
static int batchindextotal(const geometrycollection &c)
{
    int total = 0;
    for(const batchkey &key : c.batchkeys)
    {
        const batchentry *e = findbatchentry(key, false);
        if(e)
            total += e->lists[0].count + e->lists[1].count;
    }
    // Cuts at a whole triangle: a limit of 100 would give 99. The copy loop in stagevertexarray
    // keeps to the same total, so it stays inside the staged block.
    return std::min(total, int(MAXPENDINGINDICES) / 3 * 3);
}

// Copies the collection's data into the array, the vertices and indices
// into staged blocks of its own (indices from its first vertex).
static void stagevertexarray(geometrycollection &c, vertexarray *va)
{
    int worldindices = batchindextotal(c);
    int skyindices = c.borderskyindices.count + c.skyfaceindices.count;
    va->vertexcount = c.vertices.count;
    va->trianglecount = worldindices / 3;
    va->minvertex = 0;
    va->maxvertex = uint16_t(va->vertexcount - 1);
    if(va->vertexcount)
    {
        va->stagedvertices = (uint8_t *)madeblock(sizeof(worldvertex) * size_t(va->vertexcount));
        copyvertices(c, va->stagedvertices);
    }

    va->materialquadcount = c.materialquads.count;
    if(va->materialquadcount)
    {
        va->materialquads = (materialquad *)madeblock(sizeof(materialquad) * size_t(va->materialquadcount));
        memcpy((void *)va->materialquads, (const void *)c.materialquads.buf, sizeof(materialquad) * size_t(va->materialquadcount));
    }

    va->borderskyindexcount = c.borderskyindices.count;
    va->skyindexcount = c.skyfaceindices.count;
    if(skyindices)
    {
        // Border indices go first and face indices after them, so the two counts are enough to
        // find either part.
        uint16_t *dst = va->stagedskyindices = (uint16_t *)madeblock(sizeof(uint16_t) * size_t(skyindices));
        for(uint16_t i : c.borderskyindices)
            *dst++ = i;
        for(uint16_t i : c.skyfaceindices)
            *dst++ = i;
    }

    // Each batch counts as opaque until its key says otherwise, which keeps the sum of the four
    // batch counters equal to the number of keys. copystagedarray and placevertexarray rely on
    // that sum as the length of texturebatches.
    va->opaquebatches = c.batchkeys.count;
    va->stagedindexcount = worldindices;
    if(c.batchkeys.count)
    {
        va->texturebatches = (texturebatch *)madeblock(sizeof(texturebatch) * size_t(c.batchkeys.count));
        memset((void *)va->texturebatches, 0, sizeof(texturebatch) * size_t(c.batchkeys.count));
        uint16_t *dst = worldindices ? (va->stagedindices = (uint16_t *)madeblock(sizeof(uint16_t) * size_t(worldindices))) : nullptr;
        int written = 0;
        for(int i = 0; i < c.batchkeys.count; i++)
        {
            const batchkey &key = c.batchkeys[i];
            const batchentry *e = findbatchentry(key, false);
            texturebatch &b = va->texturebatches[i];
            b.texture = key.texture;
            // A redirected ambient key still says lightmap 0; its page is in the entry's unlit,
            // which stays at -1 if none was found.
            b.lightmapid = e && e->unlit >= 1 ? uint16_t(e->unlit) : key.lightmapid;
            b.envmap = key.envmap;
            b.axis = key.axis;
            b.layer = key.layer;
            int batchstart = written;
            for(int l = 0; l < 2; l++)
            {
                // placing the array moves both by its first vertex
                b.minvert[l] = 0xFFFF;
                b.maxvert[l] = 0;
                // With 9 places left, a list of 12 indices gives 9; later batches then get none
                // and keep lengths of 0.
                int n = e ? std::min(e->lists[l].count, (worldindices - written) / 3 * 3) : 0;
                for(int j = 0; j < n; j++)
                {
                    uint16_t index = e->lists[l][j];
                    dst[written++] = index;
                    b.minvert[l] = std::min(b.minvert[l], index);
                    b.maxvert[l] = std::max(b.maxvert[l], index);
                }
                // Lengths are running: lists of 6 and 9 indices store 6 and 15, so the second is
                // the batch's total and the triangle count below comes to 5.
                b.length[l] = uint16_t(written - batchstart);
            }
            int triangles = b.length[1] / 3;
            if(key.layer == 0x60)
            {
                va->opaquebatches--;
                va->blendbatches++;
                va->trianglecount -= triangles;
                va->blendtriangles += triangles;
            }
            else if(key.alpha == 1 || key.alpha == 2)
            {
                va->opaquebatches--;
                va->trianglecount -= triangles;
                if(key.alpha == 1)
                {
                    va->alphabackbatches++;
                    va->alphabacktriangles += triangles;
                }
                else
                {
                    va->alphafrontbatches++;
                    va->alphafronttriangles += triangles;
                }
            }
        }
    }

    va->texturemask = 0;
    for(int i = 0; i < c.batchkeys.count; i++)
    {
        // the separate glow and environment passes skip arrays whose slots
        // have no such layer
        const slot *s = vslotowner(va->texturebatches[i].texture);
        if(s)
            va->texturemask |= s->texmask;
        if(s && s->shader && (s->shader->type & SHADER_ENVMAP) && renderpath != 0)
            va->texturemask |= 0x80;
    }

    if(va->instaging)
    {
        // the collection keeps its storage for the thread's next region
        va->grasstriangles = stagedcopy(c.grass);
        va->mapmodels = stagedcopy(c.mapmodels);
        return;
    }
    if(c.grass.count)
    {
        if(!va->grasstriangles.count)
        {
            dynarrayfree(va->grasstriangles);
            // The buffer is handed over, not copied, and the collection's array is reset so that
            // two owners never share it.
            va->grasstriangles = c.grass;
            c.grass = dynarray<grasstriangle>();
        }
        else
        {
            dynarrayput(va->grasstriangles, c.grass.buf, c.grass.count);
            c.grass.count = 0;
        }
    }
    dynarrayput(va->mapmodels, c.mapmodels.buf, c.mapmodels.count);
}

// The pointers are cleared even where nothing is freed, so a placed array keeps no reference to
// staging storage that the next build reuses.
static void freestageddata(vertexarray *va)
{
    if(!va->instaging)
    {
        memfree(va->stagedvertices);
        memfree(va->stagedindices);
        memfree(va->stagedskyindices);
    }
    va->stagedvertices = nullptr;
    va->stagedindices = nullptr;
    va->stagedskyindices = nullptr;
    va->stagedindexcount = 0;
}

template<class T>
static T *heapcopy(const T *from, int count)
{
    if(!from || count <= 0)
        return nullptr;
    T *to = (T *)memalloc(sizeof(T) * size_t(count));
    memcpy((void *)to, (const void *)from, sizeof(T) * size_t(count));
    return to;
}

// The heap copy of an array made in staging storage, its staged data still
// in that storage.
static vertexarray *copystagedarray(vertexarray *made)
{
    // The byte copy also takes the made array's pointers and dynarray headers. Those the copy must
    // own are replaced below; the staged blocks stay shared for placevertexarray to read.
    vertexarray *va = (vertexarray *)memalloc(sizeof(vertexarray));
    memcpy((void *)va, (const void *)made, sizeof(vertexarray));
    const int batches = made->opaquebatches + made->blendbatches + made->alphabackbatches + made->alphafrontbatches;
    va->texturebatches = heapcopy(made->texturebatches, batches);
    va->materialquads = heapcopy(made->materialquads, made->materialquadcount);
    // Reset first, because the copied header still names the made array's buffer and dynarrayput
    // would append to that.
    va->grasstriangles = dynarray<grasstriangle>();
    dynarrayput(va->grasstriangles, made->grasstriangles.buf, made->grasstriangles.count);
    va->mapmodels = dynarray<entlinkrecord *>();
    dynarrayput(va->mapmodels, made->mapmodels.buf, made->mapmodels.count);
    va->children = dynarray<vertexarray *>();
    for(vertexarray *child : made->children)
    {
        // A staged child is replaced by its heap copy, so children have to be placed before their
        // parent: placedcopy is null until then, and the next line writes through it.
        vertexarray *placed = child->instaging ? child->placedcopy : child;
        placed->parent = va;
        dynarrayadd(va->children, placed);
    }
    va->parent = nullptr;
    made->placedcopy = va;
    return va;
}

vertexarray *placevertexarray(vertexarray *made)
{
    vertexarray *va = made->instaging ? copystagedarray(made) : made;
    const int worldindices = va->stagedindexcount;
    const int skyindices = va->borderskyindexcount + va->skyindexcount;
    if(va->vertexcount)
    {
        // The indices are 16-bit and count from the start of the shared vertex block, so vertices
        // and indices have to land in the same round. If one of the three kinds lacks room, the
        // pending data is flushed before anything is reserved.
        if(pendingsharedelements(VBO_VERTICES) + va->vertexcount > vbosize ||
           pendingsharedelements(VBO_INDICES) + worldindices > MAXPENDINGINDICES ||
           pendingsharedelements(VBO_SKYINDICES) + skyindices > MAXPENDINGINDICES)
            flushsharedbuffer(-1);
        // Read after a possible flush and before the reservation, so it is where the array's first
        // vertex lands. With 1000 vertices pending, index 5 becomes 1005.
        va->vertexoffset = uint16_t(pendingsharedelements(VBO_VERTICES));
        memcpy(reservesharedbuffer(va, VBO_VERTICES, va->vertexcount, sizeof(worldvertex)), va->stagedvertices,
               sizeof(worldvertex) * size_t(va->vertexcount));
        va->minvertex = uint16_t(va->minvertex + va->vertexoffset);
        va->maxvertex = uint16_t(va->maxvertex + va->vertexoffset);
    }
    if(skyindices)
    {
        va->skyindexdata = uintptr_t(pendingsharedelements(VBO_SKYINDICES)) * 2;
        uint16_t *dst = (uint16_t *)reservesharedbuffer(va, VBO_SKYINDICES, skyindices, 2);
        for(int i = 0; i < skyindices; i++)
            dst[i] = uint16_t(va->stagedskyindices[i] + va->vertexoffset);
    }
    const int batches = va->opaquebatches + va->blendbatches + va->alphabackbatches + va->alphafrontbatches;
    if(batches)
    {
        // A byte offset at two bytes an index: 300 pending indices give 600.
        va->indexdata = uintptr_t(pendingsharedelements(VBO_INDICES)) * 2;
        if(worldindices)
        {
            uint16_t *dst = (uint16_t *)reservesharedbuffer(va, VBO_INDICES, worldindices, 2);
            for(int i = 0; i < worldindices; i++)
                dst[i] = uint16_t(va->stagedindices[i] + va->vertexoffset);
        }
        for(int i = 0; i < batches; i++)
        {
            texturebatch &b = va->texturebatches[i];
            for(int l = 0; l < 2; l++)
                // an empty list keeps 0xFFFF and 0
                if(b.minvert[l] <= b.maxvert[l])
                {
                    b.minvert[l] = uint16_t(b.minvert[l] + va->vertexoffset);
                    b.maxvert[l] = uint16_t(b.maxvert[l] + va->vertexoffset);
                }
        }
    }
    // Has to come before instaging is cleared: a heap copy still carries the flag, so its staged
    // pointers, which belong to a thread's chunks, are dropped instead of going to memfree.
    freestageddata(va);
    va->instaging = false;
    if(va->grasstriangles.count)
        claimshader("grass");
    allvertexcount += va->vertexcount;
    alltrianglecount += arraytriangles(va);
    dynarrayadd(worldvertexarrays, va);
    return va;
}

// ---- boxes --------------------------------------------------------------------------------------

static void widenbox(int32_t *bbmin, int32_t *bbmax, const int32_t *lo, const int32_t *hi)
{
    for(int k = 0; k < 3; k++)
    {
        if(lo[k] < bbmin[k])
            bbmin[k] = lo[k];
        if(hi[k] > bbmax[k])
            bbmax[k] = hi[k];
    }
}

// Touching the side is enough: with origin 256 and size 128, the high side needs bbmax of at least
// 384 and the low side bbmin of at most 256.
static bool spansside(const vertexarray *va, int axis, bool high)
{
    return high ? va->bbmax[axis] >= va->origin[axis] + va->size : va->bbmin[axis] <= va->origin[axis];
}

static bool coversaxis(const vertexarray *va, int axis)
{
    return spansside(va, axis, false) && spansside(va, axis, true);
}

// Merges geometry, materials, children and mapmodels, children first. Without force, an array
// whose box is current returns at once and its children are not looked at, so whoever makes a
// child's box stale must mark the arrays above it too.
void recomputevaboxes(vertexarray *va, bool force)
{
    if(!va || (!force && va->bbmin[0] >= 0))
        return;
    int32_t bbmin[3], bbmax[3];
    for(int k = 0; k < 3; k++)
    {
        bbmin[k] = va->geometrymin[k];
        bbmax[k] = va->geometrymax[k];
    }
    widenbox(bbmin, bbmax, va->materialmin, va->materialmax);
    for(vertexarray *child : va->children)
    {
        recomputevaboxes(child, force);
        // An empty child reads 0 to -1 and is left out, or it would pull the box towards the
        // world's origin.
        if(child->bbmin[0] >= 0 && child->bbmin[0] <= child->bbmax[0])
            widenbox(bbmin, bbmax, child->bbmin, child->bbmax);
    }
    for(const entlinkrecord *record : va->mapmodels)
        widenbox(bbmin, bbmax, record->bbmin, record->bbmax);
    if(bbmin[0] > bbmax[0] || bbmin[1] > bbmax[1] || bbmin[2] > bbmax[2])
    {
        // nothing inside: an empty box that no longer reads as stale
        for(int k = 0; k < 3; k++)
        {
            bbmin[k] = 0;
            bbmax[k] = -1;
        }
    }
    for(int k = 0; k < 3; k++)
    {
        va->bbmin[k] = bbmin[k];
        va->bbmax[k] = bbmax[k];
    }
    // The low six bits hold two per axis, the lower one for the low side and the upper one for the
    // high side; axis 1 uses 4 and 8.
    if(!(va->skyfacemask & 0x3F))
        return;
    // Granted first and withdrawn below. For an axis with sky bits, the box has to cover the
    // region along the other two axes and reach each flagged side; without border sky indices the
    // bit simply stays.
    va->skyfacemask |= 0x80;
    if(!va->borderskyindexcount)
        return;
    for(int axis = 0; axis < 3; axis++)
    {
        int bits = va->skyfacemask & (3 << (2 * axis));
        if(!bits)
            continue;
        bool ok = coversaxis(va, (axis + 1) % 3) && coversaxis(va, (axis + 2) % 3);
        if((bits & (1 << (2 * axis))) && !spansside(va, axis, false))
            ok = false;
        if((bits & (2 << (2 * axis))) && !spansside(va, axis, true))
            ok = false;
        if(!ok)
        {
            va->skyfacemask &= ~0x80;
            return;
        }
    }
}

void recomputeallvaboxes(bool force)
{
    for(vertexarray *va : toplevelvas)
        recomputevaboxes(va, force);
}

// ---- freeing ------------------------------------------------------------------------------------

void freevertexarray(vertexarray *va, bool reparent)
{
    if(!va)
        return;
    dropvisiblevas();
    allvertexcount -= va->vertexcount;
    alltrianglecount -= arraytriangles(va);
    removevertexarrayfrom(worldvertexarrays, va);
    vertexarray *parent = va->parent;
    if(!parent)
        removevertexarrayfrom(toplevelvas, va);
    if(reparent)
    {
        if(parent)
            removevertexarrayfrom(parent->children, va);
        for(int i = 0; i < va->children.count; i++)
        {
            vertexarray *child = va->children[i];
            child->parent = parent;
            if(parent)
                dynarrayadd(parent->children, child);
        }
        if(parent)
        {
            // the parent's region now holds the freed region's mapmodels
            dynarrayput(parent->mapmodels, va->mapmodels.buf, va->mapmodels.count);
            // The records taken over may reach outside the parent's box, so it is marked stale.
            if(va->mapmodels.count)
                parent->bbmin[0] = -1;
        }
    }
    else
        // when every array goes, no child may keep pointing at this one
        for(vertexarray *child : va->children)
            child->parent = nullptr;
    if(va->vertexbuffer)
        releasesharedbuffer(va->vertexbuffer);
    if(va->indexbuffer)
        releasesharedbuffer(va->indexbuffer);
    if(va->skybuffer)
        releasesharedbuffer(va->skybuffer);
    // Comes last, since the buffer ids and the children above are read from memory this call may
    // free.
    discardvertexarray(va);
}

// Fits the hook's signature. A single array is dropped while the rest of the tree stays, so its
// children move up to its parent.
static void freedroppedvertexarray(vertexarray *va)
{
    freevertexarray(va, true);
}

static bool vertexarraymerges(const vertexarray *va)
{
    return va->mergeflags & (VA_MERGED | VA_ABSORBED);
}

static void changemapmodels(vertexarray *va, entlinkrecord *record, int change)
{
    if(change == VA_MAPMODELUNLISTED)
    {
        // every occurrence, in order
        bool found = false;
        // Goes backwards so that a removal does not shift entries still to be checked.
        for(int i = va->mapmodels.count - 1; i >= 0; i--)
            if(va->mapmodels[i] == record)
            {
                dynarrayremove(va->mapmodels, i);
                found = true;
            }
        if(found)
            va->bbmin[0] = -1;
        return;
    }
    // From here on the box goes stale whatever the change is, while the record is added for
    // VA_MAPMODELLISTED alone.
    va->bbmin[0] = -1;
    if(change == VA_MAPMODELLISTED)
        dynarrayadd(va->mapmodels, record);
}

// An array with nothing around it gets its box now. Otherwise a stale inner box makes the outer
// one stale too, because recomputevaboxes stops at a current box and would not reach the inner
// one.
static void linkwalked(vertexarray *outer, vertexarray *inner)
{
    if(!outer)
        recomputevaboxes(inner, false);
    else if(inner->bbmin[0] == -1)
        outer->bbmin[0] = -1;
}

// Exists for its initialiser: the comma expression installs the four hooks during static
// initialisation, and the constant itself only carries the final true. Code that calls through
// these hooks depends on this having run.
static const bool droppinghooked = (vertexarraydropped = freedroppedvertexarray, vertexarrayhasmerges = vertexarraymerges,
                                    vertexarraymapmodelschanged = changemapmodels, vertexarraylinkwalked = linkwalked, true);

// Frees the heap blocks an array owns but does not unlink it or release its shared buffers, which
// freevertexarray does first. An array in staging storage is left alone, as its chunks are
// recycled by beginstaging.
void discardvertexarray(vertexarray *va)
{
    if(va->instaging)
        return;
    freestageddata(va);
    memfree(va->texturebatches);
    memfree(va->materialquads);
    dynarrayfree(va->grasstriangles);
    dynarrayfree(va->mapmodels);
    dynarrayfree(va->children);
    memfree(va);
}
