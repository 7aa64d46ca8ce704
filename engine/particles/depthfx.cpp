// The soft-particle depth target: the depth ranges of explosions that cut the world, the world's depth texture and the soft parameters.
#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>

#include "engine/particles/particlerenderer.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/rendertarget.h"
#include "engine/render/specialpasses.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "engine/script/console.h"
#include "engine/shader/shader.h"

#ifndef GL_FLOAT_RG16_NV
#define GL_FLOAT_RG16_NV 0x8886
#endif
#ifndef GL_RGB16F_ARB
#define GL_RGB16F_ARB 0x881B
#endif

// Rebuilt every frame the target renders; valid for that frame's particles.
int32_t numdepthfxranges = 0;
// Kept sorted nearest first by insertrange. Slot i pairs with component i of the selector that
// setdepthfxparams sends, hence the four entries.
float depthfxranges[4] = {0, 0, 0, 0};
// The particle each range was made for, compared by address in setdepthfxparams. Null marks the
// shared range made for soft particles.
const void *depthfxowners[4] = {nullptr, nullptr, nullptr, nullptr};
vec3 depthfxmin = {1e16f, 1e16f, 1e16f}, depthfxmax = {1e16f, 1e16f, 1e16f};

static bool floatformat(GLenum f)
{
    return f == GL_RGB16F_ARB || f == GL_FLOAT_RG16_NV;
}

class depthfxtarget : public offscreentarget
{
public:
    const GLenum *colourformatlist() const override
    {
        // Each list ends in 0 and puts the float formats first. The NV format works with rectangle
        // textures and without filtering, so it is offered under just those conditions.
        static const GLenum nvlist[] = {GL_FLOAT_RG16_NV, GL_RGB16F_ARB, GL_RGBA, GL_RGBA8, GL_RGB, GL_RGB8, 0};
        static const GLenum fplist[] = {GL_RGB16F_ARB, GL_RGBA, GL_RGBA8, GL_RGB, GL_RGB8, 0};
        static const GLenum bytelist[] = {GL_RGBA, GL_RGBA8, GL_RGB, GL_RGB8, 0};
        if(glcaps.hasfloattex && glcaps.hasfbo && fpdepthfx)
            return glcaps.hasnvfloatbuffer && userectangle() && !depthfxfilter ? nvlist : fplist;
        return bytelist;
    }
    bool rendercontent() override;
    // Gathering happens here as a side effect: rendercontent and the parameter functions read the
    // ranges and the box this call leaves behind. With debugdepthfx set it reports content even
    // when no range was found.
    bool hascontent() override
    {
        gatherdepthfxranges();
        return (numdepthfxranges > 0 && scissormaxx > scissorminx && scissormaxy > scissorminy) || debugdepthfx;
    }
    bool screenfit() const override { return depthfxrect != 0; }
    bool userectangle() const override { return depthfxrect != 0 && glcaps.hastexrect; }
    bool linearfilter() const override { return depthfxfilter != 0; }
    void drawdebug(int w, int h) override;
};

static depthfxtarget depthtarget;

bool depthfxtextureready()
{
    return depthtarget.rendertexture != 0;
}

bool depthfxfloatformat()
{
    return floatformat(depthtarget.colourformat);
}

bool depthfxrectangle()
{
    return depthtarget.texturetarget == GL_TEXTURE_RECTANGLE_ARB;
}

// The emulated precision: three 8-bit channels carry one depth.
static bool splitprecision()
{
    // Filtering rules this mode out, because blending the three channels separately between texels
    // would not give a blend of the depths they encode.
    return !depthfxfloatformat() && depthfxemuprecision && !depthfxfilter;
}

// ---- gathering ---------------------------------------------------------------------------------

