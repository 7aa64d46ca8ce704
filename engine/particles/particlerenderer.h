// The particle kinds: the particle record, the renderer family and the table of the 24 kinds.
#pragma once

#include <cstdint>

#include "base/geom.h"

// Every effect is a particle of one of 24 kinds (0..23). Each kind is served
// by one renderer in `particlerenderers`, built before any configuration
// runs and kept until exit; the renderer owns its live particles, moves and
// draws them. Array renderers keep a fixed array of `maxparts` particles
// (reallocated by init, emptied by reset); list renderers keep a linked list
// of records from one pool shared by all of them (blocks of 256, never given
// back). Particles die when their fade runs out, when they reach the floor
// (kinds with a stain), when forgetowner drops them, or on reset. A text
// particle with flag bit 0 owns its text, freed when it dies. Main thread
// only.

struct liveentity;

// ---- kind flags ------------------------------------------------------------------

enum
{
    PT_PART = 0,
    PT_TAPE,
    PT_TRAIL,
    PT_TEXT,
    PT_TEXTUP,
    PT_METER,
    PT_METERVS,
    PT_FIREBALL,
    PT_LIGHTNING,
    PT_FLARE,
    PT_TYPE = 0xFF,         // the renderer type in the low byte
    PT_MOD = 0x100,         // darkening blend; colours come inverted
    PT_RND4 = 0x200,        // one of four sub-images of a 2 x 2 atlas
    PT_LERP = 0x400,        // alpha blend under the real fog colour
    PT_TRACK = 0x800,       // follows its owner
    PT_GLARE = 0x1000,      // drawn in the glare pass too
    PT_SOFT = 0x2000,       // soft against the scene depth
    PT_HFLIP = 0x4000,      // random horizontal flip
    PT_VFLIP = 0x8000,      // random vertical flip
    PT_ROT = 0x10000,       // random turn by k pi / 16
    PT_FEW = 0x40000,       // at most fewparticles slots
    PT_ICON = 0x80000,      // 4 x 4 atlas cell from the flags byte
    PT_FLIP = PT_HFLIP | PT_VFLIP | PT_ROT
};

const int NUMPARTICLEKINDS = 24;

// ---- records ------------------------------------------------------------------------

// The space a map entity's particles cover, widened while it is seeded.
struct particleemitter
{
    const liveentity *entity;
    float boundsmin[3], boundsmax[3];
    float centre[3];
    float radius;
    int32_t cullorigin[3], cullsize[3];
    int32_t maxfade; // -1 until seeded
    int32_t lastemission, lastculled;
};

// One live particle. The extra word is pointer-sized, so an owner or a text
// pointer fits on every build.
struct particleinstance
{
    vec3 origin;     // tapes and lightning: the start point
    vec3 dir;        // velocity; tapes and lightning: the end point
    int32_t gravity; // 0: never falls
    int32_t fade;    // life in ms; 5 or less lives one drawn frame; negative: dead array slot
    int32_t spawnmillis;
    uint8_t colour[3];
    uint8_t flags; // see the renderers
    float size;
    union
    {
        void *owner;
        char *text;
        struct
        {
            uint8_t fillcolour[3];
            uint8_t progress; // 0..100
        } meter;
        float growth;
        float floorz;
        uintptr_t extra;
    };
};

// A list renderer's record: the particle and its link.
struct listparticle : particleinstance
{
    listparticle *next;
};

// ---- the renderer family -----------------------------------------------------------------

struct textureentry;

class particlerenderer
{
public:
    textureentry *texture = nullptr; // loaded on first draw
    const char *texturename;         // null for kinds without a texture
    int32_t texclamp;
    int32_t kindflags;
    int32_t stain; // 0 no floor test, d > 0 leaves a decal of set d, -1 dies at the floor

    particlerenderer(const char *texturename, int32_t kindflags, int32_t stain, int32_t texclamp)
        : texturename(texturename), texclamp(texclamp), kindflags(kindflags), stain(stain)
    {
    }
    virtual ~particlerenderer() {}

