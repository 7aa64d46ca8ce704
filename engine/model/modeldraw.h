// Drawing models: culling, lighting and shadows of one draw, batching draws per model, occlusion queries, characters and fitting bodies to models.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/geom.h"
#include "engine/model/model.h"

// Every model is drawn through drawmodel. Outside a batching window
// (numbatches -1) a draw is immediate; between beginmodelbatches and
// flushmodelbatches it is kept as a `batchedmodel` in its model's
// `modelbatch`, found through the model's `batch` index, and the flush
// draws each model's instances inside one startrender/endrender pair,
// ghosts first and translucent instances last, nearest first. Batch
// records and their arrays live for the run and are reused every frame.
// A body's `occlusionstate` (0 drawn, 1-2 its query found it hidden, 3 its
// box was hidden) and `query` carry over between frames; its light record
// is relit at most once per game millisecond. Main thread only, with the
// GL context current.

struct bodylight;
struct dynent;
struct occlusionquery;

// ---- render flags ----------------------------------------------------------------------------

enum
{
    drawcullview = 0x1,
    drawculldistance = 0x2,
    drawculloccluded = 0x4,
    drawquery = 0x8,
    drawshadow = 0x10,
    drawdynshadow = 0x20,
    drawworldlight = 0x40,
    drawdynlight = 0x80,
    drawfullbright = 0x100,
    drawnorender = 0x200,
    drawfastlight = 0x400,
    drawhudlight = 0x800,
    drawghost = 0x1000
};

// ---- batches ---------------------------------------------------------------------------------

struct batchedmodel
{
    vec3 pos, colour, dir;
    int32_t anim;
    float yaw, pitch, transparent;
    int32_t basetime, basetime2;
    int32_t flags;        // the call's flags; 0x1 left set marks a blob-only call
    dynent *d;            // or null
    int32_t attached;     // first copy in batchedattachments, -1 none
    occlusionquery *query;
};

struct modelbatch
{
    model *m;
    int32_t flags;        // the OR of its calls' flags
    dynarray<batchedmodel> batched;
};

extern dynarray<modelbatch *> modelbatches;
// Batches in use this frame; -1 outside a batching window.
extern int32_t numbatches;
extern dynarray<tagattachment> batchedattachments;
extern occlusionquery *modelquery;

// ---- settings and pass state -------------------------------------------------------------------

extern int32_t oqdynent, maxmodelradiusdistance, showboundingbox, animoverride, testanims, testpitch;
// Set while a GUI model preview is drawn: characters are drawn with flags 0.
extern bool modelpreviewing;

// ---- drawing -------------------------------------------------------------------------------------

// Culls, lights, shadows and draws (or batches) one model. light may be
// null (a body's own record is used then); a is a list ending with a null
// tag, or null. Nothing happens when the model cannot be had.
void drawmodel(bodylight *light, const char *name, int anim, const vec3 &o, float yaw, float pitch, int flags, dynent *d, tagattachment *a,
               int basetime, int basetime2, float transparent);
// Picks a character's animation from its body's state and movement and draws it.
void drawcharacter(dynent *d, const char *name, tagattachment *a, int hold, int attack, int attackdelay, int lastaction, int lastpain,
                   float transparent, bool ragdoll);
void beginmodelbatches();
void flushmodelbatches();
void beginmodelquery(occlusionquery *q);
void endmodelquery();
// Draws the query box of a body's model under a new query of the body;
// clears the body's query instead when the camera is within r + 1 of c.
void drawmodelquery(model *m, dynent *d, const vec3 &c, float r);
// Whether the PVS or the world's occlusion hides the box around the sphere.
bool modeloccluded(const vec3 &c, float r);
// Raises o.z by the model's box top above its origin; nothing when the
// model cannot be loaded.
void addmodeltop(vec3 &o, const char *name);
// Sets the body's radii and eye heights from the model's collision box;
// nothing when the model cannot be loaded.
void fitbodytomodel(dynent *d, const char *name);

// ---- shared by the immediate and the batched draws ---------------------------------------------

// The model's render with the call's values and its attachments.
void renderbatchedmodel(model *m, batchedmodel &b);
// Keeps the call in its model's batch; blobonly keeps it for its blob shadow only.
void batchmodelcall(model *m, const batchedmodel &call, tagattachment *a, bool blob, bool query, bool blobonly);
// The model's boxes of the bounding-box display.
void showmodelboxes(model *m, const vec3 &o, float yaw, dynent *d);
// Distance from the camera body, or 0 without one.
float cameradistance(const vec3 &p);
