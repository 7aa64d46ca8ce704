// The emitters of particle entities: building and seeding them, one emission per effect type, the shape emitter and the per-frame tick.
#include <cmath>
#include <cstdio>

#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/core/editmode.h"
#include "engine/core/loading.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/particles/particlerenderer.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/physics/raycast.h"
#include "engine/render/render.h"
#include "engine/render/visibility.h"
#include "engine/script/console.h"
#include "engine/water/water.h"
#include "engine/world/entities.h"
#include "engine/world/entqueries.h"

// Rebuilt from the map's particle entities whenever they change; the
// seeding after a geometry rebuild measures their reach.
dynarray<particleemitter> particleemitters;
// True from the start, so the first tickparticles builds the list; invalidateemitters sets it
// again and buildemitters clears it.
bool emittersstale = true;
// Kept on a multiple of emitmillis by tickparticles, not at the exact time of the last emission.
int32_t lastemissiontime = 0;

// Yields 0 to n - 1 from 24 random bits. Zero is accepted and gives 0, which spares callers a
// check before the modulo, as with a fade of 0 in shapeparticles.
static uint32_t rnd(uint32_t n)
{
    return n ? (mtnext() & 0xFFFFFF) % n : 0;
}

// Reads the low 12 bits as one hex digit each of red, green and blue and widens a digit d to d *
// 16 + 15. So 0xF00 becomes 0xFF0F0F, and 0 becomes the dark grey 0x0F0F0F rather than black.
int colourfromattr(int attr)
{
    const uint32_t c = uint16_t(attr);
    return int(((((c >> 8) & 15) * 16 + 15) << 16) | ((((c >> 4) & 15) * 16 + 15) << 8) | ((c & 15) * 16 + 15));
}

