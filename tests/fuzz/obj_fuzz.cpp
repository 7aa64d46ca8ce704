// Fuzz target: obj files loaded by a model script with smoothing and a normal map and drawn as the game draws them; every obj that loads, written again by the target's own writer, loads back the same.
#include <cstdio>

#include "tests/fuzz/fuzzmodel.h"

namespace
{

// The file's (x, y, z) is (z, -x, y) in model space: undone exactly here.
void putvector(std::string &out, const char *word, const float *v)
{
    char line[128];
    snprintf(line, sizeof(line), "%s %.9g %.9g %.9g\n", word, double(-v[1]), double(v[2]), double(v[0]));
    out += line;
}

// The group as obj text: each mesh after a group line of its name, every
// vertex its own position, texture coordinate and normal, first alone on
// a face line (so that it keeps its place), then the triangles with their
// corners in the order the reader's fans turn back.
std::string writtenback(const vertexmeshgroup *g)
{
    std::string out;
    int base = 1;
    for(const mesh *x : g->meshes)
    {
        const vertexmesh *m = static_cast<const vertexmesh *>(x);
        for(int i = 0; i < m->numverts; i++)
        {
            putvector(out, "v", m->verts[i].pos);
            putvector(out, "vn", m->verts[i].norm);
            char line[128];
            // v comes back as 1 - v
            snprintf(line, sizeof(line), "vt %.9g %.9g\n", double(m->tcverts[i].u), double(1 - m->tcverts[i].v));
            out += line;
        }
        out += std::string("g ") + (m->name ? m->name : "") + "\nf\n";
        for(int i = 0; i < m->numverts; i++)
            out += "f " + std::to_string(base + i) + "/" + std::to_string(base + i) + "/" + std::to_string(base + i) + "\n";
        for(int t = 0; t < m->numtris; t++)
        {
            out += "f";
            for(int k = 2; k >= 0; k--)
            {
                const std::string index = std::to_string(base + m->tris[t].vert[k]);
                out += " " + index + "/" + index + "/" + index;
            }
            out += "\n";
        }
        base += m->numverts;
    }
    return out;
}

std::string samegroups(const vertexmeshgroup *a, const vertexmeshgroup *b)
{
    if(a->meshes.length() != b->meshes.length())
        return "the obj written back has another number of meshes";
    for(int k = 0; k < a->meshes.length(); k++)
    {
        const vertexmesh *m = static_cast<const vertexmesh *>(a->meshes[k]), *n = static_cast<const vertexmesh *>(b->meshes[k]);
        if(strcmp(m->name ? m->name : "", n->name ? n->name : ""))
            return "a mesh name reads back as another";
        if(m->numverts != n->numverts || m->numtris != n->numtris)
            return "a mesh reads back with other counts";
        if(m->numtris && memcmp(m->tris, n->tris, sizeof(meshtriangle) * size_t(m->numtris)))
            return "a mesh's triangles read back as others";
        for(int i = 0; i < m->numverts; i++)
        {
            if(!samefloats(m->verts[i].pos, n->verts[i].pos, 3) || !samefloats(m->verts[i].norm, n->verts[i].norm, 3))
                return "a vertex's position or normal reads back as another";
            if(!samefloat(m->tcverts[i].u, n->tcverts[i].u) || !samefloat(1 - (1 - m->tcverts[i].v), n->tcverts[i].v))
                return "a vertex's texture coordinates read back as others";
        }
    }
    return "";
}

std::string readsback(model *m)
{
    return vertexgroupreadsback(m, "obj", writtenback, samegroups);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string dir = freshfuzzmodeldir("fuzz");
    writefuzzmodelfile(dir, "tris.obj", std::string((const char *)data, size));
    // normals smoothed within 60 degrees when the file has none; tangents for the normal map
    writefuzzmodelfile(dir, "obj.cfg", "objload tris.obj 60\nobjbumpmap * normal.png\n");
    fuzzmodel("fuzz", readsback, {"fuzzback"});
    return 0;
}
