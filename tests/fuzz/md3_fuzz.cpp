// Fuzz target: md3 files loaded by a model script with a normal map and drawn frame by frame as the game draws them; every md3 that loads, written again by the tests' md3 writer, loads back the same.
#include <cmath>

#include "tests/fuzz/fuzzmodel.h"
#include "tests/support/modelfiles.h"

namespace
{

// The group as md3 bytes: positions are 1/64 steps and tags mirrored in
// y, both undone exactly here; normals are written as 0 and not compared.
std::string writtenback(const vertexmeshgroup *g)
{
    md3file f;
    f.numframes = g->numframes;
    f.numtags = g->numtags;
    for(const mesh *x : g->meshes)
    {
        const vertexmesh *m = static_cast<const vertexmesh *>(x);
        md3file::surface s;
        s.name = m->name ? m->name : "";
        // Corner order is kept as loaded, because samegroups compares triangles byte for byte.
        for(int i = 0; i < m->numtris; i++)
            s.tris.push_back({m->tris[i].vert[0], m->tris[i].vert[1], m->tris[i].vert[2]});
        for(int i = 0; i < m->numverts; i++)
            s.tcs.push_back({m->tcverts[i].u, m->tcverts[i].v});
        // Vertices lie frame after frame, so with 4 vertices index 4 is the first vertex of the
        // second frame; they are written in that same order.
        for(int i = 0; i < g->numframes * m->numverts; i++)
        {
            const float *p = m->verts[i].pos;
            // A position of (1.5, -2, 0.25) becomes 96, 128, 16. The cast drops fractions, so the
            // result is exact only because loaded positions are whole 64ths.
            s.verts.push_back({int16_t(p[0] * 64), int16_t(-p[1] * 64), int16_t(p[2] * 64), 0});
        }
        f.surfaces.push_back(s);
    }
    for(int i = 0; i < g->numframes * g->numtags; i++)
    {
        const meshtag &t = g->tags[i];
        const affinematrix &a = t.matrix;
        md3file::tag w;
        // Only the first frame's tags carry names into the file; those of later frames are written
        // with an empty one.
        w.name = i < g->numtags && t.name ? t.name : "";
        const float origin[3] = {a.a.w, -a.b.w, a.c.w};
        // The file stores the matrix column by column. Mirroring y negates the entries with
        // exactly one y in row or column, so a.b.y, negated twice, keeps its sign.
        const float axis[9] = {a.a.x, -a.b.x, a.c.x, -a.a.y, a.b.y, -a.c.y, a.a.z, -a.b.z, a.c.z};
        memcpy(w.origin, origin, sizeof(origin));
        memcpy(w.axis, axis, sizeof(axis));
        f.tags.push_back(w);
    }
    return f.bytes();
}

// Returns an empty string when the names agree. Null equals "", since writtenback writes a missing
// name as an empty one.
std::string samenames(const char *a, const char *b)
{
    return strcmp(a ? a : "", b ? b : "") ? std::string("a name reads back as another: ") + (a ? a : "") + " / " + (b ? b : "") : "";
}

// Returns the first difference found, or an empty string when the groups match.
std::string samegroups(const vertexmeshgroup *a, const vertexmeshgroup *b)
{
    // Counts come first: the loops below index b with a's counts.
    if(a->numframes != b->numframes || a->numtags != b->numtags || a->meshes.length() != b->meshes.length())
        return "the frames, tags or meshes read back as other counts";
    for(int k = 0; k < a->meshes.length(); k++)
    {
        const vertexmesh *m = static_cast<const vertexmesh *>(a->meshes[k]), *n = static_cast<const vertexmesh *>(b->meshes[k]);
        std::string bad = samenames(m->name, n->name);
        if(!bad.empty())
            return bad;
        if(m->numverts != n->numverts || m->numtris != n->numtris)
            return "a mesh reads back with other counts";
        // The count is tested first so that memcmp never gets the array of a mesh without
        // triangles, which may be null.
        if(m->numtris && memcmp(m->tris, n->tris, sizeof(meshtriangle) * size_t(m->numtris)))
            return "a mesh's triangles read back as others";
        // Reads the u, v pairs as one run of floats, 8 for 4 vertices, so the pairs must stay
        // tightly packed.
        if(m->numverts && !samefloats(&m->tcverts[0].u, &n->tcverts[0].u, 2 * m->numverts))
            return "a mesh's texture coordinates read back as others";
        for(int i = 0; i < a->numframes * m->numverts; i++)
            if(!samefloats(m->verts[i].pos, n->verts[i].pos, 3))
                return "a mesh's positions read back as others";
    }
    for(int i = 0; i < a->numframes * a->numtags; i++)
    {
        std::string bad = samenames(a->tags[i].name, b->tags[i].name);
        if(!bad.empty())
            return bad;
        // Twelve floats are the three rows of four, with the origin in each row's w.
        if(!samefloats(&a->tags[i].matrix.a.x, &b->tags[i].matrix.a.x, 12))
            return "a tag's transform reads back as another";
    }
    return "";
}

std::string readsback(model *m)
{
    return vertexgroupreadsback(m, "md3", writtenback, samegroups);
}

} // namespace

// The input supplies only the mesh; the script is fixed, so each run goes through the same two
// commands.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string dir = freshfuzzmodeldir("fuzz");
    writefuzzmodelfile(dir, "tris.md3", std::string((const char *)data, size));
    writefuzzmodelfile(dir, "md3.cfg", "md3load tris.md3\nmd3bumpmap * normal.png\n");
    fuzzmodel("fuzz", readsback, {"fuzzback"});
    return 0;
}
