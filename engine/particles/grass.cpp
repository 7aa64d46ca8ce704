// Grass: the wedges around the camera, the rows of blades on each grassy triangle, the groups sorted farthest first, and their drawing.
#include "engine/particles/grass.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <cmath>

#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/core/editmode.h"
#include "engine/core/glfuncs.h"
#include "engine/lighting/lighting.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/render/batches.h"
#include "engine/render/geometrycollection.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "engine/texture/vslots.h"

// Turns grassy triangles into rows of textured upright quads and draws them blended. buildgrass
// moves the wedge planes to the camera, filters the triangles of the visible vertex arrays, and
// has buildgrasstriangle append quads to grassverts and at most one group per triangle to
// grassgroups, which it then sorts. drawgrass later points GL at grassverts and issues one draw
// call for each group the current view keeps. Groups hold pointers to their triangles, so the
// triangles must stay in place until the last draw of the build.
static void grasscolourchanged();

INTVAR(dbggrass, 0, 0, 1);
INTVARP(grassdist, 0, 256, 10000);
// The fraction of grassdist with full-height blades. The defaults give 0.2 * 256 = 51.2 units,
// beyond which height and alpha fall linearly to 0 at 256.
FLOATVARP(grasstaper, 0, 0.2f, 1);
// Row numbers come from dividing by this value, so its minimum has to stay above 0.
FLOATVARP(grassstep, 0.5f, 2, 8);
INTVARP(grassheight, 1, 4, 64);
INTVARX(grassanimmillis, IDF_MAPSETTING, 0, 3000, 60000, nullptr);
FLOATVARX(grassanimscale, IDF_MAPSETTING, 0, 0.03f, 1, nullptr);
INTVARX(grassscale, IDF_MAPSETTING, 1, 2, 64, nullptr);
INTVARX(grasscolour, IDF_MAPSETTING | IDF_HEX, 0, 0xFFFFFF, 0xFFFFFF, grasscolourchanged);
FLOATVARX(grassalpha, IDF_MAPSETTING, 0, 1, 1, nullptr);

uint8_t grassrgb[3] = {255, 255, 255};

dynarray<grassvertex> grassverts;
dynarray<grassgroup> grassgroups;
float grassoffsets[32] = {}, grasswaves[32] = {};

static void grasscolourchanged()
{
    // Writes white back into the variable itself, so a later read gives 0xFFFFFF and not 0.
    if(!grasscolour)
        grasscolour = 0xFFFFFF;
    grassrgb[0] = uint8_t(grasscolour >> 16);
    grassrgb[1] = uint8_t((grasscolour >> 8) & 0xFF);
    grassrgb[2] = uint8_t(grasscolour & 0xFF);
}

// ---- the wedges ------------------------------------------------------------------------------

struct grassplane
{
    float n[3];
    float offset;
    // Signed distance, positive on the outside of the wedge. It is compared with radii and used as
    // a clip length, so n must have unit length.
    float dist(const float *p) const { return n[0] * p[0] + n[1] * p[1] + n[2] * p[2] + offset; }
};

struct grasswedge
{
    float dir[3];
    // Horizontal and perpendicular to dir, so moving a point along it keeps the point on its row.
    float across[3];
    grassplane bound1, bound2;
};

// vec(a): the horizontal unit vector (-sin a, cos a, 0).
static void wedgevec(double a, float *out)
{
    out[0] = float(-sin(a));
    out[1] = float(cos(a));
    out[2] = 0;
}

static grasswedge makewedge(int i)
{
    const double turn = 2 * M_PI;
    grasswedge w;
    wedgevec(turn * (i + 0.5) / 8, w.dir);
    // Both normals point out of the wedge. For wedge 0, which spans angles 0 to 45 degrees, they
    // lie at -90 and 135 degrees and dir at 22.5.
    wedgevec(turn * (double(i) / 8 - 0.25), w.bound1.n);
    wedgevec(turn * (double(i + 1) / 8 + 0.25), w.bound2.n);
    w.bound1.offset = w.bound2.offset = 0;
    wedgevec(turn * ((i + 0.5) / 8 + 0.25), w.across);
    // one step of across lowers the distance to bound1 by exactly 1
    const float d = -(w.across[0] * w.bound1.n[0] + w.across[1] * w.bound1.n[1]);
    // By symmetry the same step raises the distance to bound2 by 1, which is why the second clip
    // in buildgrasstriangle subtracts. The scaled vector is about 1.08 long.
    for(float &k : w.across)
        k /= d;
    return w;
}

