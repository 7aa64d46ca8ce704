// The in-memory picture of texture loading and image files, and every operation on raw pixel data.
#pragma once

#include <cstdint>

struct SDL_Surface;

// An `image` holds one picture while it is loaded, modified, uploaded or
// written: plain pixels of 1 to 4 bytes (1 luminance, 2 luminance and alpha,
// 3 R G B, 4 R G B A), or a chain of DXT-compressed mip levels, largest first.
// Plain rows lie `rowpitch` bytes apart, top row first for images read from
// files.
//
// Ownership: `owner` is the record itself when `pixels` was allocated for it,
// else a foreign object (an SDL surface) that `release` frees. An empty record
// has null pixels, owner and release. Operations that build a new picture fill
// a fresh record and `replaceimage` the old one, so the caller's record keeps
// its identity; new pictures have packed rows. Operations whose condition does
// not hold leave the image untouched.
//
// Everything runs on the calling thread and touches only the buffers it is
// given, so the lightmap workers may blur their own buffers.

struct SDL_Surface;

// S3TC formats of compressed images (the GL enum values).
enum
{
    IMAGE_DXT1 = 0x83F0,  // GL_COMPRESSED_RGB_S3TC_DXT1_EXT
    IMAGE_DXT1A = 0x83F1, // GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
    IMAGE_DXT3 = 0x83F2,  // GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
    IMAGE_DXT5 = 0x83F3   // GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
};

struct image
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesperpixel = 0;   // for compressed images the bytes of one block (8 or 16)
    int32_t levelcount = 0;
    int32_t blocksize = 0;       // side of a compression block in texels, 0 for plain images
    int32_t rowpitch = 0;        // 0 for compressed images
    uint32_t compressedformat = 0;
    uint8_t *pixels = nullptr;
    void *owner = nullptr;
    void (*release)(void *owner) = nullptr;
};

// The render path and driver facts that decide what the loader and some
// modifiers do. The GL set-up fills them once it knows the driver; until then
// they describe a shader path without S3TC.
struct texturecapabilities
{
    bool fixedfunction = false; // the fixed-function render path
    bool texenvcombine = true;  // texture-environment combiners
    bool nomasks = false;       // the fixed-function path cannot use masks
    bool s3tc = false;          // S3TC textures can be uploaded
};
extern texturecapabilities texturecaps;

// ---- the record -------------------------------------------------------------------------------

// Allocates imagesize bytes (aborts when out of memory); the record owns them.
void initimage(image &img, int width, int height, int bpp, int levels = 1, int block = 0, uint32_t format = 0);
// Bytes of the data: plain w x h x bpp; compressed the sum over the stored
// levels of their blocks, each side at least 1, stopping after a 1x1 level.
int64_t imagesize(const image &img);
// Frees the target's data and moves every field of source into it; the
// source is left empty.
void replaceimage(image &target, image &source);
void freeimage(image &img);
inline bool imageloaded(const image &img) { return img.pixels != nullptr; }
// The owner release for images whose pixels belong to an SDL surface.
void freesurfaceowner(void *surface);
// Makes the image a plain view of the surface's pixels (one level, the
// surface's pitch); the image owns the surface from then on. img holds no
// data of its own before.
void adoptsurfaceimage(image &img, SDL_Surface *s);

// ---- rescaling (bpp 1 to 4; the destination is packed) ---------------------------------------

// Halves when the source is exactly twice the destination, shrinks by
// power-of-two blocks when all sides are powers of two, else resamples.
void scaleimagedata(const uint8_t *src, int sw, int sh, int bpp, int pitch, uint8_t *dst, int dw, int dh);
// 2x2 averages; dst may equal src.
void halveimagedata(const uint8_t *src, int sw, int sh, int bpp, int pitch, uint8_t *dst);
void shrinkimagedata(const uint8_t *src, int sw, int sh, int bpp, int pitch, uint8_t *dst, int dw, int dh);
// Area-weighted box filter in 12-bit fixed point.
void resampleimagedata(const uint8_t *src, int sw, int sh, int bpp, int pitch, uint8_t *dst, int dw, int dh);

// ---- blurring -----------------------------------------------------------------------------------

// Radius 1 (3x3) or 2 (5x5) over a packed source of 3 or 4 bytes per pixel,
// edges clamped; writes the inner (w - 2 margin) x (h - 2 margin) region
// packed into dst. 4-byte pixels keep the centre's alpha. dst must not be src.
void blurimagedata(int radius, int bpp, int w, int h, uint8_t *dst, const uint8_t *src, int margin);
// Radius below 2 is 1, else 2; bpp other than 3 or 4 does nothing.
void blurtexels(int radius, int bpp, int w, int h, uint8_t *dst, const uint8_t *src, int margin);
// The same kernels over 3-byte direction vectors, renormalised; a weighted
// sum of zero length gives the straight-up (127, 127, 255).
void blurnormaldirs(int radius, int w, int h, uint8_t *dst, const uint8_t *src, int margin);

// ---- channel and colour operations (in place) ------------------------------------------------------

void imagetorgb(image &img);
// Channel 3 starts at 255.
void imagetorgba(image &img);
void imagemad(image &img, const float mul[3], const float add[3]);
void imagecolorify(image &img, const float colour[3], const float weights[3]);
void imagecolormask(image &img, const float c1[3], const float c2[3]);
// Fixed-function path only; with `nomasks` or below 3 bytes the image is emptied.
void imageffmask(image &img, float glow, float env);
void imagedup(image &img, int from, int to);
// Fixed-function path without combiners only.
void imagedecal(image &img);
void imagemix(image &img, int c0, int c1, int c2, int c3);
void imagegrey(image &img);
void imagepremul(image &img);
void imageagrad(image &img, float x2, float y2, float x1, float y1);
// The image gets the source's brightness as alpha, or is modulated by it.
void imagemergealpha(image &img, const image &source, bool modulate);

// ---- geometry (in place) ------------------------------------------------------------------------

void imageoffset(image &img, int x, int y);
// 1 quarter turn clockwise, 2 half turn, 3 quarter turn counter-clockwise,
// 4 left-right mirror, 5 top-bottom mirror; other codes do nothing. Kind 3
// (a normal map) also turns the vectors.
void imagerotate(image &img, int code, int kind);
void imagereorient(image &img, bool flipx, bool flipy, bool swapxy, int kind);
void imagescale(image &img, int w, int h);
void flipimagerows(image &img);

// ---- derived pictures ----------------------------------------------------------------------------

// A 3-byte normal map from channel 0 as a tiling height map.
void imagenormal(image &img, float emphasis);
// Radius 1 or 2, at least one pass; 3 or 4 bytes only.
void imageblur(image &img, int radius, int passes);

// ---- texts and SDL surfaces -------------------------------------------------------------------------

// Up to three numbers separated by '/', stopping at the end, ',', '>' or '<';
// missing ones are 0, a single one fills all three.
void parsetriple(float out[3], const char *text);
// Brings a surface read by SDL_image to 8-bit grey, 24-bit RGB or 32-bit RGBA
// (2-byte surfaces pass as they are). Frees what it does not return; null in
// gives null, as does a surface without pixels or area, or of more than four
// bytes per pixel or rows shorter than its width.
SDL_Surface *normalisesurface(SDL_Surface *s);
SDL_Surface *surfacetorgb(SDL_Surface *s);
SDL_Surface *surfacetorgba(SDL_Surface *s);
bool surfaceisgreyscale(const SDL_Surface *s);
// Wraps packed 3- or 4-byte data without copying; null for other counts.
SDL_Surface *surfacefromimage(uint8_t *pixels, int width, int height, int bpp);
