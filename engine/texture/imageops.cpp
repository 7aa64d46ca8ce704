// The in-place image operations behind the texture-name modifiers: channels, colours, orientation, normal maps and gradients.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/texture/image.h"

// A floating colour result as a byte: 255 from 255 up, 0 below 0, else
// truncated. The numbers of a texture name may be "nan" or overflow to
// infinities that meet a zero, so NaN is 0 too (as a byte it is undefined).
static uint8_t clampbyte(float v)
{
    return v >= 255.0f ? 255 : (v > 0.0f ? uint8_t(v) : 0);
}

// The low byte of a floating result's integer part, as a cast through int
// keeps it. Beyond int's range that cast is undefined: the byte is then the
// whole number's, and infinities and NaN give 0.
static uint8_t wrapbyte(float v)
{
    // The remainder keeps the sign and the cast wraps it: 300 gives 44, and -3.5 becomes -3, then
    // 253.
    return std::isfinite(v) ? uint8_t(int(fmodf(v, 256.0f))) : 0;
}

// The gate of the byte-wise operations: an empty image, a block-compressed one or an odd pixel
// size makes them return with the image unchanged.
static bool isplain(const image &img)
{
    return img.pixels && !img.blocksize && img.bytesperpixel >= 1 && img.bytesperpixel <= 4;
}

// Rows are stepped by rowpitch, which may be longer than width times bytesperpixel, so a walk over
// pixels has to fetch its pointer anew for each row. The row product is 64-bit so that large
// images do not overflow int.
static uint8_t *pixelat(const image &img, int x, int y)
{
    return img.pixels + int64_t(y) * img.rowpitch + x * img.bytesperpixel;
}

// Runs fn(source pixel, destination pixel) over every pixel into a new
// packed image of the given byte count, which then replaces the old one.
template<class F>
static void convertimage(image &img, int newbpp, F fn)
{
    image out;
    initimage(out, img.width, img.height, newbpp);
    uint8_t *dst = out.pixels;
    for(int y = 0; y < img.height; y++)
    {
        const uint8_t *src = pixelat(img, 0, y);
        for(int x = 0; x < img.width; x++, src += img.bytesperpixel, dst += newbpp)
            fn(src, dst);
    }
    // The old pixels are read until the loop ends, so the swap has to come last.
    replaceimage(img, out);
}

// Runs fn(pixel) over every pixel in place.
template<class F>
static void eachpixel(image &img, F fn)
{
    for(int y = 0; y < img.height; y++)
    {
        uint8_t *p = pixelat(img, 0, y);
        for(int x = 0; x < img.width; x++, p += img.bytesperpixel)
            fn(p);
    }
}

// ---- channels -------------------------------------------------------------------------------------

void imagetorgb(image &img)
{
    if(!isplain(img))
        return;
    // Three- and four-byte images pass through untouched, so alpha is not stripped here. A
    // two-byte pixel (10, 200) becomes (10, 200, 200): its second byte is kept as colour, not as
    // alpha.
    if(img.bytesperpixel == 1)
        convertimage(img, 3, [](const uint8_t *s, uint8_t *d) { d[0] = d[1] = d[2] = s[0]; });
    else if(img.bytesperpixel == 2)
        convertimage(img, 3, [](const uint8_t *s, uint8_t *d) {
            d[0] = s[0];
            d[1] = d[2] = s[1];
        });
}

void imagetorgba(image &img)
{
    if(!isplain(img) || img.bytesperpixel == 4)
        return;
    // Copied out because the lambda needs the old pixel size. Images of one to three bytes end up
    // opaque, with alpha 255.
    int bpp = img.bytesperpixel;
    convertimage(img, 4, [bpp](const uint8_t *s, uint8_t *d) {
        if(bpp == 1)
            d[0] = d[1] = d[2] = s[0];
        else if(bpp == 2)
        {
            d[0] = s[0];
            d[1] = d[2] = s[1];
        }
        else
            memcpy(d, s, 3);
        d[3] = 255;
    });
}

