// The lightning renderer: the shared jitter banks and the jagged, scrolling band of a bolt.
#include <GL/gl.h>
#include <cmath>

#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/particles/particlerenderer.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/texture/texture.h"

// Draws lightning bolts as jagged textured bands that face the camera. update keeps two banks of
// random offsets and replaces the older one at intervals, while renderparticle blends from the
// previous bank to the current one, so a bolt changes shape smoothly. All bolts share the banks
// and differ by the entry they start from, which lightningjitterindex derives from the end point.
// beginrender and finishrender must bracket the drawing because they switch face culling.
int32_t jittertable[2][64][2];
// jitterbank is the current bank and jitterbank ^ 1 the previous one; a jittertime of 0 counts as
// not started.
int32_t jitterbank = 0, jittertime = 0;

static void filljitterbank(int bank)
{
    // A radius of 4 gives a span of 9 and so values from -4 to 4. The radius must not be negative.
    const uint32_t span = uint32_t(2 * lnjitterradius + 1);
    for(int i = 0; i < 64; i++)
        for(int k = 0; k < 2; k++)
            jittertable[bank][i][k] = int32_t((mtnext() & 0xFFFFFF) % span) - lnjitterradius;
}

void lightningparticlerenderer::update()
{
    // a period of 0 refreshes on every update
    if(jittertime && lnjittermillis && gamemillis - jittertime <= lnjittermillis)
        return;
    // At the start both banks get filled, so the first blend does not begin from an all-zero,
    // straight bolt.
    if(!jittertime)
        filljitterbank(jitterbank);
    // Rounded down to a multiple of the period: at 1234 with a period of 100 it becomes 1200, and
    // the next refresh comes after 1300.
    jittertime = lnjittermillis ? gamemillis - gamemillis % lnjittermillis : gamemillis;
    // The current bank becomes the previous one and the older is overwritten. The blend had ended
    // fully on that bank, so the shape does not jump.
    jitterbank ^= 1;
    filljitterbank(jitterbank);
}

void lightningparticlerenderer::seedbounds(particleemitter *pe, const vec3 &origin, const vec3 &dir, int fade, float size, int)
{
    widenemitterbounds(pe, origin, size);
    // dir is the bolt's end point, not a direction, so the bounds take in both ends.
    widenemitterbounds(pe, dir, size);
    if(fade > pe->maxfade)
        pe->maxfade = fade;
}

void lightningparticlerenderer::beginrender()
{
    glDisable(GL_CULL_FACE);
}

void lightningparticlerenderer::finishrender()
{
    glEnable(GL_CULL_FACE);
}

void lightningsteps(float length, int &steps, int &divisor)
{
    const float want = ceilf(length * 0.125f);
    // One step per 8 units: length 100 gives 13 steps and divisor 14. The negated test sends NaN
    // and huge lengths to 64 before the integer conversion. As the divisor is one more than the
    // steps, the last segment spans about two step lengths.
    steps = !(want < 64) ? 64 : int(want);
    if(steps >= 64)
    {
        steps = 64;
        divisor = 65;
    }
    else if(steps < 2)
    {
        steps = 2;
        divisor = 3;
    }
    else
        divisor = steps + 1;
}

int lightningjitterindex(const vec3 &end)
{
    // bolts ending at the same truncated coordinate sum share their jitter
    const float sum = end.x + end.y + end.z;
    // Clamps before the cast, since converting an out-of-range float to an integer is undefined;
    // NaN ends at INT32_MIN.
    const int32_t whole = !(sum > -2147483520.0f) ? INT32_MIN : (!(sum < 2147483520.0f) ? INT32_MAX : int32_t(sum));
    // Scrambles the sum in wrapping unsigned arithmetic so that close end points start far apart
    // in the table: sum 0 gives entry 0, sum 1 gives entry 6.
    return int(((uint32_t(whole) * 1103515245u + 12345u) >> 16) & 63);
}

