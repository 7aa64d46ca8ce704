// The model base class every drawn or colliding model derives from, and the registry of loaded models and mapmodel slots.
#pragma once

#include <cstdint>

#include "base/chainedtable.h"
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
// A model is loaded once by name and kept in `modelregistry` until
// clearmodel removes it. Mapmodel entities name their model through a mapmodel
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
    fixedtext name; // first field: callers read the slot as its name
    model *m;       // null until the first successful lookup; not owned
};

class meshgroup;
class skeletalmeshgroup;
struct animationrange;
struct textureentry;

// ---- the registry --------------------------------------------------------------------------
//
// `modelregistry` maps a model's own name (its name operation, so the key
// lives as long as the model) to the model, which it owns; 1024 buckets,
// set up on first use. A model stays until clearmodel or deleteallmodels.
// Loading tries `modelfactories` in order; `loadingmodel` is the candidate
// whose load (and script) runs, else null. Loads and slot-cache writes
// happen on the main thread only: while more than one lightmap worker runs
// (activelightworkers) lookups only read.

// Makes a new, unloaded model of one format; null when it cannot.
typedef model *(*modelmaker)(const char *name);
struct modelfactory
{
    int32_t type;    // the format's type id
    modelmaker make;
};
enum
{
    NUMMODELFACTORIES = 6
};
extern modelfactory modelfactories[NUMMODELFACTORIES];
extern chainedtable<keyedentry<model *>> modelregistry;
extern model *loadingmodel;
// A model's script may not replace the map under the load that runs it (the
// caller holds entities of the old one): true, after the error line, while
// a model loads.
bool mapchangerefused();
// The fraction 0..1 of the current loading phase the loading screen shows.
extern float loadprogress;
extern dynarray<mapmodelslot> mapmodelslots;
// The 38 animation names; a name's position is its animation number.
extern const char *const animnames[];
// Skeletal models skin on the CPU; the GL set-up clears it where shaders run.
extern int32_t matskel;

// The loaded model of the name (or, with a null name, of map-model slot
// `slot`), loading it on first use; the slot caches it when it caches
// nothing yet. Null when no format loads it, the name is empty, the slot
// does not exist, or loading is refused (another load runs, or more than
// one lightmap worker). Prints nothing.
model *loadmodelorslot(const char *name, int slot, bool showprogress);
// The same without a slot; null for a null name.
model *loadmodelbyname(const char *name, bool showprogress);
// Adds a loaded model under its own name; false (nothing added) when that
// name is taken already.
bool addmodeltoregistry(model *m);
// The slot, or null when the number is outside the slot list.
mapmodelslot *mapmodelentry(int slot);
mapmodelslot *mapmodelslotname(int slot);
// Queues a copy of the name for loadqueuedmodels unless it is null, empty
// or loaded already.
void queuemodelpreload(const char *name);
// Loads every queued name (with messages, "could not load model: %s" for
// each failure), preloads its meshes and empties the queue.
void loadqueuedmodels(bool messages);
// Loads the models of the slots the map's map-model entities use; with
// messages, warns once per failing slot number; with collide, builds their
// ray trees too.
void loadmapmodels(bool messages, bool collide);
// At quit: destroys every model of the registry.
void deleteallmodels();
// At a GL reset: every model releases its GL objects and stays loaded.
void cleanupallmodels();
void preloadallmodelshaders();

// ---- animation names -------------------------------------------------------------------------

// Whether the name matches one of the pattern's '|' alternatives; '*'
// stands for one run of non-blank characters.
bool matchanim(const char *name, const char *pattern);
// Appends the numbers of the matching animation names in ascending order.
void matchanimnames(const char *pattern, dynarray<int32_t> &out);
// Whether first + count lies within the meshgroup's frames.
bool animrangevalid(meshgroup *group, int first, int count);

// ---- smd animations ------------------------------------------------------------------------

// Appends the frames of an smd animation file to the meshgroup's skeleton
// and returns its new animation record; null when the file cannot be
// opened, is not version 1, or its nodes are not the skeleton's bones.
animationrange *loadsmdanim(skeletalmeshgroup *group, const char *filename);
