// Colour conversion of captured movie frames: the processor's path from BGRA to planar YUV, with and without scaling.
#include "engine/movie/yuvconvert.h"

#include <cstring>

static inline uint8_t lumaof(uint32_t b, uint32_t g, uint32_t r)
{
    return uint8_t((401 * b + 2065 * g + 1052 * r + 65536) >> 12);
}

// The sums run over the four pixels of a block; both results stay in 15..240.
static inline uint8_t chromauof(int32_t sb, int32_t sg, int32_t sr)
{
    return uint8_t((450 * sb - 298 * sg - 152 * sr + 524288) >> 12);
}

static inline uint8_t chromavof(int32_t sb, int32_t sg, int32_t sr)
{
    return uint8_t((450 * sr - 377 * sg - 73 * sb + 524288) >> 12);
}

void bgratoyuv(const uint8_t *pixels, int width, int height, int stride, uint8_t *planes)
{
    uint8_t *yplane = planes, *uplane = planes + width * height, *vplane = uplane + (width / 2) * (height / 2);
    for(int y = 0; y + 1 < height; y += 2)
    {
        // source rows y, y + 1 counted from the bottom become plane rows
        // height - 1 - y and height - 2 - y
        const uint8_t *below = pixels + size_t(y) * size_t(stride) * 4, *above = below + size_t(stride) * 4;
        uint8_t *ylow = yplane + size_t(height - 1 - y) * size_t(width), *yhigh = ylow - width;
        uint8_t *u = uplane + size_t((height - 2 - y) / 2) * size_t(width / 2), *v = vplane + (u - uplane);
        for(int x = 0; x + 1 < width; x += 2)
        {
            const uint8_t *a = below + x * 4, *b = a + 4, *c = above + x * 4, *d = c + 4;
            ylow[x] = lumaof(a[0], a[1], a[2]);
            ylow[x + 1] = lumaof(b[0], b[1], b[2]);
            yhigh[x] = lumaof(c[0], c[1], c[2]);
            yhigh[x + 1] = lumaof(d[0], d[1], d[2]);
            int32_t sb = a[0] + b[0] + c[0] + d[0], sg = a[1] + b[1] + c[1] + d[1], sr = a[2] + b[2] + c[2] + d[2];
            u[x / 2] = chromauof(sb, sg, sr);
            v[x / 2] = chromavof(sb, sg, sr);
        }
    }
}

void pixelyuvtoplanes(const uint8_t *pixels, int width, int height, int stride, uint8_t *planes)
{
    uint8_t *yplane = planes, *uplane = planes + width * height, *vplane = uplane + (width / 2) * (height / 2);
    for(int y = 0; y + 1 < height; y += 2)
    {
        const uint8_t *below = pixels + size_t(y) * size_t(stride) * 4, *above = below + size_t(stride) * 4;
        uint8_t *ylow = yplane + size_t(height - 1 - y) * size_t(width), *yhigh = ylow - width;
        uint8_t *u = uplane + size_t((height - 2 - y) / 2) * size_t(width / 2), *v = vplane + (u - uplane);
        for(int x = 0; x + 1 < width; x += 2)
        {
            const uint8_t *a = below + x * 4, *b = a + 4, *c = above + x * 4, *d = c + 4;
            ylow[x] = a[0];
            ylow[x + 1] = b[0];
            yhigh[x] = c[0];
            yhigh[x + 1] = d[0];
            u[x / 2] = uint8_t((a[1] + b[1] + c[1] + d[1]) >> 2);
            v[x / 2] = uint8_t((a[2] + b[2] + c[2] + d[2]) >> 2);
        }
    }
}

// ---- the box filter ---------------------------------------------------------------------

// The source cells an output cell covers along one axis, in 1/4096 of a
// pixel: cell i spans [i * step, (i + 1) * step), so the first and last source
// cells may be covered in part.
struct boxspan
{
    int first, last;          // source cells touched, inclusive
    int32_t firstw, lastw;    // their weights; 4096 for the ones between
};

