// Water and lava top geometry: flat quads and waved triangle strips whose density falls with the distance to the camera.
#include "engine/water/water.h"

#include <GL/gl.h>
#include <cmath>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/render/vertarray.h"
#include "engine/render/worldpasses.h"
#include "engine/shader/texunits.h"
#include "engine/world/world.h"

uint8_t liquidcolour[4] = {0, 0, 0, 255};
// Set by drawlavasurface before it emits vertices and read for LIQUID_LAVA. The scroll is in world
// units and is added before the scale is applied.
float lavatexscale[2] = {1, 1}, lavascroll = 0;
int (*liquidstripdraw)() = vertarraysdraw;

// The square being waved, rewritten by every strip generation.
static struct
{
    int32_t x1, y1, x2, y2, size;
} wavesquare;
// Both count in turns of the wave: wavescale converts the product of a vertex's four edge
// distances into turns, and wavephase is the offset the whole square shares.
static float wavescale = 0, wavephase = 0;

// The order carries meaning: kinds up to LIQUID_LAVA have two-component texture coordinates, those
// from LIQUID_PROJECTED on are distorted and tinted, and those from LIQUID_PROJECTEDPROJECTED on
// have a second coordinate set. A new kind has to fit these ranges.
enum liquidvertexkind
{
    LIQUID_TEXTURE,
    LIQUID_LAVA,
    LIQUID_COLOUR,
    LIQUID_PROJECTED,
    LIQUID_ENVIRONMENT,
    LIQUID_PROJECTEDPROJECTED,
    LIQUID_PROJECTEDENVIRONMENT
};

static void cameraposition(float *c)
{
    for(int k = 0; k < 3; k++)
        c[k] = camerabody ? camerabody->origin[k] : 0.0f;
}

static float liquidperiod(int material)
{
    if((material & MATF_VOLUME) == MAT_LAVA)
        return 2000.0f;
    return renderpath ? 600.0f : 300.0f;
}

static float phaseat(int material)
{
    const double tau = 6.283185307179586;
    float q = float(double(gamemillis) / liquidperiod(material) / tau);
    return fmodf(q, 1.0f);
}

// The piecewise-parabolic wave of period 1 in a.
static inline float wavewave(float a)
{
    // Expects a to be zero or more, because truncf cuts towards zero. The result then stays
    // between -1 and 1: 0 gives 0, 0.25 gives s = -0.25 and so -1, 0.75 gives 1.
    float s = a - truncf(a) - 0.5f;
    return s * (8.0f - 16.0f * fabsf(s));
}

// The same a quarter period later, halved: the texture distortion.
static inline float wavedistort(float a)
{
    float t = a - truncf(a + 0.25f) - 0.25f;
    return 0.5f * t * (8.0f - 16.0f * fabsf(t));
}

// On the rim of a waved square the distance product is zero, so the vertices there move with the
// phase alone. Geometry that adjoins the square can follow its edge with this value.
float liquidborderwave(int material)
{
    return wavewave(phaseat(material));
}

static liquidvertexkind waterkind(int z)
{
    if(renderpath)
        return LIQUID_TEXTURE;
    if(nowater || minimapping)
        return LIQUID_COLOUR;
    float cam[3];
    cameraposition(cam);
    // Seen from under the surface the reflecting kinds are ruled out, while a plain refraction is
    // still allowed. The surface rests 1.1 below z.
    bool below = cam[2] < float(z) - 1.1f;
    bool envmap = waterenvmap && glcaps.hascubemap;
    if(waterrefract && waterreflect && !below)
        return LIQUID_PROJECTEDPROJECTED;
    if(waterrefract && envmap && !below)
        return LIQUID_PROJECTEDENVIRONMENT;
    if(waterrefract)
        return LIQUID_PROJECTED;
    if(waterreflect && !below)
        return LIQUID_PROJECTED;
    if(envmap && !below)
        return LIQUID_ENVIRONMENT;
    return LIQUID_COLOUR;
}

static liquidvertexkind liquidkindof(int material, int z)
{
    return (material & MATF_VOLUME) == MAT_LAVA ? LIQUID_LAVA : waterkind(z);
}

