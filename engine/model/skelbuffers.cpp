// The drawn vertex and element data of skeletal meshgroups: static, CPU-skinned and GPU-skinned layouts.
#include "engine/model/skelmodel.h"

#include <GL/glext.h>
#include <cstring>

#include "base/memory.h"
#include "engine/model/modelskin.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/script/console.h"

// Texture coordinates and bitangent signs, the parts of the CPU layout skinning leaves alone.
static void filltemplate(skeletalmeshgroup *g, uint8_t *data, bool tangents)
{
    for(mesh *mm : g->meshes)
    {
        skeletalmesh *m = static_cast<skeletalmesh *>(mm);
        for(int i = 0; i < m->numverts; i++)
        {
            // voffset counts vertices from the start of the group, so each mesh writes only its
            // own stretch of data. Bytes 0 to 11 are skipped because they belong to the position,
            // which is not part of this template.
            uint8_t *v = data + size_t(m->voffset + i) * g->vertsize;
            memcpy(v + 12, &m->verts[i].u, 4);
            memcpy(v + 16, &m->verts[i].v, 4);
            if(tangents)
            {
                // The sign is the last float of the 16-byte tangent block at byte 32, hence byte
                // 44. A mesh without bumpverts gets the whole block zeroed, so a group can mix
                // meshes with and without tangents.
                if(m->bumpverts)
                    memcpy(v + 44, &m->bumpverts[i].bitangent, 4);
                else
                    memset(v + 32, 0, 16);
            }
        }
    }
}

static uint32_t floatbits(float f)
{
    // Copying the bytes is the defined way to read a float's bits; a pointer cast would break the
    // aliasing rules.
    uint32_t u = 0;
    memcpy(&u, &f, 4);
    return u;
}

// One static mesh into the shared list, merging equal vertices through the table.
static int appendstatic(skeletalmesh *m, dynarray<uint16_t> &idxs, dynarray<uint8_t> &verts, int vertsize, int32_t *table, int size)
{
    // verts is a list of bytes, so its length is divided by the vertex size to get a vertex
    // number.
    int start = verts.length() / vertsize;
    m->voffset = start;
    m->eoffset = idxs.length();
    int minvert = 65535;
    for(int t = 0; t < m->numtris; t++)
        for(int k = 0; k < 3; k++)
        {
            int vi = m->tris[t].vert[k];
            const skeletalvertex &v = m->verts[vi];
            // The floats lie in drawing order: position, texture coordinates, normal, tangent with
            // sign. Only the first vertsize bytes are compared and stored, so with 20-byte
            // vertices two corners that differ only in their normal become one.
            float drawn[12] = {v.pos[0], v.pos[1], v.pos[2], v.u, v.v, v.norm[0], v.norm[1], v.norm[2], 0, 0, 0, 0};
            if(m->bumpverts)
                memcpy(drawn + 8, &m->bumpverts[vi], 16);
            // Only the position is hashed. Corners at one place with different texture coordinates
            // start at the same slot and are told apart by the memcmp below.
            uint32_t h = floatbits(v.pos[0]) ^ floatbits(v.pos[1]) ^ floatbits(v.pos[2]);
            uint32_t key = (h + (h >> 12)) & uint32_t(size - 1);
            int found = -1;
            // The probe has no other end than a match or an empty slot, so the table must never
            // fill up; the caller sizes it for that from the unmerged vertex count.
            for(;; key = (key + 1) & uint32_t(size - 1))
            {
                int slot = table[key];
                if(slot < 0)
                    break;
                if(!memcmp(verts.buf + size_t(slot) * vertsize, drawn, vertsize))
                {
                    found = slot;
                    break;
                }
            }
            if(found < 0)
            {
                found = verts.length() / vertsize;
                table[key] = found;
                dynarrayput(verts, reinterpret_cast<const uint8_t *>(drawn), vertsize);
            }
            dynarrayadd(idxs, uint16_t(found));
            if(found < minvert)
                minvert = found;
        }
    m->elen = idxs.length() - m->eoffset;
    int end = verts.length() / vertsize;
    // A match may lie in an earlier mesh, as the table is shared: a mesh that starts at vertex 100
    // and reuses vertex 7 gets minvert 7. If it adds no vertex of its own, end - 1 is below start
    // and maxvert is raised to start.
    m->minvert = uint16_t(minvert < start ? minvert : start);
    m->maxvert = uint16_t(end - 1 > start ? end - 1 : start);
    return end - start;
}