// The addend is in units of full brightness: with mul 2 and add -0.5, a byte of 100 gives 200 -
// 127.5 = 72.5, stored as 72. The fourth byte of a pixel is left alone, but in a two-byte image
// both bytes are changed.
void imagemad(image &img, const float mul[3], const float add[3])
{
    if(!isplain(img))
        return;
    int channels = img.bytesperpixel < 3 ? img.bytesperpixel : 3;
    eachpixel(img, [&](uint8_t *p) {
        for(int c = 0; c < channels; c++)
            p[c] = clampbyte(p[c] * mul[c] + add[c] * 255.0f);
    });
}

void imagecolorify(image &img, const float colour[3], const float weights[3])
{
    if(!isplain(img) || img.bytesperpixel < 3)
        return;
    float w[3] = {weights[0], weights[1], weights[2]};
    // Weights that are all zero select the default luminance weights instead of turning the
    // picture black.
    if(!w[0] && !w[1] && !w[2])
    {
        w[0] = 0.21f;
        w[1] = 0.72f;
        w[2] = 0.07f;
    }
    eachpixel(img, [&](uint8_t *p) {
        // Pixel (100, 200, 50) with the default weights gives about 168.5; colour (1, 0.5, 0) then
        // stores (168, 84, 0). The sum is taken before the loop writes, since p is both source and
        // destination.
        float l = w[0] * p[0] + w[1] * p[1] + w[2] * p[2];
        for(int c = 0; c < 3; c++)
            p[c] = clampbyte(l * colour[c]);
    });
}

// Alpha picks the tint and is then dropped: 255 multiplies the pixel by c1, 0 by c2, and values
// between blend the two linearly. The result has three bytes per pixel.
void imagecolormask(image &img, const float c1[3], const float c2[3])
{
    if(!isplain(img) || img.bytesperpixel != 4)
        return;
    convertimage(img, 3, [&](const uint8_t *s, uint8_t *d) {
        float a = s[3] / 255.0f;
        for(int c = 0; c < 3; c++)
            d[c] = clampbyte(s[c] * (c2[c] + a * (c1[c] - c2[c])));
    });
}

void imageffmask(image &img, float glow, float env)
{
    if(!texturecaps.fixedfunction || !isplain(img))
        return;
    // Emptying the image is a deliberate result here, so callers must be ready for an image
    // without pixels after this call.
    if(texturecaps.nomasks || img.bytesperpixel < 3)
    {
        freeimage(img);
        return;
    }
    // only the low byte is kept: bright masks wrap instead of clamping
    convertimage(img, 2, [&](const uint8_t *s, uint8_t *d) {
        // With glow 2 a green byte of 200 gives 400, stored as 144. Red is not used.
        d[0] = wrapbyte(s[1] * glow);
        d[1] = wrapbyte(s[2] * env);
    });
}

void imagedup(image &img, int from, int to)
{
    // Both channel numbers must exist in the pixel, as the copy below indexes it unchecked.
    if(!isplain(img) || from == to || from < 0 || to < 0 || from >= img.bytesperpixel || to >= img.bytesperpixel)
        return;
    eachpixel(img, [&](uint8_t *p) { p[to] = p[from]; });
}

// Acts only on the fixed-function path without texenvcombine; elsewhere the image keeps its
// format. The first byte is kept and its inverse becomes the second, so 200 gives (200, 55).
void imagedecal(image &img)
{
    if(!texturecaps.fixedfunction || texturecaps.texenvcombine || !isplain(img))
        return;
    convertimage(img, 2, [](const uint8_t *s, uint8_t *d) {
        d[0] = s[0];
        d[1] = uint8_t(255 - s[0]);
    });
}

