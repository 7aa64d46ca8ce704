// The image record, the rescaling kernels and the blur kernels.
#include "engine/texture/image.h"

#include <cmath>
#include <cstring>

#include <SDL.h>

#include "base/memory.h"

// Manages image records and runs the rescaling and blurring arithmetic on raw pixel rows. The
// record operations work in two steps: initimage allocates a fresh record, a kernel fills it from
// the old pixels, and replaceimage frees the old data and moves the new in. The kernels are
// templates over the byte count, and thin dispatchers turn run-time values into the matching
// instance. They take plain pointers, sizes and pitches and allocate nothing, so the caller must
// provide a destination large enough for the packed result.
texturecapabilities texturecaps;

// ---- the record -------------------------------------------------------------------------------

int64_t imagesize(const image &img)
{
    // Plain images count one level whatever levelcount says, and without row padding, so a surface
    // with a wider pitch occupies more than this.
    if(!img.blocksize)
        return int64_t(img.width) * img.height * img.bytesperpixel;
    int64_t total = 0;
    int64_t w = img.width, h = img.height;
    for(int level = 0; level < img.levelcount; level++)
    {
        if(w < 1)
            w = 1;
        if(h < 1)
            h = 1;
        // Partial blocks count as whole ones. An 8x4 image with 4-texel blocks of 8 bytes and 4
        // levels has 2 + 1 + 1 + 1 blocks, so 40 bytes.
        total += ((w + img.blocksize - 1) / img.blocksize) * ((h + img.blocksize - 1) / img.blocksize) * img.bytesperpixel;
        if(w == 1 && h == 1)
            break;
        w /= 2;
        h /= 2;
    }
    return total;
}

// Overwrites the record without freeing what it held, so img must be empty or its data leaks.
void initimage(image &img, int width, int height, int bpp, int levels, int block, uint32_t format)
{
    img.width = width;
    img.height = height;
    img.bytesperpixel = bpp;
    img.levelcount = levels;
    img.blocksize = block;
    img.rowpitch = block ? 0 : width * bpp;
    img.compressedformat = format;
    int64_t bytes = imagesize(img);
    // At least one byte is requested, so a picture of zero area still gets a real allocation.
    img.pixels = (uint8_t *)memalloc(size_t(bytes > 0 ? bytes : 1));
    // The self-pointer marks pixels as allocated for this very record. A plain struct copy would
    // still point at the old record and its pixels would not be freed through the copy, so records
    // are moved with replaceimage.
    img.owner = &img;
    img.release = nullptr;
}

// Pixels with neither a self-pointer nor a release function are just dropped. The pointers are
// cleared, so a second call does nothing; the sizes and format keep their old values.
void freeimage(image &img)
{
    if(img.owner == &img)
        memfree(img.pixels);
    else if(img.release)
        img.release(img.owner);
    img.pixels = nullptr;
    img.owner = nullptr;
    img.release = nullptr;
}

// The two records must be different, since the target's data is freed before the source is read.
void replaceimage(image &target, image &source)
{
    freeimage(target);
    // Ownership has to be tested before the copy and the pointer then redirected: the copied owner
    // still names source, and freeimage would not recognise the target's pixels as its own.
    bool ownsitself = source.owner == &source;
    target = source;
    if(ownsitself)
        target.owner = &target;
    source.pixels = nullptr;
    source.owner = nullptr;
    source.release = nullptr;
}

// Gives SDL_FreeSurface the void pointer signature that the release field needs.
void freesurfaceowner(void *surface)
{
    SDL_FreeSurface((SDL_Surface *)surface);
}

void adoptsurfaceimage(image &img, SDL_Surface *s)
{
    img.width = s->w;
    img.height = s->h;
    img.bytesperpixel = s->format->BytesPerPixel;
    img.levelcount = 1;
    img.blocksize = 0;
    img.rowpitch = s->pitch;
    img.compressedformat = 0;
    img.pixels = (uint8_t *)s->pixels;
    img.owner = s;
    img.release = freesurfaceowner;
}

