// The export of the world's visible geometry as a Wavefront OBJ model with its material library.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/fixedtext.h"
#include "base/paths.h"
#include "engine/render/vertexarray.h"
#include "engine/render/vertexbuffer.h"
#include "engine/script/assign.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/texture/imagewrite.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"

// The command gathers the opaque triangles of the world's vertex arrays into one temporary
// objexport and writes it out as a model and a material library of the same base name. addarray
// reads an array's geometry back, numbers equal positions and texture coordinates once through
// objtuples, and files each kept corner under its vslot with groupof. The groups are sorted only
// after all arrays are in, since sorting breaks the index chains groupof follows. Both writers
// then walk the same sorted groups, so the material names in the two files agree.
static void writeobj(const char *name);
SCRIPTCOMMAND(writeobj, "s");

// ---- the working state of one export ----------------------------------------------------------

enum
{
    // Both sizes must stay powers of two, because buckets are picked by masking with the size
    // minus one.
    OBJHASHSIZE = 65536,
    OBJGROUPHASHSIZE = 256
};

// A list of distinct float tuples in order of first appearance, found again
// by exact comparison through a hash of their bits.
template<int N>
struct objtuples
{
    dynarray<float> values; // N per tuple
    // Parallel to the tuples: entry i is the next older tuple in the same bucket, or -1 at the end
    // of the chain.
    dynarray<int32_t> chains;
    int32_t *heads = nullptr;

    int count() const { return values.count / N; }
    const float *at(int i) const { return &values.buf[i * N]; }

    // The tuple's number; added is set when it is new.
    int find(const float *v, bool &added)
    {
        // The bucket table is made on first use. Filling it with 0xFF bytes makes every head -1,
        // the empty chain.
        if(!heads)
        {
            heads = (int32_t *)memalloc(sizeof(int32_t) * OBJHASHSIZE);
            memset(heads, 0xFF, sizeof(int32_t) * OBJHASHSIZE);
        }
        uint32_t h = 0;
        for(int k = 0; k < N; k++)
        {
            uint32_t bits;
            memcpy(&bits, &v[k], sizeof(bits));
            h = h * 31 + bits;
        }
        // The upper half is folded into the lower before masking, as the mask alone would drop the
        // high bits, where floats keep sign and exponent.
        h = (h ^ (h >> 16)) & (OBJHASHSIZE - 1);
        // Bits decide equality here, so 0.0 and -0.0 become two tuples.
        for(int i = heads[h]; i >= 0; i = chains[i])
            if(!memcmp(at(i), v, sizeof(float) * N))
            {
                added = false;
                return i;
            }
        // The index is taken before the append, so it equals the new tuple's place in both values
        // and chains.
        int index = count();
        dynarrayput(values, v, N);
        dynarrayadd(chains, heads[h]);
        heads[h] = index;
        added = true;
        return index;
    }

    // Leaves heads null, which is what makes a later find build a fresh table.
    void release()
    {
        dynarrayfree(values);
        dynarrayfree(chains);
        memfree(heads);
        heads = nullptr;
    }
};

// The triangle corners of one vslot: (position, texture coordinate) pairs.
struct objgroup
{
    int32_t vslot;
    int32_t next; // bucket chain
    dynarray<int32_t> corners;
};

struct objexport
{
    objtuples<3> positions;
    objtuples<2> texcoords;
    dynarray<objgroup> groups; // in order of first use
    int32_t groupheads[OBJGROUPHASHSIZE];
    float boxmin[3], boxmax[3];
};

// Finds or creates the group of a vslot; 300 and 44 share bucket 44 and are told apart along the
// chain. The reference points into e.groups, so it holds only until the next call that adds a
// group.
static objgroup &groupof(objexport &e, int vslot)
{
    int b = vslot & (OBJGROUPHASHSIZE - 1);
    for(int i = e.groupheads[b]; i >= 0; i = e.groups[i].next)
        if(e.groups[i].vslot == vslot)
            return e.groups[i];
    objgroup *g = dynarrayaddzero(e.groups);
    g->vslot = vslot;
    g->next = e.groupheads[b];
    e.groupheads[b] = e.groups.count - 1;
    return *g;
}