static void marktiles(float x1, float y1, float x2, float y2)
{
    // Grows the scissor box to take in the rectangle, clipped to -1..1. The blur margin below
    // widens the tiles but not this box.
    depthtarget.scissorminx = fminf(depthtarget.scissorminx, fmaxf(-1, x1));
    depthtarget.scissorminy = fminf(depthtarget.scissorminy, fmaxf(-1, y1));
    depthtarget.scissormaxx = fmaxf(depthtarget.scissormaxx, fminf(1, x2));
    depthtarget.scissormaxy = fmaxf(depthtarget.scissormaxy, fminf(1, y2));
    const float vw = float(depthtarget.viewwidth > 0 ? depthtarget.viewwidth : 1), vh = float(depthtarget.viewheight > 0 ? depthtarget.viewheight : 1);
    // The screen is 2 units wide, so 4 * blurdepthfx / vw equals 2 * blurdepthfx pixels. With a
    // blur of 3 the tiles reach 6 pixels past the rectangle.
    const float mx = 4 * float(blurdepthfx) / vw, my = 4 * float(blurdepthfx) / vh;
    auto tile = [](float v) {
        // Maps -1..1 to tiles 0..31: -1 gives 0, 0 gives 16, and 1 gives 32, which is held at 31.
        // The negated test also sends NaN to 0 before the integer conversion.
        const float t = (v + 1) * 0.5f * 32;
        const int i = !(t > 0) ? 0 : (t >= 31 ? 31 : int(t));
        return i;
    };
    const int a = tile(x1 - mx), b = tile(x2 + mx), c = tile(y1 - my), d = tile(y2 + my);
    // Sets bits a to b: for a = 3 and b = 5 this is 7 << 3, or 0x38. A full row is handled apart
    // because shifting a 32-bit value by 32 is undefined.
    const uint32_t bits = (b - a >= 31 ? 0xFFFFFFFFu : ((1u << (b - a + 1)) - 1)) << a;
    for(int row = c; row <= d; row++)
        depthtarget.tilemask[row] |= bits;
}

static float viewdepth(const vec3 &q)
{
    // Takes the third row of the column-major matrix. The eye looks along negative z, so the sign
    // is turned, and points behind the eye give 0.
    const float *m = view.mvmatrix;
    const float z = m[2] * q.x + m[6] * q.y + m[10] * q.z + m[14];
    return -z > 0 ? -z : 0;
}

static void insertrange(float depth, const void *owner, int &count)
{
    // Once four are held, a range no nearer than the last is refused. Otherwise the last is
    // overwritten as the others shift: 25 put into 10, 20, 30, 40 leaves 10, 20, 25, 30.
    if(count >= 4 && depth >= depthfxranges[3])
        return;
    int at = count < 4 ? count : 3;
    while(at > 0 && depthfxranges[at - 1] > depth)
    {
        depthfxranges[at] = depthfxranges[at - 1];
        depthfxowners[at] = depthfxowners[at - 1];
        at--;
    }
    depthfxranges[at] = depth;
    depthfxowners[at] = owner;
    if(count < 4)
        count++;
}

// One body for every test: the defaults of a new body, resized per explosion.
static dynent testbody;

