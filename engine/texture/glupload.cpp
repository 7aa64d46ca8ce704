// GL texture upload: the texture quality settings, GPU sizes, formats, filters and the level loops.
#include "engine/texture/glupload.h"

#include <GL/glext.h>
#include <cstring>

#include "base/memory.h"
#include "engine/core/gltexcaps.h"
#include "engine/core/startup.h"
#include "engine/script/ident.h"
#include "engine/texture/image.h"

// Turns pixels or ready-made compressed blocks into GL textures under the player's quality
// settings. The two entry points first bind the texture and set its filters, then run a level loop
// that uploads to whatever is bound. Plain pixels are scaled to a size the limits allow and halved
// level by level, unless the driver builds the mipmaps. Compressed blocks cannot be scaled here,
// so levels that are too large are skipped. The level loops reach GL through the texupload table,
// while filters and hints call it directly.
static void texturequalitychanged();
static void texturefilteringchanged();
static void texcompressqualitychanged();

INTVARX(hwtexsize, 0, 1, 0, 0, nullptr);
INTVARX(hwcubetexsize, 0, 1, 0, 0, nullptr);
INTVARX(hwmaxaniso, 0, 1, 0, 0, nullptr);
// read-only: set by the GL set-up when the driver compresses textures
INTVARX(usetexcompress, 0, 1, 0, 0, nullptr);
// In maxtexsize 0 means no limit beyond the hardware's. It applies to mipmapped textures only, so
// interface pictures without mipmaps keep their size.
INTVARFP(maxtexsize, 0, 0, 4096, texturequalitychanged);
INTVARFP(reducefilter, 0, 1, 1, texturequalitychanged);
// A shift count, so each step halves both sides: 2 turns 1024 into 256.
INTVARFP(texreduce, 0, 0, 12, texturequalitychanged);
// The longer side from which textures get compressed, with 0 turning compression off.
INTVARFP(texcompress, 0, 1024, 4096, texturequalitychanged);
INTVARFP(texcompressquality, -1, -1, 1, texcompressqualitychanged);
INTVARFP(trilinear, 0, 1, 1, texturefilteringchanged);
INTVARFP(bilinear, 0, 1, 1, texturefilteringchanged);
INTVARFP(aniso, 0, 0, 16, texturefilteringchanged);
INTVARFP(hwmipmap, 0, 0, 1, texturefilteringchanged);
INTVARFP(usenp2, 0, 0, 1, texturequalitychanged);

static void texturequalitychanged()
{
    deferchange("texture quality", 1, 1);
}

static void texturefilteringchanged()
{
    deferchange("texture filtering", 1, 1);
}

static void texcompressqualitychanged()
{
    // The hint is plain GL state and can change at once. It affects later uploads; textures
    // already compressed stay as they are.
    texcompresshint();
}

// ---- the GL calls -------------------------------------------------------------------------------

static void plainteximage1d(GLenum target, GLint level, GLint internal, GLsizei w, GLint border, GLenum format, GLenum type,
                            const void *pixels)
{
    glTexImage1D(target, level, internal, w, border, format, type, pixels);
}

static void plainteximage2d(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format, GLenum type,
                            const void *pixels)
{
    glTexImage2D(target, level, internal, w, h, border, format, type, pixels);
}

static void plaincompressed1d(GLenum target, GLint level, GLenum format, GLsizei w, GLint border, GLsizei size, const void *data)
{
    // Without the extension's function the upload is dropped silently, and the caller is not told.
    if(glCompressedTexImage1DARB_)
        glCompressedTexImage1DARB_(target, level, format, w, border, size, data);
}

static void plaincompressed2d(GLenum target, GLint level, GLenum format, GLsizei w, GLsizei h, GLint border, GLsizei size,
                              const void *data)
{
    if(glCompressedTexImage2DARB_)
        glCompressedTexImage2DARB_(target, level, format, w, h, border, size, data);
}

static void plainpixelstore(GLenum name, GLint value)
{
    glPixelStorei(name, value);
}

// Replacing an entry redirects the two level loops. A replacement for pixelstore has to honour
// both the alignment and the row length, since the rows are read by them.
texuploadcalls texupload = {plainteximage1d, plainteximage2d, plaincompressed1d, plaincompressed2d, plainpixelstore};