void imagemix(image &img, int c0, int c1, int c2, int c3)
{
    if(!isplain(img) || c0 < 0)
        return;
    int map[4] = {c0, c1, c2, c3};
    // The first negative channel ends the list, and whatever follows it is ignored: (2, 0, -1, 1)
    // makes a two-byte image from bytes 2 and 0.
    int n = c1 < 0 ? 1 : (c2 < 0 ? 2 : (c3 < 0 ? 3 : 4));
    // Checked before any conversion, so one channel number out of range leaves the whole image as
    // it was.
    for(int i = 0; i < n; i++)
        if(map[i] < 0 || map[i] >= img.bytesperpixel)
            return;
    convertimage(img, n, [&](const uint8_t *s, uint8_t *d) {
        for(int i = 0; i < n; i++)
            d[i] = s[map[i]];
    });
}

// Takes the first byte as the grey value, with no weighting of the colours. Alpha survives as the
// second byte of a two-byte image; one- and two-byte images are left as they are.
void imagegrey(image &img)
{
    if(!isplain(img))
        return;
    if(img.bytesperpixel == 3)
        convertimage(img, 1, [](const uint8_t *s, uint8_t *d) { d[0] = s[0]; });
    else if(img.bytesperpixel == 4)
        convertimage(img, 2, [](const uint8_t *s, uint8_t *d) {
            d[0] = s[0];
            d[1] = s[3];
        });
}

// The last byte of two- and four-byte pixels serves as alpha; other sizes have none and stay
// unchanged. The division truncates: 200 at alpha 128 gives 100. Running it twice would darken the
// picture twice.
void imagepremul(image &img)
{
    if(!isplain(img))
        return;
    if(img.bytesperpixel == 2)
        eachpixel(img, [](uint8_t *p) { p[0] = uint8_t(p[0] * p[1] / 255); });
    else if(img.bytesperpixel == 4)
        eachpixel(img, [](uint8_t *p) {
            for(int c = 0; c < 3; c++)
                p[c] = uint8_t(p[c] * p[3] / 255);
        });
}

// NaN (from numbers of the name such as "nan" or opposite infinities) is 0.
static float clamp01(float v)
{
    return v > 1.0f ? 1.0f : (v > 0.0f ? v : 0.0f);
}

// Scales alpha by a horizontal and a vertical ramp, each going from 0 at the "1" coordinate to 1
// at the "2" coordinate and held beyond them. In an image 5 wide, x1 = 0 and x2 = 0.5 give the
// columns factors 0, 0.5, 1, 1, 1.
void imageagrad(image &img, float x2, float y2, float x1, float y1)
{
    if(!isplain(img) || (img.bytesperpixel != 2 && img.bytesperpixel != 4))
        return;
    // A side of one pixel would make the span 0, so 1 is used to keep the divisions below defined.
    float wspan = img.width < 2 ? 1.0f : float(img.width - 1), hspan = img.height < 2 ? 1.0f : float(img.height - 1);
    int last = img.bytesperpixel - 1;
    for(int y = 0; y < img.height; y++)
    {
        // The vertical coordinate runs upwards: the first stored row is 1 and the last is 0.
        float v = 1.0f - y / hspan;
        // Equal ends would divide by zero; they switch the ramp off on that axis. Both factors
        // stay within 0 to 1, so the product fits a byte.
        float fy = y1 == y2 ? 1.0f : clamp01((v - y1) / (y2 - y1));
        uint8_t *p = pixelat(img, 0, y);
        for(int x = 0; x < img.width; x++, p += img.bytesperpixel)
        {
            float u = x / wspan;
            float fx = x1 == x2 ? 1.0f : clamp01((u - x1) / (x2 - x1));
            p[last] = uint8_t(p[last] * fx * fy);
        }
    }
}