// Rebuilds the ranges, their owners and the world box from the live explosions, and marks the
// tiles they cover. An explosion must pass the size, culling and collision tests before it counts.
void gatherdepthfxranges()
{
    depthfxmin = makevec3(1e16f, 1e16f, 1e16f);
    depthfxmax = makevec3(0, 0, 0);
    int count = 0;
    const vec3 cam = camerabody ? makevec3(camerabody->origin[0], camerabody->origin[1], camerabody->origin[2]) : makevec3(0, 0, 0);
    for(int kind = 10; kind <= 11; kind++)
    {
        // The cast is unchecked, so entries 10 and 11 of particlerenderers must be list renderers.
        // The type test then passes over those that do not draw fireballs.
        const listparticlerenderer *r = static_cast<const listparticlerenderer *>(particlerenderers[kind]);
        if(r->type() != PT_FIREBALL)
            continue;
        for(const listparticle *p = r->list; p; p = p->next)
        {
            particlemotion m;
            moveparticle(*r, *p, m);
            // A particle with no fade time counts as fully grown, which also avoids dividing by
            // zero.
            const float t = p->fade ? float(m.elapsed) / float(p->fade) : 1.0f;
            // Judged by the final diameter, so the answer does not change as the explosion grows.
            // Size 2 and growth 4 give 6 * 2 * 1.25 = 15, which is skipped when depthfxblend is
            // 16.
            if((p->size + p->growth) * 2 * 1.25f < float(depthfxblend))
                continue;
            const float radius = (p->size + t * p->growth) * 1.25f;
            // With depth ranges, one component has to span the whole explosion within depthfxscale
            // units less the bias, so larger ones are left out. Float and split depth skip this
            // limit.
            if(!depthfxfloatformat() && !splitprecision() && radius > float(depthfxscale - depthfxbias))
                continue;
            if(sphereculled(radius, m.origin))
                continue;
            for(int k = 0; k < 3; k++)
                testbody.origin[k] = (&m.origin.x)[k];
            testbody.radius = testbody.xextent = testbody.yextent = testbody.eyelevel = testbody.headroom = radius;
            // A true result means the sphere's body meets nothing, so there is no cut to soften
            // and the explosion is dropped.
            if(collidebody(&testbody, makevec3(0, 0, 0), 0, false))
                continue;
            if(depthfxscissor == 2)
            {
                // Starts inside out, so a sphere that yields no rectangle fails the test below.
                // Mode 2 marks each explosion by itself; lower modes mark the whole box once at
                // the end.
                float sx1 = 1, sy1 = 1, sx2 = -1, sy2 = -1;
                spherescissor(m.origin, radius, sx1, sy1, sx2, sy2);
                if(sx1 >= 1 || sy1 >= 1 || sx2 <= -1 || sy2 <= -1)
                    continue;
                marktiles(sx1, sy1, sx2, sy2);
            }
            vec3 towards = vecsub(cam, m.origin);
            const float len = sqrtf(vecdot(towards, towards));
            // With the camera exactly at the centre there is no direction to normalise, and the
            // depth is then taken at the centre itself.
            towards = len > 0 ? vecscale(towards, 1.0f / len) : makevec3(0, 0, 0);
            // Depth of the sphere's point nearest the camera: a centre 100 straight ahead with
            // radius 20 gives 80. With the centre 10 ahead, that point lies behind the eye and
            // gives 0.
            const float depth = viewdepth(vecadd(m.origin, vecscale(towards, radius)));
            const float c[3] = {m.origin.x, m.origin.y, m.origin.z};
            float *lo = &depthfxmin.x, *hi = &depthfxmax.x;
            for(int k = 0; k < 3; k++)
            {
                // The box grows before insertrange decides, so it also covers explosions that find
                // no place among the four nearest.
                lo[k] = fminf(lo[k], c[k] - radius);
                hi[k] = fmaxf(hi[k], c[k] + radius);
            }
            insertrange(depth, p, count);
        }
    }
    float *lo = &depthfxmin.x, *hi = &depthfxmax.x;
    for(int k = 0; k < 3; k++)
    {
        lo[k] -= float(depthfxmargin);
        hi[k] += float(depthfxmargin);
    }
    // Must be stored before the soft renderers are asked, since their loop tests it. That test
    // comes last in the condition so that adddepthbounds still runs for every soft renderer when
    // explosions already hold ranges.
    numdepthfxranges = count;
    if(depthfxparts)
        for(particlerenderer *r : particlerenderers)
            if((r->kindflags & PT_SOFT) && r->adddepthbounds(depthfxmin, depthfxmax) && !numdepthfxranges)
            {
                // With no explosion, a single range starting at depth 0 and without an owner
                // serves the soft particles.
                numdepthfxranges = 1;
                depthfxranges[0] = 0;
                depthfxowners[0] = nullptr;
            }
    if(depthfxscissor < 2 && numdepthfxranges > 0)
    {
        float sx1 = 1, sy1 = 1, sx2 = -1, sy2 = -1;
        bool first = true;
        for(int i = 0; i < 8; i++)
        {
            // The bits of i pick the corner: i = 5 takes maximum x, minimum y and maximum z.
            const float x = i & 1 ? depthfxmax.x : depthfxmin.x, y = i & 2 ? depthfxmax.y : depthfxmin.y, z = i & 4 ? depthfxmax.z : depthfxmin.z;
            const float *m = view.mvpmatrix;
            const float px = m[0] * x + m[4] * y + m[8] * z + m[12], py = m[1] * x + m[5] * y + m[9] * z + m[13];
            const float pw = m[3] * x + m[7] * y + m[11] * z + m[15];
            const float w = fabsf(pw) > 1e-6f ? pw : 1e-6f;
            const float nx = px / w, ny = py / w;
            sx1 = first ? nx : fminf(sx1, nx);
            sy1 = first ? ny : fminf(sy1, ny);
            sx2 = first ? nx : fmaxf(sx2, nx);
            sy2 = first ? ny : fmaxf(sy2, ny);
            first = false;
        }
        sx1 = fminf(1, sx1);
        sy1 = fminf(1, sy1);
        sx2 = fmaxf(-1, sx2);
        sy2 = fmaxf(-1, sy2);
        // A box wholly past one edge marks nothing: if every x lies in 1.2..1.5, sx1 was held to 1
        // and fails here.
        if(sx1 < 1 && sy1 < 1 && sx2 > -1 && sy2 > -1)
            marktiles(sx1, sy1, sx2, sy2);
    }
}

