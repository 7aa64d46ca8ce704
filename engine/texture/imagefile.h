// Texture files read into image records: the name's modifier prefix, zip entries first, SDL_image, DDS files and alpha masks.
#pragma once

#include <cstdint>

#include "engine/texture/image.h"

// A texture name is an optional prefix of commands, "<word:A,B,C,D>" each,
// then the file path (everything after the prefix's last '>'). Some commands
// are looked at before the file is read (whether a DDS file may stand in,
// "noff", "stub"), the rest are applied in the order written once the file
// is loaded. A compression request, when the caller gives a place for it
// (starting at 0), receives the factor of "compress" or "dds" (positive) or
// -1 for "nocompress"; the GL upload acts on it. Names come from maps and
// their configurations: the numbers that set a command's work are bounded
// (the "blur" commands of one name run MAXBLURPASSES passes at most in all,
// "thumbnail" never enlarges a side). Main thread only.

struct SDL_Surface;

// Use a DDS file where a texture name allows one (only with S3TC).
extern int32_t usedds;

enum
{
    MAXBLURPASSES = 16,  // blur passes of one load; those asked for beyond are not run
    MAXTEXTURESIDE = 4096 // longest side of a texture, and of any image file read
};

// ---- loading ---------------------------------------------------------------------------------------

// False, with the image empty, when the file cannot be read or is refused:
// "could not load texture %s" (with messages), and always the depth and the
// size messages. True with an empty image where a command says so ("noff"
// and "ffskip" on the fixed-function path, "stub", an emptying "ffmask").
bool loadtextureimage(image &img, const char *name, bool messages, int *request);
// The same for a slot layer named relative to "packages/"; kind is the layer
// kind (3 normal map) for "rotate" and "reorient". A thumbnail load prints
// only the depth and size messages, never uses DDS and shows no progress.
bool loadslotlayerimage(image &img, const char *layername, int kind, bool thumbnail, int *request);

// The file as a surface in the image layouts (a loaded zip entry first, then
// the data-file search), or null. With maxside, a file whose header declares
// a longer side is refused undecoded, and toolarge says so.
SDL_Surface *loadimagesurface(const char *path, int maxside = 0, bool *toolarge = nullptr);
// Whether the file opens for reading as a zip entry or plain file.
bool canopenfile(const char *path);

// ---- alpha masks for ray tests --------------------------------------------------------------------

// The 1-bit alpha mask of the texture of that name, loaded again without
// messages: height rows of (width + 7) / 8 bytes, bit x mod 8 of byte x / 8
// set where the pixel's last byte is not 0. Null (and width, height 0) when
// it cannot be loaded or is compressed. The caller frees it with memfree.
uint8_t *makealphamaskbits(const char *name, int &width, int &height);
