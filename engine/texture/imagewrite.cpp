// Image files written by the client: the PNG and TGA encoders, BMP through SDL, screenshot names and the normal-map tools.
#include "engine/texture/imagewrite.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <SDL.h>
#include <zlib.h>

#include "base/paths.h"
#include "base/rwops.h"
#include "engine/script/assign.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/texture/imagefile.h"

// Turns images in memory into files on disk, in a format the caller names or a file extension
// selects. Each of the three writers checks the image, opens a safeoutfile, streams the encoded
// rows into it and hands the outcome to closesafeoutfile, which settles whether the target is
// replaced. PNG and TGA are encoded here row by row, while BMP goes to SDL as a surface over the
// same pixels. The script tools load their sources through imagefromfile, compute a 3-byte result
// and pass it to the same writers. The variables below are read at the time of writing, so a
// change applies to the next file.
INTVARP(compresspng, 0, 9, 9);
INTVARP(compresstga, 0, 1, 1);
INTVARP(screenshotformat, 0, 2, 2);
STRINGVARP(screenshotdir, "");

// Declared ahead of their bodies because the two registrations below name them.
static void flipnormalmapy(const char *destination, const char *source);
static void mergenormalmaps(const char *first, const char *second);
SCRIPTCOMMAND(flipnormalmapy, "ss");
SCRIPTCOMMAND(mergenormalmaps, "ss");

// ---- PNG --------------------------------------------------------------------------------------------