// Flat projected and environment kinds carry no colour: the current colour
// stands in for it.
static bool usescurrentcolour(liquidvertexkind kind, bool waved)
{
    return !waved && kind >= LIQUID_PROJECTED;
}

static void declareliquidlayout(liquidvertexkind kind, bool waved)
{
    // The attributes have to be declared in the order putliquidvertex writes them: position,
    // colour, first and second coordinates. A waved LIQUID_PROJECTEDPROJECTED vertex takes 12 + 4
    // + 12 + 12 = 40 bytes, and a mismatch would shift the vertices after it.
    vertarraysattrib(VERTARRAY_POSITION, 3, GL_FLOAT);
    if(kind == LIQUID_COLOUR || (waved && kind >= LIQUID_PROJECTED))
        vertarraysattrib(VERTARRAY_COLOUR, 4, GL_UNSIGNED_BYTE);
    if(kind != LIQUID_COLOUR)
        vertarraysattrib(VERTARRAY_TEXCOORD0, kind <= LIQUID_LAVA ? 2 : 3, GL_FLOAT);
    if(kind >= LIQUID_PROJECTEDPROJECTED)
        vertarraysattrib(VERTARRAY_TEXCOORD1, 3, GL_FLOAT);
    if(usescurrentcolour(kind, waved))
        glColor4ub(liquidcolour[0], liquidcolour[1], liquidcolour[2], 51);
}

static inline void putfloats(const float *f, int n)
{
    dynarrayput(vertarraydata, (const uint8_t *)f, int(sizeof(float)) * n);
}

static inline void putcolour(uint8_t alpha)
{
    const uint8_t c[4] = {liquidcolour[0], liquidcolour[1], liquidcolour[2], alpha};
    dynarrayput(vertarraydata, c, 4);
}

