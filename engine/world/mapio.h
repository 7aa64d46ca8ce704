// Buffered input and output of map files, and the hooks of the sections whose data rooms above the world keep.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/stream.h"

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

// ---- sections kept above the world ----------------------------------------------------

// The map file holds, after the entities, the vslots (texture/), the octree,
// the lightmap pages (lighting/), the visibility sets (render/) and the blend
// map. The rooms keeping a section read and write it through the hooks
// below, which the map file calls at the section's place, so the bytes are
// those of one writer. Each room sets its hooks at start-up; unset, the
// section is saved empty (its header count 0) and is not read.

// The vslot section. Set by the texture slots (texture/mapvslots.cpp).
struct vslotsectionhooks
{
    // The vslots a save stores: all, or with pack the used ones, the vslots
    // renumbered first (texture/vslots.h packvslots).
    int (*count)(bool pack);
    // The section for the first numvslots vslots; nothing for none.
    void (*write)(mapoutput &out, int numvslots);
    // Reads the section into the empty vslot list; false (with error) when
    // the file ends in it or a run would make more vslots than announced.
    bool (*read)(mapinput &in, int numvslots, const char *&error);
};
extern vslotsectionhooks vslotsection;

// The lightmap pages. Set by the lighting (lighting/lightmapsection.cpp).
struct lightmapsectionhooks
{
    // Pages a full save stores.
    int (*count)();
    // Writes every page, with the save's progress.
    void (*write)(mapoutput &out);
    // Reads count pages of a file of that version; false (with error) when
    // the file ends in them.
    bool (*read)(mapinput &in, int version, int count, const char *&error);
    // The map of that version and file name is loaded and its settings have
    // run: the pages and the faces' lightmap references are made sound and
    // brought to the current form before anything reads them.
    void (*loaded)(int version, const char *filename);
};
extern lightmapsectionhooks lightmapsection;

// The visibility sets. Set by the renderer (render/pvs.cpp).
struct pvssectionhooks
{
    // View cells a full save stores.
    int (*count)();
    // Writes the block when there are view cells, with the save's progress.
    void (*write)(bytestream *stream);
    // Reads count view cells of the file filename; false when the stream
    // position is lost (the file ends inside the block).
    bool (*read)(bytestream *stream, int count, const char *filename);
};
extern pvssectionhooks pvssection;