static boxspan spanof(int i, int32_t step)
{
    int64_t from = int64_t(i) * step, to = int64_t(i + 1) * step;
    boxspan s;
    s.first = int(from >> 12);
    s.last = int((to - 1) >> 12);
    if(s.first == s.last)
    {
        s.firstw = int32_t(to - from);
        s.lastw = s.firstw;
    }
    else
    {
        s.firstw = int32_t((int64_t(s.first + 1) << 12) - from);
        s.lastw = int32_t(to - (int64_t(s.last) << 12));
    }
    return s;
}

static inline int32_t weightof(const boxspan &s, int cell)
{
    return cell == s.first ? s.firstw : (cell == s.last ? s.lastw : 4096);
}

// One output pixel: the covered source area summed per channel with the
// area weight (full pixel 4096 x 4096, kept as >> 12), then normalised.
static void boxpixel(const uint8_t *pixels, int stride, const boxspan &cols, const boxspan &rows, int64_t k, int32_t out[3])
{
    int64_t sum[3] = {0, 0, 0};
    for(int r = rows.first; r <= rows.last; r++)
    {
        int64_t row[3] = {0, 0, 0};
        const uint8_t *p = pixels + (size_t(r) * size_t(stride) + size_t(cols.first)) * 4;
        for(int c = cols.first; c <= cols.last; c++, p += 4)
        {
            int32_t w = weightof(cols, c);
            row[0] += int64_t(w) * p[0];
            row[1] += int64_t(w) * p[1];
            row[2] += int64_t(w) * p[2];
        }
        int32_t h = weightof(rows, r);
        for(int i = 0; i < 3; i++)
            sum[i] += row[i] * h;
    }
    for(int i = 0; i < 3; i++)
        out[i] = int32_t((k * (sum[i] >> 12)) >> 24);
}

void scaletoyuv(const uint8_t *pixels, int sourcewidth, int sourceheight, int stride, uint8_t *planes, int width, int height)
{
    int sw = sourcewidth & ~1, sh = sourceheight & ~1;
    if(sw < 2 || sh < 2 || width < 2 || height < 2)
    {
        // nothing to sample: black in limited range
        memset(planes, 16, size_t(width) * size_t(height));
        memset(planes + size_t(width) * size_t(height), 128, size_t(width / 2) * size_t(height / 2) * 2);
        return;
    }
    int32_t sx = int32_t(int64_t(sw) * 4096 / width), sy = int32_t(int64_t(sh) * 4096 / height);
    int64_t k = int64_t(width) * height * 4096 / (int64_t(sw) * sh + 1);
    uint8_t *yplane = planes, *uplane = planes + width * height, *vplane = uplane + (width / 2) * (height / 2);
    for(int y = 0; y + 1 < height; y += 2)
    {
        boxspan below = spanof(y, sy), above = spanof(y + 1, sy);
        uint8_t *ylow = yplane + size_t(height - 1 - y) * size_t(width), *yhigh = ylow - width;
        uint8_t *u = uplane + size_t((height - 2 - y) / 2) * size_t(width / 2), *v = vplane + (u - uplane);
        for(int x = 0; x + 1 < width; x += 2)
        {
            boxspan left = spanof(x, sx), right = spanof(x + 1, sx);
            int32_t a[3], b[3], c[3], d[3];
            boxpixel(pixels, stride, left, below, k, a);
            boxpixel(pixels, stride, right, below, k, b);
            boxpixel(pixels, stride, left, above, k, c);
            boxpixel(pixels, stride, right, above, k, d);
            ylow[x] = lumaof(uint32_t(a[0]), uint32_t(a[1]), uint32_t(a[2]));
            ylow[x + 1] = lumaof(uint32_t(b[0]), uint32_t(b[1]), uint32_t(b[2]));
            yhigh[x] = lumaof(uint32_t(c[0]), uint32_t(c[1]), uint32_t(c[2]));
            yhigh[x + 1] = lumaof(uint32_t(d[0]), uint32_t(d[1]), uint32_t(d[2]));
            int32_t sb = a[0] + b[0] + c[0] + d[0], sg = a[1] + b[1] + c[1] + d[1], sr = a[2] + b[2] + c[2] + d[2];
            u[x / 2] = chromauof(sb, sg, sr);
            v[x / 2] = chromavof(sb, sg, sr);
        }
    }
}
