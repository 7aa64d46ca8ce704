// The map editor's state and services that the rest of the client uses: edit mode, refusals, selection, the edit cursor, cell blocks, change propagation, undo, recent textures and the blend brush at the cursor.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "engine/core/editmode.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"

class bytestream;
struct cube;

// The editor works on `editsel`, a box of grid cells chosen with the edit
// cursor (editcursor.cpp) or by script. Without an active selection
// (`selactive` false) the cursor pass makes editsel follow the cell under
// the cursor every frame. Every cell edit is one operation
// do<operation>(selection, arguments, local): a local one relays itself
// through the game's sendeditop before it changes anything, then takes an
// undo snapshot (undo.cpp), changes the cells in selection-walk order and
// marks the box changed (cubeblock.cpp), which rebuilds the geometry at
// once. An operation received from another player (local false) neither
// relays nor records undo. Main thread only.

// ---- the selection --------------------------------------------------------------------

// A box of cells: origin in world units, size in cells of grid units, the
// face it was chosen from (orient 0..5 = axis * 2 + side, side 1 the face at
// origin + size * grid), the cursor's corner (0..3) of that face and the
// corner-level sub-selection in half cells along the face's first (cx, cxs)
// and second (cy, cys) in-plane axes. The field order is the one kept in
// memory; the wire order differs (the game's sendeditop).
struct selection
{
    int32_t corner;
    int32_t cx, cxs, cy, cys;
    int32_t origin[3];
    int32_t size[3];
    int32_t grid;
    int32_t orient;
};
static_assert(sizeof(selection) == 52, "a selection is thirteen ints");

// A fresh record: every field zero but grid 8.
selection newselection();

// The editor's current selection.
extern selection editsel;
// The selection as it was at the last cell undo snapshot; orient -1 means
// none, so the next edit takes a new snapshot.
extern selection lastundosel;
// A box exists (shown, reported by havesel); when false editsel follows the
// cursor.
extern bool selactive;
// The grid size in world units (1 << gridpower, at most half the world).
extern int32_t editgrid;

// Kinds of the edits relayed to the other players of a cooperative edit
// (message 40 + kind).
enum
{
    EDIT_FACE = 0,
    EDIT_TEX = 1,
    EDIT_MAT = 2,
    EDIT_FLIP = 3,
    EDIT_COPY = 4,
    EDIT_PASTE = 5,
    EDIT_ROTATE = 6,
    EDIT_REPLACE = 7,
    EDIT_DELCUBE = 8,
    EDIT_REMIP = 9
};

// The most cells one block (an undo record, a copy) may hold: 36 bytes per
// cell plus the 32-byte header stay within 100 MiB. Edits received from
// other players, and local ones while other players share the game, are
// refused above it so that no peer can make everyone split the world into
// unit cells.
const int64_t MAXBLOCKCELLS = ((int64_t(100) << 20) - 32) / 36;

// Cells of a selection's box, in 64 bits.
int64_t selectioncells(const selection &s);
// The cell positions of a selection in walk order: layers from the selected
// face inward (outer), then along the second in-plane axis, then along the
// first (inner). Writes the world position of cell (x, y, z); false when it
// lies outside the world (and pos holds it clamped to the int range).
bool selectionwalkpos(const selection &s, int x, int y, int z, int *pos);
// The grid is a power of two below the world's size and the face one of six.
bool selectiongridusable(const selection &s);
// Cuts the box down to its part inside the world; false when nothing is
// left (or the grid is no power of two below the world's size). A box moved
// or extended past the border has no cells there, which the look-ups would
// clamp onto the border ones. Every editor fits a received box so, and the
// one who makes an edit fits it the same way, or their maps part.
bool fitselection(selection &s);
// True (with an error line) when an edit of that many cells must be
// refused: always for a received edit, for a local one only in multiplayer.
bool editcellsrefused(int64_t cells, bool local);

// ---- edit mode ------------------------------------------------------------------------

// The edit-mode flag, editmodeon, is in engine/core/editmode.h: every room reads it.
// Script variables of the selection and the cursor.
extern int32_t gridpower, dragging, moving, passthroughsel, selectcorners;
extern int32_t gridlookup, passthroughcube, selectionsurf;
// When set, world-size edits, undo and redo are refused in multiplayer.
extern int32_t nompedit;
// Heightmap mode (heightmap.cpp) and whether the cursor's face may be shaped.
extern int32_t hmapedit;
extern bool hmapcursorok;

