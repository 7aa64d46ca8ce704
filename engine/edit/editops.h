// The editor's cell operations on a selection and the edit copy buffer, as the game's edit relay calls them.
#pragma once

#include <cstdint>

#include "engine/edit/edit.h"

struct vslot;

// Every operation takes local true for the player's own edit (which the game
// relays before changing anything, then records undo) and false for an edit
// received from another player, which only changes the world; the game's
// parser has fitted its selection into the world. Operations not built yet
// change nothing. Main thread only.

// An edit copy: a holder of one copied block of cells (null when it holds
// nothing). The local player's is `localcopy`, the game keeps one per remote
// player; every holder is listed in `editcopies` until releaseeditcopy.
struct editcopy
{
    cubeblock *copy = nullptr;
};

enum
{
    MAXEDITCOPY = 0x100000,    // the most compressBound of a packed copy may be
    MAXPACKEDCELLS = 0x100000, // the most cells a packed block may hold
    MAXPACKEDCOPY = 65536      // the most compressed bytes of a network copy
};

// ---- cell operations ------------------------------------------------------------------

// Pushes the selected face by one eighth (mode 0 the corners of the corner
// selection, 2 the single corner `corner`), or carves (dir > 0) or adds
// (dir < 0) a layer of whole cells (mode 1). Changes s: it shrinks to the
// face's layer, and in mode 1 moves one cell along the face axis.
void doeditface(int dir, int mode, selection &s, bool local);
void doedittex(int tex, bool allfaces, const selection &s, bool local);
void doeditmat(int mat, int filter, const selection &s, bool local);
void doflip(const selection &s, bool local);
// Fills the holder (made when null) with a copy of the selection at its grid.
void docopy(editcopy *&holder, const selection &s, bool local);
// Pastes the holder's block at s, whose size becomes the block's.
void dopaste(editcopy *holder, selection &s, bool local);
// Squares s across the face axis first, so a local rotation changes editsel.
void dorotate(int dir, selection &s, bool local);
void doreplacetex(int oldtex, int newtex, bool insel, const selection &s, bool local);
// Empties every cell of the selection.
void dodelcube(const selection &s, bool local);

// ---- texture edits (edittex.cpp) -----------------------------------------------------

// When 1, texture edits set all six faces of every cell.
extern int32_t allfaces;
// The position of the current texture in recenttextures, -1 none.
extern int32_t recentindex;
// The vslot last applied (replace's new texture) and the realmillis then (-1 never).
extern int32_t lasttexapplied, lasttexchange;
// Milliseconds the recent-texture strip stays on the HUD; a texture step
// sets it, the strip counts it down.
extern int32_t texstriptimer;
// The texture found under the last single-face edit, replace's old one; -1 none.
extern int32_t rememberedtex;
extern selection rememberedsel;
// Same origin, size, grid and orient.
bool samebox(const selection &a, const selection &b);
// Makes recenttextures hold every vslot number once (new ones appended in order).
void filltexmru();
// Moves the current entry to the front; recentindex becomes -1.
void texmrutofront();
// Sets tex on a subtree: orient -1 all faces, else the face the cell shows
// that way; while test is on, rememberedtex takes the first old texture and
// test goes off at the first that differs.
void settextree(cube *c, int tex, int orient, bool &test);
// Applies tex to editsel as the local player; with point recentindex names it.
void applytexture(int tex, bool point);
void replacetextree(cube *c, int oldtex, int newtex);

// ---- flip, rotate and materials (editmat.cpp) ---------------------------------------------

// Face-word transforms; byte k of a word is edge k = x + 2y.
uint32_t faceworddepthflip(uint32_t w);
uint32_t facewordpairswap(uint32_t w);
uint32_t facewordhalfswap(uint32_t w);
uint32_t facewordmidswap(uint32_t w);
// Mirrors a subtree along axis d.
void mirrorcube(cube *c, int d);
// a takes b's record, b c's, c d's and d a's old one (subtrees move along).
void cyclefourcubes(cube *a, cube *b, cube *c, cube *d);
// Turns a subtree a quarter about axis d.
void turncube(cube *c, int d);
// Sets mat on the leaves whose material AND fmask is fmat and whose shape
// passes the shape filter (0x10000 empty, 0x20000 not empty, 0x30000 solid,
// 0x40000 not solid); mat 0 makes them air, else (old AND mask) OR mat.
void setmaterialtree(cube *c, int mat, int mask, int fmat, int fmask, int shape);

// ---- virtual-slot edits (vslotedit.cpp) -----------------------------------------------

