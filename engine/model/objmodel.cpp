// The obj reader: groups of faces into named meshes, polygons into fans, shared corners, and normals computed when the file has none.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/fixedtext.h"
#include "base/stream.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelregistry.h"
#include "engine/model/vertmodel.h"
#include "engine/script/console.h"

// Lines are read 512 bytes at a time (a longer line arrives in pieces);
// a corner that is no number ends its line, and an index outside its list
// leaves that attribute absent. Main thread only.

namespace
{

struct objcorner
{
    int32_t p, t, n;
    int32_t vertex;
    int32_t next;
};

// The working state of one read.
struct objreader
{
    dynarray<vec3> positions, texcoords, normals;
    fixedtext meshname;
    vertexmesh *current = nullptr;
    // the corner table's chains, all empty between meshes
    int32_t heads[CORNERBUCKETS];
    dynarray<objcorner> corners;
    dynarray<framevertex> verts;
    dynarray<meshtexcoord> tcverts;
    dynarray<meshtriangle> tris;
    bool hasnormals = false;
    bool toolarge = false;
    float limit = 2;

    objreader()
    {
        for(int32_t &h : heads)
            h = -1;
    }
    ~objreader()
    {
        dynarrayfree(positions);
        dynarrayfree(texcoords);
        dynarrayfree(normals);
        dynarrayfree(corners);
        dynarrayfree(verts);
        dynarrayfree(tcverts);
        dynarrayfree(tris);
    }
};

const char *skipspace(const char *c)
{
    while(*c && isspace((unsigned char)*c))
        c++;
    return c;
}

const char *skipletters(const char *c)
{
    while(isalpha((unsigned char)*c))
        c++;
    return c;
}

void readobjattribute(const char *line, dynarray<vec3> &list)
{
    float v[3] = {0, 0, 0};
    const char *c = skipletters(skipspace(line));
    for(int k = 0; k < 3; k++)
    {
        c = skipspace(c);
        if(!*c)
            break;
        char *end = nullptr;
        v[k] = strtof(c, &end);
        if(end == c)
            break;
        c = end;
    }
    dynarrayadd(list, makevec3(v[0], v[1], v[2]));
}

// An index as the file gives it (1-based, or negative from the end of the
// list as read so far) into 0-based, -1 when outside the list.
int32_t resolveindex(long index, int count)
{
    long i = index < 0 ? count + index : index - 1;
    return i >= 0 && i < count ? int32_t(i) : -1;
}

void finishmesh(objreader &r)
{
    vertexmesh *m = r.current;
    if(!m)
        return;
    m->numverts = r.verts.count;
    m->verts = meshalloc<framevertex>(size_t(r.verts.count));
    if(r.verts.count)
        memcpy(m->verts, r.verts.buf, size_t(r.verts.count) * sizeof(framevertex));
    m->tcverts = meshalloc<meshtexcoord>(size_t(r.tcverts.count));
    if(r.tcverts.count)
        memcpy(m->tcverts, r.tcverts.buf, size_t(r.tcverts.count) * sizeof(meshtexcoord));
    m->numtris = r.tris.count;
    m->tris = meshalloc<meshtriangle>(size_t(r.tris.count));
    if(r.tris.count)
        memcpy(m->tris, r.tris.buf, size_t(r.tris.count) * sizeof(meshtriangle));
    if(!r.hasnormals)
    {
        if(r.limit <= 1)
            m->smoothnormals(r.limit, true);
        else
            buildnormals(m, true);
    }
    r.current = nullptr;
}

void startmesh(objreader &r, vertexmeshgroup *g)
{
    r.current = g->addmesh(r.meshname[0] ? r.meshname : nullptr);
    // only the chains the last mesh used: a file of many small groups
    // would otherwise clear the whole table for each
    for(const objcorner &c : r.corners)
        r.heads[cornerhash(uint32_t(c.p), uint32_t(c.t), uint32_t(c.n))] = -1;
    r.corners.count = 0;
    r.verts.count = 0;
    r.tcverts.count = 0;
    r.tris.count = 0;
}

// The vertex of a corner key, added on first use; -1 when the mesh is full.
int32_t cornervertex(objreader &r, int32_t p, int32_t t, int32_t n)
{
    uint32_t h = cornerhash(uint32_t(p), uint32_t(t), uint32_t(n));
    for(int32_t c = r.heads[h]; c >= 0; c = r.corners[c].next)
    {
        vertexsharecomparisons++;
        if(r.corners[c].p == p && r.corners[c].t == t && r.corners[c].n == n)
            return r.corners[c].vertex;
    }
    if(r.verts.count >= MAXDRAWNVERTICES)
        return -1;
    objcorner c = {p, t, n, r.verts.count, r.heads[h]};
    dynarrayadd(r.corners, c);
    r.heads[h] = r.corners.count - 1;
    framevertex v;
    memset(&v, 0, sizeof(v));
    // the file's (x, y, z) is (z, -x, y) in model space
    if(p >= 0)
    {
        const vec3 &q = r.positions[p];
        v.pos[0] = q.z;
        v.pos[1] = -q.x;
        v.pos[2] = q.y;
    }
    if(n >= 0)
    {
        const vec3 &q = r.normals[n];
        v.norm[0] = q.z;
        v.norm[1] = -q.x;
        v.norm[2] = q.y;
    }
    meshtexcoord tc = {0, 0};
    if(t >= 0)
    {
        tc.u = r.texcoords[t].x;
        tc.v = 1 - r.texcoords[t].y;
    }
    dynarrayadd(r.verts, v);
    dynarrayadd(r.tcverts, tc);
    return r.verts.count - 1;
}

// Reads one index after c; false when there is no number there.
bool readindex(const char *&c, long &value)
{
    // strtol would skip white space into the next corner
    if(!isdigit((unsigned char)c[0]) && !((c[0] == '-' || c[0] == '+') && isdigit((unsigned char)c[1])))
        return false;
    char *end = nullptr;
    value = strtol(c, &end, 10);
    if(end == c)
        return false;
    c = end;
    return true;
}

void readface(objreader &r, vertexmeshgroup *g, const char *line)
{
    if(!r.current)
        startmesh(r, g);
    const char *c = skipletters(skipspace(line));
    int32_t first = -1, previous = -1;
    int corners = 0;
    for(;;)
    {
        c = skipspace(c);
        if(!*c)
            break;
        long index = 0;
        // a corner that is no number ends the line
        if(!readindex(c, index))
            break;
        int32_t p = resolveindex(index, r.positions.count), t = -1, n = -1;
        if(*c == '/')
        {
            c++;
            if(*c != '/' && readindex(c, index))
                t = resolveindex(index, r.texcoords.count);
            if(*c == '/')
            {
                c++;
                if(readindex(c, index))
                    n = resolveindex(index, r.normals.count);
                if(*c == '/')
                    c++;
            }
        }
        int32_t v = cornervertex(r, p, t, n);
        if(v < 0)
        {
            r.toolarge = true;
            return;
        }
        if(corners == 0)
            first = v;
        else if(corners >= 2)
        {
            meshtriangle tri = {{uint16_t(v), uint16_t(previous), uint16_t(first)}};
            dynarrayadd(r.tris, tri);
        }
        previous = v;
        corners++;
    }
}

void readgroup(objreader &r, const char *line)
{
    const char *c = skipspace(skipletters(skipspace(line)));
    fixedtext name;
    size_t len = strlen(c);
    while(len && isspace((unsigned char)c[len - 1]))
        len--;
    if(len > sizeof(name) - 1)
        len = sizeof(name) - 1;
    memcpy(name, c, len);
    name[len] = '\0';
    copytext(r.meshname, name);
    finishmesh(r);
}

} // namespace

