// The light of one cell's faces: texel grids over faces, samples of the lights, the sun and the sky, and the reduction of even surfaces.
#include <cmath>
#include <cstring>

#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/lighting/lighting_local.h"
#include "engine/physics/shadowray.h"
#include "engine/render/worldvertex.h"
#include "engine/texture/image.h"
#include "engine/texture/slots.h"
#include "engine/texture/vslots.h"
#include "engine/world/blendmap.h"


// ---- vectors ------------------------------------------------------------------------

static vec3 veccross(const vec3 &a, const vec3 &b)
{
    return makevec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

static float veclength(const vec3 &v)
{
    return sqrtf(vecdot(v, v));
}

// A zero vector comes back unchanged instead of being divided by its zero length, so a cancelled
// light direction stays zero and can still be tested for.
static vec3 vecunit(const vec3 &v)
{
    float len = veclength(v);
    return len > 0 ? vecscale(v, 1 / len) : v;
}

// ---- the ring of one worker ---------------------------------------------------------------

void initlightworker(lightworker &worker)
{
    // Clearing comes first, so the lights array and every field not set below start at zero.
    memset((void *)&worker, 0, sizeof(worker));
    worker.ring = (uint8_t *)memalloc(LM_RINGSIZE);
    worker.skybuf = (uint8_t *)memalloc(LM_MAXSIDE * LM_MAXSIDE * 4);
    worker.blurbuf = (uint8_t *)memalloc(LM_MAXSIDE * LM_MAXSIDE * 4);
    worker.samples = (float *)memalloc(sizeof(float) * 3 * LM_SAMPLES);
    worker.directions = (float *)memalloc(sizeof(float) * 3 * LM_MAXSIDE * LM_MAXSIDE);
    worker.clips = newclipcache();
    worker.blend = newblendlookup();
    worker.columns = (lightcachecell *)memalloc(sizeof(lightcachecell) * LM_WORKERCOLUMNS);
    // The columns are zeroed because freelightworker frees the lights array of each one, including
    // those that were never filled.
    memset((void *)worker.columns, 0, sizeof(lightcachecell) * LM_WORKERCOLUMNS);
}

void freelightworker(lightworker &worker)
{
    memfree(worker.ring);
    memfree(worker.skybuf);
    memfree(worker.blurbuf);
    memfree(worker.samples);
    memfree(worker.directions);
    freeclipcache(&worker.clips);
    freeblendlookup(worker.blend);
    dynarrayfree(worker.lights);
    // The arrays inside the columns have to go before the block that holds them.
    if(worker.columns)
        for(int i = 0; i < LM_WORKERCOLUMNS; i++)
            dynarrayfree(worker.columns[i].lights);
    memfree(worker.columns);
    // Leaves no stale pointers behind; the struct needs initlightworker again before it can light
    // a surface.
    memset((void *)&worker, 0, sizeof(worker));
}

// ---- samples ---------------------------------------------------------------------------------

static const float sampleoffsets[8][2] = {
    {0, 0}, {-0.5f, -0.5f}, {0, -0.5f}, {-0.5f, 0}, {0.3f, -0.6f}, {0.6f, 0.3f}, {-0.3f, 0.6f}, {-0.6f, -0.3f},
};

static int shadowmode()
{
    return lightqualityset.shadows >= 2 ? 0x87 : 0x80;
}

// The sun and sky rays use this mode, while the rays from light entities use plain shadowmode();
// the two differ only while skytexturelight is set.
static int skymode()
{
    return shadowmode() | (skytexturelight ? rayskypass : 0);
}

// worker.kind also carries flag bits, so the kind is compared under its mask.
static bool bumpkind(const lightworker &worker)
{
    return (worker.kind & LM_KINDMASK) == LM_BUMP;
}

// Adds the unit light direction, in the face's texture frame, to texel
// (x, y) of the direction buffer.
static void adddirection(lightworker &worker, const vec3 &n, const vec3 &dir, int x, int y)
{
    const float nn[3] = {n.x, n.y, n.z};
    float s[3], t[3];
    // The face number halved, modulo 3, is the axis: faces 0 and 1 give 0, 2 and 3 give 1, 4 and 5
    // give 2.
    texturetangents(nn, worker.rotation, (worker.face >> 1) % 3, s, t);
    const vec3 sp = makevec3(s[0], s[1], s[2]), tp = makevec3(t[0], t[1], t[2]);
    vec3 u = vecunit(dir);
    float sl = veclength(sp), tl = veclength(tp);
    float *d = worker.directions + 3 * size_t(y * worker.w + x);
    // The tangents need not have unit length, so each is divided out. The values are added, not
    // stored: every sample credited to the texel adds one unit vector, and lightsurface normalizes
    // the sum later.
    d[0] += sl > 0 ? vecdot(sp, u) / sl : 0;
    d[1] += tl > 0 ? vecdot(tp, u) / tl : 0;
    d[2] += vecdot(n, u);
}

// Sums the lights and the sun at point p with normal n into out, and returns a mask of the lights
// that got through. For a bump surface it also adds the mean direction to texel (tx, ty). Lights
// whose bit is set in skip are left out.
static uint32_t lightattexel(lightworker &worker, uint32_t skip, float tolerance, const vec3 &p, const vec3 &n, float *out, int tx,
                             int ty)
{
    const bool bump = bumpkind(worker);
    float sum[3] = {0, 0, 0};
    vec3 dirsum = makevec3(0, 0, 0);
    uint32_t reached = 0;
    for(int i = 0; i < worker.lights.count; i++)
    {
        // The mask has 32 bits, so lights 0 and 32 share bit 0. A shared bit counts as reached
        // when either light reached, so neither is skipped because the other one failed.
        if(skip & (1u << (i & 31)))
            continue;
        const liveentity *light = worker.lights[i];
        vec3 lo = makevec3(light->o[0], light->o[1], light->o[2]);
        vec3 v = vecsub(p, lo);
        float dist = veclength(v);
        // A light exactly at the point has no direction, and the division by dist below would
        // fail.
        if(dist == 0)
            continue;
        // The falloff is linear: with attr1 at 100 and a distance of 25 the factor is 0.75, and
        // from 100 on the light is dropped. An attr1 of 0 means no falloff.
        float atten = light->attr1 ? 1 - dist / float(light->attr1) : 1;
        if(atten <= 0)
            continue;
        v = vecscale(v, 1 / dist);
        // v runs from the light to the point, so the sign is turned to get a positive value for a
        // surface that faces the light.
        float c = -vecdot(v, n);
        if(c <= 0)
            continue;
        const liveentity *spot = light->attached;
        if(spot && spot->type == ENT_SPOTLIGHT)
        {
            vec3 axis = vecunit(makevec3(spot->o[0] - lo.x, spot->o[1] - lo.y, spot->o[2] - lo.z));
            // The clamp keeps the table index within 1 to 89 whatever the entity holds.
            int angle = spot->attr1 < 1 ? 1 : (spot->attr1 > 89 ? 89 : spot->attr1);
            float g = sincostable[angle].c;
            // Goes from 0 at the rim of the cone to 1 on its axis: with g at 0.5, a dot product of
            // 0.75 gives 0.5.
            float s = (vecdot(axis, v) - g) / (1 - g);
            if(s <= 0)
                continue;
            atten *= s;
        }
        if(lightqualityset.shadows)
        {
            // The ray runs from the light towards the point and stops short by the tolerance, so
            // that the lit surface itself does not count as the blocker.
            float t = shadowraycached(worker.clips, lo, v, dist - tolerance, shadowmode(), nullptr);
            if(t < dist - tolerance)
                continue;
        }
        reached |= 1u << (i & 31);
        // a bump surface takes the light whole; its direction shades it later
        float f = bump ? atten : atten * c;
        sum[0] += light->attr2 * f;
        sum[1] += light->attr3 * f;
        sum[2] += light->attr4 * f;
        // Subtracted because v points away from the light and the stored direction must point
        // towards it. The weight is the attenuation, not the colour.
        if(bump)
            dirsum = vecsub(dirsum, vecscale(v, atten));
    }
    if(sunlight)
    {
        float e = vecdot(sunlightdir, n);
        // The start is moved towards the sun by the tolerance to get clear of the surface. A
        // result above 1e15 out of a reach of 1e16 means that nothing was hit.
        if(e > 0 && (!lightqualityset.shadows ||
                     shadowraycached(worker.clips, vecadd(p, vecscale(sunlightdir, tolerance)), sunlightdir, 1e16f, skymode(), nullptr) > 1e15f))
        {
            for(int k = 0; k < 3; k++)
                sum[k] += sunlightrgb[k] * sunlightscale * (bump ? 1 : e);
            if(bump)
                dirsum = vecadd(dirsum, sunlightdir);
        }
    }
    if(bump && (dirsum.x != 0 || dirsum.y != 0 || dirsum.z != 0))
        adddirection(worker, n, dirsum, tx, ty);
    // Ambient light is a floor, not an addition: an unlit sample equals ambientrgb. The dark test
    // in samplelightmap relies on this.
    for(int k = 0; k < 3; k++)
        out[k] = fminf(255.0f, fmaxf(sum[k], float(ambientrgb[k])));
    return reached;
}

// One channel above ambient is enough. Otherwise the sky could never show, since the light is
// floored at ambient anyway, and its rays are not traced.
static bool skyabove()
{
    for(int k = 0; k < 3; k++)
        if(skylightrgb[k] > ambientrgb[k])
            return true;
    return false;
}

static int wrapindex(float v, int n)
{
    // far points must not overflow the conversion
    double f = floor(double(v));
    // fmod keeps the sign of its input, so negatives are moved up by n: -3 with n at 8 gives -3,
    // then 5. The conversion to int comes only after this reduction.
    double m = fmod(f, double(n));
    if(m < 0)
        m += n;
    int i = int(m);
    return i >= 0 && i < n ? i : 0;
}

// The blend layer's weight at a point: the painted blend, combined with the
// slot's layer mask when it has one.
static uint8_t blendalpha(const lightworker &worker, const vec3 &p)
{
    int alpha = sampleblend(*worker.blend, p.x, p.y);
    const slot *s = worker.sl;
    const vslot *vs = worker.vs;
    // Without a slot, or without a mask whose pixels can be read byte by byte, the painted blend
    // is used alone.
    if(!s || !vs || !s->layermask || !s->layermask->pixels || s->layermask->width < 1 || s->layermask->height < 1 ||
       s->layermask->bytesperpixel < 1 || s->layermask->blocksize)
        return uint8_t(alpha);
    const image &mask = *s->layermask;
    // Mask pixels per world unit: 8 at scale 1, 4 at scale 2. A scale that is not positive counts
    // as 1.
    float k = vs->scale > 0 ? 8.0f / vs->scale : 8.0f;
    float scale = s->layermaskscale > 0 ? s->layermaskscale : 1;
    int a = (worker.face >> 1) % 3;
    // The two axes that span the face: y and z for axis 0, x and z for axis 1, x and y for axis 2.
    // Where the second one is z, its sign is turned below.
    float first = a == 0 ? p.y : p.x, second = a == 2 ? p.y : p.z;
    float mx = (first * k - float(vs->xoffset)) / scale;
    float my = (second * (a < 2 ? -k : k) - float(vs->yoffset)) / scale;
    int r = vs->rotation;
    // Among rotations 0 to 5 this swaps for 1 and 3. With the flips below, 1 and 3 become quarter
    // turns, 2 a half turn, and 4 and 5 mirror a single axis.
    if((r & 5) == 1)
    {
        float t = mx;
        mx = my;
        my = t;
    }
    if(r >= 2 && r <= 4)
        mx = -mx;
    if(r == 1 || r == 2 || r == 5)
        my = -my;
    int ix = wrapindex(mx, mask.width), iy = wrapindex(my, mask.height);
    int pitch = mask.rowpitch > 0 ? mask.rowpitch : mask.width * mask.bytesperpixel;
    // The last byte of the pixel is the weight, which is the only byte of a one-channel mask. A
    // rowpitch of 0 means tightly packed rows.
    int m = mask.pixels[size_t(iy) * size_t(pitch) + size_t(ix) * size_t(mask.bytesperpixel) + size_t(mask.bytesperpixel - 1)];
    // With a painted 200 and a mask of 80, mode 2 gives 80, mode 3 gives 200, mode 4 gives 175 and
    // mode 5 gives 200. In the default case the mask replaces the painted blend, giving 80.
    switch(s->layermaskmode)
    {
    case 2:
        return uint8_t(alpha < m ? alpha : m);
    case 3:
        return uint8_t(alpha > m ? alpha : m);
    case 4:
        return uint8_t(alpha < 255 - m ? alpha : 255 - m);
    case 5:
        return uint8_t(alpha > 255 - m ? alpha : 255 - m);
    default:
        return uint8_t(m);
    }
}

// Maps texel coordinates to world points for a face folded into two planes. In a row, texels with
// x below split use index 0 and the others index 1; split moves by slope with each row.
struct texelframe
{
    vec3 origin[2], xstep[2], ystep[2];
    float split, slope;
};

static vec3 texelpoint(const texelframe &f, float x, float y, float split)
{
    int i = x < split ? 0 : 1;
    return vecadd(f.origin[i], vecadd(vecscale(f.xstep[i], x), vecscale(f.ystep[i], y)));
}

// A row has w + 1 slots of aa samples, and there is one row more than h, so the right and bottom
// texels can read the edge samples of a neighbour. With w at 10 and aa at 4, sample 3 of texel (2,
// 1) is number 55, at float 165.
static float *sampleat(lightworker &worker, int aa, int x, int y, int k)
{
    return worker.samples + 3 * (size_t(y * (worker.w + 1) + x) * aa + k);
}

// Samples stored per texel. From level 3 on eight are taken but still four are stored: the other
// four are averaged into sample 0.
static int samplecount(int level)
{
    return level >= 2 ? 4 : (level == 1 ? 2 : 1);
}

// Works in two passes: the first takes the centre sample, sky light and blend weight of every
// texel, the second adds the antialiasing samples. The second needs the first to be complete, as
// it looks at neighbours on all sides and at the mask of lights that reached. The frame is a copy
// because its origin is moved.
static void samplelightmap(lightworker &worker, const lerpvertex *lerpverts, int lerpcount, float density, texelframe frame)
{
    int b = blurlms, w = worker.w, h = worker.h;
    int level = lightqualityset.aa, aa = samplecount(level);
    const bool bump = bumpkind(worker);
    // adddirection only adds, so the sums of the previous surface must go first.
    if(bump)
        memset(worker.directions, 0, sizeof(float) * 3 * size_t(w) * size_t(h));
    // Moves the origin back by the blur margin on both axes, so texel (b, b) falls on the corner
    // of the face.
    for(int i = 0; i < 2; i++)
        frame.origin[i] = vecsub(frame.origin[i], vecscale(vecadd(frame.xstep[i], frame.ystep[i]), float(b)));
    float split0 = frame.split + b * frame.slope;
    // Half a texel in world units: at density 0.5 a texel spans 2 units and the tolerance is 1.
    float t0 = 0.5f / density;
    bool sky = skyabove();
    uint32_t reach = 0;
    lerpedge left, right;
    // The edges carry state from row to row, so rows are visited from the top down and the second
    // pass starts the scan again.
    initlerpscan(float(-b), lerpverts, lerpcount, left, right);
    float split = split0;
    for(int y = 0; y < h; y++, split += frame.slope)
    {
        float normal[3], step[3];
        lerpnormalrow(float(-b), float(y - b), lerpverts, lerpcount, left, right, normal, step);
        for(int x = 0; x < w; x++)
        {
            vec3 n = vecunit(makevec3(normal[0] + step[0] * x, normal[1] + step[1] * x, normal[2] + step[2] * x));
            vec3 p = texelpoint(frame, float(x), float(y), split);
            bool margin = x < b || x >= w - b || y < b || y >= h - b;
            float tol = margin ? t0 * edgetolerance : t0;
            float *s0 = sampleat(worker, aa, x, y, 0);
            reach |= lightattexel(worker, 0, tol, p, n, s0, x, y);
            uint8_t *skybyte = worker.skybuf + (y * w + x) * worker.bpp;
            if(!sky)
                memcpy(skybyte, ambientrgb, 3);
            else if(bump || !adaptivesample || s0[0] < skylightrgb[0] || s0[1] < skylightrgb[1] || s0[2] < skylightrgb[2])
            {
                int open = 0;
                for(const vec3 &dir : skydirections)
                    if(vecdot(dir, n) >= 0 &&
                       shadowraycached(worker.clips, vecadd(p, vecscale(dir, tol)), dir, 1e16f, skymode(), nullptr) > 1e15f)
                        open++;
                for(int k = 0; k < 3; k++)
                {
                    int a = ambientrgb[k], s = skylightrgb[k] > a ? skylightrgb[k] : a;
                    // Directions behind the surface count as closed. With ambient 20, sky 100 and
                    // half of the directions open, the result is 60.
                    skybyte[k] = uint8_t(a + (s - a) * open / SKYDIRECTIONS);
                }
            }
            else
                for(int k = 0; k < 3; k++)
                    skybyte[k] = skylightrgb[k] > ambientrgb[k] ? skylightrgb[k] : ambientrgb[k];
            // an alpha lightmap carries the blend layer's weight at the texel
            if(worker.bpp == 4)
                skybyte[3] = worker.kind & LM_ALPHA ? blendalpha(worker, p) : 255;
        }
    }
    // With one sample per texel the reduction reads sample 0 alone, so the other slots may stay
    // unset.
    if(level <= 0)
        return;
    // In mode 2 a light that reached no texel centre is left out of the extra samples. This saves
    // rays, at the price of losing light that falls only between centres.
    uint32_t skip = adaptivesample == 2 && w >= 2 && h >= 2 ? ~reach : 0;
    // Samples never fall below ambient, so less than 1 above it in all channels means practically
    // unlit.
    auto dark = [&](int x, int y) {
        const float *s = sampleat(worker, aa, x, y, 0);
        return s[0] < ambientrgb[0] + 1 && s[1] < ambientrgb[1] + 1 && s[2] < ambientrgb[2] + 1;
    };
    auto edgetol = [&](float sx, float sy) {
        return sx < b || sx + 1 > w - b || sy < b || sy + 1 > h - b ? t0 * edgetolerance : t0;
    };
    initlerpscan(float(-b), lerpverts, lerpcount, left, right);
    split = split0;
    float normal[3] = {0, 0, 1}, step[3] = {0, 0, 0};
    for(int y = 0; y < h; y++, split += frame.slope)
    {
        lerpnormalrow(float(-b), float(y - b), lerpverts, lerpcount, left, right, normal, step);
        for(int x = 0; x <= w; x++)
        {
            vec3 n = vecunit(makevec3(normal[0] + step[0] * x, normal[1] + step[1] * x, normal[2] + step[2] * x));
            vec3 p = texelpoint(frame, float(x), float(y), split);
            int i = float(x) < split ? 0 : 1;
            if(x == w)
            {
                // the right edge's extra slot: the corner samples only
                for(int k = 1; k < aa; k += 2)
                {
                    // Samples 1 and 3 are the ones offset by -0.5 in x, so they lie on the line
                    // that closes the last column. The offsets use the steps of the side that the
                    // texel itself is on.
                    vec3 q = vecadd(p, vecadd(vecscale(frame.xstep[i], sampleoffsets[k][0]), vecscale(frame.ystep[i], sampleoffsets[k][1])));
                    // The direction buffer has no column w, so the direction is credited to the
                    // last real texel.
                    lightattexel(worker, skip, t0 * edgetolerance, q, n, sampleat(worker, aa, x, y, k), w - 1, y);
                }
                continue;
            }
            // An inner texel is quiet when it and its eight neighbours are dark; no shadow edge is
            // expected there and the extra rays are saved.
            bool quiet = adaptivesample && x >= 1 && x + 1 < w && y >= 1 && y + 1 < h;
            for(int dy = -1; quiet && dy <= 1; dy++)
                for(int dx = -1; quiet && dx <= 1; dx++)
                    quiet = dark(x + dx, y + dy);
            float *s0 = sampleat(worker, aa, x, y, 0);
            if(quiet)
            {
                // The slots must still be filled: the reduction reads them for this texel and for
                // its left and upper neighbours.
                for(int k = 1; k < aa; k++)
                    memcpy(sampleat(worker, aa, x, y, k), s0, 3 * sizeof(float));
                continue;
            }
            int last = level >= 3 ? 8 : aa;
            float extra[3] = {0, 0, 0};
            for(int k = 1; k < last; k++)
            {
                float dx = sampleoffsets[k][0], dy = sampleoffsets[k][1];
                vec3 q = vecadd(p, vecadd(vecscale(frame.xstep[i], dx), vecscale(frame.ystep[i], dy)));
                float got[3];
                lightattexel(worker, skip, edgetol(x + dx, y + dy), q, n, got, x, y);
                if(k < aa)
                    memcpy(sampleat(worker, aa, x, y, k), got, sizeof(got));
                else
                    for(int c = 0; c < 3; c++)
                        extra[c] += got[c];
            }
            if(level >= 3)
                for(int c = 0; c < 3; c++)
                    s0[c] = (s0[c] + extra[c]) / 5;
        }
    }
    // the bottom edge's extra row
    lerpnormalrow(float(-b), float(h - b), lerpverts, lerpcount, left, right, normal, step);
    for(int x = 0; x <= w; x++)
    {
        vec3 n = vecunit(makevec3(normal[0] + step[0] * x, normal[1] + step[1] * x, normal[2] + step[2] * x));
        vec3 p = texelpoint(frame, float(x), float(h), split);
        int i = float(x) < split ? 0 : 1;
        // Samples 1 and 2 are the ones offset by -0.5 in y, so they close the bottom row. split
        // has already been advanced to row h by the loop above.
        for(int k = 1; k < aa && k <= 2; k++)
        {
            vec3 q = vecadd(p, vecadd(vecscale(frame.xstep[i], sampleoffsets[k][0]), vecscale(frame.ystep[i], sampleoffsets[k][1])));
            lightattexel(worker, skip, t0 * edgetolerance, q, n, sampleat(worker, aa, x, h, k), x < w ? x : w - 1, h - 1);
        }
    }
}

// ---- surfaces --------------------------------------------------------------------------------

static int texelside(float extent, float density)
{
    // the extents come from unit-vector projections; rounding noise must not
    // add a texel to a face of a whole number of texels
    int side = int(ceilf((extent + 1) * density - 0.001f));
    // The side ends up between 2 and 128. The lower bound matters to lightsurface, which divides
    // by the side minus one.
    if(side > 127)
        side = 128;
    if(side <= 1)
        side = 2;
    return side;
}

// The lightmap coordinates of the vertices: 128 per texel of the final size.
static void writelmcoords(facevertex *records, const float (*texel)[2], int count, int w, int h, int w0, int h0)
{
    // A map reduced to one texel gives a factor of 0, so all vertices point at that texel. At full
    // size texel 32 becomes 4096, and the largest side stays far below the 16-bit limit.
    float su128 = w == w0 ? 128 : (w0 > 1 ? 128.0f * float(w - 1) / float(w0 - 1) : 0);
    float sv128 = h == h0 ? 128 : (h0 > 1 ? 128.0f * float(h - 1) / float(h0 - 1) : 0);
    for(int j = 0; j < count; j++)
    {
        records[j].u = uint16_t(floorf(fminf(fmaxf(texel[j][0] * su128, 0), 65535)));
        records[j].v = uint16_t(floorf(fminf(fmaxf(texel[j][1] * sv128, 0), 65535)));
    }
}

static void flatdirections(uint8_t *dst, int texels)
{
    for(int i = 0; i < texels; i++, dst += 3)
    {
        dst[0] = 128;
        dst[1] = 128;
        dst[2] = 255;
    }
}

// Lights one surface of one or two planes and writes its lightmap coordinates. Returns 0 when no
// record could be reserved, 1 when the layer is invisible and 2 when no lightmap is needed;
// records is untouched in these cases. A kept lightmap gives 3 for a blend weight of 0 all over, 4
// for 255 all over and 5 for anything else. At least three vertices are needed, as pos[2] is read
// at once.
int lightsurface(lightworker &worker, const vec3 *planes, int planecount, const vec3 *pos, const vec3 *normals, int count,
                 facevertex *records, bool blendonly)
{
    if(count > 8)
        count = 8;
    // The diagonal from vertex 0 to 2 is the fold between the planes. Using it as the first axis
    // lets both planes be unrolled into one flat st space.
    vec3 u = vecunit(vecsub(pos[2], pos[0]));
    vec3 va = veccross(planes[0], u);
    vec3 vb = planecount == 2 ? veccross(planes[1], u) : va;
    float st[8][2];
    for(int j = 0; j < count; j++)
    {
        vec3 d = vecsub(pos[j], pos[0]);
        st[j][0] = vecdot(u, d);
        // Vertex 1 is kept on the negative side of the fold and vertices from 3 on at the positive
        // side, so the sign of the second coordinate tells the plane.
        st[j][1] = j == 1 ? fminf(0, vecdot(va, d)) : (j >= 3 ? fmaxf(0, vecdot(vb, d)) : 0);
    }
    st[0][1] = st[2][1] = 0;
    st[0][0] = 0;
    // the bounding rectangle of least area along one of the edges
    float best = 1e16f, min1 = 0, max1 = 0, min2 = 0, max2 = 0;
    float axis1[2] = {1, 0}, axis2[2] = {0, 1};
    int from = 0;
    for(int j = 0; j < count; j++)
    {
        int next = j + 1 < count ? j + 1 : 0;
        float ex = st[next][0] - st[j][0], ey = st[next][1] - st[j][1];
        float len = sqrtf(ex * ex + ey * ey);
        if(len == 0)
            continue;
        ex /= len;
        ey /= len;
        float a1[2] = {ex, ey}, a2[2] = {-ey, ex};
        // In a quad, edges 0 and 3 run down in the second coordinate. Turning them makes axis1
        // lead from the first plane to the second, which the test of x against split expects.
        if(planecount == 2 && (j == 0 || j >= 3))
        {
            a1[0] = -ex;
            a1[1] = -ey;
        }
        float lo1 = 0, hi1 = 0, lo2 = 0, hi2 = 0;
        for(int k = 0; k < count; k++)
        {
            float dx = st[k][0] - st[j][0], dy = st[k][1] - st[j][1];
            float p1 = dx * a1[0] + dy * a1[1], p2 = dx * a2[0] + dy * a2[1];
            lo1 = fminf(lo1, p1);
            hi1 = fmaxf(hi1, p1);
            lo2 = fminf(lo2, p2);
            hi2 = fmaxf(hi2, p2);
        }
        float area = (hi1 - lo1) * (hi2 - lo2);
        // On equal areas the first edge wins. If all edges have zero length, the extents stay 0
        // and so do the texel coordinates.
        if(area < best)
        {
            best = area;
            min1 = lo1;
            max1 = hi1;
            min2 = lo2;
            max2 = hi2;
            memcpy(axis1, a1, sizeof(a1));
            memcpy(axis2, a2, sizeof(a2));
            from = j;
        }
    }
    float su = max1 - min1, sv = max2 - min2, smallest = fminf(su, sv);
    // Texels per world unit: a lightprecision of 32 gives 0.5. Faces with a side shorter than 1 <<
    // lightlod get half the precision value, and so twice the density.
    float density = 16.0f / float(lightprecision);
    if(lightlod && smallest < float(1 << lightlod))
        density = 16.0f / float(lightprecision / 2 > 1 ? lightprecision / 2 : 1);
    int w0 = texelside(su, density), h0 = texelside(sv, density);
    // The margin exists only to feed the blur, which a blend-only surface does not go through.
    int b = blendonly ? 0 : blurlms;
    worker.w = w0 + 2 * b;
    worker.h = h0 + 2 * b;
    // The room is reserved at full size, margin included, and shrunk later through rec->w and
    // rec->h. Each exit without a lightmap must drop the record.
    pendinglightmap *rec = reservelightrecord(worker, worker.w, worker.h, worker.bpp);
    if(!rec)
        return 0;
    const bool bump = bumpkind(worker);
    // World units per texel: an extent of 64 over 33 texels has 32 steps of 2 units.
    float across = su / float(w0 - 1), down = sv / float(h0 - 1);
    float o[2] = {st[from][0] + min1 * axis1[0] + min2 * axis2[0], st[from][1] + min1 * axis1[1] + min2 * axis2[1]};
    float texel[8][2];
    for(int j = 0; j < count; j++)
    {
        float dx = st[j][0] - o[0], dy = st[j][1] - o[1];
        // These coordinates leave out the margin, because the blur crops it before the map is
        // final.
        texel[j][0] = across > 0 ? (dx * axis1[0] + dy * axis1[1]) / across : 0;
        texel[j][1] = down > 0 ? (dx * axis2[0] + dy * axis2[1]) / down : 0;
    }
    texelframe frame;
    const vec3 vs[2] = {va, vb};
    for(int i = 0; i < 2; i++)
    {
        frame.xstep[i] = vecscale(vecadd(vecscale(u, axis1[0]), vecscale(vs[i], axis1[1])), across);
        frame.ystep[i] = vecscale(vecadd(vecscale(u, axis2[0]), vecscale(vs[i], axis2[1])), down);
        frame.origin[i] = vecadd(pos[0], vecadd(vecscale(u, o[0]), vecscale(vs[i], o[1])));
    }
    // With one plane both sides hold the same vectors, so the split has no effect.
    frame.split = 129;
    frame.slope = 0;
    if(planecount == 2)
    {
        if(axis1[1] != 0)
        {
            // Solves for the x at which the second st coordinate becomes 0. With o[1] at -8 and a
            // gain of 2 per texel the split is 4: texels 0 to 3 lie on the first plane, the rest
            // on the second.
            frame.split = o[1] / -(axis1[1] * across);
            frame.slope = axis2[1] * down / -(axis1[1] * across);
        }
        else if(axis2[1] != 0)
        {
            // Here rows run parallel to the fold, so a whole row belongs to one plane. With q at 3
            // and axis2[1] positive the split goes 387, 258, 129, 0: rows 0 to 2 take the first
            // plane, row 3 and later the second.
            float q = ceilf(o[1] / -(axis2[1] * down));
            frame.split = axis2[1] < 0 ? 129 - 129 * q : 129 * q;
            frame.slope = axis2[1] < 0 ? 129 : -129;
        }
        else
            frame.split = o[1] <= 0 ? 129 : -1;
    }

    if(blendonly)
    {
        // only the blend layer's weight: the colour is the bright level
        int w = worker.w, h = worker.h, bpp = worker.bpp;
        if(h < 1)
        {
            droplightrecord(worker, rec);
            return 2;
        }
        int lo = 255, hi = 0;
        float split = frame.split;
        for(int y = 0; y < h; y++, split += frame.slope)
            for(int x = 0; x < w; x++)
            {
                uint8_t *out = rec->colour + (y * w + x) * bpp;
                uint8_t alpha = blendalpha(worker, texelpoint(frame, float(x), float(y), split));
                for(int c = 0; c < 3 && c < bpp; c++)
                    out[c] = uint8_t(fullbrightlevel);
                if(bpp == 4)
                    out[3] = alpha;
                lo = alpha < lo ? alpha : lo;
                hi = alpha > hi ? alpha : hi;
            }
        // A weight of 255 all over hides nothing and 0 all over shows nothing; the return value
        // says as much without a lightmap.
        if(lo == 255)
        {
            droplightrecord(worker, rec);
            return 2;
        }
        if(hi == 0)
        {
            droplightrecord(worker, rec);
            return 1;
        }
        if(lo == hi)
        {
            // One even weight fits in a single texel, and the first texel of the record already
            // holds it.
            worker.w = worker.h = w = h = 1;
            rec->w = rec->h = 1;
        }
        if(bump && rec->direction)
            flatdirections(rec->direction, w * h);
        writelmcoords(records, texel, count, w, h, w0, h0);
        return 5;
    }

    float uvs[16], ns[24];
    for(int j = 0; j < count; j++)
    {
        uvs[2 * j] = texel[j][0];
        uvs[2 * j + 1] = texel[j][1];
        ns[3 * j] = normals[j].x;
        ns[3 * j + 1] = normals[j].y;
        ns[3 * j + 2] = normals[j].z;
    }
    lerpvertex lerpverts[8];
    int lerpcount = count;
    compactlerpverts(uvs, ns, lerpverts, lerpcount);
    samplelightmap(worker, lerpverts, lerpcount, density, frame);

    int w = worker.w, h = worker.h, bpp = worker.bpp;
    if(skyabove() && blurskylight && (w > 1 || h > 1))
    {
        blurtexels(blurskylight, bpp, w, h, worker.blurbuf, worker.skybuf, 0);
        // The buffers have the same size, so swapping the pointers replaces a copy. From here on
        // worker.skybuf is the blurred sky.
        uint8_t *swap = worker.skybuf;
        worker.skybuf = worker.blurbuf;
        worker.blurbuf = swap;
    }
    int level = lightqualityset.aa, aa = samplecount(level);
    // The weights add up to 1 at each level from 0 to 3: 1/5 and four of 1/5 at level 1, 1/9 and
    // eight of 1/9 at level 2, 5/13 and eight of 1/13 at level 3.
    float f0 = float(level == 3 ? 5 : 1) / float(4 * level + 1), f1 = 1.0f / float(4 * level + 1);
    uint8_t lo[4] = {255, 255, 255, 255}, hi[4] = {0, 0, 0, 0};
    uint8_t dlo[3] = {255, 255, 255}, dhi[3] = {0, 0, 0};
    bool blur = b && (w > 1 || h > 1);
    // Before a blur the texels go to the scratch buffer, because blurtexels then reads them from
    // there and writes the record.
    uint8_t *dst = blur ? worker.blurbuf : rec->colour;
    // the direction bytes overwrite the float buffer behind its reads
    uint8_t *dirdst = blur ? (uint8_t *)worker.directions : rec->direction;
    for(int y = 0; y < h; y++)
        for(int x = 0; x < w; x++)
        {
            const uint8_t *skybyte = worker.skybuf + (y * w + x) * bpp;
            uint8_t *out = dst + (y * w + x) * bpp;
            int brightest = 0, skybrightest = 0;
            for(int c = 0; c < 3; c++)
            {
                float v = f0 * sampleat(worker, aa, x, y, 0)[c];
                // Sample 1 sits at the upper left corner of its texel, so the other three corners
                // come from the right, lower and diagonal neighbours.
                if(aa == 2)
                    v += f1 * (sampleat(worker, aa, x, y, 1)[c] + sampleat(worker, aa, x + 1, y, 1)[c] +
                               sampleat(worker, aa, x, y + 1, 1)[c] + sampleat(worker, aa, x + 1, y + 1, 1)[c]);
                else if(aa == 4)
                    v += f1 * (sampleat(worker, aa, x, y, 1)[c] + sampleat(worker, aa, x, y, 2)[c] + sampleat(worker, aa, x, y, 3)[c] +
                               sampleat(worker, aa, x + 1, y, 1)[c] + sampleat(worker, aa, x + 1, y, 3)[c] +
                               sampleat(worker, aa, x, y + 1, 1)[c] + sampleat(worker, aa, x, y + 1, 2)[c] +
                               sampleat(worker, aa, x + 1, y + 1, 1)[c]);
                int t = int(v);
                if(t > 255)
                    t = 255;
                brightest = t > brightest ? t : brightest;
                skybrightest = skybyte[c] > skybrightest ? skybyte[c] : skybrightest;
                // Sky and lights are not added up: the brighter one wins in each channel.
                if(t < skybyte[c])
                    t = skybyte[c];
                out[c] = uint8_t(t);
                lo[c] = out[c] < lo[c] ? out[c] : lo[c];
                hi[c] = out[c] > hi[c] ? out[c] : hi[c];
            }
            if(bpp == 4)
            {
                out[3] = skybyte[3];
                lo[3] = out[3] < lo[3] ? out[3] : lo[3];
                hi[3] = out[3] > hi[3] ? out[3] : hi[3];
            }
            if(bump && dirdst)
            {
                const float *d = worker.directions + 3 * size_t(y * w + x);
                // The floats are copied out before db is written, as texel 0 has both at the same
                // address. Later writes trail the reads: texel 5 writes bytes 15 to 17 and reads
                // 60 to 71.
                vec3 dir = makevec3(d[0], d[1], d[2]);
                uint8_t *db = dirdst + 3 * (y * w + x);
                if(dir.x == 0 && dir.y == 0 && dir.z == 0)
                {
                    db[0] = 128;
                    db[1] = 128;
                    db[2] = 255;
                }
                else
                {
                    // The lights pull the direction by their lead over the sky, and the sky pulls
                    // it straight out of the face. With 200 against 80 that is 120 parts to 80;
                    // without a lead the direction is the face normal.
                    float m = float(brightest - skybrightest > 0 ? brightest - skybrightest : 0);
                    vec3 v = vecunit(vecadd(vecscale(vecunit(dir), m), makevec3(0, 0, float(skybrightest))));
                    db[0] = uint8_t((v.x + 1) * 255 / 2);
                    db[1] = uint8_t((v.y + 1) * 255 / 2);
                    db[2] = uint8_t((v.z + 1) * 255 / 2);
                }
                for(int c = 0; c < 3; c++)
                {
                    dlo[c] = db[c] < dlo[c] ? db[c] : dlo[c];
                    dhi[c] = db[c] > dhi[c] ? db[c] : dhi[c];
                }
            }
        }
    // Three-byte maps have no weight to measure, so they count as opaque in the tests below.
    if(bpp == 3)
    {
        lo[3] = 255;
        hi[3] = 255;
    }
    // Colours may differ by lighterror, but the blend weight must be exactly constant.
    bool even = hi[0] - lo[0] <= lighterror && hi[1] - lo[1] <= lighterror && hi[2] - lo[2] <= lighterror && lo[3] >= hi[3];
    if(even)
    {
        uint8_t avg[3];
        bool ambientlike = true;
        for(int c = 0; c < 3; c++)
        {
            avg[c] = uint8_t((lo[c] + hi[c]) >> 1);
            if(avg[c] > ambientrgb[c] + lighterror)
                ambientlike = false;
        }
        // Even light close to ambient needs no lightmap, unless a constant weight between 0 and
        // 255 still has to be stored.
        if(ambientlike && (hi[3] == 0 || lo[3] == 255))
        {
            droplightrecord(worker, rec);
            return hi[3] == 0 && bpp == 4 ? 1 : 2;
        }
        // A bump surface of even colour keeps its full map when its directions vary.
        bool evendirs = !bump || (dhi[0] - dlo[0] <= bumperror && dhi[1] - dlo[1] <= bumperror && dhi[2] - dlo[2] <= bumperror);
        if(evendirs)
        {
            worker.w = worker.h = w = h = 1;
            rec->w = rec->h = 1;
            memcpy(rec->colour, avg, 3);
            if(bpp == 4)
                rec->colour[3] = lo[3];
            if(bump && rec->direction)
                for(int c = 0; c < 3; c++)
                    rec->direction[c] = uint8_t((dlo[c] + dhi[c]) >> 1);
            // The record now holds its final texel; blurring would overwrite it from the scratch
            // buffer.
            blur = false;
        }
    }
    if(blur)
    {
        // The sizes passed still include the margin. The last argument is the margin to cut off,
        // so the record ends up at w0 by h0 and the coordinates need no scaling.
        blurtexels(b, bpp, w, h, rec->colour, worker.blurbuf, b);
        if(bump && rec->direction)
            blurnormaldirs(b, w, h, rec->direction, (const uint8_t *)worker.directions, b);
        w -= 2 * b;
        h -= 2 * b;
        worker.w = rec->w = w;
        worker.h = rec->h = h;
    }
    writelmcoords(records, texel, count, w, h, w0, h0);
    return lo[3] == 255 ? 4 : (hi[3] == 0 ? 3 : 5);
}
