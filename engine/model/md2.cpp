// The md2 reader: triangles and texture coordinates from the GL command lists, one vertex set per frame.
#include <cstring>

#include "base/chainedtable.h"
#include "base/stream.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelregistry.h"
#include "engine/model/vertmodel.h"
#include "engine/script/console.h"

// Files are read whole and every count, offset and index is checked
// against the bytes read, so a damaged file is refused rather than read
// past its end. Main thread only.

const float md2normaltable[162][3] = {
#include "engine/model/md2normals.inc"
};

namespace
{

const int MD2HEADERSIZE = 68;
const int MD2FRAMEHEADERSIZE = 40;

struct md2header
{
    char magic[4];
    int32_t version, skinwidth, skinheight, framesize, numskins, numvertices, numtexcoords, numtriangles, numglcommands, numframes,
        offsetskins, offsettexcoords, offsettriangles, offsetframes, offsetglcommands, offsetend;
};
static_assert(sizeof(md2header) == MD2HEADERSIZE, "md2 header layout");

// One (s, t, vertex) triple of the command lists and its drawn vertex.
struct md2corner
{
    uint32_t s, t;
    int32_t index;
    int32_t drawn;
};

// The command words as read; a word past the data is 0, which ends the
// lists, as a short read of them does.
struct md2words
{
    const uint8_t *data;
    int64_t count; // words present
    int64_t declared;

    uint32_t at(int64_t i) const
    {
        if(i < 0 || i >= count)
            return 0;
        uint32_t w = 0;
        memcpy(&w, data + 4 * i, 4);
        return w;
    }
};

float wordfloat(uint32_t w)
{
    float f = 0;
    memcpy(&f, &w, 4);
    return f;
}

} // namespace

// False for lists that do not fit the words or name a vertex outside the
// frame; toolarge is set when the drawn vertices would pass 16-bit indices.
static bool readglcommands(const md2words &words, int numvertices, dynarray<meshtexcoord> &tcverts, dynarray<uint16_t> &sources,
                           dynarray<meshtriangle> &tris, bool &toolarge)
{
    // (s bits, t bits, index) into chained buckets
    int32_t *heads = meshalloc<int32_t>(CORNERBUCKETS);
    for(int i = 0; i < CORNERBUCKETS; i++)
        heads[i] = -1;
    dynarray<md2corner> corners;
    dynarray<int32_t> next;
    dynarray<int32_t> drawn;
    bool ok = true;
    int64_t i = 0;
    while(ok && i < words.declared)
    {
        int32_t n = int32_t(words.at(i++));
        if(!n)
            break;
        bool fan = n < 0;
        int64_t count = fan ? -int64_t(n) : int64_t(n);
        // a list must lie inside the words read: padding only ends the lists
        if(count > (words.count - i) / 3 || i + 3 * count > words.declared)
        {
            ok = false;
            break;
        }
        drawn.count = 0;
        for(int64_t k = 0; k < count; k++, i += 3)
        {
            uint32_t s = words.at(i), t = words.at(i + 1);
            int32_t index = int32_t(words.at(i + 2));
            if(index < 0 || index >= numvertices)
            {
                ok = false;
                break;
            }
            uint32_t h = cornerhash(s, t, uint32_t(index));
            int32_t found = -1;
            for(int32_t c = heads[h]; c >= 0; c = next[c])
            {
                vertexsharecomparisons++;
                if(corners[c].s == s && corners[c].t == t && corners[c].index == index)
                {
                    found = corners[c].drawn;
                    break;
                }
            }
            if(found < 0)
            {
                if(tcverts.count >= MAXDRAWNVERTICES)
                {
                    toolarge = true;
                    ok = false;
                    break;
                }
                found = tcverts.count;
                md2corner c = {s, t, index, found};
                dynarrayadd(corners, c);
                dynarrayadd(next, heads[h]);
                heads[h] = corners.count - 1;
                meshtexcoord tc = {wordfloat(s), wordfloat(t)};
                dynarrayadd(tcverts, tc);
                dynarrayadd(sources, uint16_t(index));
            }
            dynarrayadd(drawn, found);
        }
        if(!ok)
            break;
        for(int k = 0; k + 2 < drawn.count; k++)
        {
            meshtriangle tri;
            if(fan)
            {
                tri.vert[0] = uint16_t(drawn[0]);
                tri.vert[1] = uint16_t(drawn[k + 1]);
                tri.vert[2] = uint16_t(drawn[k + 2]);
            }
            else
            {
                tri.vert[0] = uint16_t(drawn[k]);
                tri.vert[1] = uint16_t(drawn[k & 1 ? k + 2 : k + 1]);
                tri.vert[2] = uint16_t(drawn[k & 1 ? k + 1 : k + 2]);
            }
            dynarrayadd(tris, tri);
        }
    }
    dynarrayfree(corners);
    dynarrayfree(next);
    dynarrayfree(drawn);
    memfree(heads);
    return ok;
}

