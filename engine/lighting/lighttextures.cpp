// The GL textures that show lightmap pages, the reserved one-texel lightmaps, the set-up of lighting after a change, the hooks of the lighting settings and the page dumps.
#include <GL/gl.h>
#include <cstring>

#include "base/fixedtext.h"
#include "engine/core/editmode.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/lighting/lighting_local.h"
#include "engine/render/render.h"
#include "engine/shader/texunits.h"
#include "engine/texture/glupload.h"
#include "engine/texture/image.h"
#include "engine/texture/imagewrite.h"
#include "engine/world/entities.h"
#include "engine/world/worldlife.h"

// Per map, set by setuplighting and the setting hooks (with the light
// colours and the neutral light of engine/render/lightmaps.h).
bool entitylightpending = false;
// 0 stands for no texture. freelightmaptextures deletes it together with the lightmap textures and
// sets it back to 0, so a second call does not delete it again.
uint32_t lightprogresstex = 0;

// A direction byte b stands for 2 * b - 255, as convertbumppage reads it: the third byte gives 2 *
// 255 - 255 = 255, so a colour under this direction keeps its full value.
static const uint8_t FLATNORMAL[3] = {128, 128, 255};

enum
{
    // Three pairs, each a colour texel followed by its direction texel. They take the indexes 0 to
    // 5 of lightmapgltextures, so textures of real pages start at index 6.
    RESERVEDLMTEXTURES = 6,
    PAGEBYTES3 = LM_PAGESIZE * LM_PAGESIZE * 3
};

// ---- reserved textures ------------------------------------------------------------------------

static void uploadtexel(uint32_t id, const uint8_t *rgb)
{
    gltexture(id, 1, 1, rgb, 0, 1, GL_RGB, GL_TEXTURE_2D);
}

// Adds entries until all six exist, then uploads every texel, whether its entry is new or not.
// Callers test the count first, because page textures must come after these.
void makereservedlmtextures()
{
    while(lightmapgltextures.count < RESERVEDLMTEXTURES)
    {
        int i = lightmapgltextures.count;
        lightmapgltexture *t = dynarrayaddzero(lightmapgltextures);
        t->w = t->h = 1;
        // The `||` binds before the `?:`. With shaders the even entries are plain and the odd ones
        // directions; when renderpath is 0 all six get the direction type.
        t->type = renderpath == 0 || (i & 1) ? LM_BUMPDIRECTION : LM_PLAIN;
        t->unlitx = t->unlity = -1;
        GLuint id = 0;
        glGenTextures(1, &id);
        t->id = id;
    }
    const uint8_t level[3] = {uint8_t(fullbrightlevel), uint8_t(fullbrightlevel), uint8_t(fullbrightlevel)};
    const uint8_t black[3] = {0, 0, 0};
    // The order is fixed: ambient at 0, fullbright level at 2, black at 4, each with a flat
    // direction behind it. fullbrightlevelchanged uploads to index 2 and relies on this.
    const uint8_t *texels[RESERVEDLMTEXTURES] = {ambientrgb, FLATNORMAL, level, FLATNORMAL, black, FLATNORMAL};
    for(int i = 0; i < RESERVEDLMTEXTURES; i++)
        uploadtexel(lightmapgltextures[i].id, texels[i]);
}

// ---- page textures --------------------------------------------------------------------------

static bool takespart(const lightmappage &page, int mask, int value)
{
    // A page that already has a texture never takes part, so repeated calls of
    // makelightmaptextures only place pages that are new or were released by freelightmaptextures.
    return page.gltex == -1 && (page.kind & mask) == value;
}

