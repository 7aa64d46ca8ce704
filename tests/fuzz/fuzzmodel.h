// Shared by the model fuzz targets: the input as a model's files, loaded by name as the game loads it, drawn frame by frame as the game draws it, checked, and cleared away.
#pragma once

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/chainedtable.h"
#include "engine/core/clock.h"
#include "engine/model/animmodel.h"
#include "engine/model/model.h"
#include "engine/model/modelanim.h"
#include "engine/model/modelload.h"
#include "engine/model/modelskin.h"
#include "engine/model/skelmodel.h"
#include "engine/model/vertmodel.h"
#include "engine/physics/bih.h"
#include "engine/script/runscript.h"
#include "tests/fuzz/fuzzcheck.h"
#include "tests/support/outsidetool.h"

// A fuzz model is "packages/models/<name>" under the fuzz home. The draws
// run on the fixed-function path without buffer objects and without a GL
// context: GL calls do nothing then, and the data the frame builds (drawn
// vertices, elements, poses, CPU skinning) is left in client memory, where
// the checks read it.

// ---- files ------------------------------------------------------------------------------------

// The model's directory, emptied.
inline std::string freshfuzzmodeldir(const char *name)
{
    std::string dir = fuzzhome() + "/packages/models/" + name;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    std::filesystem::create_directories(dir);
    return dir;
}

inline void writefuzzmodelfile(const std::string &dir, const char *file, const std::string &bytes)
{
    writefilebytes(dir + "/" + file, bytes);
}

// ---- checks ---------------------------------------------------------------------------------

