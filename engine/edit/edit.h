// The map editor's state and services that the rest of the client uses: edit mode, refusals, selection, dragging, undo, recent textures and the blend map.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "engine/world/entities.h"

class bytestream;

// ---- edit mode and selection ------------------------------------------------------

// Set while the local player is in edit mode.
extern bool editmode;
// When set, world-size edits are refused in multiplayer; a script variable.
extern int32_t nompedit;

// True when an edit must be refused: outside edit mode, printing "operation
// only allowed in edit mode" with message set.
bool editrefused(bool skipview, bool message);
// Clears the cell selection and the entity selection.
void cancelsel();

// A block of cells chosen in the editor: origin in world units, size in grid
// cells, the grid (cell edge length), the face it was chosen from
// (orientation 0..5) and the corner fields.
struct selection
{
    int32_t corner;
    int32_t cx, cxs, cy, cys;
    int32_t origin[3];
    int32_t size[3];
    int32_t grid;
    int32_t orient;
};

// The editor's current selection.
extern selection sel;

// Kinds of the edits relayed to the other players of a cooperative edit.
enum
{
    EDIT_REMIP = 9
};

// ---- dragging -------------------------------------------------------------------------

// Intersects the ray from the local player's body position along dir with
// the plane where coordinate axis equals plane. Nothing changes when the ray
// runs parallel to the plane. On the first step of a drag the grab offset
// becomes the hit minus origin (the point grabbed); hit is the intersection
// less the grab offset, so the grabbed point stays under the cursor.
void dragplanehit(const float *origin, const float *dir, int axis, float plane, float *grab, float *hit, bool first);

// ---- undo --------------------------------------------------------------------------

// Undo and redo lists hold records, oldest first; the lists own them. Each
// record is charged against the budget `undomegs` (MiB); a new record ends
// every redo. Records stamped in the same millisecond are undone together.
// Only entity records (numents > 0) are made yet.
struct undorecord
{
    undorecord *prev, *next;
    int32_t charge;    // bytes charged against the budget
    int32_t timestamp; // realmillis when it entered its list
    int32_t numents;   // entity entries that follow the header
};

// An entity entry of an undo record: the index and the head as it was.
struct undoent
{
    int32_t index;
    mapentity e;
};
static_assert(sizeof(undoent) == 28, "an entity undo entry is 28 bytes");

inline undoent *undoentries(undorecord *r) { return (undoent *)(r + 1); }
inline const undoent *undoentries(const undorecord *r) { return (const undoent *)(r + 1); }

extern int32_t undomegs;

// A new entity record with room for n entries, not yet in a list.
undorecord *newentundo(int n);
// Appends a record to the undo list, charging 28 bytes per entity entry and
// stamping it with realmillis, then trims to the budget. The list owns it.
void pushundo(undorecord *record);
// Frees the oldest undo records while their charged size exceeds limit
// bytes, then the whole redo list (limit 0 frees everything).
void trimundos(int limit);
// Undoes the newest undo step (or redoes the newest undone one): the
// opposite step goes onto the other list. False, with the warning "nothing
// more to undo" or "... redo", when there is none.
bool undoedit();
bool redoedit();
// Records in the undo and redo lists.
int undocount();
int redocount();

// ---- recently used textures ---------------------------------------------------------

// vslot numbers in the order used; kept in map files.
extern dynarray<uint16_t> recenttextures;

// ---- vslot compaction ------------------------------------------------------------------

// Applies the running vslot compaction step (markvslotsused, remapvslotref)
// to every cell block and vslot number the editor keeps outside the world.
void remapstoredvslots();
// After compaction: renumbers the recently used textures, dropping vslots
// that no longer exist.
void remaptexmru();

// ---- blend map ------------------------------------------------------------------------

// False while the blend map is the default single solid node.
bool blendmapused();
// Makes the blend map the default single solid node of value 255.
void emptyblendmap();
// The blend map's part of doubling the world: the old map becomes quadrant 0.
void growblendmap();
// The blend map's part of halving the world: quadrant 0..3 becomes the whole.
void cropblendmap(int quadrant);
// Writes the blend map's block of a map file.
void writeblendmap(bytestream *stream);
// Empties the blend map and reads its block from a map file; false on a
// short read or a bad node.
bool readblendmap(bytestream *stream);