// ---- rendering ---------------------------------------------------------------------------------

bool depthfxtarget::rendercontent()
{
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // While this is nonzero, binddepthfxview refuses, so the target is not sampled while being
    // drawn. It goes back to 0 rather than to its former value, so this pass must not run inside a
    // refraction pass.
    refracting = -1;
    if(depthfxfloatformat())
        drawworlddepthfx(&depthfxmin.x, &depthfxmax.x, float(depthfxfpscale), nullptr, 0);
    else if(splitprecision())
        drawworlddepthfx(&depthfxmin.x, &depthfxmax.x, float(depthfxfpscale), nullptr, -3);
    else
        drawworlddepthfx(&depthfxmin.x, &depthfxmax.x, float(depthfxscale), depthfxranges, numdepthfxranges);
    refracting = 0;
    // False when the debug view alone forced the pass, as there is then no range to use.
    return numdepthfxranges > 0;
}

// The format named once it first holds a depth, and again after a release.
static GLenum loggedformat = 0;

void renderdepthfxtarget()
{
    if(!depthfx || !renderpath)
        return;
    glDisable(GL_FOG);
    // The size is a power of two, so a depthfxsize of 10 asks for 1024 x 1024. The sigma variable
    // is in hundredths: 50 means 0.5.
    updateoffscreen(depthtarget, 1 << depthfxsize, 1 << depthfxsize, blurdepthfx, float(blurdepthfxsigma) / 100.0f);
    // Fog is switched on without regard to its earlier state, so callers must expect it enabled
    // afterwards.
    glEnable(GL_FOG);
    if(depthtarget.rendered && depthtarget.colourformat && depthtarget.colourformat != loggedformat)
    {
        loggedformat = depthtarget.colourformat;
        consoleprinttype(CON_DEBUG, "depthfx: format 0x%X, %s", unsigned(depthtarget.colourformat),
                         depthfxfloatformat() ? "float depth" : (splitprecision() ? "split depth" : "depth ranges"));
    }
}

bool binddepthfxview()
{
    if(!renderpath || reflecting || refracting || !depthfx || !depthtarget.rendertexture || numdepthfxranges <= 0)
        return false;
    if(glActiveTextureARB_)
    {
        glActiveTextureARB_(GL_TEXTURE2_ARB);
        glBindTexture(depthtarget.texturetarget, depthtarget.rendertexture);
        glActiveTextureARB_(GL_TEXTURE0_ARB);
    }
    // Half the view size scales -1..1 coordinates to the texture. Rectangle textures are addressed
    // in texels, others from 0 to 1: a 300 wide view in a 512 texture gives 150 or about 0.293.
    if(depthfxrectangle())
        putenvparam("depthfxview", SHPARAM_VERTEX, 6, 0.5f * float(depthtarget.viewwidth), 0.5f * float(depthtarget.viewheight), 0, 0);
    else
        putenvparam("depthfxview", SHPARAM_VERTEX, 6, 0.5f * float(depthtarget.viewwidth) / float(depthtarget.texwidth ? depthtarget.texwidth : 1),
                    0.5f * float(depthtarget.viewheight) / float(depthtarget.texheight ? depthtarget.texheight : 1), 0, 0);
    return true;
}

