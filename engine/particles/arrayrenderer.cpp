// The array particle renderer: a fixed array of particles and their quads, rebuilt at most once per game millisecond and drawn with one array draw.
#include <cmath>
#include <cstring>

#include <GL/gl.h>

#include "base/memory.h"
#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/particles/particlerenderer.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"

// Particles sit in one array, with the four vertices of slot i starting at 4 * i in a second one.
// addparticle fills a slot, update ages the particles, packs the live ones to the front and
// rewrites their quads, and render draws the first numparts quads as they stand. So init comes
// first, and update has to run between the last addparticle and render. Code that changes the
// array sets lastupdate to -1, or an update in the same game millisecond would return at once.
// seedbounds stands apart: it estimates the space a particle will sweep for its emitter's box.
static vec3 crossvec(const vec3 &a, const vec3 &b)
{
    return makevec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// A unit vector, or zero for a vector too short to have a direction.
static vec3 unitvec(const vec3 &v)
{
    // update relies on the zero result: a ribbon seen exactly end-on gets no sideways offset and
    // collapses to a line instead of dividing by zero.
    const float len = sqrtf(vecdot(v, v));
    return len > 1e-6f ? vecscale(v, 1.0f / len) : makevec3(0, 0, 0);
}

static vec3 cameraposition()
{
    return camerabody ? makevec3(camerabody->origin[0], camerabody->origin[1], camerabody->origin[2]) : makevec3(0, 0, 0);
}

arrayparticlerenderer::arrayparticlerenderer(const char *texturename, int32_t kindflags, int32_t stain)
    : particlerenderer(texturename, kindflags, stain, 3)
{
    // rndmask names the bits addparticle randomises: bit 0 mirrors s, bit 1 mirrors t, bits 2 to 6
    // index one of 32 rotations, bits 5 and 6 pick a quarter of the texture. Rotation and quarter
    // share bits, so rotations 24 to 31 go with the quarter at (0.5, 0.5).
    if(kindflags & PT_HFLIP)
        rndmask |= 0x01;
    if(kindflags & PT_VFLIP)
        rndmask |= 0x02;
    if(kindflags & PT_ROT)
        rndmask |= 0x7C;
    if(kindflags & PT_RND4)
        rndmask |= 0x60;
}

arrayparticlerenderer::~arrayparticlerenderer()
{
    // the renderers live until exit; what they hold goes with the process
}

void arrayparticlerenderer::init(int count)
{
    // Live particles are dropped, and pointers handed out by addparticle go stale.
    memfree(parts);
    memfree(verts);
    if(count < 1)
        count = 1;
    parts = (particleinstance *)memalloc(sizeof(particleinstance) * size_t(count));
    memset((void *)parts, 0, sizeof(particleinstance) * size_t(count));
    verts = (partvert *)memalloc(sizeof(partvert) * 4 * size_t(count));
    memset((void *)verts, 0, sizeof(partvert) * 4 * size_t(count));
    maxparts = count;
    numparts = 0;
    lastupdate = -1;
}

void arrayparticlerenderer::reset()
{
    numparts = 0;
    lastupdate = -1;
}

void arrayparticlerenderer::forgetowner(const void *owner)
{
    if(!(kindflags & PT_TRACK))
        return;
    // Marking is enough, since update reclaims slots with a negative fade. A null owner matches
    // every particle.
    for(int i = 0; i < numparts; i++)
        if(!owner || parts[i].owner == owner)
            parts[i].fade = -1;
    lastupdate = -1;
}

particleinstance *arrayparticlerenderer::addparticle(const vec3 &origin, const vec3 &dir, int fade, int colour, float size, int gravity)
{
    // Before init the caller still gets a record it can write to.
    if(!parts)
        return &scratchparticle;
    // A full array overwrites a random slot rather than refusing the newcomer.
    int slot = 0;
    if(numparts < maxparts)
        slot = numparts++;
    else
        slot = int((mtnext() & 0xFFFFFF) % uint32_t(maxparts));
    particleinstance *p = &parts[slot];
    p->origin = origin;
    p->dir = dir;
    p->size = size;
    // The colour is packed as 0xRRGGBB: 0xFF8000 gives 255, 128, 0.
    p->colour[0] = uint8_t(colour >> 16);
    p->colour[1] = uint8_t(colour >> 8);
    p->colour[2] = uint8_t(colour);
    p->extra = 0;
    p->gravity = gravity;
    p->fade = fade;
    p->spawnmillis = gamemillis + replayoffset;
    // Bit 7 tells update that this slot's texture coordinates and colours are still to be written.
    p->flags = uint8_t(0x80 | (rndmask ? (mtnext() & uint32_t(rndmask)) : 0));
    lastupdate = -1;
    // The pointer holds until the next update, which may move the record to another slot.
    return p;
}

void arrayparticlerenderer::update()
{
    if(lastupdate == gamemillis)
        return;
    lastupdate = gamemillis;
    const vec3 camera = cameraposition();
    const vec3 right = makevec3(camright[0], camright[1], camright[2]), up = makevec3(camup[0], camup[1], camup[2]);
    for(int i = 0; i < numparts; i++)
    {
        particleinstance *p = &parts[i];
        bool moved = false;
        // With three slots of which 0 and 2 are dead, the loop drops slot 2, slot 1 is copied into
        // slot 0, and one particle remains.
        if(p->fade < 0)
        {
            // refill the slot from the end, dropping trailing dead slots
            while(numparts > i + 1 && parts[numparts - 1].fade < 0)
                numparts--;
            if(numparts <= i + 1)
            {
                numparts = i;
                break;
            }
            *p = parts[numparts - 1];
            numparts--;
            moved = true;
        }
        partvert *vs = &verts[4 * i];
        particlemotion m;
        moveparticle(*this, *p, m);
        const int type = this->type();
        // Except for tapes, the fade shows in the last quarter of the blend range: 64 and above is
        // opaque, 32 gives 128.
        int alpha = type == PT_TAPE ? m.blend : (m.blend * 4 > 255 ? 255 : m.blend * 4);
        if(p->fade <= 5)
            alpha = 255;
        bool dies = m.blend < 2 || p->fade <= 5;
        if(particlehitfloor(*this, *p, m))
        {
            dies = true;
            alpha = 0;
        }
        // The quad is still built and drawn this time; the slot is reclaimed by the next update.
        if(dies)
            p->fade = -1;
        // A moved particle inherits the vertices of the dead one, so its coordinates and colours
        // must be rewritten too.
        const bool fresh = (p->flags & 0x80) || moved;
        if(fresh)
        {
            p->flags &= 0x7F;
            float s0 = 0, t0 = 0, s1 = 1, t1 = 1;
            if(kindflags & PT_RND4)
            {
                s0 = ((p->flags >> 5) & 1) * 0.5f;
                t0 = ((p->flags >> 6) & 1) * 0.5f;
                s1 = s0 + 0.5f;
                t1 = t0 + 0.5f;
                if(p->flags & 1)
                {
                    const float s = s0;
                    s0 = s1;
                    s1 = s;
                }
                if(p->flags & 2)
                {
                    const float t = t0;
                    t0 = t1;
                    t1 = t;
                }
            }
            else if(kindflags & PT_ICON)
            {
                // The low four flag bits pick a cell of a 4 x 4 sheet: 6 gives column 2, row 1, so
                // s0 = 0.5 and t0 = 0.25.
                s0 = (p->flags & 3) * 0.25f;
                t0 = ((p->flags >> 2) & 3) * 0.25f;
                s1 = s0 + 0.25f;
                t1 = t0 + 0.25f;
            }
            vs[0].u = s0, vs[0].v = t0;
            vs[1].u = s1, vs[1].v = t0;
            vs[2].u = s1, vs[2].v = t1;
            vs[3].u = s0, vs[3].v = t1;
        }
        if(kindflags & PT_MOD)
        {
            // Here the fade goes into the colour, not the alpha: 200 at alpha 128 becomes 100.
            for(int k = 0; k < 4; k++)
            {
                vs[k].r = uint8_t(p->colour[0] * alpha / 256);
                vs[k].g = uint8_t(p->colour[1] * alpha / 256);
                vs[k].b = uint8_t(p->colour[2] * alpha / 256);
                vs[k].a = 255;
            }
        }
        else
            for(int k = 0; k < 4; k++)
            {
                // The colour stays in the vertices from the first build; later builds touch the
                // alpha alone.
                if(fresh)
                {
                    vs[k].r = p->colour[0];
                    vs[k].g = p->colour[1];
                    vs[k].b = p->colour[2];
                }
                vs[k].a = uint8_t(alpha);
            }
        const vec3 &o = m.origin;
        vec3 corners[4];
        if(type == PT_TAPE || type == PT_TRAIL)
        {
            // For a tape dir is the far end point, for a trail it is a velocity and the tail lies
            // 1/75 of it behind the particle.
            vec3 tail = p->dir;
            if(type == PT_TRAIL)
            {
                vec3 d = p->dir;
                if(p->gravity)
                    d.z -= float(m.elapsed) / float(p->gravity);
                tail = vecsub(o, vecscale(d, 1.0f / 75.0f));
            }
            // The offset is perpendicular to both the ribbon and the line of sight, so the ribbon
            // turns its flat side to the camera. size is half its width.
            const vec3 side = vecscale(unitvec(crossvec(vecsub(tail, camera), vecsub(tail, o))), p->size);
            corners[0] = vecsub(tail, side);
            corners[1] = vecsub(o, side);
            corners[2] = vecadd(o, side);
            corners[3] = vecadd(tail, side);
        }
        else if(kindflags & PT_ROT)
        {
            const float(*c)[2] = rotcorners[(p->flags >> 2) & 31];
            for(int k = 0; k < 4; k++)
                corners[k] = vecadd(o, vecadd(vecscale(right, c[k][0] * p->size), vecscale(up, c[k][1] * p->size)));
        }
        else
        {
            // The corners run in the order of the texture coordinates above: (s0, t0) belongs to
            // up minus right.
            corners[0] = vecadd(o, vecscale(vecsub(up, right), p->size));
            corners[1] = vecadd(o, vecscale(vecadd(up, right), p->size));
            corners[2] = vecadd(o, vecscale(vecsub(right, up), p->size));
            corners[3] = vecsub(o, vecscale(vecadd(up, right), p->size));
        }
        for(int k = 0; k < 4; k++)
        {
            vs[k].x = corners[k].x;
            vs[k].y = corners[k].y;
            vs[k].z = corners[k].z;
        }
    }
}

void arrayparticlerenderer::render()
{
    bindtexture();
    // The arrays are read from client memory, and the client states must already be enabled.
    glVertexPointer(3, GL_FLOAT, sizeof(partvert), &verts->x);
    glTexCoordPointer(2, GL_FLOAT, sizeof(partvert), &verts->u);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(partvert), &verts->r);
    glDrawArrays(GL_QUADS, 0, 4 * numparts);
}

