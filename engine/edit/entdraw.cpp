// Entity marks in edit mode: boxes, the hovered face, the bars of a drag and the range marks of each entity type.
#include "engine/edit/entdraw.h"

#include <GL/gl.h>
#include <cmath>

#include "base/geom.h"
#include "engine/edit/edit.h"
#include "engine/edit/entedit.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/render/worldpasses.h"
#include "engine/script/ident.h"
#include "engine/texture/envmaps.h"
#include "engine/world/entqueries.h"
#include "engine/world/world.h"
#include "engine/world/worldlife.h"

// Draws the marks of selected and hovered entities. drawentboxes draws the boxes first, the
// hovered one last because its bounds place the drag bars and the highlighted face, and then runs
// drawradii twice, for hidden and for visible parts. drawradii passes each entity to
// drawentradius, which chooses the marks by type and builds them from the circle, arrow and cone
// primitives. Colour and depth test travel as GL state, so the order of the calls matters, and
// focusent is left on the last entity visited.
INTVAR(showentradius, 0, 1, 1);
INTVAR(entmovingshadow, 0, 1, 1);

static const float RADIANS = 0.017453292f;

// The entity at index, or null for an index outside the list or a position
// that is no number (an entity from another player's map may carry one).
static const liveentity *drawableent(int index)
{
    // Indices come from the selection and the hover state, so each is checked against the list as
    // it is now.
    dynarray<liveentity *> &ents = gameentities();
    if(index < 0 || index >= ents.count || !ents[index])
        return nullptr;
    const liveentity *e = ents[index];
    for(int k = 0; k < 3; k++)
        if(!std::isfinite(e->o[k]))
            return nullptr;
    return e;
}

static void line(const float *a, const float *b)
{
    glBegin(GL_LINES);
    glVertex3fv(a);
    glVertex3fv(b);
    glEnd();
    immediatevertcount += 2;
}

// ---- primitives --------------------------------------------------------------------------

void drawentcircle(const float *p, float r, int axis)
{
    if(!(r > 0))
        return;
    // Axis 0 gives u, v = 0, 1, axis 1 gives 0, 2 and axis 2 gives 1, 2.
    const int u = axis >= 2 ? 1 : 0, v = axis >= 1 ? 2 : 1;
    glBegin(GL_LINE_LOOP);
    for(int i = 0; i < 15; i++)
    {
        // Steps of 24 degrees reach 336 at the last point; the line loop closes the rest.
        const sincospair &sc = sincostable[24 * i];
        float q[3] = {p[0], p[1], p[2]};
        q[u] += r * sc.c;
        q[v] += r * sc.s;
        glVertex3fv(q);
    }
    glEnd();
    immediatevertcount += 15;
}

void drawentsphere(const float *p, float r)
{
    if(!(r > 0))
        return;
    for(int k = 0; k < 3; k++)
        drawentcircle(p, r, k);
}

// A unit vector across dir, scaled to length: built on dir's largest
// component (equal magnitudes pick the later axis).
static void crossspoke(const float *dir, float length, float *spoke)
{
    const float x = fabsf(dir[0]), y = fabsf(dir[1]), z = fabsf(dir[2]);
    // Taking the largest component keeps the result away from zero length for any nonzero dir. For
    // dir (0, 0, 1) l is 2 and the spoke is (-1, 0, 0) before scaling; its dot product with dir is
    // always 0.
    const int l = x > y ? (x > z ? 0 : 2) : (y > z ? 1 : 2);
    spoke[l] = dir[(l + 1) % 3];
    spoke[(l + 1) % 3] = -dir[l];
    spoke[(l + 2) % 3] = 0;
    const float m = sqrtf(spoke[0] * spoke[0] + spoke[1] * spoke[1] + spoke[2] * spoke[2]);
    for(int k = 0; k < 3; k++)
        spoke[k] = m > 0 ? spoke[k] / m * length : 0;
}

