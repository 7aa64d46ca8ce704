// The map editor's state that the rest of the client reads.
#pragma once

#include <cstdint>

// Set while the local player is in edit mode.
extern bool editmode;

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