// ---- rescaling -----------------------------------------------------------------------------------
// One member per byte count, so the channel loops have fixed bounds.

template<int BPP>
static void halvekernel(const uint8_t *src, int sw, int sh, int pitch, uint8_t *dst)
{
    // An odd last row or column is left out. Output is written in reading order and never gets
    // ahead of the texels still to be read, which is what lets dst equal src.
    for(int y = 0; y + 1 < sh; y += 2)
    {
        const uint8_t *row = src + int64_t(y) * pitch, *next = row + pitch;
        for(int x = 0; x + 1 < sw; x += 2, row += 2 * BPP, next += 2 * BPP, dst += BPP)
            for(int c = 0; c < BPP; c++)
                dst[c] = uint8_t((uint32_t(row[c]) + row[BPP + c] + next[c] + next[BPP + c]) >> 2);
    }
}

// Needs power-of-two sides with no destination side larger than the source's: a block then holds a
// power of two of texels and a shift replaces the division. For 8x4 to 2x2 the blocks are 4x2, the
// shifts 2 and 1, and each sum of 8 texels is shifted right by 3.
template<int BPP>
static void shrinkkernel(const uint8_t *src, int sw, int sh, int pitch, uint8_t *dst, int dw, int dh)
{
    int wfrac = sw / dw, hfrac = sh / dh;
    int wshift = 0, hshift = 0;
    while((dw << wshift) < sw)
        wshift++;
    while((dh << hshift) < sh)
        hshift++;
    int shift = wshift + hshift;
    for(int y = 0; y < dh; y++)
    {
        const uint8_t *blockrow = src + int64_t(y) * hfrac * pitch;
        for(int x = 0; x < dw; x++, dst += BPP)
        {
            uint32_t t[BPP] = {};
            const uint8_t *block = blockrow + x * wfrac * BPP;
            for(int yy = 0; yy < hfrac; yy++, block += pitch)
                for(int xx = 0; xx < wfrac; xx++)
                    for(int c = 0; c < BPP; c++)
                        t[c] += block[xx * BPP + c];
            for(int c = 0; c < BPP; c++)
                dst[c] = uint8_t(t[c] >> shift);
        }
    }
}