// Enters or leaves edit mode. Unless force it needs a connection, a player
// alive, dead or editing and the game's permission, and tells the server.
void toggleeditmode(bool force);
// True when an edit must not run: outside edit mode ("operation only
// allowed in edit mode" with message), else, unless skipview or entities
// are selected, when the selection is out of view.
bool editrefused(bool skipview, bool message);
// True when editsel's bounding sphere lies wholly outside the view
// ("selection not in view" with message).
bool selnotinview(bool message);
// Ends the cell selection, dragging and moving; the next edit takes a new
// undo snapshot.
void cubecancel();
// cubecancel and the entity selection.
void cancelsel();
// The next edit takes a new undo snapshot.
void forgetundosel();
// editsel's face becomes the cursor's and its corner selection the whole
// face of the box.
void reorientsel();

// ---- entities in the editor ------------------------------------------------------------

// Where the game's gotosel takes the player: the first selected entity,
// else the hovered one, else the selection's origin.
void entfocuspos(float *pos);
// The editor text of an entity ("light 100 255 255 255 0" and the like)
// into a 260-byte buffer.
void entinfotext(const liveentity *e, char *buffer);

// ---- the edit cursor (editcursor.cpp) -------------------------------------------------

// The grid cell under the cursor, the hit point in half cells and the face
// entered; the drag anchor; what the selection holds (selcubecount is minus
// the grid cells along the leaf's edge when the selection lies in one leaf
// larger than the grid; selmaterial -1 none found, 0 mixed).
extern int32_t cursorcell[3], cursorhalf[3], cursorface;
extern int32_t draganchor[3], draganchorhalf[3];
extern int32_t selcubecount, selmaterial;
extern float movegrab[3], movetarget[3];

// The per-frame cursor pass in edit mode, from the HUD pass with depth
// tests on and depth writes off: picks the cell under the view (pickeditcursor)
// and draws the cursor face, the selection box, its grid, the corner
// selection and the entity marks (drawentboxes). Leaves blending and
// polygon offset off.
void draweditcursor();
// The picking half of the pass, without GL: updates the cursor state and
// editsel from the view ray from the local player's eye along dir. Returns
// true when nothing but the entity boxes is to be drawn (an entity is
// hovered, the selection moves, entities move).
bool pickeditcursor(const float *dir);
// The view ray from the local player's eye against the plane where axis
// equals plane: nothing when parallel; with first the grab offset becomes
// hit - origin; hit becomes the intersection less the grab offset.
void dragplanehit(const float *origin, const float *dir, int axis, float plane, float *grab, float *hit, bool first);
// One face of the box corner..corner+size as a line loop.
void drawboxface(int orient, const float *corner, const float *size);
// The six faces of the box corner..corner+size*grid (x low first).
void drawboxframe(const float *corner, const float *size, float grid);
// The inner cell lines of face orient of that box.
void drawfacegrid(int orient, const float *corner, const float *size, float grid);

// ---- cell blocks and change propagation (cubeblock.cpp) --------------------------------

// A detached copy of a box of cells: this 32-byte header, then size x * y *
// z cells in selection-walk order, each owning a copy of its subtree (no
// extension, merge bytes zero).
struct cubeblock
{
    int32_t origin[3];
    int32_t size[3];
    int32_t grid;
    int32_t orient;
};
static_assert(sizeof(cubeblock) == 32, "a block header is eight ints");

inline cube *blockcells(cubeblock *b) { return (cube *)(b + 1); }
inline const cube *blockcells(const cubeblock *b) { return (const cube *)(b + 1); }
// Cells of a block header, in 64 bits.
int64_t blockcellcount(const cubeblock &b);
// The charge of a block of that many cells: 36 per cell plus the header.
int64_t blockbytes(int64_t cells);

