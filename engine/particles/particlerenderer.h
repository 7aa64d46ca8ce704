// The particle kinds: the particle record, the renderer family and the table of the 24 kinds.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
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

// ---- the special renderers ---------------------------------------------------------------

// A jagged band between the particle's two points; one jitter table of two
// banks, shared by every lightning kind, refreshed by update().
class lightningparticlerenderer : public listparticlerenderer
{
public:
    using listparticlerenderer::listparticlerenderer;
    void update() override;
    void seedbounds(particleemitter *pe, const vec3 &origin, const vec3 &dir, int fade, float size, int gravity) override;
    void beginrender() override;
    void finishrender() override;
    void renderparticle(listparticle *p, const vec3 &origin, const vec3 &dir, int blend, int elapsed, const uint8_t *colour) override;
};

// Growing, spinning explosion spheres (or domes); the textures and meshes
// are shared by both fireball kinds, made on first use, dropped by releasegl.
class fireballparticlerenderer : public listparticlerenderer
{
public:
    using listparticlerenderer::listparticlerenderer;
    void beginrender() override;
    void finishrender() override;
    void renderparticle(listparticle *p, const vec3 &origin, const vec3 &dir, int blend, int elapsed, const uint8_t *colour) override;
    void releasegl() override;
    void seedbounds(particleemitter *pe, const vec3 &origin, const vec3 &dir, int fade, float size, int gravity) override;
};

// A text facing the camera; frees the copy a particle owns (flag bit 0).
class textparticlerenderer : public listparticlerenderer
{
public:
    using listparticlerenderer::listparticlerenderer;
    void killparticle(listparticle *p) override;
    void beginrender() override {}
    void finishrender() override {}
    void renderparticle(listparticle *p, const vec3 &origin, const vec3 &dir, int blend, int elapsed, const uint8_t *colour) override;
};

// A progress bar facing the camera, untextured.
class meterparticlerenderer : public listparticlerenderer
{
public:
    using listparticlerenderer::listparticlerenderer;
    void beginrender() override;
    void finishrender() override;
    void renderparticle(listparticle *p, const vec3 &origin, const vec3 &dir, int blend, int elapsed, const uint8_t *colour) override;
};

struct flare
{
    vec3 origin; // the light
    vec3 centre; // the point of the view axis nearest to the light
    float size;
    uint8_t colour[3];
    uint8_t sparkle; // the sun's extra shines
};

// Lens flares: a list the particle tick empties every frame and refills.
class flareparticlerenderer : public particlerenderer
{
public:
    static const int maxflares = 64;
    int32_t numflares = 0;
    int32_t shinetime = 0;
    flare flares[maxflares];

    using particlerenderer::particlerenderer;
    void reset() override { numflares = 0; }
    particleinstance *addparticle(const vec3 &, const vec3 &, int, int, float, int) override { return nullptr; }
    void render() override;
    bool hasparticles() const override;
    int count() const override { return numflares; }
    // One flare of a light (r, g, b 0..255) unless it is out of view,
    // blocked, beyond flarecutoff from the view axis or the list is full.
    void addflare(const vec3 &origin, int r, int g, int b, bool sun, bool sparkle);
};

// The lightning jitter: two banks of 64 (a, b) pairs.
extern int32_t jittertable[2][64][2];
extern int32_t jitterbank, jittertime;
// The explosion meshes: the sphere's 91 vertices (position, texture
// coordinates) and 432 indices; the dome's 81 positions and 240 indices.
void buildexplosionsphere(float *verts, uint16_t *indices);
void buildexplosiondome(dynarray<float> &verts, dynarray<uint16_t> &indices);
// The lightning bolt's step count and divisor for a bolt of that length.
void lightningsteps(float length, int &steps, int &divisor);
// Where in the jitter table a bolt ending at that point starts (0..63).
int lightningjitterindex(const vec3 &end);

// ---- the soft-particle depth target ----------------------------------------------------------

// Rebuilt by gatherdepthfxranges every frame the target is rendered: up to
// four view depths, ascending, each with its explosion (none for the range
// the soft kinds share), and the world box around them.
extern int32_t numdepthfxranges;
extern float depthfxranges[4];
extern const void *depthfxowners[4];
extern vec3 depthfxmin, depthfxmax;
void gatherdepthfxranges();
// Whether the depth texture exists, holds floats, is a rectangle.
bool depthfxtextureready();
bool depthfxfloatformat();
bool depthfxrectangle();
// Binds the depth texture for this view when soft particles can use it.
bool binddepthfxview();
// The soft parameters of one explosion (owner) or of the soft kinds (none).
void setdepthfxparams(bool soft, const void *owner, float scale, float w);
extern int32_t depthfx, depthfxparts, depthfxblend, depthfxpartblend, depthfxscale, depthfxfpscale, depthfxmargin, depthfxbias;
extern int32_t depthfxemuprecision, blurdepthfxsigma, depthfxscissor, debugdepthfx;
// The shared shader of the untextured meter.
struct shaderrecord;
extern shaderrecord *particleshader, *particlenotextureshader;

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

// Widens an emitter's box to hold the point grown by e on every axis.
void widenemitterbounds(particleemitter *pe, const vec3 &p, float e);

// ---- spawning helpers shared with the emitters ------------------------------------------

// The shared core: one particle of a kind, or scratchparticle when none is
// made (seeding, a replayed particle already dead, bad input).
particleinstance *spawnparticle(const vec3 &origin, const vec3 &dir, int fade, int kind, int colour, float size, int gravity);
void splashspread(int kind, int colour, int radius, int count, int fade, const vec3 &origin, float size, int gravity);
void areaspread(int kind, const vec3 &origin, int colour, float radius, float height, int density, float scale, float speed, float fade, int gravity);
void spawntextcopy(const vec3 &origin, const char *text, int kind, int fade, int colour, float size, int gravity);
bool emissiongate();

// ---- emitters ------------------------------------------------------------------------------

// One record per particles entity, in entity order; rebuilt when stale.
extern dynarray<particleemitter> particleemitters;
extern bool emittersstale;
extern int32_t lastemissiontime;
void buildemitters();
void emitentityparticles(const liveentity *e);
void shapeparticles(int kind, float radius, int colour, int shape, int count, int fade, const vec3 &origin, float size, int gravity, float speed);
// The 12-bit colour attribute as 0xRRGGBB.
int colourfromattr(int attr);

// Settings read by the renderers.
extern int32_t maxparticles, fewparticles, maxparticledistance, maxtrail, particletext, maxparticletextdistance;
extern int32_t particleglare, debugparticles;
extern int32_t particlesize, emitmillis, showparticles, cullparticles, replayparticles, seedparticles, dbgpcull, dbgpseed;
extern int32_t outlinemeters, explosion2d, flarelights, flarecutoff, flaresize;
extern int32_t lnjittermillis, lnjitterradius, lnscrollmillis;
extern float lnjitterscale, lnscrollscale, lnblendpower;

// The flare kind, refilled by the particle tick.
extern flareparticlerenderer flarekind;