    virtual void init(int) {}
    virtual void reset() = 0;
    // Tracked kinds drop the particles of the owner, or all with none.
    virtual void forgetowner(const void *) {}
    virtual particleinstance *addparticle(const vec3 &origin, const vec3 &dir, int fade, int colour, float size, int gravity) = 0;
    virtual int adddepthbounds(vec3 &, vec3 &) { return 0; }
    virtual void update() {}
    virtual void render() = 0;
    virtual bool hasparticles() const = 0;
    virtual int count() const = 0;
    virtual bool usesclientarrays() const { return false; }
    virtual void releasegl() {}
    virtual void seedbounds(particleemitter *, const vec3 &, const vec3 &, int, float, int) {}

    int type() const { return kindflags & PT_TYPE; }
    // The texture, found on first use (the loader's fallback when missing).
    void bindtexture();
};

class listparticlerenderer : public particlerenderer
{
public:
    listparticle *list = nullptr;

    using particlerenderer::particlerenderer;

    void reset() override;
    void forgetowner(const void *owner) override;
    particleinstance *addparticle(const vec3 &origin, const vec3 &dir, int fade, int colour, float size, int gravity) override;
    void render() override;
    bool hasparticles() const override { return list != nullptr; }
    int count() const override;

    virtual void killparticle(listparticle *) {}
    virtual void beginrender() = 0;
    virtual void finishrender() = 0;
    virtual void renderparticle(listparticle *p, const vec3 &origin, const vec3 &dir, int blend, int elapsed, const uint8_t *colour) = 0;
};

// Interleaved vertex of the array renderers and the decals: 24 bytes.
struct partvert
{
    float x, y, z;
    float u, v;
    uint8_t r, g, b, a;
};
static_assert(sizeof(partvert) == 24, "particle vertices are handed to GL as they are");

class arrayparticlerenderer : public particlerenderer
{
public:
    partvert *verts = nullptr;
    particleinstance *parts = nullptr;
    int32_t maxparts = 0;
    int32_t numparts = 0;
    int32_t lastupdate = -1;
    int32_t rndmask = 0;

    arrayparticlerenderer(const char *texturename, int32_t kindflags, int32_t stain);
    ~arrayparticlerenderer() override;

    void init(int count) override;
    void reset() override;
    void forgetowner(const void *owner) override;
    particleinstance *addparticle(const vec3 &origin, const vec3 &dir, int fade, int colour, float size, int gravity) override;
    void update() override;
    void render() override;
    bool hasparticles() const override { return numparts > 0; }
    int count() const override { return numparts; }
    bool usesclientarrays() const override { return true; }
    void seedbounds(particleemitter *pe, const vec3 &origin, const vec3 &dir, int fade, float size, int gravity) override;
};

// ---- the table and the module state -----------------------------------------------------------

extern particlerenderer *const particlerenderers[NUMPARTICLEKINDS];
// Corner k of entry i: the quad corner (-1, 1) (1, 1) (1, -1) (-1, -1)
// turned by i pi / 16.
extern float rotcorners[32][4][2];
// True only while the main view's drawing pass runs.
extern bool mainpass;

// Spawning state: the emitter being seeded (null outside seeding), the
// replay offset (0 or negative ms added to birth times), whether emitters
// emit this frame, and the particles made since last cleared.
extern particleemitter *seedingemitter;
extern int32_t replayoffset;
extern bool emissionframe;
extern int32_t frameparticlecount;
// Returned by a spawn that makes nothing; never drawn.
extern particleinstance scratchparticle;

// The pool of list records shared by the list renderers.
extern listparticle *freeparticles;

// Elapsed time, blend and moved position of a particle at gamemillis, by
// the shared motion rule; the blend is 255 for one-frame particles.
struct particlemotion
{
    vec3 origin, dir;
    int elapsed;
    int blend;
};
void moveparticle(const particlerenderer &r, const particleinstance &p, particlemotion &m);
// The floor test of staining kinds for a moved particle: true when it dies
// here (leaving a decal for a positive stain).
bool particlehitfloor(const particlerenderer &r, particleinstance &p, const particlemotion &m);

// Text names of the renderer types, indexed by the low byte of the flags.
extern const char *const particletypenames[10];

// Settings read by the renderers.
extern int32_t maxparticles, fewparticles, maxparticledistance, maxtrail, particletext, maxparticletextdistance;
extern int32_t particleglare, debugparticles;
