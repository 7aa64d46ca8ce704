// Slot thumbnails: the key of what changes the picture, and the tinted, glowing, layered picture itself.
#include "engine/texture/thumbnails.h"

#include <cstring>

#include "base/fixedtext.h"
#include "base/paths.h"
#include "engine/shader/shader.h"
#include "engine/texture/image.h"
#include "engine/texture/imagefile.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"

// Builds a slot's small picture on the CPU and registers it as a transient texture. A text key is
// put together first from the colours and image names that shape the picture, and a table hit on
// it ends the work before an image is read. Otherwise the diffuse image is tinted, shrunk, given
// its glow and finally overlaid with the blend layer, in that order, since each step works on the
// previous result. The outcome, including the fallback, is remembered in the slot.
static bool unitcolour(const float *c)
{
    return c[0] == 1 && c[1] == 1 && c[2] == 1;
}

// The layer vslot as getvslot finds it, without loading.
static vslot *layervslot(int number)
{
    // A number outside the list, or a vslot without a slot, falls back to the first variant of
    // slot 1, and to the dummy when that is absent too. The result is never null.
    if(number >= 0 && number < vslotlist.count && vslotlist[number]->slot)
        return vslotlist[number];
    if(slotlist.count >= 2 && slotlist[1]->variants)
        return slotlist[1]->variants;
    return &dummyvslot;
}

static const slotlayer *firstlayerofkind(const slot &s, int kind)
{
    for(const slotlayer &l : s.layers)
        if(l.kind == kind)
            return &l;
    return nullptr;
}

