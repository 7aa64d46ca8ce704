// Geometry batches: the render state a world pass carries, the sorted queue of texture batches and its drawing, shader variants and texture scroll.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

struct vertexarray;
struct texturebatch;
struct slot;
struct vslot;
struct shaderrecord;

// A world pass (worldpasses.h) builds one worldrenderstate, queues the
// texture batches of many vertex arrays (queuebatches) and draws the queue
// group by group (drawbatches): batches of equal GL state (vertex buffer,
// on shader paths dynamic lights, shader and parameter count, then
// texture, lightmap, environment map and scroll axis) form one group. The
// record caches the GL state it changed, so a group only sends what
// differs from the group before; it is valid only while its pass runs.
// The queue lives from the first queued batch to the flush, which empties
// it. Main thread only, with the GL context current.

// ---- pass kinds ----
enum
{
    WPASS_LIGHTMAP = 0, // opaque batches with diffuse, lightmap, glow and environment map
    WPASS_COLOR = 1,    // as 0 without lightmaps (`nolights`)
    WPASS_DEPTH = 2,    // opaque triangles into depth only
    WPASS_GLOW = 3,     // fixed-function separate glow pass
    WPASS_ENVMAP = 4,   // fixed-function separate environment-map pass
    WPASS_CAUSTICS = 5, // whole arrays, positions only
    WPASS_FOG = 6,      // handled like 5
    WPASS_SHADOWMAP = 7,
    WPASS_DYNLIGHT = 8,
    WPASS_BLEND = 9 // an array's blend batches, drawn as kind 0
};

// ---- skipped-feature bits ----
enum
{
    SKIP_GLOW = 0x10,
    SKIP_ENVMAP = 0x80
};

// What a pass knows of the GL state; every field starts at the value
// given here for each pass.
struct worldrenderstate
{
    bool colormask = true, depthmask = true, blending = false, glowunitenabled = false;
    uint32_t skipped = 0;
    int32_t alphaing = 0; // 0 opaque, 1 alpha back faces, 2 alpha front faces
    uint32_t vertexbuffer = 0;
    int32_t diffuseunit = 0, lightmapunit = 1, glowunit = -1, causticsunit = -1;
    float color[4] = {1, 1, 1, 1};
    float fogcolor[4] = {0, 0, 0, 0};
    float colorscale[3] = {1, 1, 1};
    float glowcolor[3] = {1, 1, 1};
    float envscale[3] = {0, 0, 0}; // x 0: the glow unit holds no cube map
    float lightcolor[3] = {0, 0, 0};
    float alphascale = 0;
    uint32_t textures[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    slot *curslot = nullptr, *texgenslot = nullptr;
    vslot *curvslot = nullptr, *texgenvslot = nullptr;
    float texgenscroll[2] = {0, 0};
    int32_t texgendim = -1; // -1 forces an update
    bool texgenonglow = false;
    bool envunittexture = false;
    int32_t visibledynlights = 0;
    uint32_t dynlightmask = 0;
    float dynlightpos[3] = {0, 0, 0};
    float dynlightradius = 0;
};

// One queued texture batch. A group is a head reached through `next`
// plus its members reached through `samenext`.
struct drawbatch
{
    const texturebatch *batch;
    vslot *vs;
    uintptr_t indices; // the batch's first index: buffer offset or address
    vertexarray *va;
    int32_t next, samenext; // -1 at the end
};

// ---- the queue, emptied by every flush ----
extern dynarray<drawbatch> batchrecords;
extern int32_t batchhead, batchgroups;

// ---- statistics of the frame ----
extern int32_t drawcallcount, batchdrawcount, worldtricount, worldvertcount;

// ---- settings (registered with the renderer's settings) ----
extern int32_t batchgeom, envpass, glowpass;

// ---- drawing ----
// Draws count 16-bit indices as triangles, with the vertex range when the
// driver has ranged draws; one draw call.
void drawindexedtris(int count, uintptr_t indices, int minvert, int maxvert);
// Makes the array's buffers current and declares the pointers the pass
// kind needs.
void bindvabuffers(worldrenderstate &state, int pass, vertexarray *va);
// Queues count consecutive batches from `batches`, whose indices start at
// `indices`; with null batches the array's opaque batches, or its alpha
// batches when alphaing is set. count is never 0 with batches given.
void queuebatches(int alphaing, vertexarray *va, const texturebatch *batches, int count, uintptr_t indices);
// Queue the runs of batches that the separate glow or environment pass
// must draw (their vslots were marked skipped).
void queueglowbatches(worldrenderstate &state, vertexarray *va);
void queueenvbatches(worldrenderstate &state, vertexarray *va);
// Draws and empties the queue.
void drawbatches(worldrenderstate &state, int pass);
// Binds the variant of the slot's shader a group is drawn with; nothing on
// the fixed-function path or without a detail shader.
void setbatchshader(worldrenderstate &state, shaderrecord *s, slot *sl, vslot *vs, bool shadowed);
// Brings the texture scroll up to date for scroll axis dim (3 none).
void updatetexgen(worldrenderstate &state, int dim, slot *sl, vslot *vs);
// The shader a group uses when picking at index i of a variant row: the
// usable variant with the highest index at most i, else fallback.
shaderrecord *pickvariant(shaderrecord *detail, int row, int i, shaderrecord *fallback);

// ---- texture units of the world passes (worldtexunits.cpp) ----
// Assign and configure the texture units before a pass's batches; undo it.
void beginworldgeometry(worldrenderstate &state, float causticspass, bool fogged);
void endworldgeometry(worldrenderstate &state, float causticspass, bool fogged);
// The fixed-function set-ups drawbatches makes per group.
void setcolorscaleunit(worldrenderstate &state, int kind, vslot *vs);
void setglowunit(worldrenderstate &state, int kind, slot *sl, vslot *vs);
void setenvmapunit(worldrenderstate &state, int kind, slot *sl, vslot *vs, const drawbatch *b);
void setupenvpass(worldrenderstate &state);
// Makes the unit active for both server and client state.
void selecttexunit(int unit);
// The slot's first texture of a layer kind that has its own texture; null
// when it has none.
struct textureentry;
textureentry *slotlayertexture(const slot *sl, int kind);
// The GL texture of the slot's diffuse layer, or of the fallback texture.
uint32_t slotdiffusetexture(const slot *sl);
