// The editor's cell operations on a selection, the edit copy buffer and the edit-mode toggle, as the game's edit relay calls them.
#pragma once

#include <cstdint>

#include "engine/edit/edit.h"

// Every operation takes local true for the player's own edit (which the game
// then relays) and false for an edit received from another player, which only
// changes the world. The cell operations come with the editor; until then
// they change nothing. Main thread only.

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

void doeditface(int dir, int mode, const selection &s, bool local);
void doedittex(int tex, bool allfaces, const selection &s, bool local);
void doeditmat(int mat, int filter, const selection &s, bool local);
void doflip(const selection &s, bool local);
void docopy(editcopybuffer *&copy, const selection &s, bool local);
void dopaste(editcopybuffer *copy, const selection &s, bool local);
void dorotate(int dir, const selection &s, bool local);
void doreplacetex(int oldtex, int newtex, bool insel, const selection &s, bool local);
void dodelcube(const selection &s, bool local);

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

// ---- edit mode ------------------------------------------------------------------------

// Enters or leaves edit mode. Without force entering asks editallowed; force
// (from the network) skips it. The server is told through the game.
void toggleeditmode(bool force);