// The two images must match in size; a mismatch changes nothing. The source's own alpha is
// ignored, and a one- or two-byte source gives its first byte.
void imagemergealpha(image &img, const image &source, bool modulate)
{
    if(!isplain(img) || !isplain(source) || source.width != img.width || source.height != img.height)
        return;
    // This has to precede the loop, which steps by 4 bytes. An image without alpha gets 255 here,
    // so modulating it is the same as taking the source's brightness.
    imagetorgba(img);
    for(int y = 0; y < img.height; y++)
    {
        uint8_t *p = pixelat(img, 0, y);
        const uint8_t *s = pixelat(source, 0, y);
        for(int x = 0; x < img.width; x++, p += 4, s += source.bytesperpixel)
        {
            if(!modulate)
                p[3] = uint8_t(source.bytesperpixel >= 3 ? (s[0] + s[1] + s[2]) / 3 : s[0]);
            else
                p[3] = uint8_t(source.bytesperpixel >= 3 ? p[3] * (s[0] + s[1] + s[2]) / 765 : p[3] * s[0] / 255);
        }
    }
}

// ---- geometry ---------------------------------------------------------------------------------------

void imageoffset(image &img, int x, int y)
{
    if(!isplain(img) || img.width <= 0 || img.height <= 0)
        return;
    // Negative offsets count as 0 and large ones wrap: in an image 4 wide, an offset of 5 acts as
    // 1, and the pixel in column 3 moves to column 0.
    x = x < 0 ? 0 : x % img.width;
    y = y < 0 ? 0 : y % img.height;
    if(!x && !y)
        return;
    image out;
    initimage(out, img.width, img.height, img.bytesperpixel);
    for(int sy = 0; sy < img.height; sy++)
        for(int sx = 0; sx < img.width; sx++)
            memcpy(pixelat(out, (sx + x) % img.width, (sy + y) % img.height), pixelat(img, sx, sy), size_t(img.bytesperpixel));
    replaceimage(img, out);
}

void imagerotate(image &img, int code, int kind)
{
    if(code < 1 || code > 5)
        return;
    // With row 0 at the top, code 1 is a clockwise quarter turn, 2 a half turn, 3 a
    // counterclockwise quarter turn, 4 a left-right mirror and 5 a top-bottom mirror. Other codes
    // do nothing.
    bool flipx = code >= 2 && code <= 4, flipy = code == 1 || code == 2 || code == 5, swapxy = code == 1 || code == 3;
    imagereorient(img, flipx, flipy, swapxy, kind);
}

static void reorientplain(image &img, bool flipx, bool flipy, bool swapxy, int kind)
{
    int bpp = img.bytesperpixel;
    image out;
    initimage(out, swapxy ? img.height : img.width, swapxy ? img.width : img.height, bpp);
    for(int y = 0; y < img.height; y++)
    {
        const uint8_t *src = pixelat(img, 0, y);
        for(int x = 0; x < img.width; x++, src += bpp)
        {
            // The flips use the old sizes and come before the swap. In a 3 by 2 image turned with
            // code 1, pixel (0, 0) flips to (0, 1) and lands at (1, 0) of the 2 by 3 result.
            int nx = flipx ? img.width - 1 - x : x, ny = flipy ? img.height - 1 - y : y;
            uint8_t *dst = swapxy ? pixelat(out, ny, nx) : pixelat(out, nx, ny);
            memcpy(dst, src, size_t(bpp));
            if(kind == 3)
            {
                // a normal map's vectors turn with the picture
                if(flipx)
                    dst[0] = uint8_t(255 - dst[0]);
                if(flipy && bpp >= 2)
                    dst[1] = uint8_t(255 - dst[1]);
                // Inverting first and exchanging second follows the order used for the positions;
                // the other order would negate the wrong component on a quarter turn.
                if(swapxy && bpp >= 2)
                {
                    uint8_t t = dst[0];
                    dst[0] = dst[1];
                    dst[1] = t;
                }
            }
        }
    }
    replaceimage(img, out);
}

// ---- DXT blocks: texel i of a block is number 4y + x in every index field ----

