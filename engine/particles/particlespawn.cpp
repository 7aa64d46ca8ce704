// Particle spawning: the gates, the shared core, bursts, trails, tapes, fireballs, texts, icons, meters and area effects.
#include <cmath>
#include <cstring>

#include "base/fixedtext.h"
#include "base/random.h"
#include "engine/particles/particlerenderer.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/physics/raycast.h"
#include "engine/render/framestate.h"
#include "engine/render/render.h"
#include "engine/render/shadowmap.h"
#include "engine/render/worldpasses.h"

// Turns effect requests into particle records. The public entry points test the view, distance and
// emission gates, work out points, directions and fades, and hand each particle to spawnparticle,
// which measures it for a seeding emitter, drops it, or adds it to the renderer of its kind.
// Callers then write extra fields such as floorz, owner, text or growth into the record they get
// back, so a refused spawn yields the shared scratchparticle instead of null.
particleemitter *seedingemitter = nullptr;
int32_t replayoffset = 0;
bool emissionframe = false;
int32_t frameparticlecount = 0;
particleinstance scratchparticle;

// Draws from 0..n - 1 out of 24 random bits, so results never exceed 16777215 however large n is;
// n of 0 gives 0 instead of dividing by zero.
static uint32_t rnd(uint32_t n)
{
    return n ? (mtnext() & 0xFFFFFF) % n : 0;
}

bool canspawnparticles()
{
    return !bodiesdrawn && !shadowmapping;
}

bool emissiongate()
{
    // A nonzero replay offset passes without an emission frame, while reflection and refraction
    // views are refused even then.
    return !reflecting && !refracting && (emissionframe || replayoffset != 0);
}

