// Internals of the map file reader and writer: buffered input and output, the header, and the cell and vslot sections.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/stream.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"

// ---- buffered input ------------------------------------------------------------------

// Map sections are read a few bytes at a time; they come from a buffer that
// is refilled in large pieces. Every read past the end yields zeros and sets
// `shortread`, which the reader tests after each section.
enum
{
    MAPIO_BUFFER = 65536
};

struct mapinput
{
    bytestream *stream = nullptr;
    uint8_t *buf = nullptr;
    int32_t pos = 0, end = 0;
    bool atend = false;    // the stream has nothing more
    bool shortread = false; // a read came short: the file ended early
};

void openmapinput(mapinput &in, bytestream *stream);
void closemapinput(mapinput &in);
// Refills the buffer; false when the stream has nothing more.
bool refillmapinput(mapinput &in);
// Copies up to n bytes; fewer (and shortread) at the end. Returns the count.
int mapgetbytes(mapinput &in, void *out, int n);
// Skips n bytes; false (and shortread) when the file ends first.
bool mapskip(mapinput &in, int64_t n);
// Reads everything that is left, so that the stream's CRC covers the file.
void mapskiptoend(mapinput &in);
// A text of n stored bytes into a fixedtext: the first 259 kept, the rest
// skipped.
void readmaptext(mapinput &in, int n, char *text);

inline uint8_t mapget8(mapinput &in)
{
    if(in.pos < in.end || refillmapinput(in))
        return in.buf[in.pos++];
    in.shortread = true;
    return 0;
}

inline uint16_t mapget16(mapinput &in)
{
    if(in.end - in.pos >= 2)
    {
        uint16_t v = uint16_t(in.buf[in.pos] | (in.buf[in.pos + 1] << 8));
        in.pos += 2;
        return v;
    }
    uint8_t b[2] = {0, 0};
    mapgetbytes(in, b, 2);
    return uint16_t(b[0] | (b[1] << 8));
}

inline int32_t mapget32(mapinput &in)
{
    uint8_t b[4] = {0, 0, 0, 0};
    if(in.end - in.pos >= 4)
    {
        memcpy(b, in.buf + in.pos, 4);
        in.pos += 4;
    }
    else
        mapgetbytes(in, b, 4);
    return int32_t(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
}

inline float mapgetfloat(mapinput &in)
{
    int32_t bits = mapget32(in);
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

// ---- buffered output ---------------------------------------------------------------------

// `failed` is set by the first write the stream does not take whole; the
// save is then abandoned.
struct mapoutput
{
    bytestream *stream = nullptr;
    uint8_t *buf = nullptr;
    int32_t len = 0;
    bool failed = false;
};

void openmapoutput(mapoutput &out, bytestream *stream);
// Flushes and frees the buffer; false when any write failed.
bool closemapoutput(mapoutput &out);
void flushmapoutput(mapoutput &out);
void mapputbytes(mapoutput &out, const void *data, int n);

inline void mapput8(mapoutput &out, int v)
{
    if(out.len >= MAPIO_BUFFER)
        flushmapoutput(out);
    out.buf[out.len++] = uint8_t(v);
}

inline void mapput16(mapoutput &out, int v)
{
    if(out.len + 2 > MAPIO_BUFFER)
        flushmapoutput(out);
    out.buf[out.len++] = uint8_t(v);
    out.buf[out.len++] = uint8_t(v >> 8);
}

inline void mapput32(mapoutput &out, int32_t v)
{
    if(out.len + 4 > MAPIO_BUFFER)
        flushmapoutput(out);
    uint32_t u = uint32_t(v);
    for(int i = 0; i < 4; i++)
        out.buf[out.len++] = uint8_t(u >> (8 * i));
}

inline void mapputfloat(mapoutput &out, float f)
{
    int32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    mapput32(out, bits);
}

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

// The vslot section for the first numvslots vslots; nothing for none.
void writevslots(mapoutput &out, int numvslots);
// Reads the vslot section into the empty vslot list; false (with error) when
// a run would make more vslots than the header announced.
bool readvslots(mapinput &in, int numvslots, const char *&error);
