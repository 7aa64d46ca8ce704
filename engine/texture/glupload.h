// Pixels in memory into GL textures: the GPU size, compression, mip chains, filters, and the texture quality settings.
#pragma once

#include <GL/gl.h>
#include <cstdint>

// A texture is uploaded with a filter level (0 nearest without mipmaps, 1
// filtered without mipmaps, 2 or more mipmapped) and clamp bits (bit 0
// clamps S, bit 1 clamps T; a clear bit repeats). The quality and filtering
// settings only apply to textures uploaded later: their hooks queue a GL
// reset. Nothing here reports GL errors. Main thread only, with the context
// current.

// ---- settings ------------------------------------------------------------------------------------

// Driver limits, read-only script variables filled by the GL set-up.
extern int32_t hwtexsize;
extern int32_t hwcubetexsize;
extern int32_t hwmaxaniso;
// 0 none, 1 the generic compressed formats, 2 S3TC; set by the GL set-up.
extern int32_t usetexcompress;
extern int32_t maxtexsize;
extern int32_t reducefilter;
extern int32_t texreduce;
extern int32_t texcompress;
extern int32_t texcompressquality;
extern int32_t trilinear;
extern int32_t bilinear;
extern int32_t aniso;
extern int32_t hwmipmap;
extern int32_t usenp2;

// ---- the GL calls that store texels ----------------------------------------------------------------

// Every texel upload and unpack setting goes through these, so a test can
// record the formats asked for (a read-back shows only what the driver
// stored). They start as the plain GL calls.
struct texuploadcalls
{
    void (*teximage1d)(GLenum target, GLint level, GLint internal, GLsizei w, GLint border, GLenum format, GLenum type, const void *pixels);
    void (*teximage2d)(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format, GLenum type,
                       const void *pixels);
    void (*compressedteximage1d)(GLenum target, GLint level, GLenum format, GLsizei w, GLint border, GLsizei size, const void *data);
    void (*compressedteximage2d)(GLenum target, GLint level, GLenum format, GLsizei w, GLsizei h, GLint border, GLsizei size,
                                 const void *data);
    void (*pixelstore)(GLenum name, GLint value);
};
extern texuploadcalls texupload;

// ---- format tables ---------------------------------------------------------------------------------

// Bytes per pixel of a pixel format (4 for any unknown one).
int formatbytes(GLenum format);
// The cube-map target for a face target, else the target itself.
GLenum bindtargetof(GLenum target);
// The compressed format for a plain one (S3TC with `usetexcompress` 2, else
// the generic formats), only when compression is on and wanted: force < 0
// never, 0 from `texcompress` texels on the larger side, > 0 always. Other
// formats come back unchanged.
GLenum compressedvariant(GLenum format, int w, int h, int force);
// GL_RGB or GL_RGBA for a compressed format, else 0.
GLenum uncompressedvariant(GLenum format);
// The largest of 8, 4, 2, 1 dividing both the address and width * bpp.
int rowalignment(const void *pixels, int width, int bpp);

// ---- sizes and parameters --------------------------------------------------------------------------

// The GPU size of a w x h texture: the factor halves sides on hardware
// without compression, `texreduce` where reduction is allowed, the driver
// and `maxtexsize` limits, then rounding to powers of two unless
// non-power-of-two textures are on or the target is a rectangle.
void fittexturesize(int w, int h, bool mipmapped, bool mayreduce, GLenum target, int factor, int &outw, int &outh);
// Binds the texture and sets wrap, filters and anisotropy; with pixels,
// `hwmipmap` and the extension also driver mipmaps for plain formats.
void texfilters(GLuint id, const void *pixels, int clamp, int filter, GLenum format, GLenum target);
// The compression hint from `texcompressquality`, when compression is on.
void texcompresshint();

// ---- uploads ---------------------------------------------------------------------------------------

// Creates or replaces texture `id` (0: the one bound) from pixels of
// sw x sh with the given row pitch (0 each: w, h, packed). With resize the
// GPU size and compression are chosen here. Pixel format 0 takes the
// internal format's default. Null pixels make an uninitialised texture.
void gltexture(GLuint id, int w, int h, const void *pixels, int clamp, int filter, GLenum internal, GLenum target, int sw = 0,
               int sh = 0, int pitch = 0, bool resize = false, GLenum format = 0);
// The same from a chain of compressed levels stored one after another.
void glcompressedtexture(GLuint id, int w, int h, const uint8_t *data, int block, int blockbytes, int levels, int clamp, int filter,
                         GLenum format, GLenum target);
// The level loop of gltexture: rescales to tw x th when the source differs,
// uploads pitched rows through a row length or a packed copy, and builds
// further levels in software unless the driver does.
void uploadmipchain(GLenum target, GLenum internal, int tw, int th, GLenum format, GLenum type, const void *pixels, int pw, int ph,
                    int pitch, bool mipmapped);
// The level loop of glcompressedtexture: levels above the size limit are
// skipped without using a GL level number.
void uploadcompressedlevels(GLenum bindtarget, GLenum target, GLenum format, int w, int h, const uint8_t *data, int block, int blockbytes,
                            int levels, bool mipmapped);