// Widens the box to hold the point grown by e on every axis.
void widenemitterbounds(particleemitter *pe, const vec3 &p, float e)
{
    const float v[3] = {p.x, p.y, p.z};
    for(int k = 0; k < 3; k++)
    {
        // Two separate tests, so that a box starting out inverted takes both sides from its first
        // point.
        if(v[k] - e < pe->boundsmin[k])
            pe->boundsmin[k] = v[k] - e;
        if(v[k] + e > pe->boundsmax[k])
            pe->boundsmax[k] = v[k] + e;
    }
}

void arrayparticlerenderer::seedbounds(particleemitter *pe, const vec3 &origin, const vec3 &dir, int fade, float size, int gravity)
{
    // A square's corner lies size times the root of two from its centre.
    const float e = size * float(M_SQRT2);
    widenemitterbounds(pe, origin, e);
    if(gravity)
    {
        const float t = float(fade);
        vec3 end = vecadd(origin, vecscale(dir, t / 5000.0f));
        end.z -= t * t / (float(gravity) * 10000.0f);
        widenemitterbounds(pe, end, e);
        // The climb ends when elapsed time reaches gravity * dir.z. If that falls within the
        // lifetime, the two end points miss the peak.
        const float rise = float(gravity) * dir.z;
        if(rise > 0 && float(fade) > rise)
        {
            vec3 top = origin;
            // The factor 1.5 overshoots on purpose of a roomy box: with gravity 2 and dir.z 500
            // the formula for end peaks at 50, this gives 150.
            top.z += rise * 1.5f * dir.z / 5000.0f;
            widenemitterbounds(pe, top, e);
        }
    }
    if(type() == PT_TAPE)
        widenemitterbounds(pe, dir, e);
    else if(type() == PT_TRAIL)
    {
        vec3 d = dir;
        if(gravity)
            d.z -= float(fade) / float(gravity);
        widenemitterbounds(pe, vecsub(origin, vecscale(d, 1.0f / 75.0f)), e);
    }
    if(fade > pe->maxfade)
        pe->maxfade = fade;
}