static void putbigendian(uint8_t *p, uint32_t v)
{
    // Most significant byte first, whatever the machine's order: 0x00000102 is stored as 0, 0, 1,
    // 2.
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

bool writepngchunk(bytestream &s, const char *type, const uint8_t *data, uint32_t length)
{
    // Serves twice: for the length before the data, then for the CRC after it.
    uint8_t word[4];
    putbigendian(word, length);
    uint32_t crc = crc32(0, (const Bytef *)type, 4);
    // zlib's crc32 returns its start value when given a null buffer, which would throw away the
    // CRC of the type. IEND comes with null data and length 0, so the call must be skipped for it.
    if(length)
        crc = crc32(crc, data, length);
    bool ok = s.writebytes(word, 4) == 4 && s.writebytes(type, 4) == 4;
    if(ok && length)
        ok = s.writebytes(data, int(length)) == int(length);
    putbigendian(word, crc);
    return ok && s.writebytes(word, 4) == 4;
}

enum
{
    PNGOUTBUFFER = 4096
};

// The IDAT chunk in the making: compressed output goes to the file as it
// comes, with its CRC and length kept on the way.
struct pngdata
{
    z_stream z;
    bytestream *file;
    uint8_t out[PNGOUTBUFFER];
    // Starts with the CRC of the four type bytes and then runs over the compressed output, not
    // over the pixels.
    uint32_t crc;
    // Counts compressed bytes; writepngdata puts it into the chunk header once the stream has
    // ended.
    uint32_t length;
};

// Feeds input (Z_NO_FLUSH) or finishes the stream (Z_FINISH); false on a
// deflate or write error.
static bool deflatepng(pngdata &d, const uint8_t *data, uint32_t len, int flush)
{
    // zlib declares next_in without const, but deflate does not write to its input.
    d.z.next_in = const_cast<Bytef *>(data);
    d.z.avail_in = len;
    // Each pass offers deflate an empty output buffer. Without a finish, the input is done when
    // none is left and the buffer was not filled; a full buffer may mean more output is pending,
    // so another pass is made.
    for(;;)
    {
        d.z.next_out = d.out;
        d.z.avail_out = PNGOUTBUFFER;
        int err = deflate(&d.z, flush);
        // Z_BUF_ERROR is not fatal here: it says that no progress was possible, as when the
        // previous pass filled the buffer exactly and nothing was left over.
        if(err != Z_OK && err != Z_STREAM_END && err != Z_BUF_ERROR)
            return false;
        uint32_t n = PNGOUTBUFFER - d.z.avail_out;
        if(n)
        {
            d.crc = crc32(d.crc, d.out, n);
            d.length += n;
            if(d.file->writebytes(d.out, int(n)) != int(n))
                return false;
        }
        // Finishing takes as many passes as it needs to reach Z_STREAM_END. A pass that reports
        // Z_BUF_ERROR and gives no bytes would repeat forever, so it counts as failure.
        if(flush == Z_FINISH)
        {
            if(err == Z_STREAM_END)
                return true;
            if(err == Z_BUF_ERROR && !n)
                return false;
        }
        else if(!d.z.avail_in && d.z.avail_out)
            return true;
        else if(err == Z_BUF_ERROR && !d.z.avail_in)
            return true;
    }
}

static bool writepngdata(bytestream &s, const image &img, bool flip)
{
    static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    // PNG colour type by bytes per pixel: 1 is grey (0), 2 grey with alpha (4), 3 RGB (2), 4 RGBA
    // (6). Entry 0 is filler, as writepng refuses that size.
    static const uint8_t colourtypes[5] = {0, 0, 4, 2, 6};
    uint8_t ihdr[13];
    putbigendian(ihdr, uint32_t(img.width));
    putbigendian(ihdr + 4, uint32_t(img.height));
    // Eight bits per channel; the three zeros further down are deflate compression, the standard
    // filter set and no interlacing.
    ihdr[8] = 8;
    ihdr[9] = colourtypes[img.bytesperpixel];
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    if(s.writebytes(signature, 8) != 8 || !writepngchunk(s, "IHDR", ihdr, 13))
        return false;

    // The compressed size is unknown until the stream ends, so a zero length is written now and
    // patched later. In a fresh file this is offset 33: 8 bytes of signature and 25 of IHDR chunk.
    int64_t lengthpos = s.position();
    static const uint8_t idathead[8] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
    if(lengthpos < 0 || s.writebytes(idathead, 8) != 8)
        return false;
    pngdata *d = new pngdata;
    // deflateInit reads the allocator fields; null ones select zlib's own allocator.
    memset(&d->z, 0, sizeof(d->z));
    d->file = &s;
    // The type bytes went out with idathead, outside deflatepng, so their share of the CRC is
    // added here.
    d->crc = crc32(0, (const Bytef *)"IDAT", 4);
    d->length = 0;
    bool ok = deflateInit(&d->z, compresspng) == Z_OK;
    if(ok)
    {
        static const uint8_t nofilter = 0;
        // Pixel bytes alone: padding counted by rowpitch must not reach the stream.
        uint32_t rowbytes = uint32_t(img.width * img.bytesperpixel);
        for(int y = 0; ok && y < img.height; y++)
        {
            // PNG stores the top row first, so an image held bottom row first is read from its
            // last row upwards. PNG also wants a filter byte ahead of each row; 0 leaves the row
            // as it is.
            const uint8_t *row = img.pixels + int64_t(flip ? img.height - 1 - y : y) * img.rowpitch;
            ok = deflatepng(*d, &nofilter, 1, Z_NO_FLUSH) && deflatepng(*d, row, rowbytes, Z_NO_FLUSH);
        }
        ok = ok && deflatepng(*d, nullptr, 0, Z_FINISH);
        // Runs after a failed row too, since the deflate state exists once deflateInit has
        // succeeded.
        deflateEnd(&d->z);
    }
    uint8_t word[4];
    if(ok)
    {
        putbigendian(word, d->length);
        // Back to the placeholder for the length, then to the end again: the CRC must follow the
        // compressed data, not the patched length.
        ok = s.seekto(lengthpos) && s.writebytes(word, 4) == 4 && s.seekto(0, SEEK_END);
        putbigendian(word, d->crc);
        ok = ok && s.writebytes(word, 4) == 4 && writepngchunk(s, "IEND", nullptr, 0);
    }
    delete d;
    return ok;
}

static bool plainimage(const image &img)
{
    // The writers step through whole pixels by rowpitch, so an image with a blocksize is refused,
    // as are empty ones.
    return img.pixels && !img.blocksize && img.width > 0 && img.height > 0;
}

bool writepng(const char *name, const image &img, bool flip)
{
    if(!plainimage(img) || img.bytesperpixel < 1 || img.bytesperpixel > 4)
    {
        consoleprinttype(CON_ERROR, "failed saving png to %s", name);
        return false;
    }
    safeoutfile f;
    if(!opensafeoutfile(f, name))
    {
        consoleprinttype(CON_ERROR, "could not write to %s", name);
        return false;
    }
    bool ok = writepngdata(f.stream, img, flip);
    if(!closesafeoutfile(f, ok))
    {
        consoleprinttype(CON_ERROR, "failed saving png to %s", name);
        return false;
    }
    return true;
}

// ---- TGA --------------------------------------------------------------------------------------------

// One file row, bottom row of the picture first, in blue, green, red (alpha)
// order; run-length packets never cross a row.
static void encodetgarow(const uint8_t *src, int width, int bpp, bool rle, uint8_t *out, int &outlen)
{
    // The caller's buffer must hold width * (bpp + 1) bytes; nothing here checks it.
    outlen = 0;
    auto putpixel = [&](int x) {
        const uint8_t *p = src + x * bpp;
        out[outlen++] = p[2];
        out[outlen++] = p[1];
        out[outlen++] = p[0];
        if(bpp == 4)
            out[outlen++] = p[3];
    };
    auto same = [&](int a, int b) { return !memcmp(src + a * bpp, src + b * bpp, size_t(bpp)); };
    if(!rle)
    {
        for(int x = 0; x < width; x++)
            putpixel(x);
        return;
    }
    // Six pixels A A A B C C give a run packet 0x82 A, then a raw packet 2 B C C. After a run
    // shorter than 128 the next pixel is known to differ, so a raw packet follows at once. That
    // packet ends before a pixel equal to its own first one, not at the next equal pair, which is
    // why C C stays raw.
    for(int x = 0; x < width;)
    {
        int n = 1;
        while(n < 128 && x + n < width && same(x, x + n))
            n++;
        if(n >= 2)
        {
            // The top bit marks a run and the low seven bits hold the count less one, so 128
            // pixels give 0xFF. Raw packets below use the same count without the bit.
            out[outlen++] = uint8_t(0x80 | (n - 1));
            putpixel(x);
            x += n;
            // a run cut at 128 pixels goes on as another run
            if(x >= width || n == 128)
                continue;
        }
        int m = 1;
        while(m < 128 && x + m < width && !same(x, x + m))
            m++;
        out[outlen++] = uint8_t(m - 1);
        for(int i = 0; i < m; i++)
            putpixel(x + i);
        x += m;
    }
}

static bool writetgadata(bytestream &s, const image &img, bool flip)
{
    uint8_t header[18];
    // Fields left at zero mean no identifier, no colour map and an origin at the bottom left,
    // which is why rows go out bottom first.
    memset(header, 0, sizeof(header));
    // Type 10 is run-length true colour, 2 the plain kind. encodetgarow must get the matching
    // choice, or readers would take pixels for packet headers.
    header[2] = compresstga ? 10 : 2;
    // Low byte first: a width of 1920 (0x0780) is stored as 0x80, 0x07.
    header[12] = uint8_t(img.width);
    header[13] = uint8_t(img.width >> 8);
    header[14] = uint8_t(img.height);
    header[15] = uint8_t(img.height >> 8);
    header[16] = uint8_t(8 * img.bytesperpixel);
    if(s.writebytes(header, 18) != 18)
        return false;
    // a packet header per pixel at worst
    int bpp = img.bytesperpixel;
    uint8_t *row = new uint8_t[size_t(img.width) * size_t(bpp + 1)];
    bool ok = true;
    for(int i = 0; ok && i < img.height; i++)
    {
        // The reverse of the PNG case: a bottom-first image is already in file order, and a
        // top-first one is read backwards.
        int y = flip ? i : img.height - 1 - i;
        int len = 0;
        encodetgarow(img.pixels + int64_t(y) * img.rowpitch, img.width, bpp, compresstga != 0, row, len);
        ok = s.writebytes(row, len) == len;
    }
    delete[] row;
    return ok;
}

bool writetga(const char *name, const image &img, bool flip)
{
    // the header holds 16-bit sides
    if(!plainimage(img) || (img.bytesperpixel != 3 && img.bytesperpixel != 4) || img.width > 0xFFFF || img.height > 0xFFFF)
    {
        consoleprinttype(CON_ERROR, "failed saving tga to %s", name);
        return false;
    }
    safeoutfile f;
    if(!opensafeoutfile(f, name))
    {
        consoleprinttype(CON_ERROR, "could not write to %s", name);
        return false;
    }
    if(!closesafeoutfile(f, writetgadata(f.stream, img, flip)))
    {
        consoleprinttype(CON_ERROR, "failed saving tga to %s", name);
        return false;
    }
    return true;
}

// ---- BMP --------------------------------------------------------------------------------------------

bool writebmp(const char *name, const image &img, bool flip)
{
    if(!plainimage(img) || (img.bytesperpixel != 3 && img.bytesperpixel != 4))
    {
        consoleprinttype(CON_ERROR, "failed saving bmp to %s", name);
        return false;
    }
    // SDL wants packed rows, top row first
    image packed;
    const image *source = &img;
    // surfacefromimage assumes a pitch of exactly width * bytes per pixel and has no notion of
    // flipping, so other images are copied into that form first.
    if(flip || img.rowpitch != img.width * img.bytesperpixel)
    {
        initimage(packed, img.width, img.height, img.bytesperpixel);
        for(int y = 0; y < img.height; y++)
            memcpy(packed.pixels + int64_t(y) * packed.rowpitch, img.pixels + int64_t(flip ? img.height - 1 - y : y) * img.rowpitch,
                   size_t(packed.rowpitch));
        source = &packed;
    }
    // The surface borrows the pixels of source instead of copying them, so they must outlive it;
    // hence the surface is freed before packed at the end.
    SDL_Surface *surface = surfacefromimage(source->pixels, source->width, source->height, source->bytesperpixel);
    safeoutfile f;
    bool opened = surface && opensafeoutfile(f, name);
    bool ok = false;
    if(opened)
    {
        // BMP files have no alpha: copy the colours instead of blending them onto black
        SDL_SetAlpha(surface, 0, 255);
        // The 0 passed to SDL_SaveBMP_RW keeps SDL from closing the stream, which closesafeoutfile
        // still needs. SDL_FreeRW then releases just the wrapper.
        SDL_RWops *rw = rwopsfromstream(&f.stream);
        ok = rw && SDL_SaveBMP_RW(surface, rw, 0) == 0;
        if(rw)
            SDL_FreeRW(rw);
        ok = closesafeoutfile(f, ok);
    }
    if(surface)
        SDL_FreeSurface(surface);
    freeimage(packed);
    if(!opened)
        consoleprinttype(CON_ERROR, "could not write to %s", name);
    else if(!ok)
        consoleprinttype(CON_ERROR, "failed saving bmp to %s", name);
    return ok;
}

// ---- choosing a writer --------------------------------------------------------------------------------

static const char *const imageextensions[3] = {".bmp", ".tga", ".png"};

int imagetypefromname(const char *name, int fallback)
{
    // The length test keeps the comparison from starting before the name. The index found doubles
    // as the IMAGE_ value, so the extension table must keep that order.
    size_t len = strlen(name);
    for(int type = 0; type < 3; type++)
        if(len >= 4 && !strcasecmp(name + len - 4, imageextensions[type]))
            return type;
    return fallback;
}

bool saveimage(const char *name, int type, const image &img, bool flip)
{
    switch(type)
    {
        case IMAGE_TGA: return writetga(name, img, flip);
        case IMAGE_PNG: return writepng(name, img, flip);
        default: return writebmp(name, img, flip);
    }
}

// ---- plain loading ------------------------------------------------------------------------------------------

bool imagefromfile(const char *name, image &img, bool *toolarge)
{
    // The old contents go first, so after a failed load the caller holds an empty image, not the
    // previous one.
    freeimage(img);
    // the names come from maps too (layer masks): a header of a few bytes
    // may not make it allocate gigabytes
    SDL_Surface *s = loadimagesurface(normalisepathcopy(name), MAXTEXTURESIDE, toolarge);
    if(!s)
        return false;
    adoptsurfaceimage(img, s);
    return true;
}

// ---- screenshots --------------------------------------------------------------------------------------------

// Names from scripts stay below the home directory.
static bool refuseunsafe(const char *name)
{
    if(safedataname(name))
        return false;
    consoleprinttype(CON_ERROR, "cannot write \"%s\" outside the home directory", name);
    return true;
}

bool screenshotpath(const char *name, int millis, char *path, int &type)
{
    // Emptied up front, so that a refused directory leaves an empty path.
    path[0] = 0;
    if(screenshotdir[0] && refuseunsafe(screenshotdir))
        return false;
    copytext(path, screenshotdir);
    if(path[0])
    {
        size_t len = strlen(path);
        if(path[len - 1] != '/' && path[len - 1] != '\\' && len <= 258)
            appendtext(path, "/");
        // the directory made is the one the normalised file name will be in
        normalisepath(path);
        const char *dir = resolvepath(path, "w");
        if(!canaccessfile(dir, "w"))
            makedirectory(dir);
    }
    // A setting out of range counts as PNG, which also keeps the index into imageextensions valid.
    int format = screenshotformat >= 0 && screenshotformat <= 2 ? screenshotformat : IMAGE_PNG;
    if(!name || !name[0])
    {
        fixedtext base;
        formattext(base, "screenshot_%d", millis);
        appendtext(path, base);
        appendtext(path, imageextensions[format]);
        type = format;
    }
    else
    {
        appendtext(path, name);
        // -1 is no format, so it tells a missing or unknown extension from a known one. With
        // format 2, "shot.jpg" becomes "shot.jpg.png", while "shot.tga" stays and sets the type to
        // TGA.
        type = imagetypefromname(name, -1);
        if(type < 0)
        {
            appendtext(path, imageextensions[format]);
            type = format;
        }
    }
    // The directory passed earlier, but the name has been appended since and may hold a ".." part
    // of its own.
    if(refuseunsafe(path))
    {
        path[0] = 0;
        return false;
    }
    normalisepath(path);
    return true;
}

// ---- the normal-map tools -------------------------------------------------------------------------------------

// A source as 3-byte pixels; grey sources are widened.
static bool loadnormalmap(const char *name, image &img)
{
    if(!imagefromfile(name, img))
    {
        consoleprinttype(CON_ERROR, "could not load %s", name);
        return false;
    }
    imagetorgb(img);
    return true;
}

// BMP, PNG, else TGA, by the destination's extension.
static bool writenormalmap(const char *name, const image &img)
{
    switch(imagetypefromname(name, IMAGE_TGA))
    {
        case IMAGE_BMP: return writebmp(name, img, false);
        case IMAGE_PNG: return writepng(name, img, false);
        default: return writetga(name, img, false);
    }
}

static void flipnormalmapy(const char *destination, const char *source)
{
    // Tested before anything is loaded, so a refused call costs no file access to the source and
    // leaves nothing to free.
    if(overridingwriterefused("flipnormalmapy") || refuseunsafe(destination))
        return;
    image src;
    if(!loadnormalmap(source, src))
        return;
    image out;
    initimage(out, src.width, src.height, 3);
    // Runs through the whole output without a reset per row, which relies on initimage laying out
    // 3-byte rows with no padding. The source pointer is set anew from its pitch.
    uint8_t *d = out.pixels;
    for(int y = 0; y < src.height; y++)
    {
        const uint8_t *s = src.pixels + int64_t(y) * src.rowpitch;
        for(int x = 0; x < src.width; x++, s += src.bytesperpixel, d += 3)
        {
            d[0] = s[0];
            // Mirrors the green channel about the middle of the byte range: 64 becomes 191, and
            // doing it twice restores the value.
            d[1] = uint8_t(255 - s[1]);
            d[2] = s[2];
        }
    }
    writenormalmap(destination, out);
    freeimage(out);
    freeimage(src);
}

static void mergenormalmaps(const char *first, const char *second)
{
    // it writes over its second file
    if(overridingwriterefused("mergenormalmaps") || refuseunsafe(second))
        return;
    image a, b;
    // If the first load fails the second is not tried, and a failed load leaves its image empty,
    // so freeing a is enough.
    if(!loadnormalmap(first, a) || !loadnormalmap(second, b))
    {
        freeimage(a);
        return;
    }
    // One pair of coordinates walks both images, so a smaller second one would be read past its
    // end.
    if(a.width != b.width || a.height != b.height)
    {
        consoleprinttype(CON_ERROR, "normal maps %s and %s differ in size", first, second);
        freeimage(a);
        freeimage(b);
        return;
    }
    image out;
    initimage(out, a.width, a.height, 3);
    uint8_t *d = out.pixels;
    for(int y = 0; y < a.height; y++)
    {
        const uint8_t *p = a.pixels + int64_t(y) * a.rowpitch, *q = b.pixels + int64_t(y) * b.rowpitch;
        for(int x = 0; x < a.width; x++, p += a.bytesperpixel, q += b.bytesperpixel, d += 3)
        {
            // Bytes 0 to 255 are mapped to -1 to 1 and the second map counts double. For (128,
            // 128, 255) and (255, 128, 128) the sum is about (2.004, 0.012, 1.008), its length
            // 2.243, and the stored result (241, 128, 184).
            float n[3];
            for(int c = 0; c < 3; c++)
                n[c] = (p[c] * (2.0f / 255.0f) - 1.0f) + 2.0f * (q[c] * (2.0f / 255.0f) - 1.0f);
            float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if(len <= 0.0f)
            {
                // opposite normals cancel: straight up
                d[0] = 127;
                d[1] = 127;
                d[2] = 255;
                continue;
            }
            // Dividing by the length brings each component back to -1 to 1, so the scaled value
            // fits a byte; the fraction is cut off, not rounded.
            for(int c = 0; c < 3; c++)
                d[c] = uint8_t(int((n[c] / len + 1.0f) * 255.0f * 0.5f));
        }
    }
    writenormalmap(second, out);
    freeimage(out);
    freeimage(a);
    freeimage(b);
}
