// Texture slots and material slots: the layers a map's configuration declares, loaded and merged into GL textures on first use.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/fixedtext.h"
#include "engine/texture/vslots.h"

// A slot is a texture set declared by `texture` lines: a diffuse layer opens
// it and later layers (normal, glow, specular, ...) join the slot opened
// last. Its textures load on first use (getslot or getvslot with loading),
// when layers are merged into as few GL textures as possible; they are
// transient, so a GL reset clears them and the slot loads again. Cell faces
// name slots only through vslots (vslots.h).
//
// Ownership: `slotlist` owns its slots, which own their layer and parameter
// lists and texts; `texturereset` and `emptyslots` delete them. The 32
// material slots live for the program's life. Main thread only.

struct textureentry;
struct shaderrecord;
struct image;

// Layer kinds, the first argument of `texture` as a letter or a number.
enum
{
    TEX_DIFFUSE = 0, // "c", opens a slot
    TEX_UNKNOWN,     // "u", extra texture
    TEX_DECAL,       // "d"
    TEX_NORMAL,      // "n"
    TEX_GLOW,        // "g"
    TEX_SPEC,        // "s", merged into the diffuse alpha when possible
    TEX_DEPTH,       // "z", merged into the normal-map alpha when possible
    TEX_ENVMAP,      // "e", a cube map
    TEX_NUMKINDS
};

// Slots in one list (texture indices 0..65535).
enum
{
    MAXSLOTS = 0x10000,
    MATERIALSLOTS = 32
};

struct slotlayer
{
    int32_t kind;
    textureentry *tex; // none until the slot is loaded
    fixedtext name;    // relative to "packages/", normalised, with its modifiers
    int32_t combined;  // the layer whose texture holds this one, -1 own
};

struct slot
{
    int32_t index; // in slotlist; -1 for dummyslot and material slots
    dynarray<slotlayer> layers;
    shaderrecord *shader;
    dynarray<slotparam> params;
    vslot *variants; // the base vslot, head of the chain
    bool loaded;
    int32_t texmask; // bit (1 << kind) per kind present
    char *autograss; // owned, or null
    textureentry *grasstex;
    textureentry *thumbnail;
    char *layermaskname; // owned, or null
    int32_t layermaskmode;
    float layermaskscale;
    image *layermask; // owned, or null
    bool ffenv;
};

// A material slot with its own vslot (index -1), which `variants` points to.
struct matslot : slot
{
    vslot matvslot;
};

// ---- globals --------------------------------------------------------------------------------

extern dynarray<slot *> slotlist;
extern slot dummyslot;
extern matslot materialslots[MATERIALSLOTS];
// The material slot that non-diffuse layers join, -1 none.
extern int32_t currentmaterialslot;

// ---- lookup and loading ----------------------------------------------------------------------

// The slot at index; out of range slot 1 when there are 2 slots or more,
// else dummyslot. With load it is loaded first. Never null.
slot &getslot(int index, bool load);
// The material slot of index 0..31; with load, loaded and linked once.
matslot &getmatslot(int index, bool load);
// Loads every layer (merged layers skipped) and marks the slot loaded;
// forced loads every layer alone, even on the fixed-function path.
slot &loadslot(slot &s, bool forced);
// The key of a slot texture: appends '&' for a merged layer, the prefix,
// then "packages/" + name normalised.
void appendlayerkey(char *key, bool merged, const char *prefix, const char *name);

// ---- lifecycle ------------------------------------------------------------------------------

// Part of the world reset before a map loads: every slot and vslot goes,
// the material slots are reset.
void emptyslots();
// After the shaders were rebuilt: links the parameters of every loaded slot
// and vslot again.
void relinkslotshaders();
// Part of the GL reset: every slot forgets its textures and thumbnail and
// loads again on next use; vslots link again.
void clearslottextures();

// ---- shader parameters ----------------------------------------------------------------------

// A new slot takes the shader the last `setshader` chose (the standard world
// shader when none) with the pending parameters; resetslotshader forgets both.
void setslotshader(slot *s);
void resetslotshader();
void linkslotshader(slot *s, bool load);
// Links the vslot's parameters to its slot's shader and takes its glow,
// pulse-glow and environment-map scale from the parameters.
void linkvslotshader(vslot *vs, bool load);
// The vslot's parameter of that name, else its slot's; null when neither.
const float *findvslotparam(vslot *vs, const char *name);
const float *findslotparam(slot *s, const char *name, int kind, int index);
// Sends the vslot's parameters, then the slot's, then the shader's defaults.
void applyslotparams(shaderrecord *s, slot *texslot, vslot *vs);