static uint16_t read16(const uint8_t *p)
{
    // Assembled byte by byte, low byte first, so the result does not depend on the machine's byte
    // order.
    return uint16_t(p[0] | (p[1] << 8));
}

static void write16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Byte 0 ends up in the lowest bits, so the field of texel i starts at bit i times the field
// width.
static uint64_t readbits(const uint8_t *p, int bytes)
{
    uint64_t v = 0;
    for(int i = bytes - 1; i >= 0; i--)
        v = (v << 8) | p[i];
    return v;
}

static void writebits(uint8_t *p, int bytes, uint64_t v)
{
    for(int i = 0; i < bytes; i++, v >>= 8)
        p[i] = uint8_t(v);
}

// Turns a normal map's two colour endpoints with the picture; DXT1 blocks
// keep their 4- or 3-colour mode, whose choice rests on the endpoints'
// order, by exchanging them and renumbering the indices to match.
static void turnendpoints(uint8_t *colour, bool dxt1, bool flipx, bool flipy, bool swapxy)
{
    uint16_t c[2] = {read16(colour), read16(colour + 2)};
    // The mode is read before the endpoints change, because the turned values may compare the
    // other way.
    bool fourcolour = c[0] > c[1];
    for(uint16_t &e : c)
    {
        // Flipping all bits of a field negates its component: 5-bit red r becomes 31 - r, and
        // below 6-bit green g becomes 63 - g.
        if(flipx)
            e ^= 0xF800;
        if(flipy)
            e ^= 0x07E0;
        if(swapxy)
        {
            // Red has 5 bits and green 6, so each is rescaled to the other's range: red 31 becomes
            // green 63, green 32 becomes red 15. Blue stays in place.
            int r = e >> 11, g = (e >> 5) & 63, b = e & 31;
            e = uint16_t(((g * 31 / 63) << 11) | ((r * 63 / 31) << 5) | b);
        }
    }
    // For example, a flipx turns 0x8000 and 0x4000 into 0x7800 and 0xB800; the first was the
    // larger and is now the smaller, so they are exchanged. The other DXT formats do not choose a
    // mode by this order and skip it.
    bool exchange = dxt1 && ((fourcolour && c[0] < c[1]) || (!fourcolour && c[0] > c[1]));
    if(exchange)
    {
        uint16_t t = c[0];
        c[0] = c[1];
        c[1] = t;
        uint32_t indices = uint32_t(readbits(colour + 4, 4)), renumbered = 0;
        for(int i = 0; i < 16; i++)
        {
            uint32_t idx = (indices >> (2 * i)) & 3;
            // the two endpoints swap places; in 4-colour mode so do the two
            // blends, in 3-colour mode the midpoint and the transparent one stay
            if(idx < 2 || fourcolour)
                idx ^= 1;
            renumbered |= idx << (2 * i);
        }
        writebits(colour + 4, 4, renumbered);
    }
    write16(colour, c[0]);
    write16(colour + 2, c[1]);
}

