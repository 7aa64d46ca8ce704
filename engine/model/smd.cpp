// The smd reader: mesh files into skeletal meshgroups (nodes, bind pose, triangles) and the skeleton blocks of animation files into frames.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/fixedtext.h"
#include "base/memory.h"
#include "base/stream.h"
#include "base/textscan.h"
#include "engine/model/meshstats.h"
#include "engine/model/modelformats.h"
#include "engine/model/skelmodel.h"
#include "engine/script/console.h"

namespace
{
// More frames than this cannot come from a real animation and would only exhaust memory.
const int64_t MAXSMDFRAMEDATA = int64_t(1) << 24;

bool isblank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The rotation of smd's angles (x turned first, then y, then z), mirrored into model space.
quaternion smdrotation(float rx, float ry, float rz)
{
    float sx = sinf(rx / 2), cx = cosf(rx / 2);
    float sy = sinf(ry / 2), cy = cosf(ry / 2);
    float sz = sinf(rz / 2), cz = cosf(rz / 2);
    quaternion q = makequaternion(cz * cy * sx - sz * sy * cx, cz * sy * cx + sz * cy * sx, sz * cy * cx - cz * sy * sx,
                                  cz * cy * cx + sz * sy * sx);
    return makequaternion(-q.x, q.y, -q.z, q.w);
}

bool finitevalues(const float *v, int n)
{
    for(int i = 0; i < n; i++)
        if(!std::isfinite(v[i]))
            return false;
    return true;
}

// A bone line " bone x y z rx ry rz"; false when it is not one.
bool readboneline(const char *c, int &bone, vec3 &pos, quaternion &rot)
{
    float v[6];
    if(scantext(c, " %d %f %f %f %f %f %f", &bone, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 7 || !finitevalues(v, 6))
        return false;
    pos = makevec3(v[0], -v[1], v[2]);
    rot = smdrotation(v[3], v[4], v[5]);
    return true;
}

struct smdmaterial
{
    skeletalmesh *m;
    dynarray<skeletalvertex> verts;
    dynarray<meshtriangle> tris;
};

struct smdvertexlink
{
    int32_t index, next;
};

// The vertex index shared by every material of one triangles block. The
// chains only speed the search: a material's equal vertices are merged as
// they come, so whichever chain entry matches names its one equal vertex.
enum
{
    SMDVERTEXBUCKETS = 1 << 16
};

struct smdvertexindex
{
    int32_t heads[SMDVERTEXBUCKETS];
    dynarray<smdvertexlink> links;
};

uint32_t floatbits(float f)
{
    uint32_t u = 0;
    memcpy(&u, &f, 4);
    return u;
}

bool samevertex(const skeletalvertex &a, const skeletalvertex &b)
{
    return !memcmp(a.pos, b.pos, sizeof(a.pos)) && !memcmp(a.norm, b.norm, sizeof(a.norm)) && a.u == b.u && a.v == b.v &&
           a.blend == b.blend;
}

int mergevertex(smdvertexindex &index, smdmaterial &mat, const skeletalvertex &v)
{
    // the whole key the merge compares, each word mixed in on its own (the
    // plain XOR of a grid's coordinates shares its low bits and is the same
    // for every permutation), so that many vertices at one spot spread too;
    // u and v compare as floats, so -0 hashes as 0
    const uint32_t words[9] = {floatbits(v.pos[0]), floatbits(v.pos[1]), floatbits(v.pos[2]), floatbits(v.norm[0]), floatbits(v.norm[1]),
                               floatbits(v.norm[2]), v.u == 0 ? 0 : floatbits(v.u), v.v == 0 ? 0 : floatbits(v.v), uint32_t(v.blend)};
    uint64_t key = 0;
    for(uint32_t w : words)
    {
        key = (key ^ w) * 0x9E3779B97F4A7C15ull;
        key ^= key >> 31;
    }
    uint32_t bucket = uint32_t(key >> 32) & (SMDVERTEXBUCKETS - 1);
    for(int l = index.heads[bucket]; l >= 0; l = index.links[l].next)
    {
        vertexsharecomparisons++;
        int i = index.links[l].index;
        if(i < mat.verts.length() && samevertex(mat.verts[i], v))
            return i;
    }
    int i = mat.verts.length();
    dynarrayadd(mat.verts, v);
    smdvertexlink link = {i, index.heads[bucket]};
    index.heads[bucket] = index.links.length();
    dynarrayadd(index.links, link);
    return i;
}

// One vertex line into v with its blend combination; 0 when the line is no
// vertex, -1 when it names a bone the skeleton lacks.
int readvertexline(skeletalmeshgroup *g, smdmaterial &mat, const char *c, skeletalvertex &v)
{
    int parent = 0, used = 0;
    float f[8];
    if(scantext(c, " %d %f %f %f %f %f %f %f %f%n", &parent, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &used) < 9 ||
       !finitevalues(f, 8))
        return 0;
    const int numbones = g->skel->numbones;
    if(parent < 0 || parent >= numbones)
        return -1;
    memset(&v, 0, sizeof(v));
    v.pos[0] = f[0], v.pos[1] = -f[1], v.pos[2] = f[2];
    v.norm[0] = f[3], v.norm[1] = -f[4], v.norm[2] = f[5];
    v.u = f[6];
    v.v = 1 - f[7];
    const char *rest = c + used;
    int numlinks = 0, more = 0;
    int bones[SMDLINELEN], n = 0;
    float weights[SMDLINELEN];
    float parentweight = 1;
    if(scantext(rest, " %d%n", &numlinks, &more) == 1 && numlinks >= 1)
    {
        rest += more;
        parentweight = 0;
        float sum = 0;
        for(int k = 0; k < numlinks && n < SMDLINELEN - 1; k++)
        {
            int bone = 0;
            float w = 0;
            if(scantext(rest, " %d %f%n", &bone, &w, &more) < 2)
                break;
            rest += more;
            if(bone < 0 || bone >= numbones)
                return -1;
            if(!std::isfinite(w))
                continue;
            if(bone == parent)
                parentweight += w;
            else
            {
                bones[n] = bone;
                weights[n++] = w;
            }
            sum += w;
        }
        if(sum < 1)
            parentweight += 1 - sum;
    }
    bones[n] = parent;
    weights[n++] = parentweight;
    int size = 0;
    v.blend = addblendcombination(g, bones, weights, n, size);
    if(size > mat.m->maxweights)
        mat.m->maxweights = size;
    return 1;
}

// Texts of up to 259 characters up to white space (and for materials a '.').
void readmaterialname(const char *c, char *name)
{
    int len = 0;
    while(*c && !isblank(*c) && *c != '.' && len < 259)
        name[len++] = *c++;
    name[len] = '\0';
}

smdmaterial *findmaterial(skeletalmeshgroup *g, dynarray<smdmaterial> &mats, const char *name)
{
    for(smdmaterial &m : mats)
        if(!strcmp(m.m->name, name))
            return &m;
    skeletalmesh *m = new skeletalmesh;
    m->group = g;
    m->name = dupstring(name);
    dynarrayadd(g->meshes, static_cast<mesh *>(m));
    smdmaterial mat;
    mat.m = m;
    dynarrayadd(mats, mat);
    return &mats.last();
}

// False when a vertex names a bone the skeleton lacks or a mesh passes 16-bit indices.
bool readsmdtriangles(bytestream *f, skeletalmeshgroup *g, char *buf, int buflen)
{
    dynarray<smdmaterial> mats;
    smdvertexindex *index = new smdvertexindex;
    memset(index->heads, 0xFF, sizeof(index->heads));
    int current = -1;
    bool ok = true, inblock = true;
    while(ok && inblock && f->readtextline(buf, buflen))
    {
        const char *c = smdcontent(buf);
        if(!c)
            continue;
        if(smdend(c))
            break;
        fixedtext name;
        readmaterialname(c, name);
        if(current < 0 || strcmp(mats[current].m->name, name))
        {
            findmaterial(g, mats, name);
            current = -1;
            for(int i = 0; i < mats.length(); i++)
                if(!strcmp(mats[i].m->name, name))
                    current = i;
        }
        smdmaterial &mat = mats[current];
        skeletalvertex corners[3];
        int got = 0;
        while(got < 3)
        {
            if(!f->readtextline(buf, buflen))
            {
                inblock = false;
                break;
            }
            const char *v = smdcontent(buf);
            if(!v)
                continue;
            int r = readvertexline(g, mat, v, corners[got]);
            if(r < 0)
            {
                consoleprint("smd: a vertex names a bone past the skeleton's in %s", g->name ? g->name : "");
                ok = false;
                break;
            }
            if(!r)
            {
                // a bad vertex line ends the block; its triangle is dropped
                inblock = false;
                break;
            }
            got++;
        }
        if(!ok || got < 3)
            break;
        meshtriangle t;
        int idx[3];
        for(int k = 0; k < 3; k++)
            idx[k] = mergevertex(*index, mat, corners[k]);
        if(mat.verts.length() > 65536)
        {
            consoleprint("smd: more than 65536 vertices in one mesh of %s", g->name ? g->name : "");
            ok = false;
            break;
        }
        t.vert[0] = uint16_t(idx[2]);
        t.vert[1] = uint16_t(idx[1]);
        t.vert[2] = uint16_t(idx[0]);
        dynarrayadd(mat.tris, t);
    }
    // skip the rest of a block a bad vertex line ended
    if(ok && !inblock)
    {
        const char *c = smdcontent(buf);
        if(!c || !smdend(c))
            skipsmdblock(f, buf, buflen);
    }
    for(smdmaterial &mat : mats)
    {
        if(ok && mat.verts.length() && mat.tris.length())
        {
            mat.m->verts = static_cast<skeletalvertex *>(memalloc(sizeof(skeletalvertex) * size_t(mat.verts.length())));
            memcpy(mat.m->verts, mat.verts.buf, sizeof(skeletalvertex) * size_t(mat.verts.length()));
            mat.m->numverts = mat.verts.length();
            mat.m->tris = static_cast<meshtriangle *>(memalloc(sizeof(meshtriangle) * size_t(mat.tris.length())));
            memcpy(mat.m->tris, mat.tris.buf, sizeof(meshtriangle) * size_t(mat.tris.length()));
            mat.m->numtris = mat.tris.length();
        }
        dynarrayfree(mat.verts);
        dynarrayfree(mat.tris);
    }
    dynarrayfree(mats);
    dynarrayfree(index->links);
    delete index;
    return ok;
}

void readsmdbindpose(bytestream *f, skeleton *s, char *buf, int buflen)
{
    int time = -1;
    while(f->readtextline(buf, buflen))
    {
        const char *c = smdcontent(buf);
        if(!c)
            continue;
        if(smdend(c))
            return;
        int t = 0;
        if(sscanf(c, "time %d", &t) == 1)
        {
            time = t;
            continue;
        }
        int bone = 0;
        vec3 pos;
        quaternion rot;
        if(time != 0 || !readboneline(c, bone, pos, rot) || bone < 0 || bone >= s->numbones)
            continue;
        dualquaternion local;
        dualquatfromrotation(local, rot, pos);
        setbonebase(s, bone, local);
    }
}

// Bones from..to-1 of frame c copied from frame 0 (the base pose when there is none yet).
void fillfromfirst(dualquaternion *frames, int numbones, int c, int from, int to)
{
    for(int b = from; b < to; b++)
        frames[size_t(c) * numbones + b] = frames[b];
}

} // namespace

// ---- line handling -----------------------------------------------------------------------------

const char *smdcontent(const char *line)
{
    while(isblank(*line))
        line++;
    if(!*line || *line == '#' || *line == ';' || (line[0] == '/' && line[1] == '/'))
        return nullptr;
    return line;
}

bool smdend(const char *line)
{
    const char *c = smdcontent(line);
    // the keyword is matched by its first letters only: "endless" ends a block too
    return c && !strncmp(c, "end", 3);
}

void skipsmdblock(bytestream *f, char *buf, int buflen)
{
    while(f->readtextline(buf, buflen))
        if(smdend(buf))
            return;
}

void readsmdnodes(bytestream *f, char *buf, int buflen, dynarray<smdnode> &nodes)
{
    while(f->readtextline(buf, buflen))
    {
        const char *c = smdcontent(buf);
        if(!c)
            continue;
        if(smdend(c))
            return;
        int id = 0, used = 0;
        if(sscanf(c, "%d%n", &id, &used) != 1)
            continue;
        c += used;
        while(isblank(*c))
            c++;
        char name[260];
        int len = 0;
        if(*c == '"')
        {
            c++;
            while(*c && *c != '"')
            {
                if(len < 259)
                    name[len++] = *c;
                c++;
            }
            if(*c == '"')
                c++;
        }
        else
            while(*c && !isblank(*c) && *c != '"')
            {
                if(len < 259)
                    name[len++] = *c;
                c++;
            }
        name[len] = '\0';
        int parent = 0;
        if(sscanf(c, " %d", &parent) != 1)
            continue;
        if(id < 0 || id >= SMDMAXNODES || parent > 255 || parent < -1 || !name[0])
            continue;
        while(nodes.length() <= id)
        {
            smdnode n;
            memset(&n, 0, sizeof(n));
            n.parent = -1;
            dynarrayadd(nodes, n);
        }
        copytext(nodes[id].name, name);
        nodes[id].parent = parent;
    }
}

// ---- meshes --------------------------------------------------------------------------------------

bool readsmd(skeletalmeshgroup *g, const char *filename)
{
    bytestream *f = openfileany(filename, "r");
    if(!f)
        return false;
    skeleton *s = g->skel;
    char buf[SMDLINELEN];
    bool ok = true;
    while(ok && f->readtextline(buf, SMDLINELEN))
    {
        const char *c = smdcontent(buf);
        if(!c)
            continue;
        int version = 0;
        if(sscanf(c, " version %d", &version) == 1)
            ok = version == 1;
        else if(!strncmp(c, "nodes", 5))
        {
            if(s->numbones)
            {
                skipsmdblock(f, buf, SMDLINELEN);
                continue;
            }
            dynarray<smdnode> nodes;
            readsmdnodes(f, buf, SMDLINELEN, nodes);
            for(int i = 0; i < nodes.length(); i++)
                // posing walks bones in order, so every parent must come first
                if(nodes[i].parent >= i)
                {
                    consoleprint("smd: node %d of %s has parent %d", i, filename, nodes[i].parent);
                    ok = false;
                }
            if(ok && nodes.length())
            {
                s->bones = new bonerecord[nodes.length()];
                s->numbones = nodes.length();
                for(int i = 0; i < nodes.length(); i++)
                {
                    s->bones[i].name = dupstring(nodes[i].name);
                    s->bones[i].parent = nodes[i].parent;
                }
                linkbonechildren(s->bones, s->numbones);
            }
            dynarrayfree(nodes);
        }
        else if(!strncmp(c, "triangles", 9))
            ok = readsmdtriangles(f, g, buf, SMDLINELEN);
        else if(!strncmp(c, "skeleton", 8))
        {
            if(s->shared <= 1)
                readsmdbindpose(f, s, buf, SMDLINELEN);
            else
                skipsmdblock(f, buf, SMDLINELEN);
        }
        else if(!strncmp(c, "vertexanimation", 15))
            skipsmdblock(f, buf, SMDLINELEN);
    }
    delete f;
    // text without nodes or meshes is no smd model
    if(ok && (!s->numbones || g->meshes.empty()))
        ok = false;
    if(ok)
    {
        int total = 0;
        for(mesh *m : g->meshes)
            total += static_cast<skeletalmesh *>(m)->numverts;
        if(total > MAXDRAWNVERTICES)
        {
            consoleprint("smd: more than %d vertices in %s", int(MAXDRAWNVERTICES), filename);
            ok = false;
        }
    }
    if(!ok)
        return false;
    sortblendcombinations(g);
    return true;
}

skeletalmeshgroup *loadsmdmeshgroup(const char *filename, const char *skelname)
{
    skeletalmeshgroup *g = new skeletalmeshgroup;
    shareskeleton(g, skelname);
    g->name = dupstring(filename);
    if(!readsmd(g, filename))
    {
        delete g;
        return nullptr;
    }
    return g;
}

// ---- animation frames ----------------------------------------------------------------------------

bool readsmdanimframes(skeletalmeshgroup *g, bytestream *f, char *buf, int buflen, dynarray<dualquaternion> &frames)
{
    skeleton *s = g->skel;
    const int numbones = s->numbones;
    if(numbones < 1)
    {
        skipsmdblock(f, buf, buflen);
        return true;
    }
    // a time names a frame, and every frame before it is made as a copy:
    // past the file's size in bytes that is more frames than it can hold
    const int64_t held = f->totalsize();
    bool inside = true;
    const dynarray<boneadjustment> &adjust = smd::adjustments;
    int c = -1, n = frames.length() / numbones, set = numbones;
    while(f->readtextline(buf, buflen))
    {
        const char *line = smdcontent(buf);
        if(!line)
            continue;
        if(smdend(line))
            break;
        int t = 0;
        if(sscanf(line, "time %d", &t) == 1)
        {
            // negative times and times past any real animation have no frame
            if(held >= 0 && t >= held)
            {
                inside = false;
                break;
            }
            if(t < 0 || int64_t(t + 1) * numbones > MAXSMDFRAMEDATA)
                continue;
            if(c >= 0)
                fillfromfirst(frames.buf, numbones, c, set, numbones);
            c = t;
            if(t >= n)
            {
                int old = frames.length();
                dynarraygrow(frames, (t + 1) * numbones);
                frames.count = (t + 1) * numbones;
                // frames before the first time show the base pose
                for(int i = old; i < frames.count; i++)
                {
                    memset(&frames[i], 0, sizeof(dualquaternion));
                    frames[i].real.w = 1;
                }
                for(int fr = n > 0 ? n : 1; fr < t; fr++)
                    fillfromfirst(frames.buf, numbones, fr, 0, numbones);
                n = t + 1;
            }
            set = 0;
            continue;
        }
        int bone = 0;
        vec3 pos;
        quaternion rot;
        if(c < 0 || !readboneline(line, bone, pos, rot) || bone < 0 || bone >= numbones)
            continue;
        if(bone > set)
        {
            fillfromfirst(frames.buf, numbones, c, set, bone);
            set = bone;
        }
        if(set < numbones)
            set++;
        dualquaternion d, t2;
        dualquatfromrotation(d, rot, pos);
        if(bone < adjust.length())
            applyboneadjustment(adjust[bone], d);
        dualquatmultiply(t2, d, s->bones[bone].invbase);
        int parent = s->bones[bone].parent;
        if(parent >= 0 && parent < numbones)
            dualquatmultiply(d, s->bones[parent].base, t2);
        else
            d = t2;
        const dualquaternion &ref = s->numframes > 0 ? s->framebones[bone] : frames[bone];
        dualquatalign(d, ref);
        frames[size_t(c) * numbones + bone] = d;
    }
    if(c >= 0)
        fillfromfirst(frames.buf, numbones, c, set, numbones);
    return inside;
}