// ---- format tables --------------------------------------------------------------------------------

int formatbytes(GLenum format)
{
    // Counts one byte per channel, so the result fits GL_UNSIGNED_BYTE data. An unlisted format
    // counts as 4.
    switch(format)
    {
        case GL_ALPHA: return 1;
        case GL_RGB: return 3;
        case GL_RGBA: return 4;
        case GL_LUMINANCE: return 1;
        case GL_LUMINANCE_ALPHA: return 2;
        default: return 4;
    }
}

GLenum bindtargetof(GLenum target)
{
    // The six cube face targets have consecutive values, so a range test finds them. Faces are
    // uploaded one by one, but binding and parameters belong to the whole cube.
    return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB ? GL_TEXTURE_CUBE_MAP_ARB : target;
}

// The pixel type and the default pixel format of an internal format.
static void pixelformatof(GLenum internal, GLenum &type, GLenum &format)
{
    // Compressed internal formats map to plain RGB or RGBA because the driver is given
    // uncompressed pixels and compresses them itself. A format not listed, such as GL_LUMINANCE,
    // serves as its own pixel format.
    type = GL_UNSIGNED_BYTE;
    switch(internal)
    {
        case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
        case GL_COMPRESSED_RGBA_ARB:
        case GL_RGBA8:
        case GL_RGBA16: format = GL_RGBA; break;
        case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGB_ARB:
        case GL_RGB5:
        case GL_RGB8:
        case GL_RGB16: format = GL_RGB; break;
        case GL_DEPTH_COMPONENT16:
        case GL_DEPTH_COMPONENT24:
        case GL_DEPTH_COMPONENT32: format = GL_DEPTH_COMPONENT; break;
        case GL_RGBA32F_ARB:
        case GL_RGBA16F_ARB:
            type = GL_FLOAT;
            format = GL_RGBA;
            break;
        case GL_RGB32F_ARB:
        case GL_RGB16F_ARB:
        case 0x8885: // GL_FLOAT_R32_NV
        case 0x8886: // GL_FLOAT_RG16_NV
            type = GL_FLOAT;
            format = GL_RGB;
            break;
        default: format = internal; break;
    }
}

static bool compressionon()
{
    return glcaps.hastexcompression && usetexcompress && texcompress;
}

// The compressed form of a plain format by `usetexcompress`.
static GLenum compressedform(GLenum format)
{
    // Luminance formats move to RGB or RGBA since the compressed formats used here have no
    // luminance form. Formats not listed, GL_ALPHA and GL_RGBA8 among them, come back unchanged
    // and stay uncompressed.
    switch(format)
    {
        case GL_RGB:
        case GL_LUMINANCE:
        case GL_RGB5:
        case GL_RGB8: return usetexcompress < 2 ? GL_COMPRESSED_RGB_ARB : GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
        case GL_RGBA:
        case GL_LUMINANCE_ALPHA: return usetexcompress < 2 ? GL_COMPRESSED_RGBA_ARB : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        default: return format;
    }
}

GLenum compressedvariant(GLenum format, int w, int h, int force)
{
    // A negative force forbids compression, a positive one ignores the size, and 0 lets the longer
    // side decide. Even a positive force does nothing while compression is off. With texcompress
    // at 1024, 1024x256 is compressed and 512x512 is not.
    if(!compressionon() || force < 0)
        return format;
    if(force > 0 || (w > h ? w : h) >= texcompress)
        return compressedform(format);
    return format;
}

GLenum uncompressedvariant(GLenum format)
{
    // The 0 for other formats tells the caller that the format was not a compressed one.
    switch(format)
    {
        case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGB_ARB: return GL_RGB;
        case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
        case GL_COMPRESSED_RGBA_ARB: return GL_RGBA;
        default: return 0;
    }
}

int rowalignment(const void *pixels, int width, int bpp)
{
    uintptr_t address = uintptr_t(pixels);
    int64_t pitch = int64_t(width) * bpp;
    // Finds the largest alignment GL accepts that divides both address and pitch, so GL adds no
    // padding of its own. A 12-byte row at an address divisible by 4 gives 4, and a 15-byte row
    // gives 1.
    for(int a = 8; a > 1; a >>= 1)
        if(!(address % a) && !(pitch % a))
            return a;
    return 1;
}