// Each destination pixel covers a rectangle of the source, measured in 1/4096 of a texel. Texels
// are summed by the area covered, and the sum is multiplied by the ratio of destination to source
// area.
template<int BPP>
static void resamplekernel(const uint8_t *src, int sw, int sh, int pitch, uint8_t *dst, int dw, int dh)
{
    // Rounding the step down keeps the last position below the source side, so the right and
    // bottom edge texels read stay inside the image.
    uint32_t wfrac = (uint32_t(sw) << 12) / uint32_t(dw), hfrac = (uint32_t(sh) << 12) / uint32_t(dh);
    uint64_t darea = uint64_t(dw) * dh, sarea = uint64_t(sw) * sh;
    int over = 0, under = 0;
    while((darea >> over) > sarea)
        over++;
    while((darea << under) < sarea)
        under++;
    // The scales split the shifts so that the 32-bit sums keep precision without overflowing. For
    // 3x3 to 2x2, under is 2, cscale 2, ascale 14, dscale 24 and area 65536 / 9 = 7281, which is
    // 4/9 in 14 bits.
    int cscale = under < 12 ? under : 12;
    if(over - 12 > cscale)
        cscale = over - 12;
    int ascale = 12 + under - over;
    ascale = ascale < 0 ? 0 : (ascale > 24 ? 24 : ascale);
    int dscale = ascale + 12 - cscale;
    uint32_t area = uint32_t((darea << ascale) / sarea);

    // The sums of one source row across the destination pixel's columns:
    // whole texels inside, the two partial ones at the edges weighted.
    auto rowsums = [](const uint8_t *xsrc, uint32_t wn, uint32_t xlow, uint32_t xhigh, uint32_t *inner, uint32_t *edge) {
        const uint8_t *xend = xsrc + wn * BPP;
        for(int c = 0; c < BPP; c++)
        {
            inner[c] = 0;
            edge[c] = xsrc[c] * xlow + xend[c] * xhigh;
        }
        for(const uint8_t *p = xsrc + BPP; p < xend; p += BPP)
            for(int c = 0; c < BPP; c++)
                inner[c] += p[c];
    };

    for(int j = 0; j < dh; j++)
    {
        uint32_t y = uint32_t(j) * hfrac, yn = y + hfrac - 1, yi = y >> 12, hn = (yn >> 12) - yi;
        // When the pixel lies within one source row (hn is 0), ylow is its whole height and yhigh
        // goes unused.
        uint32_t ylow = hn > 0 ? 4096 - (y & 4095) : (yn & 4095) + 1 - (y & 4095);
        uint32_t yhigh = (yn & 4095) + 1;
        const uint8_t *ysrc = src + int64_t(yi) * pitch;
        for(int i = 0; i < dw; i++, dst += BPP)
        {
            uint32_t x = uint32_t(i) * wfrac, xn = x + wfrac - 1, xi = x >> 12, wn = (xn >> 12) - xi;
            // With wn 0 both edge texels are the same one and xlow wraps below zero, but the
            // unsigned sum with xhigh is still right. Going from 2 to 4 columns, pixel 1 has x
            // 2048 and xn 4095, so -2048 + 4096 gives the covered 2048.
            uint32_t xlow = (wn > 0 ? 4096u : 0u) - (x & 4095), xhigh = (xn & 4095) + 1;
            const uint8_t *xsrc = ysrc + xi * BPP;
            uint32_t inner[BPP], edge[BPP], t[BPP];
            rowsums(xsrc, wn, xlow, xhigh, inner, edge);
            for(int c = 0; c < BPP; c++)
                t[c] = (ylow * (inner[c] + (edge[c] >> 12))) >> cscale;
            if(hn > 0)
            {
                const uint8_t *row = xsrc + pitch;
                for(uint32_t r = 1; r < hn; r++, row += pitch)
                {
                    rowsums(row, wn, xlow, xhigh, inner, edge);
                    // Rows wholly inside the pixel have the full weight 4096, hence the shift by
                    // 12; the first and last rows use ylow and yhigh instead.
                    for(int c = 0; c < BPP; c++)
                        t[c] += ((inner[c] << 12) + edge[c]) >> cscale;
                }
                rowsums(row, wn, xlow, xhigh, inner, edge);
                for(int c = 0; c < BPP; c++)
                    t[c] += (yhigh * (inner[c] + (edge[c] >> 12))) >> cscale;
            }
            for(int c = 0; c < BPP; c++)
                dst[c] = uint8_t((t[c] * area) >> dscale);
        }
    }
}

// Any other byte count runs no kernel and leaves the destination unwritten.
#define BYBPP(kernel, bpp, ...)             \
    switch(bpp)                             \
    {                                       \
        case 1: kernel<1>(__VA_ARGS__); break; \
        case 2: kernel<2>(__VA_ARGS__); break; \
        case 3: kernel<3>(__VA_ARGS__); break; \
        case 4: kernel<4>(__VA_ARGS__); break; \
        default: break;                     \
    }

void halveimagedata(const uint8_t *src, int sw, int sh, int bpp, int pitch, uint8_t *dst)
{
    BYBPP(halvekernel, bpp, src, sw, sh, pitch, dst)
}

void shrinkimagedata(const uint8_t *src, int sw, int sh, int bpp, int pitch, uint8_t *dst, int dw, int dh)
{
    BYBPP(shrinkkernel, bpp, src, sw, sh, pitch, dst, dw, dh)
}