// Appends every vertex unmerged, so the elements are the triangle corners shifted by start. Behind
// the 32 bytes of position, texture coordinates and normal come four weight bytes, four bone bytes
// and, in the 56-byte layout, the tangent block.
static int appendskinned(skeletalmeshgroup *g, skeletalmesh *m, dynarray<uint16_t> &idxs, dynarray<uint8_t> &verts, int vertsize,
                         int start)
{
    // A bone takes three vectors as a matrix and two as a dual quaternion. The bone bytes hold the
    // number of the first vector: bone 5 is stored as 15 or 10.
    int regs = g->skel->usematrixskin ? 3 : 2;
    m->voffset = start;
    m->eoffset = idxs.length();
    for(int i = 0; i < m->numverts; i++)
    {
        const skeletalvertex &v = m->verts[i];
        uint8_t drawn[56];
        memset(drawn, 0, sizeof(drawn));
        float head[8] = {v.pos[0], v.pos[1], v.pos[2], v.u, v.v, v.norm[0], v.norm[1], v.norm[2]};
        memcpy(drawn, head, sizeof(head));
        const blendcombination &c = g->blendcombos[v.blend];
        // A negative index means the vertex carries its own weights and bones. Otherwise the
        // combination is blended beforehand into one slot, and the vertex refers to that slot with
        // full weight. chooseblendweights decides this, so it has to run before.
        if(c.index < 0)
        {
            quantiseweights(c.weights, drawn + 32);
            for(int k = 0; k < 4; k++)
                drawn[36 + k] = uint8_t(c.skinbones[k] * regs);
        }
        else
        {
            drawn[32] = 255;
            for(int k = 0; k < 4; k++)
                drawn[36 + k] = uint8_t(c.index * regs);
        }
        if(vertsize == 56 && m->bumpverts)
            memcpy(drawn + 40, &m->bumpverts[i], 16);
        dynarrayput(verts, drawn, vertsize);
    }
    for(int t = 0; t < m->numtris; t++)
        for(int k = 0; k < 3; k++)
            dynarrayadd(idxs, uint16_t(m->tris[t].vert[k] + start));
    m->elen = idxs.length() - m->eoffset;
    m->minvert = uint16_t(start);
    m->maxvert = uint16_t(start + (m->numverts ? m->numverts - 1 : 0));
    return m->numverts;
}

