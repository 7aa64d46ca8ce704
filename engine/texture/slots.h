// Texture slots and their visual variants (vslots), which cell faces name by number.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

// A slot is a texture set defined by a map's configuration; a vslot is one
// visual variant of a slot (scale, rotation, offset, colour ...). Faces store
// vslot numbers, which index `vslots`. A slot's first vslot changes nothing
// (changed mask 0); its variants follow it through `next`. vslots read from a
// map file have no slot until the map's configuration defines the slots.
// The lists own their records; `emptyslots` frees them all. Main thread only.

struct slot;
struct shaderrecord;

// Bits of a vslot's changed mask: the properties it sets.
enum
{
    VSLOT_SHPARAM = 0x01,
    VSLOT_SCALE = 0x02,
    VSLOT_ROTATION = 0x04,
    VSLOT_OFFSET = 0x08,
    VSLOT_SCROLL = 0x10,
    VSLOT_LAYER = 0x20,
    VSLOT_ALPHA = 0x40,
    VSLOT_COLOR = 0x80
};

// One shader parameter value of a vslot.
struct slotparam
{
    const char *name;   // shared copy from internparamname
    int32_t kind;       // 0: looked up by name
    int32_t slotindex;  // -1 for named parameters
    int32_t paramindex; // matching shader parameter, -1 none
    float val[4];
};

struct vslot
{
    slot *owner; // null until a slot takes the vslot over
    vslot *next; // next variant of the same slot
    int32_t index;
    int32_t changed;
    dynarray<slotparam> params;
    float scale;
    int32_t rotation; // 0..5
    int32_t xoffset, yoffset;
    float xscroll, yscroll;
    int32_t layer; // vslot number of the layer texture
    float alphafront, alphaback;
    float colorscale[3];
    // filled from the shader parameters of the same names once slots link them
    float glowcolor[3];      // (1, 1, 1) by default
    float pulseglowcolor[3]; // (0, 0, 0)
    float pulseglowspeed;    // per millisecond, 0 no pulse
    float envscale[3];       // (0, 0, 0) no reflection
    // written by the world passes: 0x10 glow, 0x80 environment map left out
    // of the fixed-function multitexture pass
    uint32_t skipped;
};

struct textureentry;

// One texture layer of a slot; kinds 0 diffuse .. 7 environment cube map.
struct slotlayer
{
    int32_t kind;
    textureentry *tex; // null until the slot is loaded
    int32_t combined;  // the layer this one was merged into, -1 own texture
};

struct slot
{
    int32_t index;
    vslot *variants; // the slot's own vslot, head of its chain
    shaderrecord *shader; // from setslotshader; null until set
    dynarray<slotparam> params;
    dynarray<slotlayer> layers; // the first is the diffuse layer
    int32_t texmask;            // bit (1 << kind) for every layer kind present
    bool ffenv;                 // fixed function may draw its environment map
};

// Index = vslot number.
extern dynarray<vslot *> vslots;
extern dynarray<slot *> slots;

// A new vslot numbered vslots.count with the defaults (scale 1, alpha front
// 0.5, colour scale 1, everything else 0 or empty), appended to the list.
vslot *appendvslot();
// Frees every slot and vslot; both lists become empty.
void emptyslots();
// Compacts the vslot list and returns the number of vslots kept.
int packvslots();
// The single shared copy of a shader parameter name; never null (kept by
// the shader registry).
const char *internparamname(const char *name);

// The vslot of that number; one that names no vslot (out of range, or a
// list without vslots) gets a shared default vslot without a slot, which
// draws with the fallback texture. With load its slot's textures are
// loaded. Never null.
vslot *getvslot(int index, bool load);
// Rebuilds the list of environment maps of the map (none are made yet).
void collectenvmaps();
// The GL cube map of a texture batch's environment-map index (1 and 2 the
// sky's, 3 and up an environment-map entity's); 0 while none is made.
uint32_t envmapbyindex(int index);