void drawentdirection(const float *p, const float *dir, float length)
{
    if(!(length > 0))
        return;
    // The point is an eighth of the length, at most 0.5: an arrow of length 4 has its base at 3.5,
    // one of length 2 at 1.75.
    const float a = length / 8 < 0.5f ? length / 8 : 0.5f;
    float tip[3], base[3];
    for(int k = 0; k < 3; k++)
    {
        tip[k] = p[k] + dir[k] * length;
        base[k] = p[k] + dir[k] * (length - a);
    }
    line(p, tip);
    float spoke[3];
    crossspoke(dir, a, spoke);
    glBegin(GL_TRIANGLE_FAN);
    glVertex3fv(tip);
    // The fifth rim point, at 360 degrees, repeats the first to close the fan; with the tip that
    // makes the 6 vertices counted below.
    for(int i = 0; i <= 4; i++)
    {
        float s[3] = {spoke[0], spoke[1], spoke[2]};
        rotatearoundaxis(s, float(90 * i) * RADIANS, dir);
        const float q[3] = {base[0] + s[0], base[1] + s[1], base[2] + s[2]};
        glVertex3fv(q);
    }
    glEnd();
    immediatevertcount += 6;
}

void drawentcone(const liveentity *apex, const float *dir, float radius, float angle)
{
    if(!(radius > 0))
        return;
    const float *o = apex->o;
    const float c = cosf(angle * RADIANS), s = sinf(angle * RADIANS);
    float centre[3], spoke[3];
    // The centre lies radius * cos along dir and the spokes reach radius * sin out, so each rim
    // point is radius away from the apex. Radius 100 at 60 degrees puts the centre at 50 and the
    // rim 86.6 out.
    for(int k = 0; k < 3; k++)
        centre[k] = o[k] + dir[k] * radius * c;
    crossspoke(dir, radius * s, spoke);
    float rim[8][3];
    for(int i = 0; i < 8; i++)
    {
        float q[3] = {spoke[0], spoke[1], spoke[2]};
        rotatearoundaxis(q, float(45 * i) * RADIANS, dir);
        for(int k = 0; k < 3; k++)
            rim[i][k] = centre[k] + q[k];
    }
    glBegin(GL_LINES);
    for(int i = 0; i < 8; i++)
    {
        glVertex3fv(o);
        glVertex3fv(rim[i]);
    }
    glEnd();
    glBegin(GL_LINE_LOOP);
    for(int i = 0; i < 8; i++)
        glVertex3fv(rim[i]);
    glEnd();
    immediatevertcount += 24;
}

void drawentattachment(const liveentity *e)
{
    if(e->attached)
        line(e->o, e->attached->o);
}

// ---- marks by type -------------------------------------------------------------------------

static void cyan(bool colour)
{
    if(colour)
        glColor3f(0, 1, 1);
}

// The spotlight's cone from its light towards it.
static void drawspotcone(const liveentity *e)
{
    // The caller has checked attached. Only e went through drawableent, so the light's own
    // position is tested here.
    const liveentity *light = e->attached;
    for(int k = 0; k < 3; k++)
        if(!std::isfinite(light->o[k]))
            return;
    line(e->o, light->o);
    float dir[3];
    float dist = 0;
    for(int k = 0; k < 3; k++)
    {
        dir[k] = e->o[k] - light->o[k];
        dist += dir[k] * dir[k];
    }
    dist = sqrtf(dist);
    // a spotlight standing on its light points nowhere
    if(!(dist > 0))
        return;
    for(int k = 0; k < 3; k++)
        dir[k] /= dist;
    // A light with attr1 0 gives no radius, so the cone reaches twice the distance: 60 for a
    // spotlight 30 away.
    const float radius = light->attr1 ? float(light->attr1) : 2 * dist;
    const int angle = e->attr1 < 1 ? 1 : (e->attr1 > 89 ? 89 : e->attr1);
    drawentcone(light, dir, radius, float(angle));
}

