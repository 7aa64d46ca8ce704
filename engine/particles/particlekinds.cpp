// The table of particle kinds, the shared motion and floor rules, and the list renderers.
#include <cmath>

#include "base/fixedtext.h"
#include "base/memory.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/particles/particlerenderer.h"
#include "engine/particles/particles.h"
#include "engine/physics/raycast.h"
#include "engine/texture/texture.h"

#include <GL/gl.h>

// Runs the life of list particles and holds the table that maps a kind number to its renderer.
// addparticle takes a record from the shared free pool and links it at the head of a renderer's
// list; render then moves, tests, draws and retires each record in one walk. Retired records, like
// those dropped by reset and forgetowner, go back to the pool for the next spawn by any list
// renderer. Positions are worked out afresh from the spawn data at each draw, so moveparticle
// leaves the particle itself unchanged.
const char *const particletypenames[10] = {"part", "tape", "trail", "text", "textup", "meter", "metervs", "fireball", "lightning", "flare"};

bool mainpass = false;
listparticle *freeparticles = nullptr;
float rotcorners[32][4][2];

// Built before any configuration runs: static initialisers of this file.
static bool buildrotcorners()
{
    const float base[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for(int i = 0; i < 32; i++)
        for(int k = 0; k < 4; k++)
        {
            vec3 v = makevec3(base[k][0], base[k][1], 0);
            // A step is pi / 16, so entry 8 is a quarter turn and entry 31 stops one step short of
            // the full circle.
            rotatevecz(v, float(i) * float(M_PI) / 16.0f);
            rotcorners[i][k][0] = v.x;
            rotcorners[i][k][1] = v.y;
        }
    return true;
}
// Exists only so that its initialiser runs the builder at start-up.
static bool rotcornersbuilt = buildrotcorners();

void particlerenderer::bindtexture()
{
    // Kinds without a texture leave the current GL binding as it is.
    if(!texturename)
        return;
    if(!texture)
        // flares load unclamped whatever their kind records
        texture = findtexture(texturename, type() == PT_FLARE ? 0 : texclamp, true, true);
    if(texture)
        glBindTexture(GL_TEXTURE_2D, texture->id);
}

// ---- the shared motion and floor rules --------------------------------------------------

void moveparticle(const particlerenderer &r, const particleinstance &p, particlemotion &m)
{
    m.origin = p.origin;
    m.dir = p.dir;
    // The kind flag must be tested first: owner shares its storage with text, floorz and growth,
    // so the word is an owner only in tracked kinds.
    if((r.kindflags & PT_TRACK) && p.owner)
        particleownertrack(p.owner, m.origin, m.dir);
    // Leaving here also keeps a zero fade away from the division below.
    if(p.fade <= 5)
    {
        m.elapsed = 1;
        m.blend = 255;
        return;
    }
    int elapsed = gamemillis - p.spawnmillis;
    // int64 so that a huge age cannot overflow the product
    int64_t blend = 255 - (int64_t(elapsed) * 256) / p.fade;
    // With a fade of 1000, an age of 500 gives 255 - 128 = 127, and the blend reaches 0 at 997 ms,
    // just before the nominal end.
    m.blend = blend < 0 ? 0 : int(blend > 255 ? 255 : blend);
    if(p.gravity)
    {
        // Caps the motion at the end of the life; the blend above has already used the real age.
        if(elapsed > p.fade)
            elapsed = p.fade;
        const float t = float(elapsed);
        m.origin = vecadd(p.origin, vecscale(p.dir, t / 5000.0f));
        // Gravity divides, so a larger number falls more slowly: gravity 2 has dropped 50 units
        // after 1000 ms, gravity 4 only 25.
        m.origin.z -= t * t / (float(p.gravity) * 10000.0f);
    }
    m.elapsed = elapsed;
}

bool particlehitfloor(const particlerenderer &r, particleinstance &p, const particlemotion &m)
{
    // floorz is a remembered level: no ray is cast until the particle has sunk below it.
    if(!r.stain || p.fade <= 5 || !(m.origin.z < p.floorz))
        return false;
    if(r.stain < 0)
        return true;
    vec3 from = makevec3(m.origin.x, m.origin.y, p.floorz), normal = {0, 0, 1};
    const float dist = raycastfloor(from, normal, raystopglass, 8);
    // A negative distance counts as no floor found, and the floor is then assumed 8 units below
    // the particle.
    const float floor = dist < 0 ? m.origin.z - 8 : p.floorz - dist;
    // Still more than a unit up, so only the remembered level drops. With floorz 100, the particle
    // at 99.5 and a distance of 20, the floor is 80 and floorz becomes 81; the next ray waits
    // until the particle is below 81.
    if(m.origin.z >= floor + 1)
    {
        p.floorz = floor + 1;
        return false;
    }
    vec3 surface = makevec3(m.origin.x, m.origin.y, floor);
    vec3 towards = vecsub(p.origin, m.origin);
    // A particle still at its spawn point has no direction back to it, and normalising a zero
    // vector would divide by zero, so straight up is used.
    if(vecdot(towards, towards) > 1e-12f)
        vecnormalize(towards);
    else
        towards = makevec3(0, 0, 1);
    const float c[3] = {surface.x, surface.y, surface.z}, n[3] = {towards.x, towards.y, towards.z};
    // The decal lies on the floor found, not at the particle, and faces back to the spawn point.
    // Bits 5 and 6 of the flags pick the sub-image: 0x60 gives 3.
    spawndecal(r.stain, c, n, 2 * p.size, p.colour, (r.kindflags & PT_RND4) ? (p.flags >> 5) & 3 : 0);
    return true;
}

// ---- list renderers -----------------------------------------------------------------------

static listparticle *takelistrecord()
{
    if(!freeparticles)
    {
        // a block is never given back: records cycle through the pool
        listparticle *block = (listparticle *)memalloc(sizeof(listparticle) * 256);
        for(int i = 0; i < 255; i++)
            block[i].next = &block[i + 1];
        block[255].next = nullptr;
        freeparticles = block;
    }
    // The record still holds its last user's data, so the caller must set every field.
    listparticle *p = freeparticles;
    freeparticles = p->next;
    return p;
}

void listparticlerenderer::reset()
{
    // The splice below needs a last record, so an empty list leaves early.
    if(!list)
        return;
    listparticle *last = list;
    for(listparticle *p = list;; p = p->next)
    {
        // Gives the kind a chance to free what the particle owns while its fields are still
        // intact.
        killparticle(p);
        last = p;
        if(!p->next)
            break;
    }
    // The walk ended on the tail, so the whole list joins the pool in one splice.
    last->next = freeparticles;
    freeparticles = list;
    list = nullptr;
}

void listparticlerenderer::forgetowner(const void *owner)
{
    if(!(kindflags & PT_TRACK))
        return;
    // link addresses the pointer that leads to the current record, so the head and later records
    // are unlinked the same way.
    for(listparticle **link = &list; *link;)
    {
        listparticle *p = *link;
        if(!owner || p->owner == owner)
        {
            *link = p->next;
            p->next = freeparticles;
            freeparticles = p;
        }
        else
            link = &p->next;
    }
}

particleinstance *listparticlerenderer::addparticle(const vec3 &origin, const vec3 &dir, int fade, int colour, float size, int gravity)
{
    listparticle *p = takelistrecord();
    p->next = list;
    list = p;
    p->origin = origin;
    p->dir = dir;
    p->size = size;
    p->colour[0] = uint8_t(colour >> 16);
    p->colour[1] = uint8_t(colour >> 8);
    p->colour[2] = uint8_t(colour);
    // Clearing both matters for recycled records: a stale flag bit 0 with an old text pointer
    // would make the text kind free memory it does not own.
    p->flags = 0;
    p->extra = 0;
    p->gravity = gravity;
    p->fade = fade;
    // A negative replay offset makes the particle look older than it is, so it appears already
    // part way through its life.
    p->spawnmillis = gamemillis + replayoffset;
    return p;
}

int listparticlerenderer::count() const
{
    int n = 0;
    for(const listparticle *p = list; p; p = p->next)
        n++;
    return n;
}

void listparticlerenderer::render()
{
    beginrender();
    bindtexture();
    for(listparticle **link = &list; *link;)
    {
        listparticle *p = *link;
        particlemotion m;
        moveparticle(*this, *p, m);
        bool retire = m.blend <= 0;
        // The floor test can change floorz and leave a decal, so it runs for the main view alone;
        // extra views of the same frame must not repeat it.
        if(!retire && mainpass && particlehitfloor(*this, *p, m))
            retire = true;
        if(!retire)
        {
            renderparticle(p, m.origin, m.dir, m.blend, m.elapsed, p->colour);
            // one-frame particles go after the main view has shown them
            retire = p->fade <= 5 && mainpass;
        }
        if(retire)
        {
            *link = p->next;
            // The list must be relinked before p->next is pointed at the pool, or the walk would
            // run on into the free records.
            killparticle(p);
            p->next = freeparticles;
            freeparticles = p;
        }
        else
            link = &p->next;
    }
    finishrender();
}

// ---- the special kinds ----------------------------------------------------------------------

static lightningparticlerenderer lightningkind("packages/particles/lightning.jpg", PT_LIGHTNING | PT_TRACK | PT_GLARE, 0, 2);
static fireballparticlerenderer explosionkind("packages/particles/explosion.png", PT_FIREBALL | PT_GLARE, 0, 0);
static fireballparticlerenderer plasmakind("packages/particles/plasma.png", PT_FIREBALL | PT_GLARE, 0, 0);
static textparticlerenderer textkind(nullptr, PT_TEXT | PT_LERP, 0, 0);
static meterparticlerenderer meterkind(nullptr, PT_METER | PT_LERP, 0, 0);
static meterparticlerenderer metervskind(nullptr, PT_METERVS | PT_LERP, 0, 0);
flareparticlerenderer flarekind("<grey>packages/particles/lensflares.png", PT_FLARE, 0, 3);

static arrayparticlerenderer *arraykind(const char *texture, int flags, int stain)
{
    return new arrayparticlerenderer(texture, flags, stain);
}

// The position is the kind number passed to spawnparticle, so entries must not be reordered: 0 is
// blood, 9 lightning, 14 snow, 23 the lens flares. It is also the order in which drawparticles
// draws the kinds.
particlerenderer *const particlerenderers[NUMPARTICLEKINDS] = {
    arraykind("<grey>packages/particles/blood.png", PT_PART | PT_MOD | PT_RND4 | PT_FLIP, 1),
    arraykind("packages/particles/base.png", PT_TRAIL | PT_LERP, 0),
    arraykind("<grey>packages/particles/smoke.png", PT_PART | PT_LERP | PT_FLIP, 0),
    arraykind("<grey>packages/particles/steam.png", PT_PART | PT_FLIP, 0),
    arraykind("<grey>packages/particles/flames.png", PT_PART | PT_RND4 | PT_HFLIP | PT_GLARE, 0),
    arraykind("packages/particles/ball1.png", PT_PART | PT_GLARE | PT_FEW, 0),
    arraykind("packages/particles/ball2.png", PT_PART | PT_GLARE | PT_FEW, 0),
    arraykind("packages/particles/ball3.png", PT_PART | PT_GLARE | PT_FEW, 0),
    arraykind("packages/particles/flare.jpg", PT_TAPE | PT_GLARE, 0),
    &lightningkind,
    &explosionkind,
    &plasmakind,
    arraykind("packages/particles/spark.png", PT_PART | PT_GLARE | PT_FLIP, 0),
    arraykind("packages/particles/base.png", PT_PART | PT_GLARE | PT_FLIP, 0),
    arraykind("<grey>packages/particles/snow.png", PT_PART | PT_RND4 | PT_FLIP, -1),
    arraykind("packages/particles/muzzleflash1.jpg", PT_PART | PT_TRACK | PT_GLARE | PT_FEW | PT_FLIP, 0),
    arraykind("packages/particles/muzzleflash2.jpg", PT_PART | PT_TRACK | PT_GLARE | PT_FEW | PT_FLIP, 0),
    arraykind("packages/particles/muzzleflash3.jpg", PT_PART | PT_TRACK | PT_GLARE | PT_FEW | PT_FLIP, 0),
    arraykind("packages/hud/items.png", PT_PART | PT_FEW | PT_ICON, 0),
    arraykind("<colorify:1/1/1>packages/hud/items.png", PT_PART | PT_FEW | PT_ICON, 0),
    &textkind,
    &meterkind,
    &metervskind,
    &flarekind,
};
