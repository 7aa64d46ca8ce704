// The map editor's state and services that the rest of the client uses: edit mode, refusals, selection, undo, recent textures and the blend map.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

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

// ---- undo --------------------------------------------------------------------------

// Frees the oldest undo records while their charged size exceeds limit
// bytes, then the whole redo list (limit 0 frees everything).
void trimundos(int limit);

// ---- recently used textures ---------------------------------------------------------

// vslot numbers in the order used; kept in map files.
extern dynarray<uint16_t> recenttextures;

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