// Without a camera the distance is 0, so the range tests built on it pass instead of failing.
static float camdistance(const vec3 &p)
{
    if(!camerabody)
        return 0;
    const float dx = p.x - camerabody->origin[0], dy = p.y - camerabody->origin[1], dz = p.z - camerabody->origin[2];
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

static vec3 camposition()
{
    return camerabody ? makevec3(camerabody->origin[0], camerabody->origin[1], camerabody->origin[2]) : makevec3(0, 0, 0);
}

static vec3 entposition(const liveentity *e)
{
    return makevec3(e->o[0], e->o[1], e->o[2]);
}

// A direction attribute names an axis (any value, by its non-negative
// residue) and a sign (plus for 0..2 only).
static vec3 alongdirection(const vec3 &p, int dir, float dist)
{
    // Adding 2 puts z first: 0 is +z, 1 is +x, 2 is +y, while 3 is -z. The second + 3 and % 3 keep
    // negative values in range, as -3 gives -1, then 2, which is z again.
    const int axis = ((dir + 2) % 3 + 3) % 3;
    const float sign = dir >= 0 && dir <= 2 ? 1.0f : -1.0f;
    vec3 v = p;
    (&v.x)[axis] += sign * dist;
    return v;
}

// Empties the list at once, since its items hold plain pointers to entities, but leaves the
// rebuild to the next tick. Many changes in a row thus cost one rebuild.
void invalidateemitters()
{
    dynarrayshrink(particleemitters, 0);
    emittersstale = true;
}

static void particleentitylinked(int, liveentity *e, int)
{
    if(e->type == ENT_PARTICLES)
        invalidateemitters();
}

// The comma expression exists for its side effect: initialising this constant registers the hook
// during static initialisation.
static const bool entlinkhooked = (addentlinkhook(particleentitylinked), true);

// Makes one zeroed emitter for each particle entity, with its bounds collapsed to the entity's
// position. The real reach is filled in later by seedallemitters, which calls this first.
void buildemitters()
{
    dynarrayshrink(particleemitters, 0);
    dynarray<liveentity *> &ents = gameentities();
    for(int i = 0; i < ents.length(); i++)
    {
        const liveentity *e = ents[i];
        if(!e || e->type != ENT_PARTICLES)
            continue;
        particleemitter &pe = *dynarrayaddzero(particleemitters);
        pe.entity = e;
        for(int k = 0; k < 3; k++)
        {
            pe.boundsmin[k] = pe.boundsmax[k] = pe.centre[k] = e->o[k];
            pe.cullorigin[k] = int32_t(floorf(e->o[k]));
        }
        // A negative maxfade marks an emitter whose reach has not been measured. runemitters then
        // skips the visibility culling, because a box collapsed to a point would hide effects that
        // reach into view.
        pe.maxfade = -1;
    }
    emittersstale = false;
}

// ---- the shape emitter -------------------------------------------------------------------------

void shapeparticles(int kind, float radius, int colour, int shape, int count, int fade, const vec3 &origin, float size, int gravity, float speed)
{
    // The range check on kind must come before the table lookup below.
    if(!emissiongate() || kind < 0 || kind >= NUMPARTICLEKINDS)
        return;
    const particlerenderer *r = particlerenderers[kind];
    // The low five bits pick the form, and s % 3 turns it to another axis: form 0 lies in x and y
    // with c as z, form 1 in y and z with c as x. Bit 32 swaps start and end, and bit 64 thins by
    // distance.
    const int s = shape & 31;
    const int a = s % 3, b = (s + 1) % 3, c = (s + 2) % 3;
    const int ir = int(radius);
    // Random offsets are taken in eighths of a unit. With radius 5 the span is 80, so rnd gives 0
    // to 79, less 40, times 0.125: from -5 to 4.875. The minimum of 1 keeps the span above zero
    // for small radii.
    const uint32_t span = uint32_t(16 * (ir > 0 ? ir : 1));
    const float rad = radius;
    for(int i = 0; i < count; i++)
    {
        vec3 to = makevec3(0, 0, 0), from = origin;
        float *t = &to.x, *f = &from.x;
        if(s < 12)
        {
            // A random point on a circle around the origin. Forms 0 to 2 fly from the centre to
            // the rim, 3 to 5 run along c from one radius below the rim to one above, and 6 to 8
            // and 9 to 11 leave the centre in a cone towards plus or minus c.
            const float k = float(rnd(360)) * float(M_PI) / 180.0f;
            t[a] = sinf(k) * rad;
            t[b] = cosf(k) * rad;
            t[c] = 0;
            to = vecadd(to, origin);
            if(s >= 3 && s <= 5)
            {
                from = to;
                f[c] -= rad;
                t[c] += rad;
            }
            else if(s >= 6 && s <= 8)
                t[c] += rad;
            else if(s >= 9)
                t[c] -= rad;
        }
        else if(s < 15)
        {
            // Forms 12 to 14 fill a square block: each path runs straight along c, from one radius
            // below the origin to one above.
            t[a] = float(int(rnd(span)) - 8 * ir) * 0.125f;
            t[b] = float(int(rnd(span)) - 8 * ir) * 0.125f;
            t[c] = rad;
            to = vecadd(to, origin);
            from = to;
            f[c] -= 2 * rad;
        }
        else if(s < 21)
        {
            // Forms 15 to 20 start on a line through the origin, along a for the first three and
            // along b for the rest, and move one radius towards c.
            const float v = float(int(rnd(span)) - 8 * ir) * 0.125f;
            t[a] = s < 18 ? v : 0;
            t[b] = s < 18 ? 0 : v;
            t[c] = 0;
            to = vecadd(to, origin);
            from = to;
            t[c] += rad;
        }
        else if(s < 24)
        {
            // Forms 21 to 23 aim from the centre at a point on a sphere: p is the elevation, from
            // -90 up to just under 90 degrees, and q the full turn around z.
            const float p = float(int(rnd(1000)) - 500) * float(M_PI) / 1000.0f;
            const float q = float(rnd(1000)) * 2 * float(M_PI) / 1000.0f;
            to = vecadd(origin, vecscale(makevec3(-sinf(q) * cosf(p), cosf(q) * cosf(p), sinf(p)), rad));
        }
        else if(s < 27)
        {
            // Forms 24 to 26 scatter over a flat square with start and end equal, so the velocity
            // below comes out as zero.
            t[a] = float(mtnext() & 0xFFFFFF) * 2 * rad / 16777215.0f - rad;
            t[b] = float(mtnext() & 0xFFFFFF) * 2 * rad / 16777215.0f - rad;
            t[c] = 0;
            to = vecadd(to, origin);
            from = to;
        }
        else
            to = origin;
        if(shape & 32)
        {
            const vec3 swap = from;
            from = to;
            to = swap;
        }
        // Thins by horizontal distance. Up to a fifth of maxparticledistance nothing is dropped;
        // beyond it a share of q * q survives. At 60 percent q is 1 - 0.4 / 0.8 = 0.5, so about a
        // quarter remain. Seeding skips this, as the measured bounds must cover the whole effect.
        if((shape & 64) && !seedingemitter && camerabody)
        {
            const float dx = from.x - camerabody->origin[0], dy = from.y - camerabody->origin[1];
            const float d = sqrtf(dx * dx + dy * dy) / float(maxparticledistance);
            if(d > 0.2f)
            {
                const float q = 1 - ((d < 1 ? d : 1) - 0.2f) / 0.8f;
                if(float(mtnext() & 0xFFFF) > q * q * 65535.0f)
                    continue;
            }
        }
        // Lifetimes spread from 1 to 3 * fade, so a fade of 200 gives 1 to 600. A fade of zero or
        // less gives 1.
        const int life = 1 + int(rnd(uint32_t(3 * (fade > 0 ? fade : 0))));
        // These two types are stretched between two points, so they take the end point where the
        // others take a velocity.
        if(r->type() == PT_TAPE || r->type() == PT_LIGHTNING)
        {
            spawnparticle(from, to, life, kind, colour, size, gravity);
            continue;
        }
        vec3 velocity = vecsub(to, from);
        const float len = sqrtf(vecdot(velocity, velocity));
        // Start and end can coincide, as in forms 24 to 31; the test avoids a division by zero and
        // leaves such particles without a push.
        if(len > 1e-6f)
            velocity = vecscale(velocity, speed / len);
        particleinstance *p = spawnparticle(from, velocity, life, kind, colour, size, gravity);
        // Finds the height of the surface below by a ray straight down. A positive stain looks 8
        // units down and stores a height raised by 1; a negative one looks down as far as z = 0.
        if(r->stain)
        {
            const vec3 down = {0, 0, -1};
            const float reach = r->stain > 0 ? 8.0f : (from.z > 0 ? from.z : 0.0f);
            p->floorz = from.z - raycastworld(from, down, reach, raystopglass, 0, nullptr) + (r->stain > 0 ? 1 : 0);
        }
    }
}

// ---- one emission ------------------------------------------------------------------------------

static bool nearcamera(const vec3 &p, float limit)
{
    return camdistance(p) <= limit;
}

static void directionalparticles(const liveentity *e, int kind, float size, int gravity)
{
    const vec3 pos = entposition(e);
    const int colour = colourfromattr(e->attr4);
    // Below 256, attr2 is a direction and the result is a single particle with a life of 1, aimed
    // attr3 + 1 units away. From 256 up, the rest is a shape for shapeparticles: 309 is 256 + 32 +
    // 21, a sphere whose particles move inwards.
    if(e->attr2 < 256)
    {
        const int dist = e->attr3 + 1 > 0 ? e->attr3 + 1 : 0;
        spawnparticle(pos, alongdirection(pos, e->attr2, float(dist)), 1, kind, colour, size, gravity);
        return;
    }
    const int radius = e->attr3 + 1 > 1 ? e->attr3 + 1 : 1;
    const int fade = e->attr5 <= 0 ? 200 : (e->attr5 >= 10000 ? 10000 : e->attr5);
    shapeparticles(kind, float(radius), colour, e->attr2 - 256, 5, fade, pos, size, gravity, 200);
}

static void unknowneffect(const liveentity *e)
{
    // Edit mode is left out because editmarkers already labels entities there.
    if(editmodeon)
        return;
    const vec3 pos = entposition(e);
    if(!canspawnparticles() || particletext != 1 || !nearcamera(pos, float(maxparticletextdistance)))
        return;
    char text[32];
    snprintf(text, sizeof(text), "particles %d?", e->attr1);
    spawntextcopy(pos, text, 20, 1, 0x6496FF, 2, 0);
}

// Both the tick and the seeding come through here, so a new effect gets its bounds measured
// without extra code. attr1 picks the effect, and the meaning of the other attributes depends on
// it. Effects with a life of 1 are spawned on each call, while the spreads wait for emissiongate.
void emitentityparticles(const liveentity *e)
{
    const vec3 pos = entposition(e);
    switch(e->attr1)
    {
    case 0:
    {
        // Sizes are in hundredths of a unit. With both attributes zero the radius is 1.5 and the
        // height 0.5.
        const float radius = e->attr2 ? float(e->attr2) / 100.0f : 1.5f;
        const float height = e->attr3 ? float(e->attr3) / 100.0f : radius / 3;
        if(emissiongate())
            areaspread(4, pos, e->attr4 ? colourfromattr(e->attr4) : 0x903020, radius, height, 3, 2, 200, 600, -15);
        if(emissiongate())
        {
            vec3 smoke = pos;
            // Lifts the second spread by four times the smaller dimension, 2 units at the default
            // size.
            smoke.z += (radius < height ? radius : height) * 4;
            areaspread(2, smoke, 0x303020, radius, height, 1, 4, 100, 2000, -20);
        }
        break;
    }
    case 1:
    case 2:
    {
        const vec3 point = alongdirection(pos, e->attr2, float(rnd(10)));
        // Seeding ignores the distance to the camera, otherwise a far emitter would end up with
        // bounds that are too small.
        if(!emissiongate() || (!seedingemitter && !nearcamera(point, float(maxparticledistance))))
            break;
        if(e->attr1 == 1)
        {
            splashspread(3, 0x897661, 50, 1, 200, point, 2.4f, -20);
            break;
        }
        int colour = 0;
        if(e->attr3 >= 1)
            colour = colourfromattr(e->attr3);
        else
        {
            // Zero, -1 and -2 select MAT_WATER and the two values after it; anything lower selects
            // the third after it.
            const int variant = e->attr3 >= -2 ? MAT_WATER - e->attr3 : MAT_WATER + 3;
            const uint8_t *c = waterfallcolourof(variant);
            // An all-black waterfall colour counts as unset, and the water colour of the same
            // variant is used instead.
            if(!c[0] && !c[1] && !c[2])
                c = watercolourof(variant);
            colour = (c[0] << 16) | (c[1] << 8) | c[2];
        }
        splashspread(1, colour, 150, 4, 200, point, 0.6f, 2);
        break;
    }
    case 3:
    {
        particleinstance *p = spawnparticle(pos, makevec3(0, 0, 1), 1, 10, colourfromattr(e->attr3), 4, 0);
        // The growth is set on the returned particle, since spawnparticle takes no argument for
        // it. The fireball renderer's seedbounds relies on the same attr2 + 1.
        p->growth = float(e->attr2 + 1);
        break;
    }
    case 4:
        directionalparticles(e, 8, 0.28f, 0);
        break;
    case 7:
        directionalparticles(e, 9, 1.0f, 0);
        break;
    case 9:
        directionalparticles(e, 3, 2.4f, -20);
        break;
    case 10:
        directionalparticles(e, 1, 0.6f, 2);
        break;
    case 13:
        directionalparticles(e, 14, 0.5f, 20);
        break;
    case 5:
    case 6:
    {
        particleinstance *p = spawnparticle(pos, makevec3(0, 0, 1), 1, e->attr1 == 5 ? 21 : 22, colourfromattr(e->attr3), 2, 0);
        const int fill = colourfromattr(e->attr4);
        p->meter.fillcolour[0] = uint8_t(fill >> 16);
        p->meter.fillcolour[1] = uint8_t(fill >> 8);
        p->meter.fillcolour[2] = uint8_t(fill);
        // Clamped to 0..100 before the cast; without that, 300 would wrap to 44.
        p->meter.progress = uint8_t(e->attr2 < 0 ? 0 : (e->attr2 > 100 ? 100 : e->attr2));
        break;
    }
    case 11:
        // Cases 11 and 12 use the same spread settings as the two halves of case 0, but without
        // default sizes or colours: a zero attr2 is a radius of zero.
        if(emissiongate())
            areaspread(4, pos, colourfromattr(e->attr4), float(e->attr2) / 100.0f, float(e->attr3) / 100.0f, 3, 2, 200, 600, -15);
        break;
    case 12:
        if(emissiongate())
            areaspread(2, pos, colourfromattr(e->attr4), float(e->attr2) / 100.0f, float(e->attr3) / 100.0f, 1, 4, 100, 2000, -20);
        break;
    case 32:
    case 33:
    case 34:
    case 35:
        // The two low bits of the effect number are switches: 33 sets the last argument, 34 the
        // one before it, 35 both and 32 neither.
        flarekind.addflare(pos, e->attr2 & 255, e->attr3 & 255, e->attr4 & 255, (e->attr1 & 2) != 0, (e->attr1 & 1) != 0);
        break;
    default:
        unknowneffect(e);
        break;
    }
}

// ---- seeding -----------------------------------------------------------------------------------

void seedallemitters()
{
    // Measures how far each emitter reaches by running it for seedparticles milliseconds' worth of
    // steps. While seedingemitter is set, spawns widen that emitter's bounds and maxfade, which
    // runemitters later uses for culling and replay.
    drawprogress(0, "seeding particles", 0, false);
    buildemitters();
    emissionframe = true;
    // Takes at least about ten steps, however short the seeding time. With seedparticles 100 and
    // emitmillis 17 the step is 10. The loop raises a zero step to 1, as it would not end
    // otherwise.
    const int stepmillis = emitmillis < seedparticles / 10 ? emitmillis : seedparticles / 10;
    for(int i = 0; i < particleemitters.length(); i++)
    {
        particleemitter &pe = particleemitters[i];
        seedingemitter = &pe;
        for(int t = 0; t < seedparticles; t += stepmillis > 1 ? stepmillis : 1)
            emitentityparticles(pe.entity);
        seedingemitter = nullptr;
        // Placed before time zero while lastculled is still 0, so an emitter in range and in view
        // on its first tick can meet the replay condition in runemitters and appear already
        // running.
        pe.lastemission = -seedparticles;
        float r2 = 0;
        for(int k = 0; k < 3; k++)
        {
            pe.centre[k] = (pe.boundsmin[k] + pe.boundsmax[k]) * 0.5f;
            // Sums the squared half extents, so radius is half the diagonal of the box: 3, 4 and
            // 12 give 13.
            const float h = pe.boundsmax[k] - pe.centre[k];
            r2 += h * h;
            // Rounded outwards so that the integer box contains the measured one: -1.5 to 2.2
            // becomes origin -2 and size 5.
            pe.cullorigin[k] = int32_t(floorf(pe.boundsmin[k]));
            pe.cullsize[k] = int32_t(ceilf(pe.boundsmax[k])) - pe.cullorigin[k];
        }
        pe.radius = sqrtf(r2);
        if(dbgpseed)
            consoleprinttype(CON_DEBUG, "radius: %f, maxfade: %d", pe.radius, pe.maxfade);
    }
}

// A full geometry rebuild seeds the map's emitters (render.h).
static const bool seedhooked = (mapgeometrybuilt = seedallemitters, true);

// ---- the tick ----------------------------------------------------------------------------------

static void lightflares()
{
    // Adds a flare for each nearby light in view. The tests run from cheap to costly, with the
    // line of sight last.
    if(!camerabody)
        return;
    const vec3 cam = camposition(), dir = makevec3(camdir[0], camdir[1], camdir[2]);
    const dynarray<int32_t> &lights = lightsnear(int(cam.x), int(cam.y));
    dynarray<liveentity *> &ents = gameentities();
    for(int i = 0; i < lights.length(); i++)
    {
        const int index = lights[i];
        if(index < 0 || index >= ents.length() || !ents[index] || ents[index]->type != ENT_LIGHT)
            continue;
        const liveentity *e = ents[index];
        const vec3 pos = entposition(e);
        const float r = float(e->attr1), d = camdistance(pos);
        // A light with attr1 zero has no limit to its reach and passes at any distance.
        if(r > 0 && d > r)
            continue;
        const int vis = spherevisibility(0, pos);
        // Limited lights need a visibility result of exactly 0, while unlimited ones are accepted
        // up to 2.
        if(r > 0 ? vis != 0 : vis > 2)
            continue;
        if(flarekind.numflares >= flareparticlerenderer::maxflares)
            continue;
        vec3 hit;
        if(!worldlineofsight(pos, cam, hit))
            continue;
        flare &f = flarekind.flares[flarekind.numflares++];
        f.origin = pos;
        // Projects the light onto the view axis, giving the point straight ahead at the light's
        // depth. This holds for a camdir of unit length.
        f.centre = vecadd(cam, vecscale(dir, vecdot(dir, vecsub(pos, cam))));
        // Unlimited lights grow with distance, which keeps their size on screen steady: flaresize
        // 100 gives 50 at a distance of 50. Limited ones stay at 20.
        f.size = r > 0 ? float(flaresize) / 5.0f : float(flaresize) * d / 100.0f;
        // Fades linearly to black at the edge of the reach: a radius of 200 seen from 50 gives
        // 0.75.
        const float blend = r > 0 ? (r - d) / r : 1.0f;
        f.colour[0] = uint8_t(float(e->attr2 & 255) * blend);
        f.colour[1] = uint8_t(float(e->attr3 & 255) * blend);
        f.colour[2] = uint8_t(float(e->attr4 & 255) * blend);
        f.sparkle = r > 0 ? 0 : 1;
    }
}

static void runemitters()
{
    frameparticlecount = 0;
    int run = 0, replayed = 0;
    for(int i = 0; i < particleemitters.length(); i++)
    {
        particleemitter &pe = particleemitters[i];
        const liveentity *e = pe.entity;
        if(camdistance(entposition(e)) > float(maxparticledistance))
        {
            // Moves the time forward while out of range, so coming back into range does not
            // trigger a replay.
            pe.lastemission = gamemillis;
            continue;
        }
        if(cullparticles && pe.maxfade >= 0 &&
           (sphereculled(pe.radius, makevec3(pe.centre[0], pe.centre[1], pe.centre[2])) || pvsboxoccluded(pe.cullorigin, pe.cullsize)))
        {
            // lastemission is left alone here; the gap between the two times tells the replay
            // below how much was missed.
            pe.lastculled = gamemillis;
            continue;
        }
        emitentityparticles(e);
        run++;
        if(replayparticles && pe.maxfade > 5 && pe.lastculled > pe.lastemission)
        {
            // Fills in what was missed while hidden by emitting at negative time offsets. Last run
            // at 1000, now 5000, emitmillis 17 and maxfade 600 give -3983, cut to -600 since older
            // particles would have expired, and so 36 rounds. The sum is done in 64 bits to avoid
            // overflow.
            const int64_t from = int64_t(pe.lastemission) + emitmillis - gamemillis;
            replayoffset = int32_t(from > -pe.maxfade ? from : -pe.maxfade);
            for(; replayoffset < 0; replayoffset += emitmillis)
            {
                emitentityparticles(e);
                replayed++;
            }
            // The loop can stop above zero, at 12 in that example, so the offset must be reset
            // before anything else spawns.
            replayoffset = 0;
        }
        pe.lastemission = gamemillis;
    }
    if(dbgpcull && (emissionframe || replayed) && frameparticlecount)
        consoleprinttype(CON_DEBUG, "%d emitters, %d particles", run, frameparticlecount);
}

static void editmarkers()
{
    dynarray<liveentity *> &ents = gameentities();
    const bool labels = canspawnparticles() && particletext == 1;
    for(int i = 0; i < selectedents.length(); i++)
    {
        const int index = selectedents[i];
        if(index < 0 || index >= ents.length() || !ents[index])
            continue;
        const vec3 pos = entposition(ents[index]);
        if(labels && nearcamera(pos, float(maxparticletextdistance)))
            spawntextcopy(pos, entlabel(ents[index]), 20, 1, 0xFF4B19, 2, 0);
    }
    for(int i = 0; i < ents.length(); i++)
    {
        const liveentity *e = ents[i];
        if(!e || e->type == ENT_EMPTY || !canspawnparticles())
            continue;
        const vec3 pos = entposition(e);
        if(particletext == 1 && nearcamera(pos, float(maxparticletextdistance)))
            spawntextcopy(pos, entlabel(e), 20, 1, 0x1EC850, 2, 0);
        // The marker size is a percentage of 0.32 units, taken from particlesize.
        if(emissiongate() && nearcamera(pos, float(maxparticledistance)))
            splashspread(13, 0x3232FF, 150, 2, 40, pos, float(particlesize) * 0.32f / 100.0f, 2);
    }
}

void tickparticles()
{
    if(emittersstale)
        buildemitters();
    // Rounding down to the grid keeps the rhythm independent of the frame rate: at 1234 with
    // emitmillis 17 the time stored is 1224, so the next emission is due at 1241. A long frame
    // still gives just one emission frame.
    if(gamemillis - lastemissiontime >= emitmillis)
    {
        lastemissiontime = gamemillis - gamemillis % emitmillis;
        emissionframe = true;
    }
    else
        emissionframe = false;
    // Flares are collected anew each tick, so the count has to be cleared before lightflares and
    // the emitters add to it.
    flarekind.numflares = 0;
    flarekind.shinetime = gamemillis / 10;
    if(!editmodeon)
    {
        if(flarelights)
            lightflares();
        runemitters();
    }
    else
    {
        if(showparticles)
            runemitters();
        editmarkers();
    }
}
