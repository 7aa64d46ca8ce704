// Drawing the material surfaces that are not water planes: lava, glass and waterfalls in play, and every material volume as coloured fills and outlines in the edit view.
#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/clock.h"
#include "engine/core/editmode.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/lighting/lighting.h"
#include "engine/physics/physics.h"
#include "engine/render/glare.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/vertarray.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"
#include "engine/texture/envmaps.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "engine/water/matdraw.h"
#include "engine/water/water.h"
#include "engine/water/waterreflect.h"
#include "engine/world/world.h"

// Sections: sort state; collection and order; quads; edit view; play drawing.

// ---- sort state: kept between calls, rewritten by every collection ----------------------------

int32_t matsortcamera[3] = {0, 0, 0};
int32_t matsortaxes[3] = {0, 1, 2};
bool matsortedit = false;

namespace
{

// The pointer stays null until a lookup succeeds, so a shader that was not found is looked up
// again at the next use.
struct cachedshader
{
    const char *name;
    shaderrecord *s;
};

cachedshader matshaders[] = {{"lava", nullptr},          {"lavaglare", nullptr},        {"glass", nullptr},
                             {"waterfallenv", nullptr},  {"waterfallrefract", nullptr}, {"waterfallenvrefract", nullptr}};

// Only names in matshaders can be found here; a new shader must be added to the table first, or
// the result is null and nothing is applied.
shaderrecord *matshader(const char *name)
{
    for(cachedshader &c : matshaders)
        if(!strcmp(c.name, name))
        {
            if(!c.s)
                c.s = findshader(name);
            return c.s;
        }
    return nullptr;
}

// A shader that is not defined is simply not applied.
void applymatshader(shaderrecord *s)
{
    if(s)
        applyshader(s);
}

bool editview()
{
    return editmodeon && showmat && !offscreenview;
}

void activeunit(int unit)
{
    if(glActiveTextureARB_)
        glActiveTextureARB_(GLenum(GL_TEXTURE0_ARB + unit));
}

// Draws the quads gathered so far. It has to run before a change of colour, texture, blending or
// shader, because gathered quads are drawn with whatever state is current at the flush.
void flushmat()
{
    extravertcount += vertarraysdraw();
}

// The extent of a surface along axis c.
void matrange(const materialquad &q, int c, int &lo, int &hi)
{
    // The axis the surface faces along has no extent, so lo equals hi there. For orient 5, d is 2:
    // rsize runs along y, csize along x, and z is flat.
    const int d = q.orient / 2;
    lo = q.origin[c];
    hi = lo;
    if(c == (d + 2) % 3)
        hi += q.rsize;
    else if(c == (d + 1) % 3)
        hi += q.csize;
}

void swapquads(materialquad **a, materialquad **b)
{
    materialquad *t = *a;
    *a = *b;
    *b = t;
}

} // namespace

// ---- collection and order ---------------------------------------------------------------------