static grasswedge grasswedges[8] = {makewedge(0), makewedge(1), makewedge(2), makewedge(3),
                                    makewedge(4), makewedge(5), makewedge(6), makewedge(7)};

static bool grassoffsetsdrawn = false;
// Negative means the wave table has not been filled yet, so the first call fills it whatever
// gamemillis is.
static int32_t grasswavemillis = -1;

void preparegrassframe(const float *cam)
{
    if(!grassoffsetsdrawn)
    {
        // 24 random bits over 2^24 give a value from 0 up to but not including 1. It serves both
        // as a row's texture offset and as its phase in the sway, so neighbouring rows move out of
        // step.
        for(float &o : grassoffsets)
            o = float(mtnext() & 0xFFFFFF) / 16777216.0f;
        grassoffsetsdrawn = true;
    }
    if(grasswavemillis != gamemillis || grasswavemillis < 0)
    {
        grasswavemillis = gamemillis;
        // no period, no sway
        const float phase = grassanimmillis > 0 ? float(gamemillis % grassanimmillis) / float(grassanimmillis) : 0.0f;
        for(int j = 0; j < 32; j++)
            grasswaves[j] = grassanimmillis > 0 ? sinf((phase + grassoffsets[j]) * 2 * float(M_PI)) * grassanimscale : 0.0f;
    }
    for(grasswedge &w : grasswedges)
    {
        // Makes the distance at cam zero, so both planes pass through the camera; the normals stay
        // as makewedge set them.
        w.bound1.offset = -(w.bound1.n[0] * cam[0] + w.bound1.n[1] * cam[1] + w.bound1.n[2] * cam[2]);
        w.bound2.offset = -(w.bound2.n[0] * cam[0] + w.bound2.n[1] * cam[1] + w.bound2.n[2] * cam[2]);
    }
}

// ---- one triangle ------------------------------------------------------------------------------