static void addarray(objexport &e, const vertexarray *va)
{
    uint16_t *indices = nullptr;
    uint8_t *data = nullptr;
    if(!fetchvageometry(va, indices, data))
        return;
    const worldvertex *verts = (const worldvertex *)data;
    // The batches lie one after another in the index buffer, so the position carries over from
    // batch to batch; total stops a batch length that would run past the fetched indices.
    int at = 0, total = va->trianglecount * 3;
    for(int b = 0; b < va->opaquebatches && at < total; b++)
    {
        const texturebatch &batch = va->texturebatches[b];
        objgroup &g = groupof(e, batch.texture);
        int end = std::min(total, at + int(batch.length[1]));
        for(; at < end; at++)
        {
            // Indices count from the start of a shared vertex buffer, while data begins at this
            // array's first vertex: with vertexoffset 5000, index 5003 is local vertex 3.
            int local = int(indices[at]) - int(va->vertexoffset);
            // an index outside the array's vertices names nothing to export
            if(local < 0 || local >= va->vertexcount)
                continue;
            const worldvertex &v = verts[local];
            bool added = false;
            int p = e.positions.find(v.pos, added);
            // A position seen before already lies inside the box, so only new ones can extend it.
            if(added)
                for(int k = 0; k < 3; k++)
                {
                    e.boxmin[k] = std::min(e.boxmin[k], v.pos[k]);
                    e.boxmax[k] = std::max(e.boxmax[k], v.pos[k]);
                }
            int t = e.texcoords.find(v.tc, added);
            const int32_t pair[2] = {p, t};
            dynarrayput(g.corners, pair, 2);
        }
    }
    memfree(indices);
    memfree(data);
}

// ---- writing -----------------------------------------------------------------------------------

// Whole numbers print without decimals, others with three.
static void writecoordinate(bytestream &s, float c)
{
    // The 2e9 bound keeps the conversion to int in range. 12.0 prints as 12 and 0.5 as 0.500.
    if(c == floorf(c) && fabsf(c) < 2e9f)
        s.writeformatted(" %d", int(c));
    else
        s.writeformatted(" %.3f", c);
}

// The texture file a vslot draws with: its slot's first texture under
// "packages", or the fallback texture's own name for a slot without layers.
static const char *slottexturepath(int number)
{
    const vslot *vs = getvslot(number, false);
    const slot *s = vs ? vs->slot : nullptr;
    if(s && s->layers.count)
    {
        // The buffer is static, so the returned text lasts until the next call; writemtlfile
        // prints it at once.
        static fixedtext path;
        copytext(path, joinrelpath("packages", s->layers[0].name, nullptr, nullptr));
        return normalisepath(path);
    }
    if(fallbacktexture && fallbacktexture->name)
        return fallbacktexture->name;
    return "packages/textures/notexture.png";
}