// Builds what the group shares (elements, layout, blend slots) on the first call and an entry's
// vertex data on each call that needs it. With buffer objects the results live in GL, else in
// memory owned by the group and the entry. False means too many vertices, and the group's layout
// is then left as it was.
bool buildskeletalbuffers(skeletalmeshgroup *g, bool normals, bool tangents, skinnedcacheentry &entry)
{
    bool vbo = modelbuffersusable();
    if(vbo)
    {
        if(!entry.vbuf)
            glGenBuffersARB_(1, &entry.vbuf);
        // The elements exist, so the layout is settled and a further entry needs only a buffer
        // name; nothing is uploaded into it here.
        if(g->ebuf)
            return true;
    }
    else if(g->edata)
    {
        if(entry.vertexdata)
            return true;
        // An empty group still allocates one vertex, so the pointer is set and marks the entry as
        // built.
        entry.vertexdata = static_cast<uint8_t *>(memalloc(size_t(g->vertsize) * (g->vlen ? g->vlen : 1)));
        memset(entry.vertexdata, 0, size_t(g->vertsize) * (g->vlen ? g->vlen : 1));
        // On this path the tangent choice is read back from the stored vertex size: 48 is the size
        // with tangents.
        filltemplate(g, entry.vertexdata, g->vertsize == 48);
        return true;
    }
    int total = 0;
    for(mesh *mm : g->meshes)
        total += static_cast<skeletalmesh *>(mm)->numverts;
    // elements are 16 bits: more vertices would wrap
    if(total > MAXDRAWNVERTICES)
    {
        consoleprint("model %s: more than %d vertices", g->name ? g->name : "", int(MAXDRAWNVERTICES));
        return false;
    }
    dynarray<uint16_t> idxs;
    g->vnorms = normals;
    g->vtangents = tangents;
    g->vlen = 0;
    g->vblends = 0;
    skeleton *s = g->skel;
    bool animated = s && s->numframes > 0;
    if(!animated)
    {
        g->vweights = 0;
        for(blendcombination &c : g->blendcombos)
            c.index = -1;
    }
    else if(!s->usegpuskin)
    {
        g->vweights = 1;
        // Weights are sorted largest first, so a zero second weight means a single bone, which
        // needs no blending. The others get slots behind the skin bones: with 20 skin bones the
        // first blended combination gets index 20, the next 21.
        for(blendcombination &c : g->blendcombos)
            c.index = c.weights[1] == 0 ? -1 : s->skinbonecount + g->vblends++;
        g->vertsize = tangents ? 48 : (normals ? 32 : 20);
        for(mesh *mm : g->meshes)
        {
            skeletalmesh *m = static_cast<skeletalmesh *>(mm);
            for(int i = 0; i < m->numverts; i++)
            {
                skeletalvertex &v = m->verts[i];
                const blendcombination &c = g->blendcombos[v.blend];
                // One number picks the vertex's transform: below skinbonecount it is a bone, from
                // there on a blended slot.
                v.interpindex = c.weights[1] != 0 ? c.index : c.skinbones[0];
            }
            m->voffset = g->vlen;
            m->eoffset = idxs.length();
            for(int t = 0; t < m->numtris; t++)
                for(int k = 0; k < 3; k++)
                    dynarrayadd(idxs, uint16_t(m->tris[t].vert[k] + m->voffset));
            m->elen = idxs.length() - m->eoffset;
            m->minvert = uint16_t(m->voffset);
            m->maxvert = uint16_t(m->voffset + (m->numverts ? m->numverts - 1 : 0));
            g->vlen += m->numverts;
        }
        size_t bytes = size_t(g->vertsize) * (g->vlen ? g->vlen : 1);
        uint8_t *data = static_cast<uint8_t *>(memalloc(bytes));
        memset(data, 0, bytes);
        filltemplate(g, data, tangents);
        if(vbo)
        {
            // With buffer objects the template is kept once in the group; without them the entry
            // owns its copy, and later entries are filled by the early return above.
            memfree(g->vdata);
            g->vdata = data;
        }
        else
        {
            memfree(entry.vertexdata);
            entry.vertexdata = data;
        }
    }
    if(!animated || s->usegpuskin)
    {
        // This also sets each combination's index, which appendskinned reads. The room for blended
        // slots is what the skin bones leave of the capacity.
        if(animated)
            g->vweights = chooseblendweights(g, skinbonecapacity() - s->skinbonecount);
        dynarray<uint8_t> verts;
        if(vbo)
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, entry.vbuf);
        if(!animated)
        {
            g->vertsize = tangents ? 48 : (normals ? 32 : 20);
            int size = 128;
            // size stays a power of two because appendstatic masks with size - 1, and the table
            // ends at most three quarters full. 96 vertices fit in 128 slots, while 100 give 400 >
            // 384 and double it to 256.
            while(size < total)
                size *= 2;
            if(4 * total > 3 * size)
                size *= 2;
            int32_t *table = static_cast<int32_t *>(memalloc(sizeof(int32_t) * size));
            for(int i = 0; i < size; i++)
                table[i] = -1;
            // The return value counts only vertices that were added, so vlen ends as the number of
            // distinct ones.
            for(mesh *mm : g->meshes)
                g->vlen += appendstatic(static_cast<skeletalmesh *>(mm), idxs, verts, g->vertsize, table, size);
            memfree(table);
        }
        else
        {
            g->vertsize = tangents ? 56 : 40;
            for(mesh *mm : g->meshes)
                g->vlen += appendskinned(g, static_cast<skeletalmesh *>(mm), idxs, verts, g->vertsize, g->vlen);
        }
        if(vbo)
        {
            glBufferDataARB_(GL_ARRAY_BUFFER_ARB, verts.length(), verts.buf, GL_STATIC_DRAW_ARB);
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
        }
        else
        {
            memfree(entry.vertexdata);
            size_t bytes = verts.length() ? size_t(verts.length()) : 1;
            entry.vertexdata = static_cast<uint8_t *>(memalloc(bytes));
            if(verts.length())
                memcpy(entry.vertexdata, verts.buf, verts.length());
        }
        dynarrayfree(verts);
    }
    if(vbo)
    {
        // A nonzero ebuf tells later calls that the shared data is complete, so it is made only
        // after everything above has succeeded.
        glGenBuffersARB_(1, &g->ebuf);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, g->ebuf);
        glBufferDataARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, idxs.length() * 2, idxs.buf, GL_STATIC_DRAW_ARB);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    else
    {
        memfree(g->edata);
        // At least one element is allocated, because a set edata is the mark that the shared data
        // exists.
        g->edata = static_cast<uint16_t *>(memalloc(sizeof(uint16_t) * (idxs.length() ? idxs.length() : 1)));
        if(idxs.length())
            memcpy(g->edata, idxs.buf, sizeof(uint16_t) * idxs.length());
    }
    dynarrayfree(idxs);
    return true;
}