bool matquaddraworder(const materialquad &a, const materialquad &b)
{
    // Each test below finds which surface is nearer. Returning e for a nearer and !e for b nearer
    // gives near to far in the edit view and far to near in play.
    const bool e = matsortedit;
    if(!e)
    {
        // Lava is drawn opaque with depth writes on, so it has to be in place before glass and
        // waterfalls are blended over it.
        const bool alava = (a.material & MATF_VOLUME) == MAT_LAVA, blava = (b.material & MATF_VOLUME) == MAT_LAVA;
        if(alava != blava)
            return alava;
    }
    // The axis most in line with the view is tried first, as it says most about depth.
    for(int k = 0; k < 3; k++)
    {
        const int c = matsortaxes[k];
        int a0 = 0, a1 = 0, b0 = 0, b1 = 0;
        matrange(a, c, a0, a1);
        matrange(b, c, b0, b1);
        // Extents that overlap on this axis give no order, so the next axis is tried. Extents that
        // only touch, such as 0..16 and 16..32, do not count as overlapping.
        if(b1 > a0 && a1 > b0)
            continue;
        // A surface whose extent strictly contains the camera on this axis counts as the nearer
        // one.
        const int p = matsortcamera[c];
        if(a0 < p && p < a1)
            return e;
        if(b0 < p && p < b1)
            return !e;
        // One surface is nearer only if its far end is no farther than the other's near end. With
        // the camera at 0, a at 16..32 and b at 48..64, afar is 32 and bnear 48, so a is nearer.
        // On opposite sides of the camera neither test may hold, and the next axis decides.
        const int afar = abs(a0 - p) > abs(a1 - p) ? abs(a0 - p) : abs(a1 - p);
        const int anear = abs(a0 - p) < abs(a1 - p) ? abs(a0 - p) : abs(a1 - p);
        const int bfar = abs(b0 - p) > abs(b1 - p) ? abs(b0 - p) : abs(b1 - p);
        const int bnear = abs(b0 - p) < abs(b1 - p) ? abs(b0 - p) : abs(b1 - p);
        if(afar <= bnear)
            return e;
        if(bfar <= anear)
            return !e;
    }
    // No axis decided, so material value does. This also brings equal materials together, which
    // means fewer state changes while drawing.
    if(a.material < b.material)
        return e;
    if(a.material > b.material)
        return !e;
    return false;
}

// Every index stays inside first..last whatever the order answers, since
// the draw order need not be transitive.
void sortdrawnmatquads(materialquad **first, materialquad **last)
{
    // A quicksort with the last element as pivot. A range of zero or one element ends at once, so
    // an empty list is fine.
    while(last - first > 1)
    {
        materialquad **pivot = last - 1;
        materialquad **store = first;
        // Everything in first..store - 1 has been answered as drawn before the pivot. The loop is
        // bounded by pointers and not by comparison results, so an inconsistent order can give a
        // poor sequence but no access outside the range.
        for(materialquad **i = first; i < pivot; i++)
            if(matquaddraworder(**i, **pivot))
                swapquads(i, store++);
        swapquads(store, pivot);
        // recurse into the smaller side to bound the depth
        if(store - first < last - store - 1)
        {
            sortdrawnmatquads(first, store);
            first = store + 1;
        }
        else
        {
            sortdrawnmatquads(store + 1, last);
            last = store;
        }
    }
}

void collectmatsurfaces(dynarray<materialquad *> &list)
{
    // Without a camera body the sort uses the origin and a view along y.
    const dynent *cam = camerabody;
    float camz = cam ? cam->origin[2] : 0;
    // A reflection is seen from the camera mirrored in the plane: with reflectz 100 and the camera
    // at 130, the mirrored height is 70. The pitch is negated below for the same reason.
    if(reflecting)
        camz = 2 * reflectz - camz;
    for(int k = 0; k < 3; k++)
        matsortcamera[k] = cam ? int(k == 2 ? camz : cam->origin[k]) : 0;
    float dir[3] = {0, 1, 0};
    if(cam)
        yawpitchdir(cam->yaw, reflecting ? -cam->pitch : cam->pitch, 1, 0, dir);
    // Insertion sort of the axes by weight. A direction of (0.2, 0.9, -0.4) gives the order 1, 2,
    // 0.
    int axes[3] = {0, 1, 2};
    // a stable order by decreasing magnitude keeps x, y, z among equals
    for(int i = 1; i < 3; i++)
        for(int j = i; j > 0 && fabsf(dir[axes[j]]) > fabsf(dir[axes[j - 1]]); j--)
        {
            const int t = axes[j];
            axes[j] = axes[j - 1];
            axes[j - 1] = t;
        }
    memcpy(matsortaxes, axes, sizeof(axes));

    const bool edit = editview();
    vertexarray *head = reflecting ? reflectedva : visibleva;
    for(vertexarray *va = head; va; va = reflecting ? va->reflectednext : va->next)
    {
        if(!va->materialquadcount || va->occlusionstate > 1)
            continue;
        // With reflecting set or refracting above 0, arrays whose top is at or below the plane are
        // left out. In the other case, those whose base is at or above it are. An array at z 64 of
        // size 64 is skipped in the first case when reflectz is 128.
        if(reflecting || refracting > 0)
        {
            if(reflectz >= float(va->origin[2] + va->size))
                continue;
        }
        else if(float(va->origin[2]) >= reflectz)
            continue;
        // The edit view lists every quad of an array without the tests used in play, but adds
        // nothing during the glare passes.
        if(edit)
        {
            if(drawingglare || glareview)
                continue;
            for(int i = 0; i < va->materialquadcount; i++)
                dynarrayadd(list, &va->materialquads[i]);
            continue;
        }
        for(int i = 0; i < va->materialquadcount;)
        {
            materialquad &m = va->materialquads[i];
            const int kind = m.material & MATF_VOLUME;
            // Water tops are left to the water code, and the glare passes take lava alone.
            const bool skip = (kind == MAT_WATER && m.orient == 5) || (kind == MAT_WATER && refracting < 0 && reflectz > float(mapsize)) ||
                              (m.flags & MATSURF_EDITONLY) || ((drawingglare || glareview) && kind != MAT_LAVA);
            if(skip)
            {
                // A rejected quad takes the m.skip quads after it along untested. Accepted quads
                // advance by one, so each of them is tested for itself.
                i += m.skip + 1;
                continue;
            }
            dynarrayadd(list, &m);
            i++;
        }
    }
    // matquaddraworder reads this flag together with matsortcamera and matsortaxes, so all three
    // must be set before the sort starts.
    matsortedit = editmodeon && showmat ? !offscreenview : false;
    sortdrawnmatquads(list.buf, list.buf + list.count);
}