void resampleimagedata(const uint8_t *src, int sw, int sh, int bpp, int pitch, uint8_t *dst, int dw, int dh)
{
    BYBPP(resamplekernel, bpp, src, sw, sh, pitch, dst, dw, dh)
}

static bool ispow2(int n)
{
    // n & (n - 1) clears the lowest set bit: 8 & 7 is 0, while 6 & 5 leaves 4.
    return n > 0 && (n & (n - 1)) == 0;
}

void scaleimagedata(const uint8_t *src, int sw, int sh, int bpp, int pitch, uint8_t *dst, int dw, int dh)
{
    if(sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;
    // Halving is tested first because it also suits sides that are not powers of two, such as 6x6
    // to 3x3. The shrink test excludes growing sides, for which the block size would be 0; equal
    // power-of-two sizes give 1x1 blocks, a plain copy.
    if(sw == 2 * dw && sh == 2 * dh)
        halveimagedata(src, sw, sh, bpp, pitch, dst);
    else if(ispow2(sw) && ispow2(sh) && ispow2(dw) && ispow2(dh) && sw >= dw && sh >= dh)
        shrinkimagedata(src, sw, sh, bpp, pitch, dst, dw, dh);
    else
        resampleimagedata(src, sw, sh, bpp, pitch, dst, dw, dh);
}

// ---- blurring --------------------------------------------------------------------------------------

static const int blurweights1[3][3] = {{16, 32, 16}, {32, 64, 32}, {16, 32, 16}};
// Both tables add up to 256, here 29 + 50 + 98 + 50 + 29 by rows, so a shift by 8 restores the
// brightness of an even area and 255 cannot overflow.
static const int blurweights2[5][5] = {{5, 5, 9, 5, 5}, {5, 10, 20, 10, 5}, {9, 20, 40, 20, 9}, {5, 10, 20, 10, 5}, {5, 5, 9, 5, 5}};

template<int R>
static int blurweight(int dy, int dx)
{
    return R == 1 ? blurweights1[dy + 1][dx + 1] : blurweights2[dy + 2][dx + 2];
}

// The weighted sums (weights adding to 256) of channels 0..2 around (x, y),
// with samples outside the image taken from the nearest edge.
template<int R, int BPP>
static void blursums(const uint8_t *src, int pitch, int w, int h, int x, int y, uint32_t sums[3])
{
    sums[0] = sums[1] = sums[2] = 0;
    for(int dy = -R; dy <= R; dy++)
    {
        int sy = y + dy;
        // Clamping repeats the border: at y 0 the row above is read as row 0 again, so the weights
        // still add to 256.
        sy = sy < 0 ? 0 : (sy >= h ? h - 1 : sy);
        const uint8_t *row = src + int64_t(sy) * pitch;
        for(int dx = -R; dx <= R; dx++)
        {
            int sx = x + dx;
            sx = sx < 0 ? 0 : (sx >= w ? w - 1 : sx);
            const uint8_t *p = row + sx * BPP;
            uint32_t wgt = uint32_t(blurweight<R>(dy, dx));
            for(int c = 0; c < 3; c++)
                sums[c] += p[c] * wgt;
        }
    }
}

// The margin limits only which pixels are written; their neighbours inside the margin are still
// sampled. dst advances per written pixel, which packs the output, and nothing is written when the
// margins meet.
template<int R, int BPP>
static void blurkernel(int w, int h, int pitch, uint8_t *dst, const uint8_t *src, int margin)
{
    for(int y = margin; y < h - margin; y++)
        for(int x = margin; x < w - margin; x++, dst += BPP)
        {
            uint32_t sums[3];
            blursums<R, BPP>(src, pitch, w, h, x, y, sums);
            for(int c = 0; c < 3; c++)
                dst[c] = uint8_t(sums[c] >> 8);
            if(BPP == 4)
                dst[3] = src[int64_t(y) * pitch + x * BPP + 3];
        }
}

// Takes a pitch because an image adopted from a surface may have padded rows, while the public
// buffer functions pass w * bpp.
static void blurpitched(int radius, int bpp, int w, int h, int pitch, uint8_t *dst, const uint8_t *src, int margin)
{
    if(radius <= 1)
    {
        if(bpp == 3)
            blurkernel<1, 3>(w, h, pitch, dst, src, margin);
        else if(bpp == 4)
            blurkernel<1, 4>(w, h, pitch, dst, src, margin);
    }
    else if(bpp == 3)
        blurkernel<2, 3>(w, h, pitch, dst, src, margin);
    else if(bpp == 4)
        blurkernel<2, 4>(w, h, pitch, dst, src, margin);
}

void blurimagedata(int radius, int bpp, int w, int h, uint8_t *dst, const uint8_t *src, int margin)
{
    blurpitched(radius, bpp, w, h, w * bpp, dst, src, margin);
}

void blurtexels(int radius, int bpp, int w, int h, uint8_t *dst, const uint8_t *src, int margin)
{
    if(bpp == 3 || bpp == 4)
        blurpitched(radius < 2 ? 1 : 2, bpp, w, h, w * bpp, dst, src, margin);
}

template<int R>
static void blurnormalkernel(int w, int h, uint8_t *dst, const uint8_t *src, int margin)
{
    for(int y = margin; y < h - margin; y++)
        for(int x = margin; x < w - margin; x++, dst += 3)
        {
            uint32_t sums[3];
            blursums<R, 3>(src, w * 3, w, h, x, y, sums);
            // 32640 is 127.5 * 256, the weighted sum of a zero component, so subtracting it gives
            // signed values. Where half the weight falls on 255 and half on 0, 128 * 255 gives
            // exactly 32640 and the component cancels.
            float v[3] = {float(sums[0]) - 32640.0f, float(sums[1]) - 32640.0f, float(sums[2]) - 32640.0f};
            float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            if(len <= 0.0f)
            {
                // no direction to keep: straight up, as a flat normal map has
                dst[0] = 127;
                dst[1] = 127;
                dst[2] = 255;
                // The loop header still advances dst by 3 here, so the output stays aligned.
                continue;
            }
            for(int c = 0; c < 3; c++)
                dst[c] = uint8_t(v[c] / len * 127.5f + 127.5f);
        }
}

void blurnormaldirs(int radius, int w, int h, uint8_t *dst, const uint8_t *src, int margin)
{
    if(radius < 2)
        blurnormalkernel<1>(w, h, dst, src, margin);
    else
        blurnormalkernel<2>(w, h, dst, src, margin);
}

void imageblur(image &img, int radius, int passes)
{
    if(img.blocksize || (img.bytesperpixel != 3 && img.bytesperpixel != 4) || passes <= 0 || !img.pixels)
        return;
    // Each pass needs a new buffer because the kernel reads neighbours that must not be blurred
    // yet. The pitch is taken from img every time, since the first pass may turn padded rows into
    // packed ones.
    for(int pass = 0; pass < passes; pass++)
    {
        image blurred;
        initimage(blurred, img.width, img.height, img.bytesperpixel);
        blurpitched(radius <= 1 ? 1 : 2, img.bytesperpixel, img.width, img.height, img.rowpitch, blurred.pixels, img.pixels, 0);
        replaceimage(img, blurred);
    }
}

void imagescale(image &img, int w, int h)
{
    if(img.blocksize || !img.pixels || w <= 0 || h <= 0)
        return;
    image scaled;
    initimage(scaled, w, h, img.bytesperpixel);
    scaleimagedata(img.pixels, img.width, img.height, img.bytesperpixel, img.rowpitch, scaled.pixels, w, h);
    // The old pixels are freed only here, once scaling has finished reading them.
    replaceimage(img, scaled);
}