void setdepthfxparams(bool soft, const void *owner, float scale, float w)
{
    if(numdepthfxranges <= 0)
        return;
    const float inv = scale > 0 ? 1.0f / scale : 0.0f;
    // These defaults stand when no depth applies: not soft in the float and split modes, or an
    // owner without a range in the range mode.
    float p[4] = {0, -1, 0, w}, sel[4] = {0, 0, 0, 0};
    bool select = true;
    if(depthfxfloatformat())
    {
        select = false;
        if(soft)
        {
            p[0] = inv;
            p[1] = 0;
            p[2] = float(depthfxfpscale) * inv;
        }
    }
    else if(splitprecision())
    {
        if(soft)
        {
            const float k = float(depthfxfpscale) * inv;
            // Weights that join three base-256 digits into one depth, the first channel being the
            // most significant.
            sel[0] = k;
            sel[1] = k / 256;
            sel[2] = k / 65536;
            p[0] = inv;
            p[1] = 0;
        }
    }
    else
        for(int i = 0; i < numdepthfxranges; i++)
            if(depthfxowners[i] == owner)
            {
                // Here the owner decides and soft is not read. With depthfxscale 64, bias 1, scale
                // 4 and a range at 80, sel[i] is 16, p[0] is 0.25 and p[1] is (1 - 80) / 4 =
                // -19.75.
                sel[i] = float(depthfxscale) * inv;
                p[0] = inv;
                p[1] = (float(depthfxbias) - depthfxranges[i]) * inv;
                break;
            }
    putlocalparam("depthfxparams", SHPARAM_VERTEX, 5, p[0], p[1], p[2], p[3]);
    putlocalparam("depthfxparams", SHPARAM_PIXEL, 5, p[0], p[1], p[2], p[3]);
    if(select)
        putlocalparamv("depthfxselect", SHPARAM_PIXEL, 6, sel);
}

void releasedepthfx()
{
    freeresources(depthtarget);
    loggedformat = 0;
}

// ---- the debug view ----------------------------------------------------------------------------

void depthfxtarget::drawdebug(int w, int h)
{
    if(numdepthfxranges <= 0)
        return;
    const bool flip = debugflipped();
    auto mapx = [w](float x) { return float(w) * (x + 1) / 2; };
    auto mapy = [h, flip](float y) { return flip ? float(h) * (1 - (y + 1) / 2) : float(h) * (y + 1) / 2; };
    if(rtscissor && scissormaxx > scissorminx && scissormaxy > scissorminy)
    {
        glColor3f(0, 1, 0);
        glBegin(GL_LINE_LOOP);
        glVertex2f(mapx(scissorminx), mapy(scissorminy));
        glVertex2f(mapx(scissormaxx), mapy(scissorminy));
        glVertex2f(mapx(scissormaxx), mapy(scissormaxy));
        glVertex2f(mapx(scissorminx), mapy(scissormaxy));
        glEnd();
    }
    if(blurtile)
    {
        glColor3f(0, 0, 1);
        const float tw = float(w) / 32, th = float(h) / 32;
        // Covers the marked tiles with merged rectangles, clearing bits as it goes, so tilemask is
        // empty afterwards and must not be needed again this frame.
        for(int y = 0; y < 32; y++)
            while(tilemask[y])
            {
                // The loop condition guarantees a set bit, which __builtin_ctz needs, as its
                // result for 0 is undefined.
                const int x = __builtin_ctz(tilemask[y]);
                int n = 0;
                while(x + n < 32 && (tilemask[y] >> (x + n) & 1))
                    n++;
                const uint32_t bits = (n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1)) << x;
                int rows = 0;
                // Extends the run through following rows that contain all its bits. Three rows of
                // 0x38 become one rectangle, 3 tiles wide and 3 high. Row y itself always matches,
                // so the outer loop makes progress.
                while(y + rows < 32 && (tilemask[y + rows] & bits) == bits)
                    tilemask[y + rows++] &= ~bits;
                const float x1 = float(x) * tw, x2 = float(x + n) * tw;
                const float y1 = flip ? float(h) - float(y) * th : float(y) * th, y2 = flip ? float(h) - float(y + rows) * th : float(y + rows) * th;
                glBegin(GL_LINE_LOOP);
                glVertex2f(x1, y1);
                glVertex2f(x2, y1);
                glVertex2f(x2, y2);
                glVertex2f(x1, y2);
                glEnd();
            }
    }
    glColor3f(1, 1, 1);
}

void drawdepthfxdebug()
{
    if(depthfx)
        debugview(depthtarget);
}
