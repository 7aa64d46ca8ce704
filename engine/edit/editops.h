// The editor's cell operations on a selection and the edit copy buffer, as the game's edit relay calls them.
#pragma once

#include <cstdint>

#include "engine/edit/edit.h"

// Every operation takes local true for the player's own edit (which the game
// relays before changing anything, then records undo) and false for an edit
// received from another player, which only changes the world; the game's
// parser has fitted its selection into the world. Operations not built yet
// change nothing. Main thread only.

// A copied block of cells, as packed for the network: owned by whoever holds
// the pointer (the local player's copy, or a remote player's).
struct editcopybuffer
{
    uint8_t *data = nullptr;
    int32_t length = 0;
};

enum
{
    MAXEDITCOPY = 0x100000 // the most an unpacked copy may take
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
void docopy(editcopybuffer *&copy, const selection &s, bool local);
void dopaste(editcopybuffer *copy, const selection &s, bool local);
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

// ---- copy buffers ---------------------------------------------------------------------

// The local player's copy buffer; null until something was copied.
extern editcopybuffer *localeditcopy;
// Uncompresses a received copy (at most MAXEDITCOPY bytes unpacked) into the
// player's copy, replacing it. False, leaving the copy as it was, when the
// bytes do not uncompress to exactly unpackedlength.
bool unpackeditcopy(editcopybuffer *&copy, const uint8_t *data, int packedlength, int unpackedlength);
// Compresses the local copy buffer for sending into a heap block the caller
// frees with memfree. False when there is none or it is too large.
bool packeditcopy(const editcopybuffer *copy, int &unpackedlength, uint8_t *&packed, int &packedlength);
// Frees a copy; null is ignored.
void freeeditcopy(editcopybuffer *copy);
