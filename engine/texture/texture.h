// The texture table: every texture shown from a file, by name, and the texture that stands for missing ones.
#pragma once

#include <cstdint>

#include "engine/texture/image.h"

// A `textureentry` is one loaded texture, keyed by its path-normalised name
// with its leading modifiers ("<mad:2>file.png" is another texture than
// "file.png"). Entries live inside the table's nodes and never move, so
// callers keep pointers to them for the program's life. The one exception
// is a transient entry (made for a texture slot or a thumbnail): a GL reset
// and discardtexture remove it, and its owner makes it again.
//
// Across a GL reset freetextures deletes every GL texture (entries keep
// their records, `id` becomes 0) and the restore calls load them again
// from their names. Textures load only once a GL context exists
// (texturesready); before that every name stands for the fallback. Main
// thread only; every call needs the current GL context.

enum
{
    TEX_IMAGE = 0,
    TEX_CUBEMAP = 1,
    TEX_KINDMASK = 0xFF,
    TEX_STUB = 0x100,       // the image had no pixels: there is no GL texture
    TEX_TRANSIENT = 0x200,  // dropped at a GL reset
    TEX_COMPRESSED = 0x400, // uploaded from compressed blocks
    TEX_ALPHA = 0x800       // the GL format carries alpha
};

struct textureentry
{
    char *name = nullptr; // owned; also the table key
    int32_t type = 0;     // kind in the low byte, TEX_ flags above
    int32_t w = 0, h = 0;   // uploaded level 0, after reduction and limits
    int32_t xs = 0, ys = 0; // the source image (a cube map's side)
    int32_t bpp = 0;        // bytes per pixel of the source (3 or 4 for compressed data)
    int32_t clamp = 0;      // bit 0 clamps s, bit 1 clamps t
    bool mipmap = false;
    uint32_t id = 0;               // GL texture name, 0 while there is none
    uint8_t *alphamask = nullptr;  // one bit per texel, made on demand; owned
};

inline const char *chainedtablekey(const textureentry &t)
{
    return t.name;
}

// The entry returned for a load that failed: a placeholder without a GL
// texture until start-up has loaded "packages/textures/notexture.png".
extern textureentry *fallbacktexture;
// Set by start-up once the GL context exists.
extern bool texturesready;
// Recorded by the GL set-up for drivers that need cube maps drawn once after
// their upload.
extern int32_t ati_cubemap_bug;

// ---- lookup and loading ---------------------------------------------------------------------------

// The entry of that name (cut at 259 characters, normalised), loaded when
// absent; the fallback when it cannot be loaded (nothing is added then; the
// loader prints why when messages is set). Never null.
textureentry *findtexture(const char *name, int clamp, bool mipmap, bool messages);
// The table's entry of that name, or null; loads nothing.
textureentry *lookuptexture(const char *name);
// Loads "packages/textures/notexture.png" as the fallback; false when it
// cannot be loaded.
bool loadfallbacktexture();
// Binds the named texture (loaded mipmapped when absent) to the 2D target;
// false when that is the fallback.
bool bindtexturebyname(const char *name, int clamp);
// Fills the entry (or a new one under name when entry is null) from the
// image and uploads it. compress is the loader's request (> 0 forces
// compression, < 0 forbids it). Returns the entry.
textureentry *maketextureentry(textureentry *entry, const char *name, image &img, int clamp, bool mipmap, bool canreduce, bool transient,
                               int compress);
// A cube map from "packages/" + name: the name as a side pattern when it
// holds '*', else "name_*.jpg" and then "name_*.png"; null without cube-map
// support or when the sides cannot be loaded ("could not load envmap %s"
// with messages).
textureentry *cubemapbyname(const char *name, bool mipmap, bool messages, bool transient);
// Loads the six sides of a pattern ('*' is replaced by the side suffix; a
// pattern without one is used for every side) into a new entry under name,
// or into the given entry from its own name. Null, leaving the table as it
// was, when a side is missing, not square or unlike the others.
textureentry *loadcubemap(textureentry *entry, const char *name, bool mipmap, bool messages, bool transient);

// The six cube-map sides in file order ("lf", "rt", "ft", "bk", "dn", "up"):
// the file suffix, the GL face target and how a file's picture is turned
// to fit it.
struct cubemapside
{
    const char *suffix;
    uint32_t target;
    bool flipx, flipy, swapxy;
};
// Side i (0..5; others give side 0).
const cubemapside &cubemapsideat(int i);
// Draws three invisible points with the cube map, for drivers that upload
// a cube map only once it is used.
void forcecubemapupload(uint32_t id);

// ---- GL reset --------------------------------------------------------------------------------------

// Frees every entry's alpha mask and GL texture and drops transient entries.
void freetextures();
// Gives the entry its GL texture again; true when it had one or reloaded.
bool restoretexture(textureentry *t);
// restoretexture for the table's entry of that name; true also when the
// table has none.
bool restoretexturebyname(const char *name);
// Restores every entry left without a GL texture, showing the progress.
void restorealltextures();
// Frees the entry's alpha mask and GL texture; a transient entry also leaves
// the table (the pointer is invalid afterwards).
void discardtexture(textureentry *t);
// Reloads a loaded texture; false, keeping the old texture, when it fails
// (the `reloadtex` command, which prints why).
bool reloadtexture(const char *name);

// ---- alpha masks ------------------------------------------------------------------------------------

// The entry's one-bit alpha mask (rows of (w + 7) / 8 bytes of its source
// size), built once from its file; null for a texture without pixels to
// read (compressed, a stub, a cube map) or when the file is gone.
const uint8_t *texturealphamask(textureentry *t);