static bool readmd2data(vertexmeshgroup *g, const uint8_t *data, int64_t size, const char *filename)
{
    if(size < MD2HEADERSIZE)
        return false;
    md2header h;
    memcpy(&h, data, sizeof(h));
    if(memcmp(h.magic, "IDP2", 4) || h.version != 8)
        return false;
    if(h.numframes < 1 || h.numvertices < 0 || h.numvertices > 65536 || h.numglcommands < 0 || h.offsetglcommands < 0 ||
       h.offsetframes < 0 || h.framesize < MD2FRAMEHEADERSIZE + 4 * int64_t(h.numvertices))
        return false;
    // every frame must lie inside the file: a short read fails the load
    int64_t lastframe = h.offsetframes + int64_t(h.numframes - 1) * h.framesize + MD2FRAMEHEADERSIZE + 4 * int64_t(h.numvertices);
    if(lastframe > size)
        return false;

    md2words words;
    words.declared = h.numglcommands;
    int64_t available = h.offsetglcommands < size ? (size - h.offsetglcommands) / 4 : 0;
    words.count = available < words.declared ? available : words.declared;
    words.data = data + (h.offsetglcommands < size ? h.offsetglcommands : 0);

    g->numframes = h.numframes;
    vertexmesh *m = g->addmesh(nullptr);
    dynarray<meshtexcoord> tcverts;
    dynarray<uint16_t> sources;
    dynarray<meshtriangle> tris;
    bool toolarge = false;
    bool ok = readglcommands(words, h.numvertices, tcverts, sources, tris, toolarge);
    if(toolarge)
        consoleprint("md2: more than %d vertices in %s", int(MAXDRAWNVERTICES), filename);
    // the frame vertices made must stay within what the file's frames can hold
    if(ok && int64_t(h.numframes) * tcverts.count > size + 65536)
        ok = false;
    if(ok)
    {
        m->numverts = tcverts.count;
        m->numtris = tris.count;
        m->tcverts = meshalloc<meshtexcoord>(size_t(tcverts.count));
        if(tcverts.count)
            memcpy(m->tcverts, tcverts.buf, size_t(tcverts.count) * sizeof(meshtexcoord));
        m->tris = meshalloc<meshtriangle>(size_t(tris.count));
        if(tris.count)
            memcpy(m->tris, tris.buf, size_t(tris.count) * sizeof(meshtriangle));
        m->verts = meshalloc<framevertex>(size_t(h.numframes) * size_t(m->numverts));
        for(int f = 0; ok && f < h.numframes; f++)
        {
            const uint8_t *frame = data + h.offsetframes + int64_t(f) * h.framesize;
            float scale[3], translate[3];
            memcpy(scale, frame, sizeof(scale));
            memcpy(translate, frame + 12, sizeof(translate));
            const uint8_t *records = frame + MD2FRAMEHEADERSIZE;
            framevertex *fv = m->verts + size_t(f) * size_t(m->numverts);
            for(int k = 0; k < m->numverts; k++)
            {
                const uint8_t *r = records + 4 * sources[k];
                if(r[3] >= 162)
                {
                    ok = false;
                    break;
                }
                fv[k].pos[0] = translate[0] + scale[0] * r[0];
                fv[k].pos[1] = -(translate[1] + scale[1] * r[1]);
                fv[k].pos[2] = translate[2] + scale[2] * r[2];
                const float *n = md2normaltable[r[3]];
                fv[k].norm[0] = n[0];
                fv[k].norm[1] = -n[1];
                fv[k].norm[2] = n[2];
            }
        }
    }
    dynarrayfree(tcverts);
    dynarrayfree(sources);
    dynarrayfree(tris);
    return ok;
}

bool readmd2(vertexmeshgroup *g, const char *filename)
{
    return readvertexmodel(g, filename, readmd2data);
}

meshgroup *loadmd2meshgroup(const char *filename)
{
    md2meshgroup *g = new md2meshgroup;
    return keepvertexgroup(g, readmd2(g, filename));
}

// The registry's factory for this format.
model *newmd2model(const char *name)
{
    return new md2(name);
}