bool readobj(vertexmeshgroup *g, const char *filename, float limit)
{
    size_t len = strlen(filename);
    if(len <= 3 || strcasecmp(filename + len - 4, ".obj"))
        return false;
    bytestream *f = openfileany(filename, "r");
    if(!f)
        return false;
    memfree(g->name);
    g->name = dupstring(filename);
    g->numframes = 1;
    objreader *r = new objreader;
    r->limit = limit;
    r->meshname[0] = '\0';
    char line[512];
    while(!r->toolarge && f->readtextline(line, sizeof(line)))
    {
        const char *c = skipspace(line);
        switch(*c)
        {
        case 'v':
            if(isspace((unsigned char)c[1]))
                readobjattribute(c, r->positions);
            else if(c[1] == 't')
                readobjattribute(c, r->texcoords);
            else if(c[1] == 'n')
            {
                readobjattribute(c, r->normals);
                r->hasnormals = true;
            }
            break;
        case 'g':
            readgroup(*r, c);
            break;
        case 'f':
            readface(*r, g, c);
            break;
        default:
            break;
        }
    }
    delete f;
    bool ok = !r->toolarge;
    if(ok)
        finishmesh(*r);
    else
        consoleprint("obj: more than %d vertices in a mesh of %s", int(MAXDRAWNVERTICES), filename);
    delete r;
    return ok;
}

meshgroup *loadobjmeshgroup(const char *filename, float limit)
{
    objmeshgroup *g = new objmeshgroup;
    return keepvertexgroup(g, readobj(g, filename, limit));
}

// The registry's factory for this format.
model *newobjmodel(const char *name)
{
    return new obj(name);
}