static inline uint8_t clampalpha(float a)
{
    int v = int(a);
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// One vertex at (x, y) with height h; w and d are the wave and distortion
// of the waved form (unused when flat).
static void putliquidvertex(liquidvertexkind kind, bool waved, float x, float y, float h, float w, float d, const float *cam)
{
    const float pos[3] = {x, y, h};
    putfloats(pos, 3);
    if(!waved)
        d = 0;
    switch(kind)
    {
    case LIQUID_TEXTURE:
    {
        const float tc[2] = {x / 8.0f, y / 8.0f};
        putfloats(tc, 2);
        break;
    }
    case LIQUID_LAVA:
    {
        const float tc[2] = {(x + lavascroll) * lavatexscale[0], (y + lavascroll) * lavatexscale[1]};
        putfloats(tc, 2);
        break;
    }
    case LIQUID_COLOUR:
        putcolour(waved ? clampalpha(float(liquidcolour[3]) + 24.0f * fabsf(w)) : liquidcolour[3]);
        break;
    case LIQUID_PROJECTED:
    {
        if(waved)
            putcolour(clampalpha(51.0f + 24.0f * fabsf(w)));
        const float tc[3] = {x + d, y + d, h};
        putfloats(tc, 3);
        break;
    }
    case LIQUID_ENVIRONMENT:
    {
        if(waved)
            putcolour(clampalpha(51.0f + 24.0f * fabsf(w)));
        // The vector from the camera to the vertex with its height negated: the view direction
        // mirrored in a horizontal plane, as a cube map lookup needs it.
        const float tc[3] = {x + d - cam[0], y + d - cam[1], cam[2] - h};
        putfloats(tc, 3);
        break;
    }
    case LIQUID_PROJECTEDPROJECTED:
    {
        if(waved)
            putcolour(clampalpha(51.0f + 24.0f * fabsf(w)));
        // The two sets shift x in opposite directions, so the two projected textures do not ripple
        // in step.
        const float tc[6] = {x - d, y + d, h, x + d, y + d, h};
        putfloats(tc, 6);
        break;
    }
    case LIQUID_PROJECTEDENVIRONMENT:
    {
        if(waved)
            putcolour(clampalpha(51.0f + 24.0f * fabsf(w)));
        const float tc[6] = {x - d, y + d, h, x + d - cam[0], y + d - cam[1], cam[2] - h};
        putfloats(tc, 6);
        break;
    }
    }
}

static void putwavedvertex(liquidvertexkind kind, int z, int x, int y, const float *cam)
{
    // in floats: the product of four distances passes 32 bits on large squares
    float a = float(x - wavesquare.x1) * float(y - wavesquare.y1) * float(x - wavesquare.x2) * float(y - wavesquare.y2) * wavescale + wavephase;
    float w = wavewave(a);
    // The wave reaches 0.4 to either side of z - 1.1: for z = 64 it runs from 62.5 to 63.3.
    float h = float(z) + 0.4f * w - 1.1f;
    float d = kind >= LIQUID_PROJECTED ? wavedistort(a) : 0.0f;
    putliquidvertex(kind, true, float(x), float(y), h, w, d, cam);
}

// ---- waved strips and the level-of-detail walk ------------------------------------------

void liquidwavestrips(unsigned step, int x, int y, int z, unsigned size, int material)
{
    wavesquare.x1 = x;
    wavesquare.y1 = y;
    wavesquare.x2 = x + int(size);
    wavesquare.y2 = y + int(size);
    wavesquare.size = int(size);
    const double tau = 6.283185307179586;
    // Dividing by size squared tempers the fourth-power growth of the distance product. For size 4
    // the centre has 2 * 2 * 2 * 2 = 16, times about 0.0255, so it runs 0.41 turns ahead of the
    // rim. The rim has product zero whatever the size or step, so neighbouring squares meet
    // without cracks.
    wavescale = float(59.0 / (23.0 * double(size) * double(size)) / tau);
    wavephase = phaseat(material);
    int kind0 = material & MATF_VOLUME;
    if((kind0 != MAT_WATER && kind0 != MAT_LAVA) || !step || !size)
        return;
    liquidvertexkind kind = liquidkindof(material, z);
    float cam[3];
    cameraposition(cam);
    declareliquidlayout(kind, true);
    // a step past the square would reach outside it (and "all bits set"
    // would not advance as a signed step)
    const int st = int(step > size ? size : step);
    // One strip per column of width st. Size 8 with step 4 gives two strips of three rows, six
    // vertices each.
    for(int sx = wavesquare.x1; sx < wavesquare.x2; sx += st)
    {
        vertarraysbegin(GL_TRIANGLE_STRIP);
        putwavedvertex(kind, z, sx, wavesquare.y1, cam);
        putwavedvertex(kind, z, sx + st, wavesquare.y1, cam);
        for(int sy = wavesquare.y1 + st;; sy += st)
        {
            putwavedvertex(kind, z, sx, sy, cam);
            putwavedvertex(kind, z, sx + st, sy, cam);
            // Tested after the row is put, so that the row on the far edge is still part of the
            // strip.
            if(sy >= wavesquare.y2)
                break;
        }
        immediatevertcount += liquidstripdraw();
    }
}

unsigned watersubdivision(int x, int y, int z, unsigned size)
{
    float cam[3];
    cameraposition(cam);
    float dist;
    // Over the square the height above it counts; elsewhere it is the distance to the centre less
    // half the diagonal, roughly the distance to the nearest corner.
    if(float(x) <= cam[0] && cam[0] < float(x) + float(size) && float(y) <= cam[1] && cam[1] < float(y) + float(size))
        dist = fabsf(cam[2] - float(z));
    else
    {
        float half = float(size / 2);
        float dx = float(x) + half - cam[0], dy = float(y) + half - cam[1], dz = float(z) + half - cam[2];
        dist = sqrtf(dx * dx + dy * dy + dz * dz) - float(size) * 1.42f * 0.5f;
    }
    // The step doubles with every 32 << waterlod units. With watersubdiv 2, waterlod 1 and
    // distance 200, k is 2 + 200 / 64 = 5 and the step 32.
    int k = watersubdiv + int(dist) / (32 << waterlod);
    // The unsigned test also catches a negative k. Shifting by such a k or by 32 and more is
    // undefined, so the coarsest step is returned instead.
    return unsigned(k) < 32 ? 1u << k : ~0u;
}

// Returns the step wanted for the square. A result of at least 2 * size means that nothing was
// drawn and the caller has to cover the square, alone or as part of a larger one; a smaller result
// means it is drawn.
unsigned liquidlodsquares(int x, int y, int z, unsigned size, int material)
{
    unsigned s = watersubdivision(x, y, z, size);
    if(size <= unsigned(32 << waterlod))
    {
        if(s >= 2 * size)
            return s;
        liquidwavestrips(s < size ? s : size, x, y, z, size, material);
        return s;
    }
    if(s >= size)
    {
        if(s < 2 * size)
            liquidwavestrips(size, x, y, z, size, material);
        return s;
    }
    const unsigned h = size / 2;
    const int cx[4] = {x, x + int(h), x + int(h), x}, cy[4] = {y, y, y + int(h), y + int(h)};
    unsigned r[4], m = ~0u;
    for(int i = 0; i < 4; i++)
    {
        r[i] = liquidlodsquares(cx[i], cy[i], z, h, material);
        if(r[i] < m)
            m = r[i];
    }
    if(m >= 2 * size)
        return m;
    if(m >= size)
    {
        liquidwavestrips(size, x, y, z, size, material);
        return m;
    }
    // Some quarter wanted a finer step and is drawn already; the quarters that reported 2 * h or
    // more are still open. With size 128 and results 32, 256, 256, 256, the last three are drawn
    // here with step 64.
    for(int i = 0; i < 4; i++)
        if(r[i] >= size)
            liquidwavestrips(h, cx[i], cy[i], z, h, material);
    return m;
}

// ---- flat quads and lava ----------------------------------------------------------------

void drawflatliquid(int x, int y, int z, unsigned xextent, unsigned yextent, int material)
{
    int kind0 = material & MATF_VOLUME;
    if(kind0 != MAT_WATER && kind0 != MAT_LAVA)
        return;
    liquidvertexkind kind = liquidkindof(material, z);
    // The first quad into an empty buffer fixes the layout for the batch, so quads added before
    // the buffer is drawn must be of the same kind. Drawing is left to the caller.
    if(!vertarraydata.count)
    {
        declareliquidlayout(kind, false);
        vertarraysbegin(GL_QUADS);
    }
    float cam[3];
    cameraposition(cam);
    const float h = float(z) - 1.1f;
    const float x1 = float(x), y1 = float(y), x2 = float(x) + float(xextent), y2 = float(y) + float(yextent);
    putliquidvertex(kind, false, x1, y1, h, 0, 0, cam);
    putliquidvertex(kind, false, x2, y1, h, 0, 0, cam);
    putliquidvertex(kind, false, x2, y2, h, 0, 0, cam);
    putliquidvertex(kind, false, x1, y2, h, 0, 0, cam);
    immediatevertcount += 4;
}

void drawlavasurface(const materialquad &q, int texw, int texh, float scale)
{
    // a missing texture size would divide by zero: one texel per unit then
    float sw = float(texw > 0 ? texw : 1) * (scale > 0 ? scale : 1.0f);
    float sh = float(texh > 0 ? texh : 1) * (scale > 0 ? scale : 1.0f);
    // A texture 256 wide at scale 1 gives 8 / 256, so it repeats every 32 world units.
    lavatexscale[0] = 8.0f / sw;
    lavatexscale[1] = 8.0f / sh;
    lavascroll = float(gamemillis) / 1000.0f;
    if(vertwater && !minimapping)
    {
        unsigned r = liquidlodsquares(q.origin[0], q.origin[1], q.origin[2], q.rsize, MAT_LAVA);
        // The walk leaves the whole square undrawn when it is far enough away, so it is drawn here
        // as a single step.
        if(r >= 2u * q.rsize)
            liquidwavestrips(q.rsize, q.origin[0], q.origin[1], q.origin[2], q.rsize, MAT_LAVA);
        return;
    }
    drawflatliquid(q.origin[0], q.origin[1], q.origin[2], q.csize, q.rsize, MAT_LAVA);
}