// Points from other players' shots arrive here: only finite ones and kinds
// of the table make particles.
static bool validpoint(const vec3 &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

static bool validkind(int kind)
{
    return kind >= 0 && kind < NUMPARTICLEKINDS;
}

static bool beyond(const vec3 &p, float limit)
{
    const float *c = camerabody ? camerabody->origin : nullptr;
    // Without a camera body no point counts as too far.
    if(!c)
        return false;
    const float dx = p.x - c[0], dy = p.y - c[1], dz = p.z - c[2];
    return sqrtf(dx * dx + dy * dy + dz * dz) > limit;
}

particleinstance *spawnparticle(const vec3 &origin, const vec3 &dir, int fade, int kind, int colour, float size, int gravity)
{
    if(!validkind(kind) || !validpoint(origin) || !validpoint(dir) || !std::isfinite(size))
        return &scratchparticle;
    particlerenderer *r = particlerenderers[kind];
    // While an emitter is being seeded, the particle only feeds its bounds: nothing is added or
    // counted.
    if(seedingemitter)
    {
        r->seedbounds(seedingemitter, origin, dir, fade, size, gravity);
        return &scratchparticle;
    }
    // With a negative replay offset, a particle that would already have run out is dropped: fade
    // 500 at offset -800 gives -300. The sum is 64-bit so that it cannot overflow.
    if(int64_t(fade) + replayoffset < 0)
        return &scratchparticle;
    // Counted before the renderer answers, so a kind that returns no record counts too.
    frameparticlecount++;
    // the flare kind makes no particles: callers still get a record to fill
    particleinstance *p = r->addparticle(origin, dir, fade, colour, size, gravity);
    return p ? p : &scratchparticle;
}

// Expects radius and fade already bounded by the caller, as splashparticles does; a fade of at
// least 1 keeps span positive.
void splashspread(int kind, int colour, int radius, int count, int fade, const vec3 &origin, float size, int gravity)
{
    const particlerenderer *r = particlerenderers[kind];
    float floorz = -1;
    // One ray of at most 8 units down from the origin finds the floor for the whole burst; kinds
    // without a stain keep -1.
    if(r->stain)
    {
        const vec3 down = {0, 0, -1};
        floorz = origin.z - raycastworld(origin, down, 8, raystopglass, 0, nullptr);
        if(r->stain > 0)
            floorz += 1;
    }
    // a burst of thousands of shots' worth must stay bounded
    const int64_t span = int64_t(3) * fade;
    for(int i = 0; i < count; i++)
    {
        int x = 0, y = 0, z = 0;
        // Picks points in a cube until one lies inside the ball, which takes about two tries on
        // average. The squares are summed in 64 bits because three of them at the largest radius
        // exceed an int.
        do
        {
            x = int(rnd(uint32_t(2 * radius))) - radius;
            y = int(rnd(uint32_t(2 * radius))) - radius;
            z = int(rnd(uint32_t(2 * radius))) - radius;
        } while(int64_t(x) * x + int64_t(y) * y + int64_t(z) * z > int64_t(radius) * radius);
        int f = 0;
        // Small bursts draw random fades in 1..span. Larger ones step evenly from span down to 1:
        // with count 10 and fade 100, span is 300 and the fades run 300, 267 and so on to 1. The
        // divisor count - 1 is at least 9 here.
        if(count <= 9)
            f = int(1 + rnd(uint32_t(span)));
        else
            f = int(span - (int64_t(i) * (span - 1)) / (count - 1));
        particleinstance *p = spawnparticle(origin, makevec3(float(x), float(y), float(z)), f, kind, colour, size, gravity);
        p->floorz = floorz;
    }
}

// Radii and fades below 1 are taken as 1: the spread and the fade ranges
// need at least one value.
static int atleastone(int v)
{
    return v < 1 ? 1 : v;
}

// Large radii stay within what the squared pick can hold.
static int boundradius(int radius)
{
    radius = atleastone(radius);
    return radius > 0x8000 ? 0x8000 : radius;
}

static int boundfade(int fade)
{
    fade = atleastone(fade);
    // The cap leaves room for the tripled fade in splashspread and the nearly doubled one in
    // trailparticles to fit an int.
    return fade > 0x10000000 ? 0x10000000 : fade;
}

void splashparticles(int kind, int count, int fade, const vec3 &origin, int colour, float size, int radius, int gravity)
{
    if(!canspawnparticles() || !validkind(kind) || !validpoint(origin) || count <= 0)
        return;
    // Seeding skips the distance test, so an emitter's bounds do not depend on where the camera
    // stands.
    if(!seedingemitter && beyond(origin, float(maxparticledistance)))
        return;
    splashspread(kind, colour, boundradius(radius), count, boundfade(fade), origin, size, gravity);
}

void periodicsplashparticles(int kind, int count, int fade, const vec3 &origin, int colour, float size, int radius, int gravity, int delay)
{
    if(!canspawnparticles() || !emissiongate())
        return;
    // A delay of 4 passes when the draw from 0..3 is 0; a delay of 0 or less always passes.
    if(delay > 0 && rnd(uint32_t(delay)) != 0)
        return;
    splashparticles(kind, count, fade, origin, colour, size, radius, gravity);
}

void trailparticles(int kind, int fade, const vec3 &from, const vec3 &to, int colour, float size, int gravity)
{
    if(!canspawnparticles() || !validkind(kind) || !validpoint(from) || !validpoint(to))
        return;
    fade = boundfade(fade);
    const vec3 d = vecsub(to, from);
    const float length = sqrtf(vecdot(d, d));
    float want = 2 * length;
    // Two particles per unit of length, so 3.2 units give 6. The cap is compared as a float,
    // before the conversion, so a huge length never reaches int.
    int steps = want > float(maxtrail) ? maxtrail : int(want);
    if(steps <= 0)
        steps = 1;
    const vec3 step = vecscale(d, 1.0f / float(steps));
    vec3 p = from;
    for(int i = 0; i < steps; i++)
    {
        p = vecadd(p, step);
        // the last lands exactly on the end point
        if(i == steps - 1)
            p = to;
        const vec3 dir = makevec3(float(int(rnd(11)) - 5), float(int(rnd(11)) - 5), float(int(rnd(11)) - 5));
        // Lifetimes fall in fade..2 * fade - 1.
        spawnparticle(p, dir, fade + int(rnd(uint32_t(fade))), kind, colour, size, gravity);
    }
}

void tapeparticle(const vec3 &from, const vec3 &to, int fade, int kind, int colour, float size, void *owner)
{
    if(!canspawnparticles())
        return;
    // The end point travels in the direction argument, so for this kind of spawn dir is a
    // position.
    particleinstance *p = spawnparticle(from, to, fade, kind, colour, size, 0);
    p->owner = owner;
}

void fireballparticle(const vec3 &origin, float maxsize, int kind, int fade, int colour, float size)
{
    // spawnparticle never sees maxsize, and size goes into growth before its check there, so both
    // are tested here.
    if(!canspawnparticles() || !std::isfinite(maxsize) || !std::isfinite(size))
        return;
    const float growth = maxsize - size;
    // 20 ms per unit of growth, held within int range
    if(fade < 0)
        fade = growth * 20 > 1e9f ? 1000000000 : int(growth * 20);
    particleinstance *p = spawnparticle(origin, makevec3(0, 0, 1), fade, kind, colour, size, 0);
    p->growth = growth;
}

static bool textgate(const vec3 &origin)
{
    return canspawnparticles() && particletext && validpoint(origin) && !beyond(origin, float(maxparticletextdistance));
}

void statictextparticle(const vec3 &origin, const char *text, int kind, int fade, int colour, float size, int gravity)
{
    if(!textgate(origin) || !text)
        return;
    particleinstance *p = spawnparticle(origin, makevec3(0, 0, 1), fade, kind, colour, size, gravity);
    // a static text is the caller's: never flagged as owned
    p->text = const_cast<char *>(text);
}

void spawntextcopy(const vec3 &origin, const char *text, int kind, int fade, int colour, float size, int gravity)
{
    particleinstance *p = spawnparticle(origin, makevec3(0, 0, 1), fade, kind, colour, size, gravity);
    // The scratch record belongs to no renderer, so a copy stored in it would never reach
    // killparticle and be freed.
    if(p == &scratchparticle || !p)
        return;
    p->text = dupstring(text);
    // Bit 0 tells the text renderer's killparticle to free the text.
    p->flags |= 1;
}

void textparticle(const vec3 &origin, const char *text, int kind, int fade, int colour, float size, int gravity)
{
    if(!textgate(origin) || !text)
        return;
    spawntextcopy(origin, text, kind, fade, colour, size, gravity);
}

void iconparticle(const vec3 &origin, int column, int row, int kind, int fade, int colour, float size, int gravity)
{
    if(!canspawnparticles())
        return;
    particleinstance *p = spawnparticle(origin, makevec3(0, 0, 1), fade, kind, colour, size, gravity);
    // Column fills bits 0-1 and row bits 2-3: column 2, row 1 gives 6. Values outside 0..3 wrap.
    // Bit 0 is also the owned-text mark, so its meaning depends on the kind.
    p->flags |= uint8_t((column & 3) | ((row & 3) << 2));
}

void meterparticle(const vec3 &origin, float fraction, int kind, int fade, int colour, int fillcolour, float size)
{
    if(!canspawnparticles())
        return;
    particleinstance *p = spawnparticle(origin, makevec3(0, 0, 1), fade, kind, colour, size, 0);
    p->meter.fillcolour[0] = uint8_t(fillcolour >> 16);
    p->meter.fillcolour[1] = uint8_t(fillcolour >> 8);
    p->meter.fillcolour[2] = uint8_t(fillcolour);
    // NaN counts as empty
    const float percent = fraction * 100;
    // Stored as a whole percentage, rounded down: 0.456 becomes 45. The meter renderer divides it
    // by 100 again.
    p->meter.progress = uint8_t(!(percent > 0) ? 0 : (percent >= 100 ? 100 : int(percent)));
}

// Applies no view or emission gate; areaparticles does that before calling.
void areaspread(int kind, const vec3 &origin, int colour, float radius, float height, int density, float scale, float speed, float fade, int gravity)
{
    if(!validkind(kind) || !validpoint(origin) || !std::isfinite(radius) || !std::isfinite(height))
        return;
    const float size = scale * (radius < height ? radius : height);
    const vec3 dir = makevec3(0, 0, speed * (height < 1 ? height : 1));
    const float span = height * fade;
    // Height 4 with fade 250 gives lifetimes of 1..1000 ms. The negated comparison also turns a
    // NaN span into 1.
    const int fades = !(span >= 1) ? 1 : (span > 1e9f ? 1000000000 : int(span));
    for(int i = 0; i < density; i++)
    {
        vec3 p = origin;
        // Maps 24 random bits onto -radius..radius, so the points fill a square, not a disc, at
        // the origin's height.
        p.x += float(mtnext() & 0xFFFFFF) * 2 * radius / 16777215.0f - radius;
        p.y += float(mtnext() & 0xFFFFFF) * 2 * radius / 16777215.0f - radius;
        spawnparticle(p, dir, 1 + int(rnd(uint32_t(fades))), kind, colour, size, gravity);
    }
}

void areaparticles(int kind, const vec3 &origin, float radius, float height, int colour, int density, float scale, float speed, float fade, int gravity)
{
    if(!canspawnparticles() || !emissiongate())
        return;
    areaspread(kind, origin, colour, radius, height, density, scale, speed, fade, gravity);
}

void forgetparticleowner(const void *owner)
{
    // The owner's particles may sit in any kind, so every renderer is asked. tapeparticle stores
    // the bare pointer, so call this before the owner goes away.
    for(particlerenderer *r : particlerenderers)
        r->forgetowner(owner);
}