static float dot3f(const float *a, const float *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The point where the row at distance d along the wedge crosses the edge
// from a to b, with da and db their distances.
static void rowpoint(const float *a, const float *b, float da, float db, float d, float *out)
{
    // With da 40, db 20 and the row at 35, t is 0.25, a quarter of the way from a to b. An edge
    // parallel to the row would divide by zero and yields a instead.
    const float t = da != db ? (da - d) / (da - db) : 0.0f;
    for(int k = 0; k < 3; k++)
        out[k] = a[k] + (b[k] - a[k]) * t;
}

static void addgrassvertex(const float *p, float height, float u, float v, const uint8_t *colour, const grasstriangle &g, const float *lmpoint)
{
    grassvertex gv;
    gv.pos[0] = p[0];
    gv.pos[1] = p[1];
    gv.pos[2] = p[2] + height;
    for(int k = 0; k < 4; k++)
        gv.colour[k] = colour[k];
    gv.u = u;
    gv.v = v;
    // lmpoint is the ground point for the top vertices too, so a blade takes the light of the spot
    // it stands on over its whole height.
    gv.lmu = dot3f(g.lmsplane, lmpoint) + g.lmsplane[3];
    gv.lmv = dot3f(g.lmtplane, lmpoint) + g.lmtplane[3];
    dynarrayadd(grassverts, gv);
}

// Slices the triangle, or a face of four corners, into rows separately for each wedge it may
// touch. The wedge planes and the offset and wave tables must already be set by preparegrassframe.
// The group keeps the address of g, so g must not be a temporary.
void buildgrasstriangle(const grasstriangle &g, const float *cam, uint32_t tex, int texw, int texh, uint32_t lmtex)
{
    // a face that does not look up grows nothing
    if(!(g.normal[2] > 0))
        return;
    const int n = g.cornercount >= 4 ? 4 : 3;
    const float step = grassstep, dist = float(grassdist);
    const float taperdist = grasstaper * dist;
    // Texture repeats per world unit along a row, keeping the image's proportions at blade height.
    // A square texture with height 4 and scale 2 gives 0.5, one repeat every 2 units.
    const float ts = texw > 0 ? float(texh * grassscale) / float(grassheight * texw) : 0.0f;
    int group = -1;
    for(const grasswedge &w : grasswedges)
    {
        if(w.bound1.dist(g.centre) > g.radius || w.bound2.dist(g.centre) > g.radius)
            continue;
        const float offset = dot3f(cam, w.dir);
        // Number of the first row at or ahead of the camera: an offset of 101 with a step of 2
        // gives row 51, at distance 102.
        const float s0 = ceilf(offset / step);
        float d[4];
        float mind = 0, maxd = 0;
        int topcorner = 0;
        for(int i = 0; i < n; i++)
        {
            d[i] = dot3f(g.corners[i], w.dir);
            if(!i || d[i] < mind)
                mind = d[i];
            if(!i || d[i] > maxd)
            {
                maxd = d[i];
                topcorner = i;
            }
        }
        if(s0 * step > maxd || mind > offset + dist)
            continue;
        // Steps count from s0, and starting at 1 keeps every row at least one full grassstep ahead
        // of the camera. With s0 51, step 2 and corners from 90 to 110, minstep goes from -6 to 1
        // and maxstep is 4, giving rows at 104, 106, 108 and 110.
        int minstep = int(ceilf(mind / step) - s0);
        if(minstep < 1)
            minstep = 1;
        const int maxstep = int(floorf(fminf(maxd, offset + dist) / step) - s0);
        if(maxstep < minstep)
            continue;

        // The cross product of normal and dir runs along the row within the surface. Its dot
        // product with a world position gives u, so the texture stays fixed to the ground as the
        // camera moves.
        float texdir[3] = {g.normal[1] * w.dir[2] - g.normal[2] * w.dir[1], g.normal[2] * w.dir[0] - g.normal[0] * w.dir[2],
                           g.normal[0] * w.dir[1] - g.normal[1] * w.dir[0]};
        for(float &k : texdir)
            k *= ts;
        // across, lifted into the surface plane
        const float across[3] = {w.across[0], w.across[1], -(g.normal[0] * w.across[0] + g.normal[1] * w.across[1]) / g.normal[2]};

        // the two sides walk down from the top corner, one towards earlier
        // corners, one towards later ones
        int cur1 = topcorner, cur2 = topcorner;
        int walked1 = 0, walked2 = 0;
        // Farthest row first, so the quads of one wedge are stored back to front. It also lets
        // both sides walk on downwards from where the previous row left them.
        for(int s = maxstep; s >= minstep; s--)
        {
            const int k = int(s0) + s;
            const float rowd = float(k) * step;
            int next1 = (cur1 + n - 1) % n;
            // Skips corners still beyond the row, so that cur1 and next1 bracket it. With corners
            // at 110, 100 and 90 and a row at 96, this side stays on the edge from 110 to 90,
            // while the other passes the corner at 100. The walk count ends the loop even if
            // rounding puts a row below every corner.
            while(d[next1] > rowd && walked1 < n)
            {
                cur1 = next1;
                next1 = (cur1 + n - 1) % n;
                walked1++;
            }
            int next2 = (cur2 + 1) % n;
            while(d[next2] > rowd && walked2 < n)
            {
                cur2 = next2;
                next2 = (cur2 + 1) % n;
                walked2++;
            }
            float p1[3], p2[3];
            rowpoint(g.corners[cur1], g.corners[next1], d[cur1], d[next1], rowd, p1);
            rowpoint(g.corners[cur2], g.corners[next2], d[cur2], d[next2], rowd, p2);

            // clip to the wedge
            float b = w.bound1.dist(p1);
            if(b > 0)
            {
                // With both ends outside bound1 the row misses the wedge. Otherwise p1 slides
                // along the row by exactly its excess distance and lands on the plane, where the
                // neighbouring wedge's part of the row begins.
                if(w.bound1.dist(p2) >= 0)
                    continue;
                for(int c = 0; c < 3; c++)
                    p1[c] += b * across[c];
            }
            b = w.bound2.dist(p2);
            if(b > 0)
            {
                // p1 may already have been clipped to bound1, so this tests what remains of the
                // row.
                if(w.bound2.dist(p1) >= 0)
                    continue;
                for(int c = 0; c < 3; c++)
                    p2[c] -= b * across[c];
            }

            const float r = rowd - offset;
            float fade = 1;
            // With dist 256 and taperdist 51.2, a row 153.6 ahead gets (256 - 153.6) / 204.8 =
            // 0.5: half height and half alpha. A taper of 1 would make the divisor 0, hence the
            // second test.
            if(r > taperdist)
                fade = dist > taperdist ? (dist - r) / (dist - taperdist) : 0.0f;
            if(fade < 0)
                fade = 0;
            const float height = float(grassheight) * fade;
            const uint8_t colour[4] = {grassrgb[0], grassrgb[1], grassrgb[2], uint8_t(fade * grassalpha * 255)};
            // The remainder of a negative number is negative in C++, so 32 is added: row -1 uses
            // entry 31. Using the world row number keeps a row's offset the same while the camera
            // moves.
            const int j = ((k % 32) + 32) % 32;
            const float u1 = dot3f(p1, texdir) + grassoffsets[j], u2 = dot3f(p2, texdir) + grassoffsets[j];
            // Goes into u of the two top vertices but not the base, so the texture leans while the
            // quad itself stands still.
            const float shift = float(grassheight) * ts * grasswaves[j];

            // Opened at the first row that survives clipping, so a triangle without blades leaves
            // no group. All wedges share it, which works because one call's vertices are
            // contiguous in grassverts.
            if(group < 0)
            {
                grassgroup gg;
                gg.tri = &g;
                gg.dist = 0;
                gg.tex = tex;
                gg.lmtex = lmtex;
                gg.first = grassverts.count;
                gg.quads = 0;
                dynarrayadd(grassgroups, gg);
                group = grassgroups.count - 1;
            }
            // The corners go round the quad as GL_QUADS needs: top p2, top p1, base p1, base p2. v
            // is 0 at the tips and 1 at the ground.
            addgrassvertex(p2, height, u2 + shift, 0, colour, g, p2);
            addgrassvertex(p1, height, u1 + shift, 0, colour, g, p1);
            addgrassvertex(p1, 0, u1, 1, colour, g, p1);
            addgrassvertex(p2, 0, u2, 1, colour, g, p2);
            grassgroups[group].quads++;
        }
    }
    if(group >= 0)
    {
        const float dx = g.centre[0] - cam[0], dy = g.centre[1] - cam[1], dz = g.centre[2] - cam[2];
        grassgroups[group].dist = sqrtf(dx * dx + dy * dy + dz * dz);
    }
}

void sortgrassgroups()
{
    // Blades are blended without depth writes, so nearer groups have to be drawn after farther
    // ones.
    std::sort(grassgroups.buf, grassgroups.buf + grassgroups.count, [](const grassgroup &a, const grassgroup &b) { return a.dist > b.dist; });
}

// ---- the frame -----------------------------------------------------------------------------------

static uint32_t grasslightmap(int id)
{
    // Full-bright lighting replaces ids up to 5, and any id when fullbright is set in edit mode.
    // Ids outside the texture list end at the fallback texture, or at GL name 0 if there is none.
    if(fullbrightlighting && (id <= 5 || (fullbright && editmodeon)))
        id = 2;
    if(id >= 0 && id < lightmaptextures.count)
        return lightmaptextures[id].id;
    return fallbacktexture ? fallbacktexture->id : 0;
}

void buildgrass()
{
    // Leaves the previous build's arrays untouched; drawgrass makes the same test, so they are not
    // drawn.
    if(!grass || !grassdist)
        return;
    grassverts.count = 0;
    grassgroups.count = 0;
    const float zero[3] = {0, 0, 0};
    const float *cam = camerabody ? camerabody->origin : zero;
    preparegrassframe(cam);
    for(vertexarray *va = visibleva; va; va = va->next)
    {
        if(!va->grasstriangles.count || va->occlusionstate >= 2 || va->distance > grassdist)
            continue;
        // Reflections and positive refraction need arrays that reach up to reflectz; the other
        // views need arrays that start below it.
        if(reflecting || refracting > 0)
        {
            if(float(va->origin[2] + va->size) < reflectz)
                continue;
        }
        else if(float(va->origin[2]) >= reflectz)
            continue;
        for(const grasstriangle &g : va->grasstriangles)
        {
            const vec3 centre = makevec3(g.centre[0], g.centre[1], g.centre[2]);
            if(sphereculled(g.radius, centre))
                continue;
            const float dx = g.centre[0] - cam[0], dy = g.centre[1] - cam[1], dz = g.centre[2] - cam[2];
            // Measured to the near side of the bounding sphere, so a large triangle whose centre
            // is out of range can still grow blades at its near edge.
            if(sqrtf(dx * dx + dy * dy + dz * dz) - g.radius > float(grassdist))
                continue;
            vslot *vs = getvslot(g.texture, false);
            slot *s = vs ? vs->slot : nullptr;
            if(!s || !s->autograss)
                continue;
            // Looked up on first use and kept in the slot, so later triangles and frames skip the
            // search.
            if(!s->grasstex)
                s->grasstex = findtexture(s->autograss, 2, true, true);
            const textureentry *t = s->grasstex;
            buildgrasstriangle(g, cam, t->id, t->xs, t->ys, grasslightmap(g.lightmapid));
        }
    }
    sortgrassgroups();
}

static shaderrecord *grassshader = nullptr;
// Remembers that the search was made, so a missing shader is not searched for again on each draw.
static bool grassshaderlooked = false;

static void selectclienttexunit(int unit)
{
    if(glClientActiveTextureARB_)
        glClientActiveTextureARB_(GL_TEXTURE0_ARB + unit);
}

void drawgrass()
{
    if(!grass || !grassdist || !grassgroups.count || dbggrass)
        return;
    const bool shaders = renderpath != 0;
    // Each blade quad is a single sheet that has to show from either side.
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // With shaders the source colour is not scaled by alpha in the blend, so the shader's output
    // must already include it; the fixed pipeline leaves that scaling to the blend.
    glBlendFunc(shaders ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // A blade's transparent texels would otherwise write depth and hide the grass behind them.
    glDepthMask(GL_FALSE);
    if(!grassshaderlooked)
    {
        grassshader = findshader("grass");
        grassshaderlooked = true;
    }
    if(shaders && grassshader)
    {
        bindshader(grassshader);
        flushshaderparams(grassshader, nullptr);
    }

    // GL reads this memory at each glDrawArrays, so grassverts must not grow before the loop ends,
    // and no vertex buffer may be bound or the pointers would count as offsets. The offsets 12, 16
    // and 24 follow the grassvertex layout.
    const uint8_t *base = (const uint8_t *)grassverts.buf;
    const int stride = int(sizeof(grassvertex));
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, base);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, stride, base + 12);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, stride, base + 16);
    // Without a second texture unit the grass is drawn with its own texture and colour but no
    // lightmap.
    const bool lightmapunit = (shaders || maxtmus > 1) && glActiveTextureARB_;
    if(lightmapunit)
    {
        selecttexunit(1);
        selectclienttexunit(1);
        glEnable(GL_TEXTURE_2D);
        if(!shaders)
            combinetexunit(1, "P * T x 2", nullptr);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, stride, base + 24);
        selectclienttexunit(0);
        // The group loop binds the grass texture on the current unit, so unit 0 has to be active
        // again here.
        selecttexunit(0);
    }

    uint32_t lasttex = 0, lastlm = 0;
    // Forces both binds for the first group drawn. Comparing names is not enough, since 0 is the
    // start value and also a possible lightmap name.
    bool first = true;
    for(const grassgroup &g : grassgroups)
    {
        if(reflecting || refracting)
        {
            // Negative refraction drops triangles wholly above reflectz. The other water views
            // drop those whose blade tips, at highz plus grassheight, stay below it.
            if(refracting < 0 ? g.tri->lowz > reflectz : reflectz > g.tri->highz + float(grassheight))
                continue;
            if(sphereculled(g.tri->radius, makevec3(g.tri->centre[0], g.tri->centre[1], g.tri->centre[2])))
                continue;
        }
        if(first || g.tex != lasttex)
        {
            glBindTexture(GL_TEXTURE_2D, g.tex);
            lasttex = g.tex;
        }
        if(lightmapunit && (first || g.lmtex != lastlm))
        {
            selecttexunit(1);
            glBindTexture(GL_TEXTURE_2D, g.lmtex);
            selecttexunit(0);
            lastlm = g.lmtex;
        }
        first = false;
        glDrawArrays(GL_QUADS, g.first, 4 * g.quads);
        extravertcount += 4 * g.quads;
    }

    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if(lightmapunit)
    {
        // The lightmap unit has its own coordinate array switch, so it is turned off with that
        // client unit selected before returning to unit 0.
        selecttexunit(1);
        selectclienttexunit(1);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        if(!shaders)
            plaintexunit(1);
        glDisable(GL_TEXTURE_2D);
        selectclienttexunit(0);
        selecttexunit(0);
    }
    // Sets fixed values and does not restore what the caller had: blending off, depth writes on,
    // culling on.
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
}
