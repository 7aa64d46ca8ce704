// Virtual slots: the visual variants of texture slots that cell faces name by number, their derivation and compaction.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "engine/shader/shader.h"

// A vslot is one visual variant of a texture slot: the same textures with
// another scale, rotation, offset, scroll, blend layer, alpha, colour or
// shader parameters. Faces store vslot numbers, which index `vslotlist`.
// A slot's first vslot (its base, changed mask 0) carries the values of its
// `texture` line; the others follow it through `next` and set only the
// properties of their changed mask, the rest follow the base.
//
// Ownership: `vslotlist` owns its records. New vslots are appended to the
// list and to the end of their slot's chain. vslots read from a map file
// have no slot until a `texture` line claims the base and with it the chain;
// after `texturereset` they belong to `dummyslot`. Only compaction
// (`packvslots`) and `emptyslots` remove vslots, and only compaction
// changes their numbers. Main thread only.

struct slot;
struct cube;

// Bits of a vslot's changed mask (the same values in map files).
enum
{
    VSLOT_SHPARAM = 0x01,
    VSLOT_SCALE = 0x02,
    VSLOT_ROTATION = 0x04,
    VSLOT_OFFSET = 0x08,
    VSLOT_SCROLL = 0x10,
    VSLOT_LAYER = 0x20,
    VSLOT_ALPHA = 0x40,
    VSLOT_COLOR = 0x80,
    VSLOT_ALL = 0xFF
};

// Vslot numbers are 16 bits in faces.
enum
{
    MAXVSLOTS = 0x10000
};

struct vslot
{
    struct slot *slot; // owner; null until claimed, dummyslot after texturereset
    vslot *next;       // next variant of the same slot
    int32_t index;     // number in vslotlist (-1 dummy and material vslots); the new number while compacting
    int32_t changed;   // VSLOT_ bits this vslot sets itself; 0 for a base
    dynarray<slotparam> params;
    bool linked; // params linked to the slot's shader
    float scale;
    int32_t rotation; // 0..5; 1 and 3 exchange the texture axes
    int32_t xoffset, yoffset;
    float scrolls, scrollt;
    int32_t layer; // vslot number of the bottom layer, 0 none
    float alphafront, alphaback;
    float colorscale[3];
    // filled from the shader parameters by linkvslotshader
    float glowcolor[3];
    float pulseglowcolor[3];
    float pulseglowspeed;
    float envscale[3];
    // written by the world passes: glow and environment-map layers left out
    // of the fixed-function multitexture pass, drawn by a separate pass
    uint32_t skipped;
};

// The single shared copy of a shader parameter name, so parameter names
// compare as pointers; never null (kept by the shader registry).
const char *internparamname(const char *name);

// ---- globals --------------------------------------------------------------------------------

// Index = vslot number.
extern dynarray<vslot *> vslotlist;
// The variant of dummyslot: what an unknown number draws when there is no slot 1.
extern vslot dummyvslot;
// After this many derived vslots a compaction runs (0 never); a script variable.
extern int32_t autocompactvslots;

// ---- records ---------------------------------------------------------------------------------

// Resets v to the defaults (scale 1, alpha 0.5/0, colours 1, the rest 0 or
// empty, changed 0, not linked) with the given number; with a slot, v is
// appended to the end of that slot's chain.
void initvslot(vslot *v, struct slot *s, int number);
// The property values of a base reset (parameters emptied, not linked)
// without touching slot, next, index or changed.
void resetvslotvalues(vslot *v);
// A new vslot numbered vslotlist.count with the defaults and no slot,
// appended to the list (the map reader's vslots).
vslot *appendvslot();
// Frees every vslot, last first; the list becomes empty.
void freevslots();

// ---- lookup ----------------------------------------------------------------------------------

// The vslot of that number when it is in range and has a slot; otherwise
// slot 1's base vslot when there are at least 2 slots, else dummyvslot.
// With load, its slot is loaded and its parameters linked once. Never null.
vslot *getvslot(int number, bool load);
// The render code's name for getvslot.
inline vslot *lookupvslot(int number, bool load) { return getvslot(number, load); }

// ---- properties -------------------------------------------------------------------------------

// Copies each property whose bit is in mask; parameters are appended.
void copyvslotprops(vslot &target, const vslot &source, int mask);
// True when a and b agree on every property of mask except parameters.
bool samevslotprops(const vslot &a, const vslot &b, int mask);
// Reduces the offsets into the size of the first texture of s (v's own slot
// when null), loading it when needed; without a slot, a layer or a texture
// size only raises negative offsets to 0.
void wrapvslotoffset(vslot &v, struct slot *s);

// ---- variants ---------------------------------------------------------------------------------

// The variant of source's slot equal to source with delta's changed
// properties taken from delta, made when there is none; null when the list
// stays full after a compaction.
vslot *derivevslot(const vslot &source, const vslot &delta);
// target (fresh, empty parameters) becomes source with delta merged as a
// relative edit: scales multiply (0.125..8), rotations and offsets add,
// colours multiply, the rest is replaced.
void addvslotdelta(vslot &target, const vslot &source, const vslot &delta);

// ---- compaction -------------------------------------------------------------------------------

// Drops the vslots that no slot, face, layer or stored editor copy names
// and renumbers everything that names one: slot i's base becomes number i.
// Returns the count used by the slots and the world (numbered first); the
// map writer saves that many.
int packvslots();
// The renumbering steps of a running compaction, for the editor's copies.
void markvslotsused(cube *cells, int count);
void remapvslotref(uint16_t &number);
// Called by the compaction's walk after the world's faces, for the vslot
// numbers kept elsewhere, which it passes through markvslotsused and
// remapvslotref; the editor sets it (vslotremap.cpp) for its copies.
extern void (*vslotcompactionwalkhook)();
// Called once the compaction has given every vslot that stays its new
// number (index), before the list is reordered; the editor sets it
// (vslotremap.cpp) for its recently used textures.
extern void (*vslotsrenumberedhook)();
// Called after derivevslot compacted the list to make room: faces name new
// numbers, so the renderer (which sets it: geometry.cpp) builds the
// geometry again.
extern void (*vslotscompactedhook)();
// The count of vslots derived since the last compaction.
int derivedvslotcount();
