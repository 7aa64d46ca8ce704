// The md3 reader: one named mesh per surface with a vertex set per frame, and the file's tags.
#include <cmath>
#include <cstring>

#include "engine/model/modelformats.h"
#include "engine/model/modelregistry.h"
#include "engine/model/vertmodel.h"
#include "engine/script/console.h"

// Files are read whole; every surface, triangle, vertex, frame and tag
// range is checked against the bytes read before anything is allocated
// for it, and names are taken only up to their 64 bytes. Main thread only.

namespace
{

const int MD3HEADERSIZE = 108;
const int MD3SURFACESIZE = 108;
const int MD3TAGSIZE = 112;
const int MD3NAMESIZE = 64;

struct md3header
{
    char magic[4];
    int32_t version;
    char name[MD3NAMESIZE];
    int32_t flags, numframes, numtags, numsurfaces, numskins, offsetframes, offsettags, offsetsurfaces, offsetend;
};
static_assert(sizeof(md3header) == MD3HEADERSIZE, "md3 header layout");

struct md3surface
{
    char magic[4];
    char name[MD3NAMESIZE];
    int32_t flags, numframes, numshaders, numvertices, numtriangles, offsettriangles, offsetshaders, offsettexcoords, offsetvertices,
        offsetend;
};
static_assert(sizeof(md3surface) == MD3SURFACESIZE, "md3 surface layout");

// Whether count records of size bytes from start lie inside the data.
bool inside(int64_t start, int64_t count, int64_t size, int64_t datasize)
{
    return start >= 0 && count >= 0 && start <= datasize && count <= (datasize - start) / size;
}

// A copy of a name of at most 64 bytes, ended at its first zero or there.
char *namecopy(const char *name)
{
    char text[MD3NAMESIZE + 1];
    memcpy(text, name, MD3NAMESIZE);
    text[MD3NAMESIZE] = '\0';
    return dupstring(text);
}

} // namespace

static bool readmd3surface(vertexmeshgroup *g, const uint8_t *data, int64_t size, int64_t at, int64_t &next)
{
    if(!inside(at, 1, MD3SURFACESIZE, size))
        return false;
    md3surface s;
    memcpy(&s, data + at, sizeof(s));
    if(s.numvertices < 0 || s.numvertices > MAXDRAWNVERTICES || s.numtriangles < 0)
        return false;
    if(!inside(at + int64_t(s.offsettriangles), s.numtriangles, 12, size) || !inside(at + int64_t(s.offsettexcoords), s.numvertices, 8, size) ||
       !inside(at + int64_t(s.offsetvertices), int64_t(g->numframes) * s.numvertices, 8, size))
        return false;
    char *name = namecopy(s.name);
    vertexmesh *m = g->addmesh(name);
    memfree(name);
    m->numverts = s.numvertices;
    m->numtris = s.numtriangles;
    m->tris = meshalloc<meshtriangle>(size_t(s.numtriangles));
    const uint8_t *tri = data + at + s.offsettriangles;
    for(int i = 0; i < s.numtriangles; i++)
        for(int k = 0; k < 3; k++)
        {
            int32_t v = 0;
            memcpy(&v, tri + 12 * i + 4 * k, 4);
            // a vertex the surface does not have would be read from past its frames
            if(v < 0 || v >= s.numvertices)
                return false;
            m->tris[i].vert[k] = uint16_t(v);
        }
    m->tcverts = meshalloc<meshtexcoord>(size_t(s.numvertices));
    if(s.numvertices)
        memcpy(m->tcverts, data + at + s.offsettexcoords, size_t(s.numvertices) * sizeof(meshtexcoord));
    size_t total = size_t(g->numframes) * size_t(s.numvertices);
    m->verts = meshalloc<framevertex>(total);
    const uint8_t *vert = data + at + s.offsetvertices;
    const float step = 2 * float(M_PI) / 255;
    for(size_t i = 0; i < total; i++)
    {
        int16_t xyz[3];
        uint16_t normal = 0;
        memcpy(xyz, vert + 8 * i, 6);
        memcpy(&normal, vert + 8 * i + 6, 2);
        framevertex &fv = m->verts[i];
        fv.pos[0] = xyz[0] / 64.0f;
        fv.pos[1] = -xyz[1] / 64.0f;
        fv.pos[2] = xyz[2] / 64.0f;
        float a = float(normal & 0xFF) * step, b = float((normal >> 8) & 0xFF) * step;
        fv.norm[0] = sinf(a) * cosf(b);
        fv.norm[1] = -(sinf(a) * sinf(b));
        fv.norm[2] = cosf(a);
    }
    next = at + int64_t(s.offsetend);
    // a surface that does not move on would be read again and again
    if(s.offsetend < MD3SURFACESIZE)
        next = -1;
    return true;
}