static void reorientdxt(image &img, bool flipx, bool flipy, bool swapxy, int kind)
{
    // For compressed images this field holds the bytes of one block, 8 or 16, not of one pixel.
    int bsize = img.bytesperpixel;
    bool dxt1 = img.compressedformat == IMAGE_DXT1 || img.compressedformat == IMAGE_DXT1A;
    bool dxt3 = img.compressedformat == IMAGE_DXT3, dxt5 = img.compressedformat == IMAGE_DXT5;
    image out;
    initimage(out, swapxy ? img.height : img.width, swapxy ? img.width : img.height, bsize, img.levelcount, img.blocksize, img.compressedformat);
    memset(out.pixels, 0, size_t(imagesize(out)));
    const uint8_t *src = img.pixels;
    uint8_t *dstlevel = out.pixels;
    int w = img.width, h = img.height;
    for(int level = 0; level < img.levelcount; level++)
    {
        // Halving a side of 1 gives 0, which counts as 1 until the other side is down too: 8 by 2
        // goes on as 4 by 1, 2 by 1, 1 by 1.
        w = w < 1 ? 1 : w;
        h = h < 1 ? 1 : h;
        int bw = (w + 3) / 4, bh = (h + 3) / 4;
        // Blocks per row of the destination level, which come from the old height when the axes
        // are swapped.
        int nw = swapxy ? h : w, nbw = (nw + 3) / 4;
        for(int by = 0; by < bh; by++)
            for(int bx = 0; bx < bw; bx++, src += bsize)
            {
                // where the block's first texel goes names the block it goes to
                auto moved = [&](int x, int y, int &nx, int &ny) {
                    nx = flipx ? w - 1 - x : x;
                    ny = flipy ? h - 1 - y : y;
                    if(swapxy)
                    {
                        int t = nx;
                        nx = ny;
                        ny = t;
                    }
                };
                int fx, fy;
                moved(bx * 4, by * 4, fx, fy);
                uint8_t *dst = dstlevel + (int64_t(fy / 4) * nbw + fx / 4) * bsize;
                // A 16-byte block holds its alpha in the first 8 bytes and the colour part after
                // it.
                int colouroffset = bsize == 16 ? 8 : 0;
                // The copy carries the endpoints over. The index fields are then cleared because
                // the texel loop only ORs bits into them; the old indices are read from src, which
                // stays intact.
                memcpy(dst, src, size_t(bsize));
                if(dxt5)
                    writebits(dst + 2, 6, 0);
                if(dxt3)
                    writebits(dst, 8, 0);
                writebits(dst + colouroffset + 4, 4, 0);
                uint64_t alphaidx = dxt5 ? readbits(src + 2, 6) : (dxt3 ? readbits(src, 8) : 0);
                uint32_t colouridx = uint32_t(readbits(src + colouroffset + 4, 4));
                // The limits on h and w skip the padding texels of edge blocks, which would map to
                // negative positions when flipped.
                for(int ty = 0; ty < 4 && by * 4 + ty < h; ty++)
                    for(int tx = 0; tx < 4 && bx * 4 + tx < w; tx++)
                    {
                        int nx, ny;
                        moved(bx * 4 + tx, by * 4 + ty, nx, ny);
                        uint8_t *target = dstlevel + (int64_t(ny / 4) * nbw + nx / 4) * bsize;
                        // In a level 4 wide, flipx takes texel (0, 1), number 4, to (3, 1), number
                        // 7.
                        int from = 4 * ty + tx, to = 4 * (ny % 4) + nx % 4;
                        uint32_t ci = uint32_t(readbits(target + colouroffset + 4, 4));
                        ci |= ((colouridx >> (2 * from)) & 3) << (2 * to);
                        writebits(target + colouroffset + 4, 4, ci);
                        if(dxt5)
                        {
                            uint64_t ai = readbits(target + 2, 6);
                            ai |= ((alphaidx >> (3 * from)) & 7) << (3 * to);
                            writebits(target + 2, 6, ai);
                        }
                        else if(dxt3)
                        {
                            uint64_t ai = readbits(target, 8);
                            ai |= ((alphaidx >> (4 * from)) & 15) << (4 * to);
                            writebits(target, 8, ai);
                        }
                    }
            }
        // Runs once the level's indices are all in place, since an exchange of endpoints renumbers
        // the finished index field. The loops count destination blocks, so rows and columns trade
        // places on a swap.
        for(int by = 0; kind == 3 && by < (swapxy ? bw : bh); by++)
            for(int bx = 0; bx < nbw; bx++)
                turnendpoints(dstlevel + (int64_t(by) * nbw + bx) * bsize + (bsize == 16 ? 8 : 0), dxt1, flipx, flipy, swapxy);
        // A swap only trades block rows for columns, so both levels have the same byte size. src
        // has already advanced by as much in the loop.
        dstlevel += int64_t(bw) * bh * bsize;
        if(w == 1 && h == 1)
            break;
        w /= 2;
        h /= 2;
    }
    replaceimage(img, out);
}

