// The alpha-mask table: textures by slot, and building and reading their one-bit masks.
#include "engine/physics/alphamask.h"

#include <cstring>

#include "base/dynarray.h"
#include "base/memory.h"

// Lives until clearalphatextures; main thread only.
static dynarray<alphatexture *> alphatextures;

// The largest texture side an image may have; larger sizes are taken as
// having no alpha channel, so that width * height cannot overflow.
static const int MAXALPHASIDE = 1 << 14;

alphatexture *addalphatexture(int width, int height, const uint8_t *alpha, int &slot)
{
    alphatexture *t = (alphatexture *)memalloc(sizeof(alphatexture));
    t->width = width;
    t->height = height;
    t->alphamask = nullptr;
    t->alpha = nullptr;
    if(alpha && width > 0 && height > 0 && width <= MAXALPHASIDE && height <= MAXALPHASIDE)
    {
        size_t bytes = size_t(width) * size_t(height);
        t->alpha = (uint8_t *)memalloc(bytes);
        memcpy(t->alpha, alpha, bytes);
    }
    slot = alphatextures.count;
    dynarrayadd(alphatextures, t);
    return t;
}

alphatexture *slotalphatexture(int slot)
{
    if(slot < 0 || slot >= alphatextures.count)
        return nullptr;
    return alphatextures[slot];
}

void clearalphatextures()
{
    for(alphatexture *t : alphatextures)
    {
        memfree(t->alphamask);
        memfree(t->alpha);
        memfree(t);
    }
    dynarrayfree(alphatextures);
}

void makealphamask(alphatexture *t)
{
    if(!t || t->alphamask || !t->alpha || t->width <= 0 || t->height <= 0)
        return;
    size_t rowbytes = (size_t(t->width) + 7) / 8;
    uint8_t *mask = (uint8_t *)memalloc(rowbytes * size_t(t->height));
    memset(mask, 0, rowbytes * size_t(t->height));
    for(int y = 0; y < t->height; y++)
    {
        const uint8_t *src = t->alpha + size_t(y) * size_t(t->width);
        uint8_t *row = mask + size_t(y) * rowbytes;
        for(int x = 0; x < t->width; x++)
            if(src[x])
                row[x >> 3] |= uint8_t(1 << (x & 7));
    }
    t->alphamask = mask;
}

bool alphamaskbit(const alphatexture *t, int x, int y)
{
    x = x < 0 ? 0 : (x >= t->width ? t->width - 1 : x);
    y = y < 0 ? 0 : (y >= t->height ? t->height - 1 : y);
    size_t rowbytes = (size_t(t->width) + 7) / 8;
    return (t->alphamask[rowbytes * size_t(y) + size_t(x >> 3)] >> (x & 7)) & 1;
}
