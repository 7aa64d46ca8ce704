// Models as the entity code sees them: the model record, mapmodel slots and loading the models a map uses.
#pragma once

#include "base/dynarray.h"
#include "base/fixedtext.h"

struct bihtree;
struct bihtrilists;

// A model is loaded once by name and kept in `loadedmodels` for the
// program's life. Mapmodel entities name their model through a mapmodel
// slot (their attr2), which a map's configuration registers. Main thread only.
class model
{
public:
    fixedtext name = "";
    float bbcentre[3] = {0, 0, 0};
    float bbradius[3] = {0, 0, 0}; // (0, 0, 0): not computed yet
    float bbextend[3] = {0, 0, 0}; // set by mdlextendbb
    float collideradius = 0;       // set by mdlbb, 0 unset
    float collideheight = 0;
    bool collide = true;      // rays and bodies hit it; mdlcollide
    bool ellipsecollide = false; // bodies meet an upright ellipse, not a box; mdlellipsecollide
    bool shadow = true;       // it casts shadows
    bihtree *bih = nullptr;   // ray tree over its triangles, null until built
    bool bihrefused = false;  // its triangles do not fit a ray tree

    // Frees the ray tree with the model.
    virtual ~model();
    // Centre and half extents of the model's meshes at a frame.
    virtual void boundbox(int frame, float *centre, float *radius) = 0;
    // The model's ray tree, built on first use from its triangles in model
    // space; null for a model kind without triangles (the base) or whose
    // triangles do not fit a tree. Main thread only.
    virtual bihtree *setbih() { return nullptr; }

protected:
    // What setbih of a model with triangles does: builds the tree from the
    // lists once and keeps it; when they do not fit, warns once naming the
    // model and answers null from then on.
    bihtree *keepbih(const bihtrilists &lists);
};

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
// The model's box as entities use it: its centre and its half extents
// widened by the mdlextendbb extension, computed first when not yet known.
void modelbounds(model *m, float *centre, float *radius);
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