void imagereorient(image &img, bool flipx, bool flipy, bool swapxy, int kind)
{
    if(!img.pixels || (!flipx && !flipy && !swapxy))
        return;
    // Compressed images take the block path without being decoded; those of another format or
    // block size are left unchanged.
    if(img.blocksize == 4 && img.compressedformat >= IMAGE_DXT1 && img.compressedformat <= IMAGE_DXT5)
        reorientdxt(img, flipx, flipy, swapxy, kind);
    else if(isplain(img))
        reorientplain(img, flipx, flipy, swapxy, kind);
}

void flipimagerows(image &img)
{
    if(!isplain(img))
        return;
    image out;
    initimage(out, img.width, img.height, img.bytesperpixel);
    // Copies the new image's row length, so padding at the end of the old rows is left behind.
    for(int y = 0; y < img.height; y++)
        memcpy(pixelat(out, 0, img.height - 1 - y), pixelat(img, 0, y), size_t(out.rowpitch));
    replaceimage(img, out);
}

// ---- derived pictures ----------------------------------------------------------------------------------

void imagenormal(image &img, float emphasis)
{
    // Emphasis 0 leaves the picture as it is and keeps the division below defined.
    if(!isplain(img) || emphasis == 0.0f)
        return;
    // A larger emphasis shortens z, which tilts the normals further for the same height
    // difference.
    float z = 255.0f / emphasis;
    image out;
    initimage(out, img.width, img.height, 3);
    uint8_t *dst = out.pixels;
    int w = img.width, h = img.height;
    for(int y = 0; y < h; y++)
        for(int x = 0; x < w; x++, dst += 3)
        {
            // the height map tiles: neighbours wrap around the edges
            float dx = float(pixelat(img, (x + w - 1) % w, y)[0]) - float(pixelat(img, (x + 1) % w, y)[0]);
            // Adding h - 1 rather than subtracting 1 keeps the remainder from going negative in
            // row 0. On a side of one pixel both neighbours are the pixel itself and the slope is
            // 0.
            float dy = float(pixelat(img, x, (y + h - 1) % h)[0]) - float(pixelat(img, x, (y + 1) % h)[0]);
            float len = sqrtf(dx * dx + dy * dy + z * z);
            // Components from -1 to 1 map to 0 to 255. Flat ground gives (127, 127, 255) for a
            // positive emphasis.
            dst[0] = uint8_t(dx / len * 127.5f + 127.5f);
            dst[1] = uint8_t(dy / len * 127.5f + 127.5f);
            dst[2] = uint8_t(z / len * 127.5f + 127.5f);
        }
    replaceimage(img, out);
}

// ---- texts ---------------------------------------------------------------------------------------------------

void parsetriple(float out[3], const char *text)
{
    // Parts that are not written stay 0: "1/0.5" gives (1, 0.5, 0), and an empty text gives three
    // zeros.
    out[0] = out[1] = out[2] = 0.0f;
    int count = 0;
    const char *p = text;
    while(count < 3 && *p && *p != ',' && *p != '>' && *p != '<')
    {
        char *end = nullptr;
        out[count++] = strtof(p, &end);
        // Text that is no number counts as 0 and still takes its place, so "/2" gives (0, 2, 0).
        p = end && end != p ? end : p;
        // up to the next '/' of this triple
        while(*p && *p != '/' && *p != ',' && *p != '>' && *p != '<')
            p++;
        if(*p != '/')
            break;
        p++;
    }
    // A single number stands for all three: "0.5" gives (0.5, 0.5, 0.5).
    if(count == 1)
        out[1] = out[2] = out[0];
}