static vec3 veccross(const vec3 &a, const vec3 &b)
{
    return makevec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

static vec3 unitor(const vec3 &v, const vec3 &fallback)
{
    const float len = sqrtf(vecdot(v, v));
    // Zero, NaN and infinite lengths take the fallback, so no division by them reaches the
    // vertices.
    return len > 1e-12f && std::isfinite(len) ? vecscale(v, 1.0f / len) : fallback;
}

void lightningparticlerenderer::renderparticle(listparticle *p, const vec3 &origin, const vec3 &dir, int blend, int, const uint8_t *colour)
{
    // Stays opaque until blend drops below 64, then fades: 32 gives 128.
    const int alpha = blend * 4 < 255 ? blend * 4 : 255;
    if(kindflags & PT_MOD)
        glColor3ub(uint8_t(colour[0] * alpha / 256), uint8_t(colour[1] * alpha / 256), uint8_t(colour[2] * alpha / 256));
    else
        glColor4ub(colour[0], colour[1], colour[2], uint8_t(alpha));
    const float size = p->size;
    const vec3 e = vecsub(dir, origin);
    int steps = 0, divisor = 0;
    lightningsteps(sqrtf(vecdot(e, e)), steps, divisor);
    const vec3 step = vecscale(e, 1.0f / float(divisor));
    const float ax = fabsf(step.x), ay = fabsf(step.y), az = fabsf(step.z);
    vec3 u;
    // Swaps two components and negates one, always including the largest, so u is perpendicular to
    // step and not near zero: (3, 1, 0) gives (1, -3, 0).
    if(ax > ay && ax > az)
        u = makevec3(step.y, -step.x, 0);
    else if(ay >= ax && ay > az)
        u = makevec3(0, step.z, -step.y);
    else
        u = makevec3(-step.z, 0, step.x);
    u = unitor(u, makevec3(1, 0, 0));
    const vec3 v = unitor(veccross(u, step), makevec3(0, 1, 0));

    // Runs from 0 towards -1 over each scroll period, one full texture repeat, so the restart does
    // not show on a repeating texture.
    float s = -float(gamemillis % lnscrollmillis) / float(lnscrollmillis);
    float ds = 0;
    if(texture && texture->xs > 0 && size > 0)
        ds = float(texture->ys) * 8 * lnscrollscale / (float(texture->xs) * size);

    // a radius of 0 means no jitter at all
    float prevweight = 0, curweight = 0;
    if(lnjitterradius > 0)
    {
        float f = lnjittermillis ? float(gamemillis - jittertime) / float(lnjittermillis) : 1.0f;
        f = f < 0 ? 0 : (f > 1 ? 1 : f);
        const float w = powf(f, lnblendpower);
        // Dividing by the radius maps table values to at most size * lnjitterscale either way, and
        // the two weights add up to the same total at any point of the blend.
        prevweight = size * (1 - w) * lnjitterscale / float(lnjitterradius);
        curweight = size * w * lnjitterscale / float(lnjitterradius);
    }
    const int start = lightningjitterindex(dir);
    const int cur = jitterbank, prev = jitterbank ^ 1;
    const vec3 camera = camerabody ? makevec3(camerabody->origin[0], camerabody->origin[1], camerabody->origin[2]) : makevec3(0, 0, 0);

    glBegin(GL_TRIANGLE_STRIP);
    vec3 at = origin, side = makevec3(0, 0, 0);
    for(int i = 1; i <= steps; i++)
    {
        vec3 next = dir;
        if(i < steps)
        {
            const int k = (start + i - 1) & 63;
            const float a = float(jittertable[prev][k][0]) * prevweight + float(jittertable[cur][k][0]) * curweight;
            const float b = float(jittertable[prev][k][1]) * prevweight + float(jittertable[cur][k][1]) * curweight;
            // The offset is added to the previous point, so deviations build up along the bolt;
            // the last segment returns to the exact end point.
            next = vecadd(vecadd(vecadd(at, step), vecscale(u, b)), vecscale(v, a));
        }
        // Perpendicular to both the segment and the line of sight, which turns the band's flat
        // side to the camera.
        side = vecscale(unitor(veccross(vecsub(next, camera), vecsub(next, at)), side), size);
        glTexCoord2f(s, 1);
        glVertex3f(at.x - side.x, at.y - side.y, at.z - side.z);
        glTexCoord2f(s, 0);
        glVertex3f(at.x + side.x, at.y + side.y, at.z + side.z);
        s += ds;
        at = next;
    }
    // Closes the strip at the end point, reusing the last segment's side.
    glTexCoord2f(s, 1);
    glVertex3f(at.x - side.x, at.y - side.y, at.z - side.z);
    glTexCoord2f(s, 0);
    glVertex3f(at.x + side.x, at.y + side.y, at.z + side.z);
    glEnd();
}
