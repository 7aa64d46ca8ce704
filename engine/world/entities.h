// Entities: the records every entity shares, creating them, linking them into the octree cells they touch, and attachments.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

// Entities are the point objects of a map. The game owns the list
// (`gameentities`, engine/gameseam.h) and allocates the records; an entity's
// index in that list is its identity for the whole map: deleting one sets its
// type to ENT_EMPTY and leaves the slot, which later creations reuse.
//
// Every non-empty entity is linked into the octree cells its box touches (an
// entlinkrecord per cell, engine/world/entlinks.h), or into `entsoutside`
// when its position lies outside the world, so that drawing, collision,
// lighting and searches find the entities of a region without scanning the
// list. `linked` says which; only modifyentlink changes it.
//
// The list, the links and `entsoutside` are dropped with the map's other
// state (resetmapstate). Main thread only.

// The head of every entity, stored byte for byte in map files and undo
// records (little-endian).
struct mapentity
{
    float o[3];
    int16_t attr1, attr2, attr3, attr4, attr5;
    uint8_t type; // ENT_EMPTY marks an empty slot
    uint8_t reserved; // carried through files and copies unchanged
};
static_assert(sizeof(mapentity) == 24, "mapentity is stored byte for byte");

// An entity in memory: allocentity makes it, freeentity frees it.
struct liveentity : mapentity
{
    uint8_t spawned;  // the game's item-present flag
    uint8_t linked;   // linked into the octree or entsoutside
    uint8_t visible;  // transient, renderer and sound
    uint8_t entflags; // the game's mapmodel flags (ENTF_*)
    float lightcolour[3];
    float lightdir[3];
    liveentity *attached; // an attachment always points both ways
    int32_t trigstate;    // the game's trigger state of a mapmodel
    int32_t trigtime;     // and when it last changed, in milliseconds
};

enum
{
    ENT_EMPTY = 0,
    ENT_LIGHT = 1,
    ENT_MAPMODEL = 2, // attr1 yaw, attr2 mapmodel slot
    ENT_PLAYERSTART = 3,
    ENT_ENVMAP = 4,
    ENT_PARTICLES = 5,
    ENT_SOUND = 6,
    ENT_SPOTLIGHT = 7, // attaches to the nearest free light
    ENT_GAMESPECIFIC = 8 // this type and up belong to the game
};

enum
{
    ENTF_NODRAW = 1,
    ENTF_NOSHADOW = 2,
    ENTF_NOCOLLIDE = 4,
    ENTF_ANIMATED = 8
};

// Local creation stops at this many entities; edits from other players and
// map files are held to indices below it.
const int MAXENTS = 10000;

// modifyentlink mode bits.
enum
{
    LINK_ADD = 1,       // link (else unlink)
    LINK_VABOXES = 2,   // keep the boxes of the outermost vertex arrays current
    LINK_RELIGHT = 4,   // relight the entity
    LINK_AFTEREDIT = 7, // link after an edit
    LINK_BEFOREEDIT = 2 // unlink before an edit
};

// Script variables.
extern int32_t octaentsize;   // smallest cell size entities are linked at
extern int32_t entselradius;  // half size of the box of entities without a model box
extern int32_t attachradius;  // largest distance a spotlight attaches at

// Indices of entities linked while outside the world; unordered.
extern dynarray<int32_t> entsoutside;
// The entities the editor has selected (engine/edit/entedit.h), in the
// order added; an index may appear twice. Kept with the entities so that
// the rooms below the editor that mark them can read them. Emptied at
// every map change.
extern dynarray<int32_t> selectedents;
// createentity looks for empty slots from here on; 0 except while pasting.
extern int32_t entreusefrom;

// ---- creating ----------------------------------------------------------------

// Sets an entity's five attributes, each kept to 16 bits.
void setentityattrs(mapentity *e, int attr1, int attr2, int attr3, int attr4, int attr5);
// Sets an entity's position, type and attributes; nothing else changes.
void setentityhead(mapentity *e, const float *o, int type, int attr1, int attr2, int attr3, int attr4, int attr5);