static bool readmd3tags(vertexmeshgroup *g, const md3header &h, const uint8_t *data, int64_t size)
{
    g->numtags = h.numtags;
    if(!h.numtags)
        return true;
    int64_t count = int64_t(h.numframes) * h.numtags;
    if(h.numtags < 0 || !inside(h.offsettags, count, MD3TAGSIZE, size))
    {
        g->numtags = 0;
        return false;
    }
    g->tags = meshalloc<meshtag>(size_t(count));
    for(int64_t i = 0; i < count; i++)
    {
        const uint8_t *r = data + h.offsettags + i * MD3TAGSIZE;
        float v[12];
        memcpy(v, r + MD3NAMESIZE, sizeof(v));
        meshtag &t = g->tags[i];
        // only the first frame's names are kept: findtag looks there
        if(r[0] && i < h.numtags)
            t.name = namecopy(reinterpret_cast<const char *>(r));
        float *origin = v, *axis0 = v + 3, *axis1 = v + 6, *axis2 = v + 9;
        origin[1] = -origin[1];
        axis0[1] = -axis0[1];
        axis1[0] = -axis1[0];
        axis1[2] = -axis1[2];
        axis2[1] = -axis2[1];
        t.matrix.a = {axis0[0], axis1[0], axis2[0], origin[0]};
        t.matrix.b = {axis0[1], axis1[1], axis2[1], origin[1]};
        t.matrix.c = {axis0[2], axis1[2], axis2[2], origin[2]};
    }
    return true;
}

static bool readmd3data(vertexmeshgroup *g, const uint8_t *data, int64_t size, const char *filename)
{
    md3header h;
    if(size < MD3HEADERSIZE)
    {
        consoleprint("md3: corrupted header");
        return false;
    }
    memcpy(&h, data, sizeof(h));
    if(memcmp(h.magic, "IDP3", 4) || h.version != 15)
    {
        consoleprint("md3: corrupted header");
        return false;
    }
    // every surface needs its header inside the file, and there is a frame to draw
    if(h.numframes < 1 || h.numsurfaces < 0 || h.numsurfaces > size / MD3SURFACESIZE)
        return false;
    g->numframes = h.numframes;
    int64_t at = h.offsetsurfaces;
    for(int i = 0; i < h.numsurfaces; i++)
    {
        int64_t next = -1;
        if(at < 0 || !readmd3surface(g, data, size, at, next))
            return false;
        if(next < 0 && i + 1 < h.numsurfaces)
            return false;
        at = next;
    }
    // the file holds each frame as vertices and tags: with neither, any
    // frame count past one is only a number, and the frame loops after a
    // load (tangents, animation) would run it through
    bool framedata = h.numtags > 0;
    for(const mesh *m : g->meshes)
        framedata = framedata || static_cast<const vertexmesh *>(m)->numverts > 0;
    if(h.numframes > 1 && !framedata)
    {
        consoleprint("md3: %s has %d frames but no vertices or tags in them", filename, h.numframes);
        return false;
    }
    return readmd3tags(g, h, data, size);
}

bool readmd3(vertexmeshgroup *g, const char *filename)
{
    return readvertexmodel(g, filename, readmd3data);
}

meshgroup *loadmd3meshgroup(const char *filename)
{
    md3meshgroup *g = new md3meshgroup;
    return keepvertexgroup(g, readmd3(g, filename));
}

// The registry's factory for this format.
model *newmd3model(const char *name)
{
    return new md3(name);
}