// ---- sizes and parameters -----------------------------------------------------------------------------

static bool ispow2(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// A side rounded up to a power of two unless it is below three quarters of it.
static int roundside(int side)
{
    int t = 1;
    // The bound of 2^30 keeps the shift from overflowing an int.
    while(t < side && t < (1 << 30))
        t <<= 1;
    // For 200 the next power is 256 and three quarters of it is 192, so 200 goes up to 256, while
    // 150 drops to 128. A side of 0 ends up as 1.
    if(side < t - t / 4)
        t /= 2;
    return t < 1 ? 1 : t;
}

void fittexturesize(int w, int h, bool mipmapped, bool mayreduce, GLenum target, int factor, int &outw, int &outh)
{
    // The order matters: division by factor and reduction come first, then the limit, and rounding
    // last. With texreduce 1 and ample limits, 600x300 shrinks to 300x150 and rounds to 256x128 if
    // powers of two are required.
    int limit = target == GL_TEXTURE_CUBE_MAP_ARB ? hwcubetexsize : hwtexsize;
    if(mipmapped && maxtexsize && maxtexsize < limit)
        limit = maxtexsize;
    // a texture meant to be compressed stays small where it cannot be
    if(factor > 0 && (!glcaps.hastexcompression || !usetexcompress))
    {
        w = w / factor > 1 ? w / factor : 1;
        h = h / factor > 1 ? h / factor : 1;
    }
    if(mayreduce && texreduce)
    {
        w = w >> texreduce > 1 ? w >> texreduce : 1;
        h = h >> texreduce > 1 ? h >> texreduce : 1;
    }
    // Each side is cut on its own, so the proportions can change: 4096x512 under a limit of 2048
    // becomes 2048x512.
    if(w > limit)
        w = limit;
    if(h > limit)
        h = limit;
    if((glcaps.hasnpot && usenp2) || target == GL_TEXTURE_RECTANGLE_ARB || (ispow2(w) && ispow2(h)))
    {
        outw = w;
        outh = h;
        return;
    }
    outw = roundside(w);
    outh = roundside(h);
}

static bool iscompressedformat(GLenum format)
{
    switch(format)
    {
        case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
        case GL_COMPRESSED_RGB_ARB:
        case GL_COMPRESSED_RGBA_ARB: return true;
        default: return false;
    }
}

// Whether the driver builds the mipmaps of textures of the target. Not for
// cube maps: the driver builds a cube's levels as soon as its first face is
// uploaded, before the other faces exist, and Mesa crashes doing so.
static bool drivermipmaps(GLenum target)
{
    return glcaps.hasgeneratemipmap && hwmipmap && bindtargetof(target) != GL_TEXTURE_CUBE_MAP_ARB;
}

void texfilters(GLuint id, const void *pixels, int clamp, int filter, GLenum format, GLenum target)
{
    // The binding outlives this call, and the uploads that follow depend on it. Callers that pass
    // id 0 to gltexture or glcompressedtexture skip this step and must have bound the texture
    // themselves.
    glBindTexture(target, id);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, clamp & 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    if(target != GL_TEXTURE_1D)
        glTexParameteri(target, GL_TEXTURE_WRAP_T, clamp & 2 ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    if(target == GL_TEXTURE_2D && glcaps.hasanisotropic)
    {
        // The request is capped at what the hardware offers, and 0 leaves the parameter untouched.
        // Only mipmapped filtering uses it.
        int a = aniso < hwmaxaniso ? aniso : hwmaxaniso;
        if(a > 0 && filter > 1)
            glTexParameteri(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, a);
    }
    // Filter 0 stays at nearest, 1 may smooth but uses no mipmaps, and 2 and up choose a mipmap
    // mode. The last kind needs a full set of levels, which is why the callers also upload mipmaps
    // exactly when filter is above 1.
    GLint mag = GL_NEAREST, min = GL_NEAREST;
    if(filter == 1 && bilinear)
        mag = min = GL_LINEAR;
    else if(filter > 1)
    {
        mag = bilinear ? GL_LINEAR : GL_NEAREST;
        if(bilinear)
            min = trilinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
        else
            min = trilinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    }
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, mag);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, min);
    // GL builds the levels when level 0 is uploaded, so this has to be set beforehand. Compressed
    // data brings its own levels, and a texture without pixels has nothing to build from.
    if(drivermipmaps(target) && filter > 1 && pixels && !iscompressedformat(format))
        glTexParameteri(target, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
}

void texcompresshint()
{
    if(!glcaps.hastexcompression || !usetexcompress)
        return;
    // The setting's -1 falls through to GL_DONT_CARE.
    GLenum hint = texcompressquality == 0 ? GL_FASTEST : texcompressquality == 1 ? GL_NICEST : GL_DONT_CARE;
    glHint(GL_TEXTURE_COMPRESSION_HINT_ARB, hint);
}

// ---- uploads -----------------------------------------------------------------------------------------

void uploadmipchain(GLenum target, GLenum internal, int tw, int th, GLenum format, GLenum type, const void *pixels, int pw, int ph,
                    int pitch, bool mipmapped)
{
    // A pitch of 0 means tightly packed rows. A mipmapped call needs pixels, since the next level
    // is scaled from them; gltexture sees to that.
    int bpp = formatbytes(format);
    if(!pitch)
        pitch = pw * bpp;
    uint8_t *buffer = nullptr;
    int rowlength = 0, align = 0;
    if(pixels && (pw != tw || ph != th))
    {
        buffer = (uint8_t *)memalloc(size_t(tw) * th * bpp);
        scaleimagedata((const uint8_t *)pixels, pw, ph, bpp, pitch, buffer, tw, th);
    }
    else if(pixels && pitch != tw * bpp)
    {
        // Rows with padding can be uploaded in place if row length and alignment together
        // reproduce the pitch. Five RGB pixels with a pitch of 16 work at alignment 8, as 15
        // rounds up to 16. A pitch of 17 fits no alignment, so align reaches 0 and the rows are
        // copied tightly.
        rowlength = pitch / bpp;
        align = rowalignment(pixels, pitch, 1);
        // the alignment must make GL step exactly one pitch per row
        while(align > 0 && align * ((rowlength * bpp + align - 1) / align) != pitch)
            align >>= 1;
        if(!align)
        {
            rowlength = 0;
            buffer = (uint8_t *)memalloc(size_t(tw) * th * bpp);
            for(int y = 0; y < th; y++)
                memcpy(buffer + size_t(y) * tw * bpp, (const uint8_t *)pixels + int64_t(y) * pitch, size_t(tw) * bpp);
        }
    }
    // No valid alignment is 0, so the first level sets it whatever earlier code left in GL.
    int lastalign = 0;
    for(int level = 0;; level++)
    {
        const uint8_t *source = buffer ? buffer : (const uint8_t *)pixels;
        int sourcepitch = buffer ? tw * bpp : pitch;
        int a = rowlength ? align : rowalignment(source, sourcepitch, 1);
        if(a != lastalign)
        {
            texupload.pixelstore(GL_UNPACK_ALIGNMENT, a);
            lastalign = a;
        }
        if(rowlength)
            texupload.pixelstore(GL_UNPACK_ROW_LENGTH, rowlength);
        if(target == GL_TEXTURE_1D)
            texupload.teximage1d(target, level, internal, tw, 0, format, type, source);
        else
            texupload.teximage2d(target, level, internal, tw, th, 0, format, type, source);
        // Row length is global GL state and would skew later uploads if it stayed set.
        if(rowlength)
            texupload.pixelstore(GL_UNPACK_ROW_LENGTH, 0);
        // The driver makes the remaining levels itself when asked to; otherwise the loop runs
        // until both sides are 1.
        if(!mipmapped || drivermipmaps(target) || (tw <= 1 && th <= 1))
            break;
        // Halving rounds down and stops at 1, so 5x3 is followed by 2x1 and then 1x1.
        int nw = tw > 1 ? tw / 2 : 1, nh = th > 1 ? th / 2 : 1;
        if(!buffer)
        {
            // the first halving leaves the caller's pixels; later ones work in place
            buffer = (uint8_t *)memalloc(size_t(nw) * nh * bpp);
            scaleimagedata(source, tw, th, bpp, sourcepitch, buffer, nw, nh);
        }
        else if((tw == 2 * nw && th == 2 * nh) || (ispow2(tw) && ispow2(th)))
            scaleimagedata(buffer, tw, th, bpp, tw * bpp, buffer, nw, nh);
        else
        {
            // odd sides resample, which must not read what it has written
            uint8_t *next = (uint8_t *)memalloc(size_t(nw) * nh * bpp);
            // Copying the result back keeps the one buffer in use, which is large enough because
            // levels never grow.
            scaleimagedata(buffer, tw, th, bpp, tw * bpp, next, nw, nh);
            memcpy(buffer, next, size_t(nw) * nh * bpp);
            memfree(next);
        }
        tw = nw;
        th = nh;
        // From the second level on the source is the tightly packed buffer, so the row length of
        // the caller's pixels no longer applies.
        rowlength = 0;
    }
    memfree(buffer);
}

void uploadcompressedlevels(GLenum bindtarget, GLenum target, GLenum format, int w, int h, const uint8_t *data, int block, int blockbytes,
                            int levels, bool mipmapped)
{
    int limit = bindtarget == GL_TEXTURE_CUBE_MAP_ARB ? hwcubetexsize : hwtexsize;
    // A lone level escapes maxtexsize because there is no smaller one to use instead.
    if(levels > 1 && maxtexsize && maxtexsize < limit)
        limit = maxtexsize;
    if(levels <= 0 || block <= 0)
        return;
    int gllevel = 0;
    for(int i = 0; i < levels; i++)
    {
        // Partial blocks at the edges count as whole ones, so a 2x2 level with 4x4 blocks of 16
        // bytes takes 16 bytes.
        int64_t size = int64_t((w + block - 1) / block) * ((h + block - 1) / block) * blockbytes;
        // The first level that fits becomes GL level 0, hence the separate counter. For 2048x2048
        // with 12 levels and a limit of 512, the first two are skipped and ten are uploaded. If
        // none fits, nothing is uploaded.
        if(w <= limit && h <= limit)
        {
            if(target == GL_TEXTURE_1D)
                texupload.compressedteximage1d(target, gllevel, format, w, 0, GLsizei(size), data);
            else
                texupload.compressedteximage2d(target, gllevel, format, w, h, 0, GLsizei(size), data);
            gllevel++;
            if(!mipmapped)
                break;
        }
        if(w <= 1 && h <= 1)
            break;
        if(w > 1)
            w /= 2;
        if(h > 1)
            h /= 2;
        // Skipped levels still occupy space in the data, so the pointer moves past them too, by
        // the size computed before the sides were halved.
        data += size;
    }
}

void gltexture(GLuint id, int w, int h, const void *pixels, int clamp, int filter, GLenum internal, GLenum target, int sw, int sh,
               int pitch, bool resize, GLenum format)
{
    GLenum bindtarget = bindtargetof(target);
    GLenum type = GL_UNSIGNED_BYTE, defaultformat = 0;
    pixelformatof(internal, type, defaultformat);
    if(!format)
        format = defaultformat;
    // Filters come before the upload, because this binds the texture and may switch on the
    // driver's mipmap generation.
    if(id)
        texfilters(id, pixels, clamp, filter, format, bindtarget);
    if(!sw)
        sw = w;
    if(!sh)
        sh = h;
    // Without pixels GL only reserves storage for one level, and there is nothing to scale or
    // halve.
    bool mipmapped = pixels && filter > 1;
    int tw = w, th = h;
    if(resize && pixels)
    {
        fittexturesize(w, h, mipmapped, false, bindtarget, 0, tw, th);
        // The size after fitting decides: a 2048 texture cut to 512 stays uncompressed when
        // texcompress is 1024.
        if(mipmapped && compressionon() && (tw > th ? tw : th) >= texcompress)
            internal = compressedform(internal);
    }
    // The source size goes in separately from the texture size, and the upload scales whenever the
    // two differ, even without resize.
    uploadmipchain(target, internal, tw, th, format, type, pixels, sw, sh, pitch, mipmapped);
}

void glcompressedtexture(GLuint id, int w, int h, const uint8_t *data, int block, int blockbytes, int levels, int clamp, int filter,
                         GLenum format, GLenum target)
{
    GLenum bindtarget = bindtargetof(target);
    if(id)
        texfilters(id, data, clamp, filter, format, bindtarget);
    // With a filter of 1 or less only the first level that fits is used, however many the data
    // holds.
    uploadcompressedlevels(bindtarget, target, format, w, h, data, block, blockbytes, levels, filter > 1);
}
