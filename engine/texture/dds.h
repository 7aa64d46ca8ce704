// DDS files of S3TC blocks with all their mip levels: the reader, the writer and the names the generator writes to.
#pragma once

#include <cstdint>

#include "engine/texture/image.h"

// A DDS file is "DDS ", a 124-byte header and the DXT1, DXT3 or DXT5 blocks
// of every mip level from the largest down, with nothing between them
// (little-endian throughout). DXT2 and DXT4 files are read as DXT3 and DXT5.
// Files come from maps of other players: the reader checks every size against
// the limits and the file before it allocates. Main thread only.

struct ddspixelformat
{
    uint32_t size;      // 32
    uint32_t flags;     // 4 FourCC, 1 DXT1 with alpha
    uint32_t fourcc;
    uint32_t rgbbitcount;
    uint32_t redmask, greenmask, bluemask, alphamask;
};
static_assert(sizeof(ddspixelformat) == 32, "DDS pixel format is 32 bytes on disk");

struct ddsheader
{
    uint32_t size;          // 124
    uint32_t flags;
    uint32_t height;
    uint32_t width;
    uint32_t linearsize;    // bytes of all levels
    uint32_t depth;
    uint32_t mipmapcount;   // 0 is read as 1
    uint32_t reserved1[11];
    ddspixelformat format;
    uint32_t caps;
    uint32_t caps2, caps3, caps4;
    uint32_t reserved2;
};
static_assert(sizeof(ddsheader) == 124, "DDS header is 124 bytes on disk");

enum
{
    DDS_MAXSIDE = 16384
};

// Debugging line per file read; a script variable.
extern int32_t dbgdds;

// Fills the image with the file's compressed levels (the image owns them).
// False, with the image empty and nothing printed, for a file that is missing,
// malformed, larger than DDS_MAXSIDE, claims more levels than its sides have
// or is cut short.
bool loaddds(const char *name, image &img);
// Writes every level of a DXT image as a DDS file below the home directory,
// through a temporary file renamed when complete. False when the image is not
// DXT or the file cannot be written (nothing is left behind then).
bool writedds(const char *name, const image &img);
// The file `gendds` writes to: the destination when given, else the source
// with its 4-character extension replaced by ".dds" (or ".dds" appended).
// Into a 260-byte buffer. The names come from scripts: false, with an error
// line, for a name that is absolute, has a ".." part or does not fit.
bool ddsdestinationname(char *out, const char *source, const char *destination);