inline bool finite3(const float *v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The same number as the reader left it: equal, or the same bits (NaN).
inline bool samefloat(float a, float b)
{
    return a == b || !memcmp(&a, &b, sizeof(float));
}

inline bool samefloats(const float *a, const float *b, int n)
{
    for(int i = 0; i < n; i++)
        if(!samefloat(a[i], b[i]))
            return false;
    return true;
}

// The collision tree's box lies inside the model's box: both are the same
// triangles of frame 0 (the bind pose), the box with every vertex besides.
// A box a script widened or narrowed (mdlextendbb) is the script's own.
inline std::string checkboxandtree(model *m)
{
    if(m->bbextend[0] != 0 || m->bbextend[1] != 0 || m->bbextend[2] != 0)
        return "";
    float centre[3] = {0, 0, 0}, radius[3] = {0, 0, 0};
    m->boundbox(0, centre, radius);
    bihtree *t = m->setbih();
    if(!t || !t->numtris || !finite3(centre) || !finite3(radius))
        return "";
    const float lo[3] = {t->bbmin.x, t->bbmin.y, t->bbmin.z}, hi[3] = {t->bbmax.x, t->bbmax.y, t->bbmax.z};
    for(int k = 0; k < 3; k++)
    {
        float slack = 1e-3f * (1 + fabsf(centre[k]) + fabsf(radius[k]));
        if(lo[k] < centre[k] - radius[k] - slack || hi[k] > centre[k] + radius[k] + slack)
            return "the collision tree leaves the model's box on axis " + std::to_string(k);
    }
    return "";
}

// What every drawn layout keeps of a source vertex: position at 0, texture
// coordinates at 12, normal at 20 (32 bytes and up).
inline std::string checkdrawnvertex(const uint8_t *drawn, int vertsize, const float *pos, float u, float v, const float *norm)
{
    float d[8];
    memcpy(d, drawn, sizeof(float) * 5);
    if(!samefloats(d, pos, 3))
        return "a drawn vertex has another position than its mesh vertex";
    if(!samefloat(d[3], u) || !samefloat(d[4], v))
        return "a drawn vertex has other texture coordinates than its mesh vertex";
    if(vertsize >= 32 && norm)
    {
        memcpy(d + 5, drawn + 20, sizeof(float) * 3);
        if(!samefloats(d + 5, norm, 3))
            return "a drawn vertex has another normal than its mesh vertex";
    }
    return "";
}

// Every element of the mesh lies in its drawn range and inside the data.
inline std::string checkelements(const uint16_t *edata, int eoffset, int elen, int numtris, int minvert, int maxvert, int vlen)
{
    if(elen != 3 * numtris)
        return "a mesh draws " + std::to_string(elen) + " elements for " + std::to_string(numtris) + " triangles";
    if(elen && !edata)
        return "a mesh with triangles has no elements";
    for(int e = eoffset; e < eoffset + elen; e++)
        if(edata[e] < minvert || edata[e] > maxvert || edata[e] >= vlen)
            return "an element leaves its mesh's drawn range";
    return "";
}

// The drawn data of a vertex group's entry against its meshes: a single
// frame shares equal vertices, so each element finds its corner there;
// an animated group draws vertex i of a mesh at its offset + i, with the
// mesh's texture coordinates.
inline std::string checkvertexdrawn(vertexmeshgroup *g, const vertexcacheentry &e)
{
    if(!e.vertexdata)
        return "";
    for(mesh *x : g->meshes)
    {
        const vertexmesh *m = static_cast<const vertexmesh *>(x);
        std::string elements = checkelements(g->edata, m->eoffset, m->elen, m->numtris, m->minvert, m->maxvert, g->vlen);
        if(!elements.empty())
            return elements;
        for(int t = 0; t < m->numtris; t++)
            for(int k = 0; k < 3; k++)
            {
                int i = m->tris[t].vert[k];
                int drawn = g->edata[m->eoffset + 3 * t + k];
                if(g->numframes > 1 && drawn != m->voffset + i)
                    return "an animated mesh's element is not its vertex";
                const uint8_t *at = e.vertexdata + size_t(drawn) * g->vertsize;
                float u = m->tcverts ? m->tcverts[i].u : 0, v = m->tcverts ? m->tcverts[i].v : 0;
                if(g->numframes > 1)
                {
                    float uv[2];
                    memcpy(uv, at + 12, sizeof(uv));
                    if(!samefloat(uv[0], u) || !samefloat(uv[1], v))
                        return "an animated mesh's drawn vertex lost its texture coordinates";
                    continue;
                }
                std::string bad = checkdrawnvertex(at, g->vertsize, m->verts[i].pos, u, v, m->verts[i].norm);
                if(!bad.empty())
                    return bad;
                if(g->vertsize == 48)
                {
                    float tangent[4], want[4] = {0, 0, 0, 0};
                    memcpy(tangent, at + 32, sizeof(tangent));
                    if(m->bumpverts)
                    {
                        memcpy(want, m->bumpverts[i].tangent, sizeof(float) * 3);
                        want[3] = m->bumpverts[i].bitangent;
                    }
                    if(!samefloats(tangent, want, 4))
                        return "a drawn vertex has another tangent than its mesh vertex";
                }
            }
    }
    return "";
}

// What skinning reads through: every weighted bone of a combination is a
// posed skinning bone, and every vertex's skinning index names a pose bone
// or a blended transform.
inline std::string checkskinning(skeletalmeshgroup *g)
{
    const skeleton *s = g->skel;
    for(const blendcombination &c : g->blendcombos)
        for(int k = 0; k < 4 && c.weights[k] != 0; k++)
            if(c.skinbones[k] >= s->skinbonecount)
                return "a weighted bone is not among the skinning bones";
    if(s->numframes <= 0 || s->usegpuskin || !g->vlen)
        return "";
    for(mesh *x : g->meshes)
    {
        const skeletalmesh *m = static_cast<const skeletalmesh *>(x);
        for(int i = 0; i < m->numverts; i++)
        {
            const skeletalvertex &v = m->verts[i];
            if(v.blend < 0 || v.blend >= g->blendcombos.length())
                return "a vertex has no blend combination";
            int index = v.interpindex;
            if(index < 0 || index >= s->skinbonecount + g->vblends)
                return "a vertex skins with a transform that does not exist";
            if(index >= s->skinbonecount && g->blendcombos[v.blend].weights[1] == 0)
                return "a one-weight vertex skins with a blended transform";
        }
    }
    return "";
}

// The drawn data of a skeletal group's entry against its meshes.
inline std::string checkskeletaldrawn(skeletalmeshgroup *g, const skinnedcacheentry &e)
{
    if(!e.vertexdata)
        return "";
    const bool animated = g->skel->numframes > 0;
    for(mesh *x : g->meshes)
    {
        const skeletalmesh *m = static_cast<const skeletalmesh *>(x);
        std::string elements = checkelements(g->edata, m->eoffset, m->elen, m->numtris, m->minvert, m->maxvert, g->vlen);
        if(!elements.empty())
            return elements;
        for(int t = 0; t < m->numtris; t++)
            for(int k = 0; k < 3; k++)
            {
                int i = m->tris[t].vert[k];
                int drawn = g->edata[m->eoffset + 3 * t + k];
                if(animated && drawn != m->voffset + i)
                    return "an animated mesh's element is not its vertex";
                const skeletalvertex &v = m->verts[i];
                const uint8_t *at = e.vertexdata + size_t(drawn) * g->vertsize;
                if(animated && !g->skel->usegpuskin)
                {
                    // skinning moves positions and normals, never the texture coordinates
                    float uv[2];
                    memcpy(uv, at + 12, sizeof(uv));
                    if(!samefloat(uv[0], v.u) || !samefloat(uv[1], v.v))
                        return "a skinned vertex lost its texture coordinates";
                    continue;
                }
                std::string bad = checkdrawnvertex(at, g->vertsize, v.pos, v.u, v.v, v.norm);
                if(!bad.empty())
                    return bad;
                if(g->skel->usegpuskin)
                {
                    const uint8_t *w = at + 32;
                    if(w[0] + w[1] + w[2] + w[3] != 255)
                        return "a GPU-skinned vertex's weights do not sum to 255";
                }
            }
    }
    return "";
}

// ---- drawing --------------------------------------------------------------------------------

// The frames the model's parts hold: the most of any part.
inline int fuzzmodelframes(model *m)
{
    int frames = 1;
    for(modelpart *p : static_cast<animatedmodel *>(m)->parts)
        if(p->meshes && p->meshes->totalframes() > frames)
            frames = p->meshes->totalframes();
    return frames;
}

// Frames drawn one game frame each, halfway to the next frame: the
// animation of all frames at 2 ms a frame, shown at the elapsed time 2f + 1
// it is given (not looped, which would count from the game time). Every
// frame of up to 64, else 64 spread from the first to the last.
inline void drawfuzzframes(model *m, int frames)
{
    const vec3 o = makevec3(0, 0, 0), color = makevec3(1, 1, 1), dir = makevec3(0, 0, 1);
    const int anim = animall | animsettime | animsetspeed;
    const int drawn = frames < 64 ? frames : 64;
    for(int k = 0; k < drawn; k++)
    {
        const int f = drawn < frames ? int(int64_t(k) * (frames - 1) / (drawn - 1)) : k;
        gamemillis++;
        m->startrender();
        m->render(anim, 2 * f + 1, 2, o, 0, 0, nullptr, nullptr, color, dir, 1);
        m->endrender();
    }
    // a depth-only pass, as a transparent model's first
    gamemillis++;
    m->startrender();
    m->render(anim | animnoskin, 1, 2, o, 0, 0, nullptr, nullptr, color, dir, 1);
    m->endrender();
}

inline std::string checkgroups(model *m)
{
    const bool skeletal = m->skeletal();
    for(modelpart *p : static_cast<animatedmodel *>(m)->parts)
    {
        if(!p->meshes)
            continue;
        if(skeletal)
        {
            skeletalmeshgroup *g = static_cast<skeletalmeshgroup *>(p->meshes);
            std::string bad = checkskinning(g);
            for(int i = 0; bad.empty() && i < SKINNEDCACHESIZE; i++)
                bad = checkskeletaldrawn(g, g->skincache[i]);
            if(!bad.empty())
                return bad;
        }
        else
        {
            vertexmeshgroup *g = static_cast<vertexmeshgroup *>(p->meshes);
            for(int i = 0; i < VERTEXCACHESIZE; i++)
            {
                std::string bad = checkvertexdrawn(g, g->cache[i]);
                if(!bad.empty())
                    return bad;
            }
        }
    }
    return "";
}

// The layouts the fixed-function draws never ask for: tangents (shader
// paths with normal maps) and, for skeletal groups, the GPU-skinned one.
inline std::string checkshaderlayouts(model *m)
{
    for(modelpart *p : static_cast<animatedmodel *>(m)->parts)
    {
        if(!p->meshes)
            continue;
        std::string bad;
        if(m->skeletal())
        {
            skeletalmeshgroup *g = static_cast<skeletalmeshgroup *>(p->meshes);
            skeleton *s = g->skel;
            const bool gpu = s->usegpuskin;
            for(bool ongpu : {false, true})
            {
                g->cleanup();
                s->usegpuskin = ongpu && s->numframes > 0;
                if(buildskeletalbuffers(g, true, true, g->skincache[0]))
                    bad = checkskeletaldrawn(g, g->skincache[0]);
                if(!bad.empty())
                    break;
            }
            g->cleanup();
            s->usegpuskin = gpu;
        }
        else
        {
            vertexmeshgroup *g = static_cast<vertexmeshgroup *>(p->meshes);
            g->cleanup();
            partanimframes state;
            memset(&state, 0, sizeof(state));
            state.cur.fr2 = g->numframes > 1 ? 1 : 0;
            state.cur.t = 0.5f;
            state.interp = 1;
            bad = checkvertexdrawn(g, g->prepareentry(state, true, true));
            g->cleanup();
        }
        if(!bad.empty())
            return bad;
    }
    return "";
}

// Draws the frames in the two fixed-function vertex kinds (with lighting:
// normals; without: positions only), skinning with matrices and with dual
// quaternions, and checks what each left; then builds the other layouts.
inline std::string checkfuzzmodel(model *m)
{
    std::string bad = checkboxandtree(m);
    if(!bad.empty())
        return bad;
    m->preloadmeshes();
    const int frames = fuzzmodelframes(m);
    const int32_t oldlight = lightmodels, oldmatskel = matskel;
    const struct
    {
        int light, matrices;
    } passes[] = {{1, 1}, {0, 0}};
    for(const auto &pass : passes)
    {
        lightmodels = pass.light;
        matskel = pass.matrices;
        drawfuzzframes(m, frames);
        bad = checkgroups(m);
        if(!bad.empty())
            break;
    }
    lightmodels = oldlight;
    matskel = oldmatskel;
    if(bad.empty())
        bad = checkshaderlayouts(m);
    return bad;
}

// ---- reading back ---------------------------------------------------------------------------

// The first part's vertex group written again by writeback as the model
// "fuzzback"'s "tris.<format>", loaded by name and compared by same: "" when
// the model has no such group or it reads back the same. The target names
// "fuzzback" among the models it clears.
inline std::string vertexgroupreadsback(model *m, const char *format, std::string (*writeback)(const vertexmeshgroup *g),
                                        std::string (*same)(const vertexmeshgroup *a, const vertexmeshgroup *b))
{
    const animatedmodel *am = static_cast<const animatedmodel *>(m);
    if(am->parts.empty() || !am->parts[0]->meshes)
        return "";
    const vertexmeshgroup *g = static_cast<const vertexmeshgroup *>(am->parts[0]->meshes);
    const std::string dir = freshfuzzmodeldir("fuzzback");
    writefuzzmodelfile(dir, ("tris." + std::string(format)).c_str(), writeback(g));
    model *back = loadmodelbyname("fuzzback", false);
    if(!back)
        return std::string("the ") + format + " written back does not load";
    const animatedmodel *bm = static_cast<const animatedmodel *>(back);
    if(bm->parts.empty() || !bm->parts[0]->meshes)
        return std::string("the ") + format + " written back loads without a mesh";
    return same(g, static_cast<const vertexmeshgroup *>(bm->parts[0]->meshes));
}

// ---- clearing -------------------------------------------------------------------------------

// Removes the models of the names from the registry and every meshgroup
// from the cache, which would otherwise keep them for the whole run.
inline void clearfuzzmodels(const std::vector<std::string> &names)
{
    for(const std::string &name : names)
    {
        keyedentry<model *> *e = modelregistry.buckets ? chainedtablefind(modelregistry, name.c_str()) : nullptr;
        if(e && e->value)
            runscript(("clearmodel " + name).c_str());
    }
    std::vector<meshgroup *> groups;
    if(meshgroupcache.buckets)
        chainedtableeach(meshgroupcache, [&](keyedentry<meshgroup *> &e) { groups.push_back(e.value); });
    for(meshgroup *g : groups)
    {
        chainedtableremove(meshgroupcache, static_cast<const char *>(g->name));
        delete g;
    }
    clearanimpartmasks();
}

// Loads the model of the name, checks it as drawing relies on, then with
// also (the target's own agreements; it may load further models, which it
// names in cleared) and clears them all; a finding stops the run.
inline void fuzzmodel(const char *name, std::string (*also)(model *m) = nullptr, std::vector<std::string> cleared = {})
{
    gamemillis = 0;
    model *m = loadmodelbyname(name, false);
    if(m)
    {
        FUZZCHECKTEXT(checkfuzzmodel(m));
        if(also)
            FUZZCHECKTEXT(also(m));
    }
    cleared.push_back(name);
    clearfuzzmodels(cleared);
}