static bool writeobjfile(objexport &e, const char *objname, const char *mtlname)
{
    safeoutfile f;
    if(!opensafeoutfile(f, objname))
        return false;
    bytestream &s = f.stream;
    s.writetext("# obj file of Vosk 2 level\n\n");
    s.writeformatted("mtllib %s\n\n", mtlname);
    // Centres the model on x and y and puts its lowest point at height 0: an x range of 0 to 1024
    // gives an offset of -512. With no positions the box is still inverted, but then the offset is
    // never applied.
    float offset[3] = {-(e.boxmin[0] + e.boxmax[0]) / 2, -(e.boxmin[1] + e.boxmax[1]) / 2, -e.boxmin[2]};
    for(int i = 0; i < e.positions.count(); i++)
    {
        const float *p = e.positions.at(i);
        float v[3] = {p[0] + offset[0], p[1] + offset[1], p[2] + offset[2]};
        s.writetext("v");
        // OBJ models usually have y up, so the world's z goes second. The mapping (x, y, z) to
        // (-y, z, x) is also a mirroring, which turns the winding of every triangle round.
        writecoordinate(s, -v[1]);
        writecoordinate(s, v[2]);
        writecoordinate(s, v[0]);
        s.writetext("\n");
    }
    s.writetext("\n");
    for(int i = 0; i < e.texcoords.count(); i++)
    {
        const float *t = e.texcoords.at(i);
        // OBJ measures the second texture coordinate from the bottom of the image, so 0.25 becomes
        // 0.75.
        s.writeformatted("vt %.6f %.6f\n", t[0], 1 - t[1]);
    }
    s.writetext("\n");
    for(const objgroup &g : e.groups)
    {
        s.writeformatted("g slot%d\n", g.vslot);
        s.writeformatted("usemtl slot%d\n\n", g.vslot);
        // Six numbers make a triangle: three pairs of position and texture coordinate. A remainder
        // shorter than that is not written.
        for(int c = 0; c + 6 <= g.corners.count; c += 6)
        {
            // the corners in the reverse of the drawing order
            s.writetext("f");
            // Reversing the corners undoes the mirroring of the positions, so faces keep their
            // outer side. OBJ numbers from 1: pairs (4,7) (5,8) (6,9) print as "f 7/10 6/9 5/8".
            for(int k = 2; k >= 0; k--)
                s.writeformatted(" %d/%d", g.corners[c + 2 * k] + 1, g.corners[c + 2 * k + 1] + 1);
            s.writetext("\n");
        }
        s.writetext("\n");
    }
    return closesafeoutfile(f, true);
}

static bool writemtlfile(const objexport &e, const char *mtlname)
{
    safeoutfile f;
    if(!opensafeoutfile(f, mtlname))
        return false;
    bytestream &s = f.stream;
    s.writetext("# mtl file of Vosk 2 level\n\n");
    for(const objgroup &g : e.groups)
    {
        // The name must match the usemtl line that writeobjfile prints for the same group.
        s.writeformatted("newmtl slot%d\nmap_Kd %s\n\n", g.vslot, slottexturepath(g.vslot));
    }
    return closesafeoutfile(f, true);
}

static void writeobj(const char *name)
{
    if(overridingwriterefused("writeobj"))
        return;
    // a name from a script or another player must stay inside the home
    // directory: no absolute path, no ".."
    if(!safedataname(name))
    {
        consoleprinttype(CON_ERROR, "writeobj: not a name inside the home directory: %s", name);
        return;
    }
    fixedtext objname, mtlname;
    formattext(objname, "%s.obj", name);
    normalisepath(objname);
    formattext(mtlname, "%s.mtl", name);
    normalisepath(mtlname);

    objexport e;
    // Sets each bucket head to -1, which groupof reads as empty.
    memset(e.groupheads, 0xFF, sizeof(e.groupheads));
    for(int k = 0; k < 3; k++)
    {
        // An inverted box, so the first position sets both bounds on each axis.
        e.boxmin[k] = 1e16f;
        e.boxmax[k] = -1e16f;
    }
    for(const vertexarray *va : worldvertexarrays)
        addarray(e, va);
    std::sort(e.groups.begin(), e.groups.end(), [](const objgroup &a, const objgroup &b) { return a.vslot < b.vslot; });
    // The library is tried only once the model is written. Failures just report, so control still
    // reaches the freeing below.
    if(!writeobjfile(e, objname, mtlname))
        consoleprinttype(CON_ERROR, "could not write %s", objname);
    else if(!writemtlfile(e, mtlname))
        consoleprinttype(CON_ERROR, "could not write %s", mtlname);
    // The corner buffers are reached only through the groups, so they go before the list itself.
    for(objgroup &g : e.groups)
        dynarrayfree(g.corners);
    dynarrayfree(e.groups);
    e.positions.release();
    e.texcoords.release();
}