// A new block of the selection's box filled from the world (size as for
// copycubeblock); null above 100 MiB or for an empty box.
cubeblock *newcubeblock(const selection &s, int size);
// Drops every cell's subtree and, with freeblock, the block itself.
void freecubeblock(cubeblock *b, bool freeblock);
// Fills out's cells (out has room) from the world: size is the header's grid
// to split the world down to it, minus the grid to stop at a larger leaf.
void copycubeblock(const cubeblock &header, int size, cubeblock *out);
// A deep copy of a cell's shape, textures, material and subtree.
void copycubetree(const cube &source, cube &dest);
// The world cell at walk coordinates (x, y, z) of a header.
cube *blockcellcube(int x, int y, int z, const cubeblock &header, int size, int32_t *outsize);
// Whether the cell at o, size wide, overlaps the half-open box lo..hi.
bool celloverlapsbox(const int *o, int size, const int *lo, const int *hi);

// Throws away the render and lighting data of the box (origin, size in
// cells, grid) and of the cells across its faces, sets the pending flag and
// with flushnow rebuilds at once.
void markeditchanged(const cubeblock &box, bool flushnow);
// markeditchanged unless the box is empty on all three axes.
void markselchanged(const selection &s, bool flushnow);
// Rebuilds what markeditchanged threw away, when forced or pending.
void flushpendingedits(bool force);
// When set, called with each step of the change propagation: "invalidate"
// with the grown box (lo..hi, world units) of each pass, and the flush's
// steps by name with null boxes. For tests.
extern void (*editchangetrace)(const char *step, const int *lo, const int *hi);

// ---- undo (undo.cpp) --------------------------------------------------------------------------

// Undo and redo lists hold records, oldest first; the lists own them. Each
// record is charged against the budget `undomegs` (MiB); a new record ends
// every redo. Records stamped in the same millisecond are undone together.
// An entity record (numents > 0) holds numents undoent entries; a cell
// record (numents 0) a cubeblock with its cells, then one int32 per cell:
// the edge length of the world cell found there without splitting.
struct undorecord
{
    undorecord *prev, *next;
    int32_t charge;    // bytes charged against the budget
    int32_t timestamp; // realmillis when it entered its list
    int32_t numents;   // entity entries that follow the header, 0 for cells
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
// The block of a cell record.
inline cubeblock *undoblock(undorecord *r) { return (cubeblock *)(r + 1); }
inline const cubeblock *undoblock(const undorecord *r) { return (const cubeblock *)(r + 1); }
// The recorded world cell lengths of a cell record, one per cell.
int32_t *undocelllengths(undorecord *r);

extern int32_t undomegs;
// The charges of every record of both lists.
extern int64_t undocharge;

// A new entity record with room for n entries, not yet in a list.
undorecord *newentundo(int n);
// A cell record of the selection's box as the world holds it now, without
// splitting; null when it would exceed undomegs or 100 MiB.
undorecord *makecubeundo(const selection &s);
// Appends a record to the undo list, charging 28 bytes per entity entry or,
// for cells, 4 per cell and 36 per cube of their subtrees, stamped with
// realmillis; then trims to the budget. The list owns it.
void pushundo(undorecord *record);
// makecubeundo and pushundo, unless nompedit refuses undo in multiplayer.
void pushcubeundo(const selection &s);
// The snapshot step of a local edit: one record per change of editsel.
void pushselundo();
// Frees the oldest undo records while their charges exceed limit bytes,
// then the whole redo list (limit 0 frees everything).
void trimundos(int limit);
// Writes a record back into the world (cells) or the entities.
void restoreundocubes(const undorecord *record);
// Drops a record's cell subtrees and frees it; not in a list.
void freeundorecord(undorecord *record);
// Undoes the newest undo step (or redoes the newest undone one): the
// opposite step goes onto the other list. False, with the warning "nothing
// more to undo" or "... redo", when there is none.
bool undoedit();
bool redoedit();
// Records in the undo and redo lists.
int undocount();
int redocount();

// ---- recently used textures ---------------------------------------------------------

// The recently used vslots are recenttextures (world/mapfile.h).
// The HUD's strip of recently used textures for a screen of w x h, for a
// short time after a texture change; in the HUD's 2D projection.
void drawtexstrip(int w, int h);

// ---- vslot compaction ------------------------------------------------------------------

// Applies the running vslot compaction step (markvslotsused, remapvslotref)
// to every cell block and vslot number the editor keeps outside the world.
void remapstoredvslots();
// After compaction: renumbers the recently used textures, dropping vslots
// that no longer exist.
void remaptexmru();

// ---- blend map ------------------------------------------------------------------------

// The blend brush at the edit cursor, in the 3D view; the HUD pass calls it
// right before the edit cursor.
void showblendbrush();
