// The world lifecycle: dropping a map's state, empty maps, growing and shrinking the world, and entity edits from other players.
#pragma once

#include <cstdint>

struct cube;
struct liveentity;

// What a map holds changes with every map change: loading (mapfile.h), a new
// empty map, the legacy import, doubling or halving the world. Every change
// first runs resetmapstate, which makes each subsystem drop its per-map
// state in a fixed order; the new world is then built, its settings run as
// overriding code, and the game is told through mapentered. The world is
// 2^mapscale units across, mapscale 10..16; whenever it exceeds 8192 the
// root is split down so that no cell is larger than 4096. Main thread only.

// Version of the map loaded last; a read-only script variable.
extern int32_t mapversion;

// Forgets the current map's state, in this order: overridden settings
// restored, map sounds, reflections, blend map, lightmaps, visibility sets,
// texture slots, particles and decals, sleeps of overriding code, selection,
// undo, the map's CRC, the entities and entsoutside.
void resetmapstate();
// The map's state is being dropped (resetmapstate, after the overridden
// settings are restored): each client room that keeps state of the map
// drops its own. The list is filled at start-up through addmapcleared and
// run in the order added: by the sound (shell/sound.cpp: the map entities'
// channels and the map sound table) and by the editor (edit/edit.cpp:
// reflections, blend map, lightmaps, visibility sets, texture slots,
// particles and decals, sleeps of overriding code, selection, undo). Empty,
// nothing more is dropped.
enum
{
    MAPCLEARED_LISTENERS = 4
};
extern void (*mapcleared[MAPCLEARED_LISTENERS])();
// Adds a listener to mapcleared; true (so a static initialiser can add it).
bool addmapcleared(void (*listener)());
// A new world of scale 10..16 (clamped), the lower half solid; with
// runsettings "data/default_map_settings.cfg" runs as overriding code.
// Unless force, refused outside edit mode ("newmap only allowed in edit
// mode"). The game enters the map under name (may be null).
bool makeemptymap(int scale, bool force, const char *name, bool runsettings);
// The new world stands (read from its file or made empty) and its settings
// are about to run: the menus leave the main menu. Set by the menus
// (ui/menus.cpp); unset, nothing happens.
extern void (*worldbuilt)();
// The new world's settings have run and its entities are in place, before
// its geometry is built: the lighting sets itself up for the map. Set by
// the lighting (lighting/lightmapsection.cpp); unset, nothing happens.
extern void (*worldsettled)();
// Runs configuration files (missing ones silently) as overriding code.
void runmapsettings(const char *const *files, int count);
// Doubles the world, the old one becoming its low corner; refused outside
// edit mode unless force, and false at 65536 units.
bool growmap(bool force);
// Applies an entity edit from another player (or the local one). An edit
// with an index outside 0..MAXENTS-1, a type the game does not name, an
// attribute beyond 16 bits or a position that is not finite or beyond what
// the wire carries is refused whole: false, nothing changes.
bool applyentedit(int index, const float *o, int type, int attr1, int attr2, int attr3, int attr4, int attr5, bool local);

// Splits every leaf of a block of cells of size s down to 4096 units: new
// children are solid when their parent was not empty. Nothing at s <= 4096.
void presplitoctree(cube *block, int s);
// A leaf is empty when its first face word is 0, a cell with children when
// all of them are.
bool cubeallempty(const cube *cell);
// Unlinks the entities kept outside the octree (entsoutside) before the
// world's size changes, emptying the list.
void unlinkentsoutside();

// A map was imported from the legacy format: its cells carry no lightmaps,
// so the light is made neutral before the geometry is built. Set by the
// lighting (engine/lighting/lighttextures.cpp) at start-up; unset, nothing
// happens.
extern void (*legacymapimported)();
// Drops an entity of an imported legacy map (any but lights and empty
// slots) onto the floor below it, once the new geometry is built and before
// the entities are linked; the answer is unused. Set by the physics
// (engine/physics/placement.cpp, settleentity) at start-up; unset, the
// entities stay where the file put them.
extern bool (*settleimportedentity)(liveentity *e);

int currentmapsize();
int currentmapversion();
// Rotates a point in place about a unit axis through the origin,
// right-handed, by angle radians.
void rotatearoundaxis(float *point, float angle, const float *axis);