// ---- quads ------------------------------------------------------------------------------------

void drawmatquad(const materialquad &q, float offset)
{
    // Larger values would make d 3 or more and index past the three coordinates.
    if(q.orient > 5)
        return;
    // The vertex format and primitive are set only when the buffer is empty, so later quads join
    // the same batch until it is drawn. The buffer must not hold vertices of another layout at
    // this point.
    if(!vertarraydata.count)
    {
        vertarraysattrib(VERTARRAY_POSITION, 3, GL_FLOAT);
        vertarraysbegin(GL_QUADS);
    }
    // The same mapping as in matrange: for orient 0, rsize runs along z and csize along y.
    const int d = q.orient / 2;
    const float x0 = float(q.origin[0]), y0 = float(q.origin[1]), z0 = float(q.origin[2]);
    float ext[3] = {0, 0, 0};
    ext[(d + 2) % 3] = q.rsize;
    ext[(d + 1) % 3] = q.csize;
    const float x1 = x0 + ext[0], y1 = y0 + ext[1], z1 = z0 + ext[2];
    // Odd orients face the positive direction and even ones the negative, so a positive offset
    // moves into the volume. A top (orient 5) at z 64 lands at 63.9 for an offset of 0.1 and at
    // 64.1 for -0.1.
    const float plane = float(q.origin[d]) + (q.orient & 1 ? -offset : offset);
    float v[4][3];
    switch(q.orient)
    {
    case 0:
    case 1:
    {
        // The two tables list the same corners in opposite winding, a for the even orient and b
        // for the odd one, so each side is wound towards the way it faces. The other two cases do
        // the same.
        const float a[4][2] = {{y1, z1}, {y1, z0}, {y0, z0}, {y0, z1}}, b[4][2] = {{y1, z1}, {y0, z1}, {y0, z0}, {y1, z0}};
        for(int i = 0; i < 4; i++)
        {
            v[i][0] = plane;
            v[i][1] = q.orient ? b[i][0] : a[i][0];
            v[i][2] = q.orient ? b[i][1] : a[i][1];
        }
        break;
    }
    case 2:
    case 3:
    {
        const float a[4][2] = {{x1, z1}, {x0, z1}, {x0, z0}, {x1, z0}}, b[4][2] = {{x0, z0}, {x0, z1}, {x1, z1}, {x1, z0}};
        for(int i = 0; i < 4; i++)
        {
            v[i][1] = plane;
            v[i][0] = q.orient == 3 ? b[i][0] : a[i][0];
            v[i][2] = q.orient == 3 ? b[i][1] : a[i][1];
        }
        break;
    }
    default:
    {
        const float a[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}, b[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for(int i = 0; i < 4; i++)
        {
            v[i][2] = plane;
            v[i][0] = q.orient == 5 ? b[i][0] : a[i][0];
            v[i][1] = q.orient == 5 ? b[i][1] : a[i][1];
        }
        break;
    }
    }
    // The whole array goes in as four tightly packed vertices of three floats, which is the format
    // declared above.
    dynarrayput(vertarraydata, (const uint8_t *)v, int(sizeof(v)));
}

// ---- edit view ---------------------------------------------------------------------------------

namespace
{

// The fill is the colour to take away, because fills are blended as screen times one minus fill.
// The outline is drawn without blending and is the colour seen.
struct matcolours
{
    int material;
    uint8_t fill[3], outline[3];
};

// Water's fill of 255, 128, 0 removes red, halves green and keeps blue, so the volume looks blue.
const matcolours editcolours[] = {
    {MAT_WATER, {255, 128, 0}, {0, 0, 85}},    {MAT_LAVA, {0, 128, 255}, {85, 40, 0}},   {MAT_GLASS, {255, 0, 0}, {0, 85, 85}},
    {0x20, {255, 0, 255}, {0, 85, 0}},         {0x40, {0, 255, 255}, {85, 0, 0}},        {0x60, {0, 0, 255}, {85, 85, 0}},
    {0x100, {192, 192, 192}, {40, 40, 40}},    {0x400, {0, 255, 0}, {85, 0, 85}},
};

const matcolours *editcolourof(int material)
{
    // The low two bits pick the variant, and all four variants share a colour: 15 is looked up as
    // 12. The remaining bits must equal an entry exactly, otherwise the result is null.
    for(const matcolours &c : editcolours)
        if(c.material == (material & ~3))
            return &c;
    return nullptr;
}

void drawmatfills(const dynarray<materialquad *> &list)
{
    bool drawn = false;
    int last = -1;
    for(int i = 0; i < list.count; i++)
    {
        const materialquad &q = *list[i];
        // The colour is shared by the whole batch, so a new material first flushes the old one.
        // Quads of a material without an entry are left out.
        if(q.material != last)
        {
            flushmat();
            last = q.material;
            const matcolours *c = editcolourof(q.material);
            drawn = c != nullptr;
            if(c)
                glColor3ub(c->fill[0], c->fill[1], c->fill[2]);
        }
        if(drawn)
            drawmatquad(q, -0.1f);
    }
    flushmat();
}

} // namespace

void drawmatoutlines(const dynarray<materialquad *> &list)
{
    enablepolyoffset(GL_POLYGON_OFFSET_LINE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    int last = -1;
    // The edit list runs near to far, so walking it backwards draws the nearest outlines last.
    for(int i = list.count - 1; i >= 0; i--)
    {
        const materialquad &q = *list[i];
        if(q.material != last)
        {
            flushmat();
            last = q.material;
            const matcolours *c = editcolourof(q.material);
            if(c)
                glColor3ub(c->outline[0], c->outline[1], c->outline[2]);
        }
        drawmatquad(q, -0.1f);
    }
    flushmat();
    // Polygon mode is global state; left at lines, everything drawn afterwards would come out as
    // wireframe.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    disablepolyoffset(GL_POLYGON_OFFSET_LINE);
}

// ---- play drawing ------------------------------------------------------------------------------

namespace
{

// Which fixed-function setup unit 0 holds, so that it is sent again only when the kind of surface
// changes.
enum
{
    COMBINER_NONE,
    COMBINER_LAVA,
    COMBINER_GLASS
};

// Which function writes the vertices for the current setup. EMIT_NONE means no valid setup exists,
// which forces one for the next surface.
enum
{
    EMIT_NONE,
    EMIT_LAVATOP,
    EMIT_SIDE,
    EMIT_SIDENORMAL,
    EMIT_GLASSENV,
    EMIT_GLASSENVNORMAL,
    EMIT_FLAT
};

// A copy of the GL state this pass changes, so that the setters can drop redundant calls. The
// defaults must match GL on entry: 2D texturing on, blending off, depth writes on. Changing one of
// these states in GL directly, without updating the copy, makes later setters skip calls that are
// needed.
struct playstate
{
    GLenum target = GL_TEXTURE_2D; // 0 texturing off
    bool blend = false, depthmask = true;
    float scenefog[4] = {0, 0, 0, 1};
    bool blackfog = false;
    int combiner = COMBINER_NONE;
    int boundenv = 0;
    bool camerasent = false;
    // Kept apart from lastmaterial so that lava or glass between two waterfalls does not force the
    // waterfall's extra textures to be bound again.
    int lastfallmaterial = -1;
    bool fallrefractbound = false;
    int lastmaterial = -1, lastorient = -1;
    int emit = EMIT_NONE;
    // the lava top's texture size and scale
    int texw = 0, texh = 0;
    float texscale = 1;
};

// The old target is disabled before the new one is enabled, so 2D and cube map texturing are not
// left on together.
void settarget(playstate &st, GLenum target)
{
    if(st.target == target)
        return;
    if(st.target)
        glDisable(st.target);
    if(target)
        glEnable(target);
    st.target = target;
}

void setblend(playstate &st, bool on)
{
    if(st.blend == on)
        return;
    if(on)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    st.blend = on;
}

void setdepthmask(playstate &st, bool on)
{
    if(st.depthmask == on)
        return;
    glDepthMask(on ? GL_TRUE : GL_FALSE);
    st.depthmask = on;
}

void setblackfog(playstate &st, bool black)
{
    if(st.blackfog == black)
        return;
    static const float zero[4] = {0, 0, 0, 1};
    glFogfv(GL_FOG_COLOR, black ? zero : st.scenefog);
    st.blackfog = black;
}

void resetcombiner(playstate &st)
{
    if(st.combiner == COMBINER_NONE)
        return;
    plaintexunit(0);
    st.combiner = COMBINER_NONE;
}

// Sent at most once per playstate, as the camera does not move during a pass. Without a camera
// body the origin is sent.
void sendcamera(playstate &st)
{
    if(st.camerasent)
        return;
    const float *o = camerabody ? camerabody->origin : nullptr;
    putenvparam("camera", SHPARAM_VERTEX, 0, o ? o[0] : 0, o ? o[1] : 0, o ? o[2] : 0, 0);
    st.camerasent = true;
}

bool slothastexture(const matslot &m, int index)
{
    return index < m.layers.count && m.layers[index].tex;
}

const textureentry *slottex(const matslot &m, int index)
{
    return slothastexture(m, index) ? m.layers[index].tex : fallbacktexture;
}

void setsideparams(const textureentry *t, float scale, int period, int scrolldiv)
{
    // A full cycle takes period times 2 pi milliseconds, about 12.6 seconds for a period of 2000.
    // The phase is the fraction of it that has passed.
    const float tt = float(gamemillis) / float(period) / (2 * float(M_PI));
    const float phase = tt - floorf(tt);
    float offset = -1.1f;
    if(vertwater)
    {
        // A parabola standing in for a sine: x of 0.25 gives 1, -0.25 gives -1, and both 0 and
        // -0.5 give 0. The offset therefore swings between -1.5 and -0.7 around the still value of
        // -1.1.
        const float x = phase - 0.5f;
        const float s = x * (8 - 16 * fabsf(x));
        offset = 0.4f * s - 1.1f;
    }
    liquidsideparams[0] = offset;
    // The scroll grows by 16 every scrolldiv milliseconds.
    liquidsideparams[1] = float(gamemillis) * 16 / float(scrolldiv);
    // A missing texture or a size or scale that is not positive counts as 1, which keeps the
    // divisions below valid. A 256 texel texture at scale 1 gives 8 / 256, or 1 / 32 per unit.
    const float sw = float(t && t->xs > 0 ? t->xs : 1) * (scale > 0 ? scale : 1.0f);
    const float sh = float(t && t->ys > 0 ? t->ys : 1) * (scale > 0 ? scale : 1.0f);
    liquidsideparams[2] = 8 / sw;
    liquidsideparams[3] = 8 / sh;
}

void emitwith(const playstate &st, const materialquad &q)
{
    switch(st.emit)
    {
    case EMIT_LAVATOP:
        drawlavasurface(q, st.texw, st.texh, st.texscale);
        break;
    case EMIT_SIDE:
        liquidsidequad(q, nullptr);
        break;
    case EMIT_SIDENORMAL:
        // The test keeps the index inside the six normals.
        liquidsidequad(q, q.orient < 6 ? orientnormals[q.orient] : nullptr);
        break;
    case EMIT_GLASSENV:
        glassenvquad(q, nullptr);
        break;
    case EMIT_GLASSENVNORMAL:
        glassenvquad(q, q.orient < 6 ? orientnormals[q.orient] : nullptr);
        break;
    case EMIT_FLAT:
        drawmatquad(q, 0.1f);
        break;
    default:
        break;
    }
}

// False when the surface is not drawn.
bool setuplava(playstate &st, const materialquad &q)
{
    // Tops use the slot's layer 0 and sides its layer 1, so a change of orient alone needs a new
    // texture bind but not the material state further down.
    const bool top = q.orient == 5;
    const matslot &m = getmatslot(q.material, false);
    const int index = top ? 0 : 1;
    if(!m.loaded || !slothastexture(m, index))
        return false;
    const textureentry *t = m.layers[index].tex;
    const float scale = m.matvslot.scale;
    glBindTexture(GL_TEXTURE_2D, t->id);
    if(!top)
        setsideparams(t, scale, 2000, 3000);
    if(q.material != st.lastmaterial)
    {
        setdepthmask(st, true);
        setblend(st, false);
        if(renderpath == 0 && st.combiner != COMBINER_LAVA)
        {
            combinetexunit(0, "C * T x 2", nullptr);
            st.combiner = COMBINER_LAVA;
        }
        // A triangle wave over two seconds: l rises from 0 to 1 at the halfway point and falls
        // back. Grey runs from 0.5 to 1, or from 0.625 to 0.7 with glare on a shader path. At 500
        // ms l is 0.5, giving 0.75 or 0.6625.
        const float f = float(gamemillis) / 2000.0f - floorf(float(gamemillis) / 2000.0f);
        const float l = 1 - 2 * fabsf(f - 0.5f);
        const float grey = renderpath != 0 && glare ? l * 0.075f + 0.625f : l * 0.5f + 0.5f;
        glColor3f(grey, grey, grey);
        applymatshader(matshader(drawingglare || glareview ? "lavaglare" : "lava"));
        settarget(st, GL_TEXTURE_2D);
    }
    // Stored for emitwith, which hands them to each lava top of the batch.
    st.texw = t->xs;
    st.texh = t->ys;
    st.texscale = scale;
    st.emit = top ? EMIT_LAVATOP : EMIT_SIDE;
    return true;
}

void setupglass(playstate &st, const materialquad &q)
{
    const bool env = q.envmap && glassenv;
    const uint8_t *rgb = glasscolourof(q.material);
    if(env)
    {
        settarget(st, GL_TEXTURE_CUBE_MAP_ARB);
        // Done outside the material test because two panes of one material can have different
        // environment maps.
        if(q.envmap != st.boundenv)
        {
            glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, envmapbyindex(q.envmap));
            st.boundenv = q.envmap;
            if(renderpath != 0)
                sendcamera(st);
        }
    }
    if(q.material != st.lastmaterial)
    {
        // Glass leaves the depth buffer alone, so a pane cannot hide another one that the sort
        // placed after it but that lies farther away.
        setblend(st, true);
        setdepthmask(st, false);
        if(!env)
        {
            resetcombiner(st);
            settarget(st, 0);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            // Without an environment map the pane is 15 percent glass colour over 85 percent of
            // the scene.
            glColor4f(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 0.15f);
            applymatshader(foggednotextureshader);
        }
        else if(renderpath != 0)
        {
            resetcombiner(st);
            // The shader's colour is added in full, and its alpha says how much of the scene
            // remains.
            glBlendFunc(GL_ONE, GL_SRC_ALPHA);
            glColor3ub(rgb[0], rgb[1], rgb[2]);
            applymatshader(matshader("glass"));
        }
        else
        {
            if(st.combiner != COMBINER_GLASS)
            {
                texunitcolor(0, 0.8f, 0.8f, 0.8f, 0.8f);
                combinetexunit(0, "T , C @ Ka", "= Ca");
                st.combiner = COMBINER_GLASS;
            }
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glColor4f(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 0.25f);
            applymatshader(matshader("glass"));
        }
    }
    st.emit = env ? (renderpath != 0 ? EMIT_GLASSENVNORMAL : EMIT_GLASSENV) : EMIT_FLAT;
}

// False when the surface is not drawn.
bool setupwaterfall(playstate &st, const materialquad &q)
{
    matslot &m = getmatslot(q.material, false);
    if(!m.loaded || !slothastexture(m, 1))
        return false;
    const textureentry *t = m.layers[1].tex;
    const float scale = m.matvslot.scale;
    const bool shaders = renderpath != 0;
    glBindTexture(GL_TEXTURE_2D, t->id);
    setsideparams(t, scale, shaders ? 600 : 300, 1000);
    const uint8_t *w = watercolourof(q.material), *f = waterfallcolourof(q.material);
    // A black waterfall colour stands for no colour of its own, and the water colour is used.
    if(!f[0] && !f[1] && !f[2])
        f = w;
    const int fog = waterfogof(q.material);
    resetcombiner(st);
    const bool env = glcaps.hascubemap && waterfallenv;
    // Refraction is limited to the main view; reflection and refraction passes draw falls without
    // it.
    const bool refr = waterfallrefract && !reflecting && !refracting;
    glColor3ub(f[0], f[1], f[2]);
    // With no water fog and no environment shader, the fall is a plain opaque sheet of its colour,
    // without texture.
    if(!fog && !(shaders && env))
    {
        applymatshader(foggednotextureshader);
        setblend(st, false);
        setdepthmask(st, true);
        setblackfog(st, false);
        settarget(st, 0);
        st.emit = EMIT_SIDE;
        return true;
    }
    if(!shaders || !(refr || env))
    {
        // Adds the texture while holding the sum at 1 or below: 0.5 over 0.5 gives 0.75. Fog has
        // to be black here, because a fogged source then fades to nothing instead of adding the
        // fog colour to the scene.
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
        applymatshader(foggedshader);
        setblend(st, true);
        setdepthmask(st, false);
        setblackfog(st, true);
        settarget(st, GL_TEXTURE_2D);
        st.emit = EMIT_SIDE;
        return true;
    }
    setblackfog(st, false);
    sendcamera(st);
    // The refracting fall is drawn opaque with depth writes; blending it as well would mix in the
    // scene behind a second time.
    if(refr && fog)
    {
        applymatshader(matshader(env ? "waterfallenvrefract" : "waterfallrefract"));
        setblend(st, false);
        setdepthmask(st, true);
    }
    else
    {
        // This branch implies env: without refraction the test above required it, and with
        // refraction but no fog the earlier flat case would have returned.
        applymatshader(matshader("waterfallenv"));
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        setblend(st, fog != 0);
        setdepthmask(st, fog == 0);
    }
    if(q.material != st.lastfallmaterial)
    {
        // The distortion texture scrolls with time: at a height of 256 and scale 1 it moves 8 /
        // 256 * 16, or half a texture, per second.
        const textureentry *dudv = slottex(m, 5);
        const float h = float(dudv && dudv->ys > 0 ? dudv->ys : 1) * (scale > 0 ? scale : 1.0f);
        putlocalparam("dudvoffset", SHPARAM_PIXEL, 1, 0, 8 / h * 16 * float(gamemillis) / 1000, 0, 0);
        activeunit(1);
        glBindTexture(GL_TEXTURE_2D, slottex(m, 4)->id);
        activeunit(2);
        glBindTexture(GL_TEXTURE_2D, dudv->id);
        if(env)
        {
            activeunit(3);
            glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, slotenvmap(m));
        }
        // The refraction texture is the same for all falls, so one bind per pass is enough. The
        // other branch goes back to unit 0, which the binds elsewhere in this pass rely on.
        if(waterfallrefract && !st.fallrefractbound)
        {
            bindwaterfallrefraction(4, 0);
            st.fallrefractbound = true;
        }
        else
            activeunit(0);
        st.lastfallmaterial = q.material;
    }
    settarget(st, GL_TEXTURE_2D);
    st.emit = env ? EMIT_SIDENORMAL : EMIT_SIDE;
    return true;
}

void drawplaysurfaces(const dynarray<materialquad *> &list, playstate &st)
{
    for(int i = 0; i < list.count; i++)
    {
        const materialquad &q = *list[i];
        const int kind = q.material & MATF_VOLUME;
        if(kind == MAT_WATER && q.orient == 5)
            continue;
        if(kind != MAT_LAVA && kind != MAT_GLASS && kind != MAT_WATER)
            continue;
        // Glass with another environment map than the bound one cannot join the batch, even if
        // material and orient match.
        const bool envok = kind != MAT_GLASS || !st.boundenv || q.envmap == st.boundenv;
        if(st.emit != EMIT_NONE && q.material == st.lastmaterial && q.orient == st.lastorient && envok)
        {
            emitwith(st, q);
            continue;
        }
        // Pending quads must be drawn before the setup functions change the state they were
        // gathered under.
        flushmat();
        bool drawn = true;
        if(kind == MAT_LAVA)
            drawn = setuplava(st, q);
        else if(kind == MAT_GLASS)
            setupglass(st, q);
        else
            drawn = setupwaterfall(st, q);
        if(!drawn)
        {
            // the next surface must set its state up again
            st.emit = EMIT_NONE;
            st.lastmaterial = -1;
            continue;
        }
        st.lastmaterial = q.material;
        st.lastorient = q.orient;
        emitwith(st, q);
    }
    // Draws the last batch, then undoes the state changes. Depth writes matter most: a later depth
    // clear has no effect while the mask is off.
    flushmat();
    setdepthmask(st, true);
    setblend(st, false);
    resetcombiner(st);
    setblackfog(st, false);
}

} // namespace