void drawentradius(const liveentity *e, bool colour)
{
    switch(e->type)
    {
    case ENT_EMPTY:
    case ENT_PARTICLES:
        break;
    case ENT_LIGHT:
        if(colour)
            glColor3f(float(e->attr2) / 255.0f, float(e->attr3) / 255.0f, float(e->attr4) / 255.0f);
        if(e->attr1 > 0)
            drawentsphere(e->o, float(e->attr1));
        break;
    case ENT_MAPMODEL:
    case ENT_PLAYERSTART:
    {
        cyan(colour);
        drawentityarrows(e, colour);
        float dir[3];
        yawpitchdir(float(e->attr1), 0, 1, 0, dir);
        drawentdirection(e->o, dir, 4);
        break;
    }
    case ENT_ENVMAP:
    {
        cyan(colour);
        // Only an attr1 of exactly 0 takes envmapradius; a negative one is clamped to 0 and draws
        // no sphere.
        int radius = e->attr1 < 0 ? 0 : (e->attr1 > 10000 ? 10000 : e->attr1);
        if(!e->attr1)
            radius = envmapradius;
        if(radius > 0)
            drawentsphere(e->o, float(radius));
        break;
    }
    case ENT_SOUND:
        cyan(colour);
        if(e->attr2 > 0)
            drawentsphere(e->o, float(e->attr2));
        break;
    case ENT_SPOTLIGHT:
        cyan(colour);
        if(e->attached)
            drawspotcone(e);
        break;
    default:
        cyan(colour);
        drawentityarrows(e, colour);
        break;
    }
}

// ---- the pass ------------------------------------------------------------------------------

static bool drawentbox(int index, float *corner, float *size)
{
    // Set even when the entity turns out not to be drawable; corner and size are filled only on
    // true.
    focusent = index;
    const liveentity *e = drawableent(index);
    if(!e)
        return false;
    entbounds(e, corner, size);
    drawboxframe(corner, size, 1);
    return true;
}

static void drawradii(bool colour)
{
    for(int i = 0; i < selectedents.count; i++)
    {
        focusent = selectedents[i];
        if(const liveentity *e = drawableent(focusent))
            drawentradius(e, colour);
    }
    if(hoverent >= 0)
    {
        focusent = hoverent;
        if(const liveentity *e = drawableent(focusent))
            drawentradius(e, colour);
    }
}

void drawentboxes(const dynent *, const float *, bool dragging)
{
    if(refuseentedit())
        return;
    float corner[3], size[3];
    glColor3ub(0, 40, 0);
    for(int i = 0; i < selectedents.count; i++)
        drawentbox(selectedents[i], corner, size);
    if(hoverent >= 0 && drawentbox(hoverent, corner, size))
    {
        if(dragging && entmovingshadow == 1)
        {
            glColor3ub(20, 20, 20);
            const float world = float(mapsize);
            for(int k = 0; k < 3; k++)
            {
                // One box per axis, as thick as the entity's box but stretched along k. For a
                // corner inside the world fmodf returns the coordinate itself: 300 in a map of
                // 1024 gives a start of 0 and a length of 1024.
                float c[3] = {corner[0], corner[1], corner[2]};
                float s[3] = {size[0], size[1], size[2]};
                c[k] -= fmodf(c[k], world);
                s[k] = c[k] + world;
                drawboxframe(c, s, 1);
            }
        }
        if(hoverface >= 0 && hoverface < 6)
        {
            glColor3ub(150, 0, 0);
            glLineWidth(5);
            drawboxface(hoverface, corner, size);
            glLineWidth(1);
        }
    }
    if(showentradius == 1 && (selectedents.count || hoverent >= 0))
    {
        // Passes only where something nearer is already in the depth buffer, which picks the
        // hidden parts; drawradii(false) keeps the grey set here. The second run goes back to
        // GL_LESS and lets each type set its colour.
        glDepthFunc(GL_GREATER);
        glColor3f(0.25f, 0.25f, 0.25f);
        drawradii(false);
        glDepthFunc(GL_LESS);
        drawradii(true);
    }
}