// Raised while a vdelta body runs: the edits are relative.
extern int32_t usevdelta;
// The change record of the edit that is running, null otherwise.
extern vslot *pendingvslotedit;
// The variant of vslot n carrying the change (one per vslot within an
// edit); null for vslot 0 and numbers without a slot.
vslot *findvariant(int n, const vslot &change);
// Points the faces of a subtree (orient -1 all six) at their variants;
// first takes the first variant used.
void remapfacevslots(cube *c, const vslot &change, int orient, bool &test, vslot *&first);
// Applies a change record to the selected faces; local only, never relayed.
void applyvslotedit(vslot &change, bool allfaces, const selection &s, bool local);
// Empties the per-edit variant cache (also after a compaction).
void clearvariantcache();
// Renumbers the running edit's layer reference during a compaction.
void remappendingvslotedit();

// ---- the heightmap brush (heightmap.cpp) --------------------------------------------------

// Depths 0..8 indexed [x][y], the box brushvert has touched (min 64 and max
// 0 when cleared) and whether any depth above 0 was set.
struct hmapbrushstate
{
    int32_t values[64][64];
    int32_t minx, miny, maxx, maxy;
    bool paint;
};
extern hmapbrushstate hmapbrush;
// Textures the brush leaves alone, toggled by hmapselect.
extern dynarray<uint16_t> hmapexcluded;
extern int32_t hmaporient;
extern int32_t brushx, brushy;
bool hmapexcludes(int tex);
// One brush step at the cursor: dir > 0 pushes the terrain in, < 0 raises
// it; with a selection and mode < 0 the selection's columns are smoothed.
// Applied locally only; every newly examined column records one undo step.
void hmapbrushedit(int dir, int mode);
// The same after the multiplayer and cursor checks.
void hmapbrushguarded(int dir, int mode);
// Pulls a column's four corner heights within one layer of each other;
// true when any changed.
bool hmapsettlecorners(int32_t *o[4], bool raising);

// ---- face pushing helpers ------------------------------------------------------------

// When 1, a push never leaves a cell of invalid shape.
extern int32_t invalidcubeguard;
// n clamped into 0..8.
int clampeighth(int n);
// Moves the start (side 0) or end (side 1) of an edge byte by step eighths,
// carrying the other end along rather than passing it.
uint8_t stepedge(uint8_t edge, int step, int side);
// Pushes corner (x, y) of face side of axis d, with the corners of that face
// that coincide with it.
void steplinkedcorner(cube *c, int d, int x, int y, int side, int step);
// The material all leaves of a cell share, 0 when they differ.
uint16_t commonmaterial(const cube *c);

// ---- copy, paste and packing (editcopy.cpp) ------------------------------------------------

extern editcopy *localcopy;
extern dynarray<editcopy *> editcopies;
// Removes the holder from editcopies and frees it with its block; null is ignored.
void releaseeditcopy(editcopy *&holder);
// A block of the selection at its grid, without changing the world's cells;
// marks the box changed. Null over the 100 MiB cap or for an empty box.
cubeblock *copyselectionblock(const selection &s);
// Pastes a block at s in walk order at s's grid (so a paste scales the copy);
// empty cells without material leave the world as it is. s's size becomes
// the block's.
void pasteblock(const cubeblock *b, selection &s, bool local);
// One cube with its subtree in the packed cell format.
void packcube(const cube &c, dynarray<uint8_t> &out);
// The header as eight int32 little-endian, then every cell; false (nothing
// written) unless the block holds 1..MAXPACKEDCELLS cells.
bool packblock(const cubeblock &b, dynarray<uint8_t> &out);
// A zero-filled block for eight header ints read from outside; null unless
// every size is at least 1 and the cells stay within MAXPACKEDCELLS.
cubeblock *newpackedblock(const int32_t *head);
// The deepest nesting of 0xFF markers the readers accept under one cell.
int packeddepthlimit();
// Packs and compresses the holder's block for sending into a heap block the
// caller frees with memfree. False without a block, over the cell cap, or
// when the compressed copy would be too large.
bool packeditcopy(const editcopy *holder, int &unpackedlength, uint8_t *&packed, int &packedlength);
// Replaces the holder's block (made when null) with a received copy. False,
// leaving the holder empty, for a declared length out of bounds, data zlib
// refuses, a bad header or markers nesting too deep; a short copy is
// accepted with empty cells at its end and a warning.
bool unpackeditcopy(editcopy *&holder, const uint8_t *data, int packedlength, int unpackedlength);
// Brush-file cells: one cube with its subtree, and the cells of a fresh
// block read from a stream (bytes past the end read as 0 and set cut);
// false, the block freed, when the markers nest too deep.
void writebrushcube(const cube &c, bytestream *stream);
bool readbrushblockcells(cubeblock *&b, bytestream *stream, bool &cut);
// The running vslot compaction step over a stored block; null is ignored.
void remapblockvslots(cubeblock *b);
// The same over every cell record of the undo and redo lists.
void remapundovslots();
// The same over every brush of the brush table.
void remapbrushvslots();
