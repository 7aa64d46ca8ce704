// Internals of the map file reader and writer: the header and the cell section (the buffered input and output are in mapio.h).
#pragma once

#include <cstdint>

#include "engine/world/mapfile.h"
#include "engine/world/mapio.h"
#include "engine/world/world.h"

// ---- header ----------------------------------------------------------------------------------

// The 40 bytes that open a version-33 file.
struct mapheader
{
    char magic[4]; // "OCTA"
    int32_t version;
    int32_t headersize; // 40, never read back
    int32_t worldsize;
    int32_t numents;
    int32_t numpvs;
    int32_t lightmaps;
    int32_t blendmap;
    int32_t numvars;
    int32_t numvslots;
};
static_assert(sizeof(mapheader) == 40, "mapheader is stored byte for byte");

// What follows the first 28 header bytes in versions 1..28.
struct oldmapheader
{
    int32_t lightprecision, lighterror, lightlod;
    uint8_t ambient;
    uint8_t watercolour[3];
    uint8_t blendmap;
    uint8_t lerpangle, lerpsubdiv, lerpsubdivsize;
    uint8_t bumperror;
    uint8_t skylight[3];
    uint8_t lavacolour[3];
    uint8_t waterfallcolour[3];
    uint8_t reserved[10];
    char maptitle[128];
};
static_assert(sizeof(oldmapheader) == 168, "oldmapheader is stored byte for byte");

enum
{
    MAXMAPWORLDSIZE = 1 << 16,
    MAXMAPVSLOTS = 0x10000 // faces name vslots in 16 bits
};

// Reads and checks the header; on failure prints "map %s has malformatted
// header" or "map %s requires a newer version of Vosk 2: Kelvorandix" with
// the file name and returns false. Fields a version lacks are 0 (numvars,
// numvslots) or taken from the old header (blendmap); old is filled for
// versions up to 28.
bool readmapheader(mapinput &in, const char *filename, mapheader &hdr, oldmapheader &old, bool report = true);
// The identifier of the game that wrote the file ("fps" before version 16)
// into a fixedtext.
void readmapgameident(mapinput &in, int version, char *ident);
// The smallest s with 2^s >= worldsize.
int worldscale(int worldsize);

// Entities of a map file whose positions are damaged (entitypositionsound):
// how many, and the first one's index and position.
struct damagedentities
{
    int count = 0;
    int first = -1;
    float o[3] = {0, 0, 0};
};
// Empties an entity read from a file when its position is damaged, keeping
// its slot so that the full reader and the entities-only reader agree on
// every index; true when it was emptied (and counted).
bool dropdamagedentity(mapentity *e, int index, damagedentities &damaged);
// The one console line for a file's damaged entities; nothing for none.
void reportdamagedentities(const char *filename, const damagedentities &damaged);

// ---- sections ------------------------------------------------------------------------------

// Counts written blocks for the save's progress bar.
extern int32_t savemapprogress;

// Writes a block of 8 cells and their subtrees (child size `size`).
void writecells(mapoutput &out, const cube *block, const int *origin, int size, bool nolightmaps);
// Reads 8 cells into a new block; stops after the first failing child and
// sets error (a reason that stays valid). Reads the form of `mapversion`.
cube *readcellchildren(mapinput &in, const int *origin, int size, const char *&error);

// Puts every face surface of a loaded octree into the form a save of it
// reads back as, so that what was loaded saves to a file that loads the
// same (once the whole octree is there: the choice looks at neighbours).
void settlesurfaces(cube *block, const int *origin, int size);