static bool samergb(const uint8_t *a, const uint8_t *b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// The first texel of the page's first two rows that is black or ambient,
// made ambient; it shows exactly the ambient colour.
static void findunlittexel(lightmappage &page, lightmappage *directions)
{
    static const uint8_t black[3] = {0, 0, 0};
    for(int y = 0; y < 2; y++)
        for(int x = 0; x < LM_PAGESIZE; x++)
        {
            uint8_t *t = page.pixels + (size_t(y) * LM_PAGESIZE + size_t(x)) * size_t(page.bpp);
            uint8_t *d = directions ? directions->pixels + (size_t(y) * LM_PAGESIZE + size_t(x)) * 3 : nullptr;
            bool dark = samergb(t, black);
            // A black texel qualifies whatever its direction, because both get overwritten below.
            // An ambient one qualifies only with a flat direction, since any other would shade it
            // differently.
            if(!dark && !(samergb(t, ambientrgb) && (!d || samergb(d, FLATNORMAL))))
                continue;
            if(dark)
            {
                // This changes the page's own pixels, not an upload copy. Only three bytes are
                // written, so a fourth byte of the texel keeps its value.
                memcpy(t, ambientrgb, 3);
                if(d)
                    memcpy(d, FLATNORMAL, 3);
            }
            page.unlitx = x;
            page.unlity = y;
            return;
        }
}

// A bump colour page as a plain lit page: each channel scaled by how much
// its light comes from straight in front, never below the ambient colour.
static void convertbumppage(uint8_t *dst, int dstpitch, const lightmappage &page, const lightmappage &directions)
{
    for(int y = 0; y < LM_PAGESIZE; y++)
    {
        const uint8_t *src = page.pixels + size_t(y) * LM_PAGESIZE * size_t(page.bpp);
        const uint8_t *dir = directions.pixels + size_t(y) * LM_PAGESIZE * 3;
        uint8_t *out = dst + size_t(y) * size_t(dstpitch);
        for(int x = 0; x < LM_PAGESIZE; x++, src += page.bpp, dir += 3, out += page.bpp)
        {
            // Maps the byte to -255..255. With a direction byte of 191, f is 127 and a channel of
            // 200 becomes 200 * 127 / 255 = 99. A byte of 100 gives f = -55, a negative result,
            // and the ambient level is used instead.
            int f = 2 * int(dir[2]) - 255;
            for(int k = 0; k < 3; k++)
            {
                int c = int(src[k]) * f / 255;
                out[k] = uint8_t(c > ambientrgb[k] ? c : ambientrgb[k]);
            }
            // The fourth byte is copied unscaled; only colour depends on the direction.
            if(page.bpp == 4)
                out[3] = src[3];
        }
    }
}

static bool hasdirections(int index)
{
    // The direction page of a bump page is the one right after it in the array, so the two must
    // stay neighbours. The bounds test comes first because the last page has no successor.
    return index + 1 < lightmappages.count && (lightmappages[index + 1].kind & LM_KINDMASK) == LM_BUMPDIRECTION &&
           lightmappages[index + 1].pixels;
}

// Pages per texture: the GL size limit, then `batchlightmaps`; one at least.
static int pagesperlimit()
{
    // A maxtexsize of 0 sets no cap. A size of four pages a side allows 16 pages, which a
    // batchlightmaps of 4 cuts to 4.
    int size = hwtexsize;
    if(maxtexsize && maxtexsize < size)
        size = maxtexsize;
    int limit = (size / LM_PAGESIZE) * (size / LM_PAGESIZE);
    if(batchlightmaps < limit)
        limit = batchlightmaps;
    return limit < 1 ? 1 : limit;
}

// Counts the unplaced pages of each kind that match the mask, then makes one texture per round
// until the counts are used up. Each round sizes a texture from the count of the first unplaced
// page's kind and fills it with pages in array order.
void makelightmaptextures(int mask, int value)
{
    if(lightmapgltextures.count < RESERVEDLMTEXTURES)
        makereservedlmtextures();
    bool fixedfunction = renderpath == 0;
    int total = 0, counts[3] = {0, 0, 0};
    for(int i = 0; i < lightmappages.count; i++)
    {
        lightmappage &page = lightmappages[i];
        if(!takespart(page, mask, value))
            continue;
        int kind = page.kind & LM_KINDMASK;
        // Also keeps the index into counts within its three entries.
        if(kind > LM_BUMPDIRECTION)
            continue;
        total++;
        counts[kind]++;
        // A texel found earlier is kept: freelightmaptextures leaves unlitx alone, so rebuilding
        // the textures does not repeat a successful search.
        if(page.unlitx != -1 || !page.pixels)
            continue;
        if(kind == LM_PLAIN)
            findunlittexel(page, nullptr);
        else if(kind == LM_BUMP && hasdirections(i))
            findunlittexel(page, &lightmappages[i + 1]);
    }
    if(fixedfunction)
    {
        // bump pages are shown as plain pages; direction pages get no texture
        total -= counts[LM_BUMPDIRECTION];
        // Both kinds now share textures, so they are counted together and the fill loop below
        // accepts either.
        counts[LM_PLAIN] += counts[LM_BUMP];
        counts[LM_BUMP] = counts[LM_BUMPDIRECTION] = 0;
    }
    int limit = pagesperlimit();
    while(total > 0)
    {
        int first = -1;
        for(int i = 0; i < lightmappages.count && first < 0; i++)
        {
            const lightmappage &page = lightmappages[i];
            int kind = page.kind & LM_KINDMASK;
            if(takespart(page, mask, value) && kind <= LM_BUMPDIRECTION && !(fixedfunction && kind == LM_BUMPDIRECTION))
                first = i;
        }
        if(first < 0)
            break;
        const lightmappage &head = lightmappages[first];
        int k = fixedfunction ? LM_PLAIN : head.kind & LM_KINDMASK;
        int &c = counts[k];
        // e becomes the exponent of the largest power of two not above n. With 7 pages and a limit
        // of 4, e is 2 and the texture takes 4 pages, leaving 3.
        int before = c, n = c < limit ? c : limit, e = 0;
        while((2 << e) <= n)
            e++;
        c -= c < (1 << e) ? c : (1 << e);
        int roundto = roundlightmaptex < limit ? roundlightmaptex : limit;
        // Rounds up when pages remain and the doubled texture stays within roundlightmaptex. The 3
        // pages left from the 7 give e = 1; with a setting of 4, e grows to 2 and one texture
        // takes all three with a slot free, instead of a pair and a single.
        if(c > 0 && (2 << e) <= roundto)
        {
            c -= c < (1 << e) ? c : (1 << e);
            e++;
        }
        total -= before - c;
        if(before == c)
            total = 0; // nothing counted is left to place: stop rather than loop

        lightmapgltexture *tex = dynarrayaddzero(lightmapgltextures);
        int texindex = lightmapgltextures.count - 1;
        // Width doubles before height: e = 1 gives 2 by 1 pages, e = 2 gives 2 by 2, e = 3 gives 4
        // by 2.
        tex->w = LM_PAGESIZE << ((e + 1) / 2);
        tex->h = LM_PAGESIZE << (e / 2);
        tex->type = head.kind;
        tex->unlitx = tex->unlity = -1;
        GLuint id = 0;
        glGenTextures(1, &id);
        tex->id = id;
        int bpp = head.bpp, w = tex->w, h = tex->h;
        bool convert = fixedfunction && convertlms && (head.kind & LM_KINDMASK) == LM_BUMP;
        uint8_t *buffer = nullptr;
        const uint8_t *source = head.pixels;
        // A single page that needs no conversion is uploaded straight from its own pixels.
        // Otherwise a buffer is filled, so that conversion never alters the page.
        if(e > 0 || convert)
        {
            size_t bytes = size_t(w) * size_t(h) * size_t(bpp);
            buffer = (uint8_t *)memalloc(bytes);
            // Slots left free by rounding up, and pages without pixels, stay zero.
            memset(buffer, 0, bytes);
            source = buffer;
        }
        int x = 0, y = 0;
        for(int i = 0; i < lightmappages.count && y < h; i++)
        {
            lightmappage &page = lightmappages[i];
            int kind = page.kind & LM_KINDMASK;
            if(!takespart(page, mask, value) || kind > LM_BUMPDIRECTION || page.bpp != bpp)
                continue;
            if(fixedfunction ? kind == LM_BUMPDIRECTION : kind != k)
                continue;
            // From here on takespart rejects the page, which is what moves the next round on to
            // the pages still waiting.
            page.gltex = texindex;
            page.offsetx = x;
            page.offsety = y;
            if(tex->unlitx < 0 && page.unlitx >= 0)
            {
                // The texture takes the unlit texel of the first page placed that has one, moved
                // by that page's offset.
                tex->unlitx = page.unlitx + x;
                tex->unlity = page.unlity + y;
            }
            if(buffer && page.pixels)
            {
                uint8_t *dst = buffer + (size_t(y) * size_t(w) + size_t(x)) * size_t(bpp);
                if(fixedfunction && convertlms && kind == LM_BUMP && hasdirections(i))
                    convertbumppage(dst, w * bpp, page, lightmappages[i + 1]);
                else
                    for(int row = 0; row < LM_PAGESIZE; row++)
                        memcpy(dst + size_t(row) * size_t(w) * size_t(bpp), page.pixels + size_t(row) * LM_PAGESIZE * size_t(bpp),
                               size_t(LM_PAGESIZE) * size_t(bpp));
            }
            x += LM_PAGESIZE;
            if(x >= w)
            {
                x = 0;
                y += LM_PAGESIZE;
            }
        }
        gltexture(tex->id, w, h, source, 3, 1, bpp == 4 ? GL_RGBA : GL_RGB, GL_TEXTURE_2D);
        memfree(buffer);
    }
}

void freelightmaptextures()
{
    // Pages must go back to -1, or takespart would skip them and they would keep indexes into an
    // emptied array.
    for(lightmappage &page : lightmappages)
        page.gltex = page.offsetx = page.offsety = -1;
    for(lightmapgltexture &t : lightmapgltextures)
        if(t.id)
        {
            GLuint id = t.id;
            glDeleteTextures(1, &id);
        }
    lightmapgltextures.count = 0;
    if(lightprogresstex)
    {
        GLuint id = lightprogresstex;
        glDeleteTextures(1, &id);
        lightprogresstex = 0;
    }
}

// ---- set-up after a change ----------------------------------------------------------------------

static void neutralentitylight()
{
    for(liveentity *e : gameentities())
    {
        if(!e)
            continue;
        e->lightcolour[0] = e->lightcolour[1] = e->lightcolour[2] = 1;
        e->lightdir[0] = e->lightdir[1] = 0;
        e->lightdir[2] = 1;
    }
}

static void setuplightingas(bool neutral)
{
    // In the neutral case entities get plain light at once and nothing stays pending, so a later
    // shadeentities(false) leaves them as they are. With nolights it ends there, before any
    // texture is made.
    droplightcache(-1);
    if(neutral)
    {
        neutralentitylight();
        entitylightpending = false;
        if(nolights)
            return;
    }
    // Pages without and with LM_ALPHA are placed by separate calls, so they never share a texture.
    makelightmaptextures(LM_ALPHA, 0);
    makelightmaptextures(LM_ALPHA, LM_ALPHA);
    fullbrightlighting = neutral;
    // entities are relit later, from the lightmaps' light
    if(!neutral)
        entitylightpending = true;
}

void setuplighting()
{
    // fullbright counts only in edit mode. A map without pages is lit neutrally too.
    setuplightingas(nolights || (fullbright && editmodeon) || !lightmappages.count);
}

void resetlighting()
{
    setuplightingas(true);
}

// The comma expression sets the import hook during static initialisation; the constant itself only
// gives that assignment a place to run.
static const bool importhooked = (legacymapimported = resetlighting, true);

void rebuildlightmaptextures()
{
    // The order matters: setuplighting places only pages without a texture, so they are released
    // first, and the geometry is rebuilt once pages have their new textures and offsets.
    freelightmaptextures();
    setuplighting();
    rebuildgeometry(false);
}

// ---- setting hooks ----------------------------------------------------------------------------

static void splitrgb(int32_t &value, uint8_t *rgb)
{
    // a grey level stands for the colour of that level on every channel
    if(value <= 255)
        value *= 0x010101;
    // The setting itself has been rewritten by now: 0x19 became 0x191919 and gives 25, 25, 25.
    // Hence 0x0000FF means white, not blue.
    rgb[0] = uint8_t(value >> 16);
    rgb[1] = uint8_t(value >> 8);
    rgb[2] = uint8_t(value);
}

void ambientchanged()
{
    // Nothing is uploaded here. The reserved texel, findunlittexel and convertbumppage read
    // ambientrgb when textures are next made.
    splitrgb(ambient, ambientrgb);
}

void skylightchanged()
{
    splitrgb(skylight, skylightrgb);
}

void fullbrightlevelchanged()
{
    if(lightmapgltextures.count >= 3)
    {
        const uint8_t level[3] = {uint8_t(fullbrightlevel), uint8_t(fullbrightlevel), uint8_t(fullbrightlevel)};
        uploadtexel(lightmapgltextures[2].id, level);
    }
    setuplighting();
}

void fullbrightchanged()
{
    if(!lightmapgltextures.count)
        return;
    setuplighting();
    // Must follow setuplighting, which decides whether entities are pending; after a neutral
    // set-up this call returns at once.
    shadeentities(false);
}

void lightmaptexturelayoutchanged()
{
    // without textures there is nothing to lay out again: the next set-up
    // builds them with the new settings
    if(!lightmapgltextures.count)
        return;
    rebuildlightmaptextures();
}

// ---- single rectangles -----------------------------------------------------------------------

static void uploadrect(const lightmappage &page, const lightmapgltexture &tex, int x, int y, int w, int h)
{
    glBindTexture(GL_TEXTURE_2D, tex.id);
    // The target is moved by the page's place in its texture, while the source starts at the same
    // texel of the page. Source rows are a whole page wide, so the caller must have set the unpack
    // row length to LM_PAGESIZE.
    glTexSubImage2D(GL_TEXTURE_2D, 0, x + page.offsetx, y + page.offsety, w, h, page.bpp == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                    page.pixels + (size_t(x) + size_t(y) * LM_PAGESIZE) * size_t(page.bpp));
}

// Gives one page a texture of its own, exactly page-sized and at offset 0, instead of a place
// among others. It is created without pixels, and uploadlightmaprect fills it one rectangle at a
// time.
static void givepagetexture(int index, int kind)
{
    lightmappage &page = lightmappages[index];
    lightmapgltexture *tex = dynarrayaddzero(lightmapgltextures);
    tex->w = tex->h = LM_PAGESIZE;
    tex->type = kind;
    tex->unlitx = page.unlitx;
    tex->unlity = page.unlity;
    GLuint id = 0;
    glGenTextures(1, &id);
    tex->id = id;
    page.gltex = lightmapgltextures.count - 1;
    page.offsetx = page.offsety = 0;
    gltexture(id, LM_PAGESIZE, LM_PAGESIZE, nullptr, 3, 1, page.bpp == 4 ? GL_RGBA : GL_RGB, GL_TEXTURE_2D);
}

void uploadlightmaprect(const lightmapplacement &rect)
{
    // Ids below LM_FIRSTPAGEID give a negative index and are ignored, as are pages without pixels.
    int index = rect.lmid - LM_FIRSTPAGEID;
    if(index < 0 || index >= lightmappages.count || !lightmappages[index].pixels)
        return;
    if(lightmapgltextures.count < RESERVEDLMTEXTURES)
        makereservedlmtextures();
    bool shaders = renderpath != 0;
    bool bump = (lightmappages[index].kind & LM_KINDMASK) == LM_BUMP && hasdirections(index);
    if(lightmappages[index].gltex < 0)
    {
        int kind = lightmappages[index].kind;
        // Without shaders the kind bits are cleared and the direction page gets no texture,
        // because only the colour is shown.
        givepagetexture(index, shaders ? kind : kind & ~LM_KINDMASK);
        if(shaders && bump && lightmappages[index + 1].gltex < 0)
            givepagetexture(index + 1, kind);
    }
    int x = rect.x, y = rect.y, w = rect.w, h = rect.h;
    if(x + w > LM_PAGESIZE || y + h > LM_PAGESIZE)
        return;
    texupload.pixelstore(GL_UNPACK_ALIGNMENT, 1);
    // The rectangle can be narrower than the page its rows are read from. Alignment 1 is needed
    // because rows of three-byte texels need not end on a multiple of four.
    texupload.pixelstore(GL_UNPACK_ROW_LENGTH, LM_PAGESIZE);
    const lightmappage &page = lightmappages[index];
    if(page.gltex < lightmapgltextures.count)
        uploadrect(page, lightmapgltextures[page.gltex], x, y, w, h);
    if(shaders && bump)
    {
        const lightmappage &directions = lightmappages[index + 1];
        if(directions.gltex >= 0 && directions.gltex < lightmapgltextures.count)
            uploadrect(directions, lightmapgltextures[directions.gltex], x, y, w, h);
    }
    // 0 is GL's default, rows as wide as the upload; a row length left set would skew later
    // uploads that rely on it.
    texupload.pixelstore(GL_UNPACK_ROW_LENGTH, 0);
}

// ---- page dumps ----------------------------------------------------------------------------

void dumplms()
{
    const char *map = curmapname();
    if(!map)
        map = "";
    const char *slash = strrchr(map, '/');
    if(slash)
        map = slash + 1;
    for(int i = 0; i < lightmappages.count; i++)
    {
        const lightmappage &page = lightmappages[i];
        if(!page.pixels)
            continue;
        fixedtext name;
        // The number is the page's index, so skipped pages leave gaps. Page 3 of a map named "a/b"
        // goes to "lightmap_b_3.png".
        formattext(name, "lightmap_%s_%d.png", map, i);
        image img;
        img.width = img.height = LM_PAGESIZE;
        img.bytesperpixel = page.bpp;
        img.levelcount = 1;
        img.rowpitch = LM_PAGESIZE * page.bpp;
        // The image borrows the page's memory without a copy, so it must not be freed through img.
        img.pixels = page.pixels;
        writepng(name, img, true);
    }
}
