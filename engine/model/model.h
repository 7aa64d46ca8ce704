// The model base class every drawn or colliding model derives from, and the registry of loaded models and mapmodel slots.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/fixedtext.h"
#include "base/geom.h"

struct bihtree;
struct bihtrilists;
struct dynent;
struct shaderrecord;
struct textureentry;
class model;

// `model` holds what the registry, the drawing code and the physics need
// of any model: orientation offsets, spin, scale, collision settings, a
// ray tree built on first need and the box of frame 0 computed once. The
// operations are declared in the order of the model family's table
// (destructor, calcbb .. endrender); the animated base and the formats
// (animmodel.h, modelformats.h) fill them in. The model owns its tree.
//
// A model is loaded once by name and kept in `loadedmodels` for the
// program's life. Mapmodel entities name their model through a mapmodel
// slot (their attr2), which a map's configuration registers. Main thread only.

// One model to hang at a tag of a drawn model for one draw; a list of them
// ends at the first entry whose tag is null.
struct tagattachment
{
    const char *tag;      // null ends the list
    const char *name;     // model to attach; null when only the position is wanted
    int32_t anim;         // animation code of the attached model
    int32_t basetime;
    float *pos;           // receives the tag position every draw, or null
    model *attached;      // resolved from the name by the drawing code; null draws nothing
};

class model
{
public:
    float spinyaw = 0, spinpitch = 0;     // degrees per second, added at draw time
    float offsetyaw = 0, offsetpitch = 0; // fixed turn in degrees, also of the box and the tree
    bool collide = true;                  // rays and bodies hit it
    bool ellipsecollide = false;          // bodies meet an upright ellipse, not a box
    bool shadow = true;                   // it casts shadows
    bool alphadepth = true;               // a transparent draw fills depth first
    bool depthoffset = false;             // drawn with polygon offset
    float scale = 1;
    float translate[3] = {0, 0, 0};
    bihtree *bih = nullptr;               // owned; null until built
    float bbcenter[3] = {0, 0, 0};
    float bbradius[3] = {0, 0, 0};        // (0, 0, 0): not computed yet
    float bbextend[3] = {0, 0, 0};        // added to the half extents of every box
    float eyeheight = 0.9f;               // fraction of the box height
    float collidexyradius = 0, collideheight = 0; // 0: the box's own
    int32_t batch = -1;                   // this frame's draw batch, -1 none
    bool bihrefused = false;              // its triangles do not fit a ray tree

    // Frees the ray tree.
    virtual ~model();
    // Centre and half extents of the model at a frame; may leave the
    // outputs untouched when it has nothing to measure.
    virtual void calcbb(int frame, float *centre, float *radius) = 0;
    // Draws the model placed at o, turned by yaw and pitch (degrees), with
    // the light and transparency given; body and attachments may be null.
    virtual void render(int anim, int basetime, int basetime2, const vec3 &o, float yaw, float pitch, dynent *d, tagattachment *a,
                        const vec3 &color, const vec3 &dir, float transparent) = 0;
    // Reads the model's files; false leaves it unloaded.
    virtual bool load() = 0;
    virtual const char *name() const = 0;
    // The format: md2 0, md3 1, md5 2, obj 3, smd 4, iqm 5.
    virtual int type() const = 0;
    // The model's ray tree, built on first use from its triangles in model
    // space; null for a model without triangles or whose triangles do not
    // fit a tree.
    virtual bihtree *setbih() { return nullptr; }
    virtual bool envmapped() { return false; }
    virtual bool skeletal() const { return false; }
    // Skin setters: each writes its value into every skin of the model.
    virtual void setshader(shaderrecord *) {}
    virtual void setenvmap(float, float, textureentry *) {}
    virtual void setspec(float) {}
    virtual void setambient(float) {}
    virtual void setglow(float, float, float) {}
    virtual void setglare(float, float) {}
    virtual void setalphatest(float) {}
    virtual void setalphablend(bool) {}
    virtual void setfullbright(float) {}
    virtual void setcullface(bool) {}
    virtual void preloadbih();
    virtual void preloadshaders() {}
    virtual void preloadmeshes() {}
    // Releases GL objects at a GL reset.
    virtual void cleanup() {}
    // Open and close a batch of model draws.
    virtual void startrender() {}
    virtual void endrender() {}

    // The box of a frame: frame 0's is computed once and kept; bbextend is
    // added to the half extents on every call.
    void boundbox(int frame, float *centre, float *radius);
    // boundbox with the collision radius and height taking over where set.
    void collisionbox(int frame, float *centre, float *radius);

protected:
    // What setbih of a model with triangles does: builds the tree from the
    // lists once and keeps it; when they do not fit, warns once naming the
    // model and answers null from then on.
    bihtree *keepbih(const bihtrilists &lists);
};

// True for the models of the six formats (type 0..5), which all derive
// from the animated base.
inline bool isanimatedmodel(const model *m)
{
    int t = m->type();
    return t >= 0 && t <= 5;
}

struct mapmodelslot
{
    fixedtext name;
    model *m; // null until loaded
};

extern dynarray<model *> loadedmodels;
extern dynarray<mapmodelslot> mapmodelslots;
// Skeletal models skin on the CPU; the GL set-up clears it where shaders run.
extern int32_t matskel;

// With a null name the model of mapmodel slot `slot` (null when the index is
// outside the slot list or it cannot be loaded); with a name the loaded model
// of that name, else it is loaded; null when no model format loads it.
model *loadmodelorslot(const char *name, int slot, int showprogress);
// Loads the model of every mapmodel slot the map's mapmodel entities use;
// with complain, "could not load model: %s" for each one that fails.
void loadmapmodels(bool complain, bool collide);
// Loads the models queued for preloading, then empties the queue.
void loadqueuedmodels(bool complain);

// ---- drawing instances in batches (the least of it: no model is drawn yet) ----

struct dynent;
struct liveentity;
struct occlusionquery;

// One instance queued between beginmodelbatches and flushmodelbatches.
struct modelinstance
{
    mapmodelslot *slot;
    float position[3];
    occlusionquery *query; // the query current when it was queued, or null
};

// The instances of the last batching, kept until the next one starts.
extern dynarray<modelinstance> modelbatchdraws;
// The mapmodel slot record, or null when the slot does not exist.
mapmodelslot *mapmodelentry(int slot);
// Culls and draws (or, while batching, queues) one model instance.
void drawmodel(const liveentity *light, mapmodelslot *slot, int anim, const float *position, float yaw, float pitch, int flags,
               dynent *body, void *attachments, int basetime, int basetime2, float transparency);
// Starts collecting model draws into batches.
void beginmodelbatches();
// Makes the query current: the draws that follow are batched under it.
void beginmodelquery(occlusionquery *q);
// Ends the current query; with no instance under it its result becomes 0.
void endmodelquery();
// Draws the batched models and ends batching.
void flushmodelbatches();
