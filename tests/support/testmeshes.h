// A meshgroup of triangles and tags given in code, standing in for the format readers in tests of the model family, animation and drawing.
#pragma once

#include <GL/gl.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/memory.h"
#include "engine/model/animmodel.h"
#include "engine/model/modelskin.h"
#include "engine/physics/bih.h"

// One mesh: triangles with a position per frame for every corner.
class testmesh : public mesh
{
public:
    std::vector<std::vector<vec3>> frames; // frames[f] holds 3 corners per triangle
    int drawn = 0;

    vec3 corner(int frame, int i) const
    {
        const std::vector<vec3> &f = frames[frame < int(frames.size()) ? frame : 0];
        return f[i];
    }
    static vec3 transform(const affinematrix &m, const vec3 &p)
    {
        return makevec3(m.a.x * p.x + m.a.y * p.y + m.a.z * p.z + m.a.w, m.b.x * p.x + m.b.y * p.y + m.b.z * p.z + m.b.w,
                        m.c.x * p.x + m.c.y * p.y + m.c.z * p.z + m.c.w);
    }
    void calcbb(int frame, vec3 &bbmin, vec3 &bbmax, const affinematrix &m) override
    {
        if(frames.empty())
            return;
        for(size_t i = 0; i < frames[0].size(); i++)
        {
            vec3 p = transform(m, corner(frame, int(i)));
            bbmin = makevec3(fminf(bbmin.x, p.x), fminf(bbmin.y, p.y), fminf(bbmin.z, p.z));
            bbmax = makevec3(fmaxf(bbmax.x, p.x), fmaxf(bbmax.y, p.y), fmaxf(bbmax.z, p.z));
        }
    }
    void gentris(int frame, textureentry *, bihtrilists &lists, const affinematrix &m) override
    {
        if(frames.empty())
            return;
        for(size_t i = 0; i + 2 < frames[0].size(); i += 3)
        {
            bihtri t;
            t.a = transform(m, corner(frame, int(i)));
            t.edge1 = transform(m, corner(frame, int(i) + 1));
            t.edge2 = transform(m, corner(frame, int(i) + 2));
            const float tc[6] = {0, 0, 1, 0, 0, 1};
            memcpy(t.tc, tc, sizeof(tc));
            t.texture = nullptr;
            dynarrayadd(noclip ? lists.shadowonly : lists.collide, t);
        }
    }
};

// Tags with a transform per frame; draws its meshes in immediate mode,
// blending cur's two frames by t, and records what it was asked to draw.
class testmeshgroup : public meshgroup
{
public:
    int numframes = 1;
    std::vector<std::string> tagnames;
    std::vector<std::vector<affinematrix>> tags; // tags[tag][frame]
    int renders = 0;
    partanimframes lastframes[3] = {};
    float lastpitch = 0;
    int lastindex = 0; // the drawn part's index

    testmesh *addmesh()
    {
        testmesh *m = new testmesh;
        m->group = this;
        dynarrayadd(meshes, static_cast<mesh *>(m));
        return m;
    }
    int addtag(const char *tagname, const affinematrix &m)
    {
        tagnames.push_back(tagname);
        tags.push_back(std::vector<affinematrix>(size_t(numframes), m));
        return int(tags.size()) - 1;
    }
    int findtag(const char *tagname) override
    {
        for(size_t i = 0; i < tagnames.size(); i++)
            if(tagnames[i] == tagname)
                return int(i);
        return -1;
    }
    const affinematrix &tagat(int tag, int frame) const
    {
        const std::vector<affinematrix> &t = tags[size_t(tag)];
        return t[size_t(frame >= 0 && frame < int(t.size()) ? frame : 0)];
    }
    void tagtransform(modelpart *, int frame, int tag, const affinematrix &in, affinematrix &out) override
    {
        affinemultiply(out, in, tagat(tag, frame));
    }
    int totalframes() const override { return numframes; }

    void render(const partanimframes *as, float pitch, const vec3 &, const vec3 &, dynent *, modelpart *p) override
    {
        renders++;
        lastpitch = pitch;
        lastindex = p->index;
        for(int i = 0; i < p->numanimparts && i < 3; i++)
            lastframes[i] = as[i];
        const animframes &f = as[0].cur;
        if(!(f.anim & animnorender))
            for(int i = 0; i < meshes.count; i++)
            {
                testmesh *m = static_cast<testmesh *>(meshes[i]);
                if(i < p->skins.count)
                    bindskin(p->skins[i], m, as);
                m->drawn++;
                glBegin(GL_TRIANGLES);
                for(size_t v = 0; !m->frames.empty() && v < m->frames[0].size(); v++)
                {
                    vec3 a = m->corner(f.fr1, int(v)), b = m->corner(f.fr2, int(v));
                    vec3 pos = vecadd(a, vecscale(vecsub(b, a), f.t));
                    glTexCoord2f(0.5f, 0.5f);
                    glNormal3f(0, 0, 1);
                    glVertex3f(pos.x, pos.y, pos.z);
                }
                glEnd();
            }
        // the links' tag matrices, as the vertex meshgroups write them
        for(partlink &l : p->links)
        {
            affinematrix m;
            affinelerp(m, tagat(l.tag, f.fr1), tagat(l.tag, f.fr2), f.t);
            float s = p->model->scale;
            float *v = l.matrix.v;
            const affinerow *rows[3] = {&m.a, &m.b, &m.c};
            for(int r = 0; r < 3; r++)
            {
                v[4 * 0 + r] = rows[r]->x;
                v[4 * 1 + r] = rows[r]->y;
                v[4 * 2 + r] = rows[r]->z;
                v[3 + 4 * r] = 0;
            }
            v[12] = (m.a.w + p->translate[0]) * s;
            v[13] = (m.b.w + p->translate[1]) * s;
            v[14] = (m.c.w + p->translate[2]) * s;
            v[15] = 1;
        }
    }
};

// A flat square of half size r in the z = 0 plane (two triangles), frame 0.
inline testmesh *addsquare(testmeshgroup *g, float r)
{
    testmesh *m = g->addmesh();
    std::vector<vec3> f = {makevec3(-r, -r, 0), makevec3(r, -r, 0), makevec3(r, r, 0),
                           makevec3(-r, -r, 0), makevec3(r, r, 0), makevec3(-r, r, 0)};
    for(int i = 0; i < g->numframes; i++)
        m->frames.push_back(f);
    return m;
}

// A translation as an affine matrix.
inline affinematrix affinetranslation(float x, float y, float z)
{
    affinematrix m = affineidentity();
    m.a.w = x;
    m.b.w = y;
    m.c.w = z;
    return m;
}

// A part of the model drawing the group (owned by the test).
inline modelpart *addtestpart(animatedmodel *m, testmeshgroup *g)
{
    modelpart *p = m->addpart();
    p->meshes = g;
    return p;
}