void drawmaterialsurfaces()
{
    dynarray<materialquad *> list = {};
    collectmatsurfaces(list);
    if(!list.count)
    {
        dynarrayfree(list);
        return;
    }
    // Surfaces such as glass and falls are to be seen from both sides.
    glDisable(GL_CULL_FACE);
    vertarraysreset();
    playstate st;
    // Read before anything sets the fog to black, as this copy is what gets restored.
    glGetFloatv(GL_FOG_COLOR, st.scenefog);
    if(editview())
    {
        // The screen is multiplied by one minus the fill. Under black fog a distant fill fades to
        // zero and leaves the scene as it was.
        glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
        glEnable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        applyshader(foggednotextureshader);
        static const float black[4] = {0, 0, 0, 1};
        glFogfv(GL_FOG_COLOR, black);
        drawmatfills(list);
        glDisable(GL_BLEND);
        glFogfv(GL_FOG_COLOR, st.scenefog);
        shaderrecord *line = renderpath == 3 && ati_line_bug ? findshader("foggednotextureglsl") : nullptr;
        applyshader(line ? line : foggednotextureshader);
        drawmatoutlines(list);
        // Texturing was switched off directly above, so the copy is corrected here; otherwise
        // settarget below would see no change and leave it off.
        st.target = 0;
    }
    else
        drawplaysurfaces(list, st);
    vertarraysdisable();
    glEnable(GL_CULL_FACE);
    settarget(st, GL_TEXTURE_2D);
    dynarrayfree(list);
}