// Local (the editor): reuses the first empty slot from entreusefrom, else
// appends unless the list already holds MAXENTS ("too many entities", null);
// mapmodels and player starts take the camera's yaw as attr1 and their
// attributes shift up by one. Network (an edit from another player): the
// entity goes to the given index, the list growing with empty entities up to
// it. Sets index to where the entity went. The entity is not linked; the
// callers check its position (entitypositionsound).
liveentity *createentity(bool local, const float *o, int type, int attr1, int attr2, int attr3, int attr4, int attr5, int &index);
// The yaw in degrees a local mapmodel or player start takes as attr1: the
// camera body's. Set by the physics (engine/physics/dynent.cpp) at start-up;
// unset, 0.
extern float (*newentityyaw)();
// Run by createentity before it frees the entity at the index it fills, so
// that nothing keeps pointing at it: the sound module stops the channels
// bound to the entity. Set by the sound module (shell/sound.cpp).
extern void (*entityreplacedhook)(const liveentity *e);

// ---- links -----------------------------------------------------------------

// Links (mode bit LINK_ADD) or unlinks an entity; true when its link state
// changed. Linking an empty or linked entity, or unlinking one that is not
// linked, does nothing and returns false.
bool modifyentlink(int mode, int index, liveentity *e);
// Links every entity of the list in order (mode LINK_ADD).
void linkallents();
// An entity was linked or unlinked by modifyentlink with that mode: each
// hook added hears it, in the order added (the lighting forgets a light's
// cache or relights the entity, the particles their emitters). Added by
// those rooms at start-up (engine/lighting/lightcache.cpp,
// engine/particles/emitters.cpp); at most MAXENTLINKHOOKS.
typedef void (*entlinkhook)(int index, liveentity *e, int mode);
const int MAXENTLINKHOOKS = 4;
void addentlinkhook(entlinkhook hook);
// Asks the model code for a box of a model, by name or (name null) of a
// mapmodel slot, loaded when needed: its collision box with collision, else
// its bounding box; a null centre asks only whether the model loads. False
// when it does not. Set by the model code (engine/model/models.cpp) at
// start-up; unset, no entity has a model box.
extern bool (*modelboxquery)(const char *name, int slot, bool collision, float *centre, float *radius);
// The integer box an entity is linked with; false for an empty entity.
bool entlinkbounds(const liveentity *e, int32_t *bo, int32_t *br);
// The octants of a block of cells (origin co, child size) that the box
// (bo, br) reaches, as a mask of 8 bits; a box ending exactly at a middle
// plane does not reach across it.
int boxoctantmask(const int *co, int size, const int32_t *bo, const int32_t *br);
// A coordinate truncated to an int, held where box arithmetic cannot
// overflow (no world reaches that far); NaN gives 0.
int32_t truncentposition(float f);

// ---- changing ----------------------------------------------------------------

// Every change of an entity is bracketed by these two: the first unlinks it
// and gives its type; after the change the second detaches it when its type
// changed, links it again unless it is now empty, and re-attaches it. The
// game is told by the caller (sendentityedit).
int beginentchange(int index, liveentity *e);
void endentchange(int index, liveentity *e, int oldtype);

// Entity positions lie within this distance of the origin on every axis.
// Maps keep entities a little outside their world (with a warning), but no
// world is larger than 65536 units: a position further out than that size
// beyond the largest world, or one that is not a number, is damage wherever
// it comes from (a map file, another player, an edit).
const float MAXENTITYCOORD = 131072.0f;
// Whether a position is finite and within MAXENTITYCOORD on every axis.
bool entitypositionsound(const float *o);

// Whether an entity edit from outside (another player) may be applied: an
// index within 0..MAXENTS-1, a type the game names, attributes that fit 16
// bits and a sound position (entitypositionsound).
bool validentedit(int index, const float *o, int type, int attr1, int attr2, int attr3, int attr4, int attr5);

// ---- attachments -------------------------------------------------------------

// A spotlight (or a game entity the game lets attach) attaches to the
// nearest free candidate within attachradius.
void attachentity(liveentity *e);
// Breaks an attachment on both sides.
void detachentity(liveentity *e);
// attachentity for every entity in list order (after a map load).
void attachallents();