static void tintimage(image &img, const float *scale)
{
    if(unitcolour(scale))
        return;
    // At most three channels are scaled, which leaves the alpha of four-byte pixels alone.
    int channels = img.bytesperpixel < 3 ? img.bytesperpixel : 3;
    for(int y = 0; y < img.height; y++)
    {
        uint8_t *p = img.pixels + int64_t(y) * img.rowpitch;
        for(int x = 0; x < img.width; x++, p += img.bytesperpixel)
            for(int c = 0; c < channels; c++)
            {
                // The product is truncated and then clamped, so 101 * 0.5 gives 50 and 200 * 1.5 =
                // 300 gives 255.
                int v = int(float(p[c]) * scale[c]);
                p[c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
    }
}

static void addglow(image &img, image &glow, const float *colour)
{
    if(glow.width != img.width || glow.height != img.height)
        imagescale(glow, img.width, img.height);
    // The sum below writes three channels per pixel, so a greyscale image has to be widened first.
    imagetorgb(img);
    for(int y = 0; y < img.height; y++)
    {
        uint8_t *p = img.pixels + int64_t(y) * img.rowpitch;
        const uint8_t *g = glow.pixels + int64_t(y) * glow.rowpitch;
        for(int x = 0; x < img.width; x++, p += img.bytesperpixel, g += glow.bytesperpixel)
            for(int c = 0; c < 3; c++)
            {
                // A glow map with one or two channels lends its first channel to red, green and
                // blue alike. A pixel of 100 with glow 200 and colour 0.5 becomes 200; a pixel of
                // 200 would reach 300 and is held at 255.
                int v = p[c] + int(float(glow.bytesperpixel > 2 ? g[c] : g[0]) * colour[c]);
                p[c] = uint8_t(v > 255 ? 255 : v);
            }
    }
}

static void addlayer(image &img, image &layer, const float *scale)
{
    tintimage(layer, scale);
    // For a 64x64 image the layer is scaled to 32x32 and written from row 32 and column 32. An
    // image one pixel wide or high has no quarter to fill and is left as it is.
    int lw = img.width / 2, lh = img.height / 2;
    if(lw <= 0 || lh <= 0)
        return;
    if(layer.width != lw || layer.height != lh)
        imagescale(layer, lw, lh);
    imagetorgb(img);
    imagetorgb(layer);
    for(int y = 0; y < lh; y++)
    {
        uint8_t *p = img.pixels + int64_t(y + lh) * img.rowpitch + int64_t(lw) * img.bytesperpixel;
        const uint8_t *l = layer.pixels + int64_t(y) * layer.rowpitch;
        for(int x = 0; x < lw; x++, p += img.bytesperpixel, l += layer.bytesperpixel)
            memcpy(p, l, 3);
    }
}

textureentry *vslotthumbnail(slot &s)
{
    if(s.thumbnail)
        return s.thumbnail;
    vslot *vs = s.variants;
    if(!vs || !s.layers.count)
    {
        s.thumbnail = fallbacktexture;
        return s.thumbnail;
    }
    linkslotshader(&s, false);
    linkvslotshader(vs, false);

    // Everything that changes the picture must go into this key, or different slots would share a
    // wrong thumbnail. Colours count to two decimals, so scales of 0.501 and 0.504 both read 0.50
    // and share one picture.
    fixedtext prefix, key = "";
    if(unitcolour(vs->colorscale))
        copytext(prefix, "<thumbnail>");
    else
        formattext(prefix, "<thumbnail:%.2f/%.2f/%.2f>", vs->colorscale[0], vs->colorscale[1], vs->colorscale[2]);
    appendlayerkey(key, false, prefix, s.layers[0].name);
    const slotlayer *glow = (s.texmask & (1 << TEX_GLOW)) ? firstlayerofkind(s, TEX_GLOW) : nullptr;
    if(glow)
    {
        formattext(prefix, "<glow:%.2f/%.2f/%.2f>", vs->glowcolor[0], vs->glowcolor[1], vs->glowcolor[2]);
        appendlayerkey(key, true, prefix, glow->name);
    }
    vslot *layer = vs->layer ? layervslot(vs->layer) : nullptr;
    const char *layername = layer && layer->slot && layer->slot->layers.count ? layer->slot->layers[0].name : nullptr;
    if(layer)
    {
        if(unitcolour(layer->colorscale))
            copytext(prefix, "<layer>");
        else
            formattext(prefix, "<layer:%.2f/%.2f/%.2f>", layer->colorscale[0], layer->colorscale[1], layer->colorscale[2]);
        appendlayerkey(key, true, prefix, layername ? layername : "");
    }
    normalisepath(key);
    if(textureentry *known = lookuptexture(key))
    {
        s.thumbnail = known;
        return known;
    }

    image img, glowimg, layerimg;
    loadslotlayerimage(img, s.layers[0].name, s.layers[0].kind, true, nullptr);
    if(glow)
        loadslotlayerimage(glowimg, glow->name, glow->kind, true, nullptr);
    if(layername)
        loadslotlayerimage(layerimg, layername, TEX_DIFFUSE, true, nullptr);
    // Only the diffuse image is essential. A glow or layer image that is missing or compressed is
    // simply left out further down.
    if(!imageloaded(img) || img.blocksize)
    {
        s.thumbnail = fallbacktexture;
        freeimage(img);
        freeimage(glowimg);
        freeimage(layerimg);
        return s.thumbnail;
    }
    tintimage(img, vs->colorscale);
    // The source size is noted before shrinking. A 512x32 image becomes 64x32 and loses its
    // proportions, which xs and ys preserve.
    int xs = img.width, ys = img.height;
    if(img.width > 64 || img.height > 64)
        imagescale(img, img.width < 64 ? img.width : 64, img.height < 64 ? img.height : 64);
    // Added after the shrinking, so the glow map is scaled to the small size and its sum runs over
    // at most 64x64 pixels.
    if(imageloaded(glowimg) && !glowimg.blocksize)
        addglow(img, glowimg, vs->glowcolor);
    if(imageloaded(layerimg) && !layerimg.blocksize)
        addlayer(img, layerimg, layer->colorscale);
    textureentry *t = maketextureentry(nullptr, key, img, 0, false, false, true, 0);
    // maketextureentry recorded the shrunken size as the source size, so the real one is put back.
    t->xs = xs;
    t->ys = ys;
    s.thumbnail = t;
    freeimage(img);
    freeimage(glowimg);
    freeimage(layerimg);
    return t;
}
