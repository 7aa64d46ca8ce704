// The texture table: entries by normalised name, cube maps, the GL reset, reloading and the fallback texture.
#include "engine/texture/texture.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstring>

#include "base/chainedtable.h"
#include "base/fixedtext.h"
#include "base/memory.h"
#include "base/paths.h"
#include "engine/core/gltexcaps.h"
#include "engine/core/loading.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/texture/glupload.h"
#include "engine/texture/envmaps.h"
#include "engine/texture/imagefile.h"
#include "engine/texture/slots.h"
#include "engine/world/mapfile.h"

// Keeps one record per texture name in a hashed table and ties each record to a GL texture. A
// lookup normalises the name and returns an entry already present; otherwise the image file is
// decoded, a record is filled and the pixels are uploaded, while a failed load yields the shared
// fallback and adds nothing. Cube maps take the same path with six images that must agree before
// the table is touched. At a GL reset, freetextures must run while the old context is still
// current, and restorealltextures afterwards loads the surviving records again from their own
// names. The records stay at fixed addresses meanwhile, so pointers held elsewhere remain usable,
// except those to transient entries.
static void reloadtex(const char *name);

SCRIPTCOMMAND(reloadtex, "s");

// recorded by the GL set-up for drivers that need cube maps drawn once
INTVAR(ati_cubemap_bug, 0, 0, 1);

// ---- the table -----------------------------------------------------------------------------------------

// Every entry for the program's life (transient ones until the next GL reset).
static chainedtable<textureentry> texturetable;
// Runs during static initialisation. It has to stay below texturetable, because objects in one
// file are constructed in order of definition.
static int texturetableready = [] {
    chainedtableinit(texturetable, 1024);
    return 1;
}();

// Lives outside the table and has neither a name nor a GL texture, so there is nothing to reload
// or free. That is why the restore, discard and mask functions test for its address.
static textureentry placeholder;
textureentry *fallbacktexture = &placeholder;
bool texturesready = false;

static const char FALLBACKNAME[] = "packages/textures/notexture.png";

textureentry *lookuptexture(const char *name)
{
    if(!name)
        return nullptr;
    // The key must be built exactly as findtexture builds it, or an entry loaded there would not
    // be found here.
    fixedtext key;
    copytext(key, name);
    normalisepath(key);
    return chainedtablefind(texturetable, (const char *)key);
}

// Links a new entry keyed by a heap copy of the name.
static textureentry *addtextureentry(const char *name)
{
    textureentry blank;
    textureentry *t = chainedtableaccess(texturetable, name, blank);
    // A null name marks a node that was just added. It gets its own heap copy at once, since the
    // table reads its keys through this field and the caller's buffer is usually a local one. An
    // entry that already existed keeps its name.
    if(!t->name)
        t->name = dupstring(name);
    return t;
}

static void freealphamask(textureentry *t)
{
    memfree(t->alphamask);
    t->alphamask = nullptr;
}

static void deletegltexture(textureentry *t)
{
    if(t->id)
    {
        GLuint id = t->id;
        glDeleteTextures(1, &id);
        t->id = 0;
    }
}

// The plain GL format of an image and its bytes per pixel; 0 format when it has none.
static GLenum imageformat(const image &img, int &bpp)
{
    // A block size of zero means plain pixels, where the byte count alone decides the format. For
    // compressed data bytesperpixel holds the bytes of a block instead, so bpp is set from the
    // format.
    if(!img.blocksize)
    {
        bpp = img.bytesperpixel;
        switch(img.bytesperpixel)
        {
            case 1: return GL_LUMINANCE;
            case 2: return GL_LUMINANCE_ALPHA;
            case 3: return GL_RGB;
            case 4: return GL_RGBA;
            default: return 0;
        }
    }
    switch(img.compressedformat)
    {
        case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGB_ARB: bpp = 3; return GL_RGB;
        case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
        case GL_COMPRESSED_RGBA_ARB: bpp = 4; return GL_RGBA;
        default: bpp = 4; return 0;
    }
}

static int formatflags(const image &img, GLenum format)
{
    int flags = img.blocksize ? TEX_COMPRESSED : 0;
    if(format == GL_ALPHA || format == GL_RGBA || format == GL_LUMINANCE_ALPHA)
        flags |= TEX_ALPHA;
    return flags;
}

// Bytes of one compressed level of w x h.
static int64_t levelbytes(const image &img, int w, int h)
{
    // Partial blocks count as whole ones, so both sides are rounded up. With 4x4 blocks of 8
    // bytes, a 10x3 level takes 3 * 1 * 8 = 24 bytes, and a 1x1 level still takes 8. The cast
    // comes before the multiplications so that they are done in 64 bits.
    int b = img.blocksize;
    return int64_t((w + b - 1) / b) * ((h + b - 1) / b) * img.bytesperpixel;
}

// The image stays the caller's to free. The entry's id is overwritten without being deleted, so a
// caller that passes an entry must have freed or saved the old GL name first: restoretexture gets
// here only with id 0, and reloadtexture keeps a copy.
textureentry *maketextureentry(textureentry *t, const char *name, image &img, int clamp, bool mipmap, bool canreduce, bool transient,
                               int compress)
{
    if(!t)
        t = addtextureentry(name);
    t->type = TEX_IMAGE | (transient ? TEX_TRANSIENT : 0);
    t->clamp = clamp;
    t->mipmap = mipmap;
    if(!img.pixels)
    {
        // The stub flag tells restoretexture that having no GL texture is this entry's normal
        // state, so it is not loaded again.
        t->type |= TEX_STUB;
        t->w = t->h = t->xs = t->ys = t->bpp = 0;
        return t;
    }
    int bpp = 0;
    GLenum format = imageformat(img, bpp);
    t->bpp = bpp;
    t->type |= formatflags(img, format);
    t->w = t->xs = img.width;
    t->h = t->ys = img.height;
    // The reduce case wins over mipmapping: with canreduce set and reducefilter at 0 the result is
    // 0 even for a mipmapped texture.
    int filter = canreduce && !reducefilter ? 0 : mipmap ? 2 : 1;
    GLuint id = 0;
    glGenTextures(1, &id);
    t->id = id;
    if(img.blocksize)
    {
        const uint8_t *data = img.pixels;
        int levels = img.levelcount;
        // At least one level has to remain, so a texreduce of 5 on an image with 3 levels skips 2.
        int skip = canreduce && texreduce ? (texreduce < levels - 1 ? texreduce : levels - 1) : 0;
        int limit = mipmap && maxtexsize && maxtexsize < hwtexsize ? maxtexsize : hwtexsize;
        // Compressed data is made smaller by stepping over whole levels, not by rescaling. A
        // 1024x512 image with 11 levels, skip 1 and limit 256 goes to 512x256 for the skip, then
        // to 256x128 for the limit, leaving 9 levels. The last level is kept even when it exceeds
        // the limit.
        while(levels > 1 && (skip > 0 || t->w > limit || t->h > limit))
        {
            data += levelbytes(img, t->w, t->h);
            levels--;
            skip--;
            t->w = t->w > 1 ? t->w / 2 : 1;
            t->h = t->h > 1 ? t->h / 2 : 1;
        }
        glcompressedtexture(id, t->w, t->h, data, img.blocksize, img.bytesperpixel, levels, clamp, filter, img.compressedformat,
                            GL_TEXTURE_2D);
        return t;
    }
    int w = t->w, h = t->h;
    // The fitted size goes into w and h while xs and ys keep the source size. gltexture needs
    // both, and the internal format is chosen for the fitted size.
    fittexturesize(w, h, mipmap, canreduce, GL_TEXTURE_2D, compress, t->w, t->h);
    GLenum internal = compressedvariant(format, t->w, t->h, compress);
    gltexture(id, t->w, t->h, img.pixels, clamp, filter, internal, GL_TEXTURE_2D, t->xs, t->ys, img.rowpitch, false, format);
    return t;
}

textureentry *findtexture(const char *name, int clamp, bool mipmap, bool messages)
{
    if(!name || !name[0])
        return fallbacktexture;
    fixedtext key;
    copytext(key, name);
    normalisepath(key);
    textureentry *t = chainedtablefind(texturetable, (const char *)key);
    // An entry that exists is returned as it is: clamp and mipmap count only for the call that
    // loads the texture.
    if(t)
        return t;
    // Tested after the lookup, so that an entry already in the table is found whatever the flag
    // says.
    if(!texturesready)
        return fallbacktexture;
    image img;
    // The loader may set a compression request here, which is handed on to maketextureentry.
    int request = 0;
    if(!loadtextureimage(img, key, messages, &request))
    {
        freeimage(img);
        return fallbacktexture;
    }
    t = maketextureentry(nullptr, key, img, clamp, mipmap, false, false, request);
    freeimage(img);
    return t;
}

bool loadfallbacktexture()
{
    textureentry *t = findtexture(FALLBACKNAME, 0, true, true);
    // A failed load returns fallbacktexture, which at start-up is still the placeholder. The id
    // test also turns down a stub, which could not be drawn in place of a missing texture.
    // texturesready must be set before this call.
    if(t == &placeholder || !t->id)
        return false;
    fallbacktexture = t;
    return true;
}

bool bindtexturebyname(const char *name, int clamp)
{
    textureentry *t = findtexture(name, clamp, true, false);
    // Something is bound even on failure: the fallback, or GL's default texture 0 while the
    // fallback is the placeholder.
    glBindTexture(GL_TEXTURE_2D, t->id);
    return t != fallbacktexture;
}

// ---- cube maps ---------------------------------------------------------------------------------------

static const cubemapside cubemapsides[6] = {
    {"lf", GL_TEXTURE_CUBE_MAP_NEGATIVE_X_ARB, true, true, true},
    {"rt", GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB, false, false, true},
    {"ft", GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB, true, false, false},
    {"bk", GL_TEXTURE_CUBE_MAP_POSITIVE_Y_ARB, false, true, false},
    {"dn", GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB, false, false, true},
    {"up", GL_TEXTURE_CUBE_MAP_POSITIVE_Z_ARB, false, false, true},
};

const cubemapside &cubemapsideat(int i)
{
    return cubemapsides[i >= 0 && i < 6 ? i : 0];
}

void forcecubemapupload(uint32_t id)
{
    // With both matrices at identity the points at (0, 0) fall in the middle of the viewport, so
    // they are not clipped away before the driver uses the texture.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    bool texture2d = glIsEnabled(GL_TEXTURE_2D), depthtest = glIsEnabled(GL_DEPTH_TEST), blend = glIsEnabled(GL_BLEND);
    if(texture2d)
        glDisable(GL_TEXTURE_2D);
    if(depthtest)
        glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_CUBE_MAP_ARB);
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, id);
    // Under this blend function the vertex alpha of 0 gives the points no weight, so the colours
    // on screen do not change.
    if(!blend)
    {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glBegin(GL_POINTS);
    for(int i = 0; i < 3; i++)
    {
        glColor4f(1, 1, 1, 0);
        glTexCoord3f(0, 0, 1);
        glVertex2f(0, 0);
    }
    glEnd();
    if(!blend)
        glDisable(GL_BLEND);
    if(depthtest)
        glEnable(GL_DEPTH_TEST);
    if(texture2d)
        glEnable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    // The modelview matrix is still the current mode here, so it is popped first and the
    // projection after it. The function returns in modelview mode.
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

static void freesides(image *sides)
{
    for(int i = 0; i < 6; i++)
        freeimage(sides[i]);
}

// Works in two ways: with a name it looks in the table and adds an entry, without one it reloads t
// from t's own name. Either way the six sides are loaded and checked before a record is changed,
// so a failure leaves the entry as it was.
textureentry *loadcubemap(textureentry *t, const char *name, bool mipmap, bool messages, bool transient)
{
    if(!glcaps.hascubemap)
        return nullptr;
    fixedtext pattern;
    if(name)
    {
        copytext(pattern, name);
        normalisepath(pattern);
        textureentry *existing = chainedtablefind(texturetable, (const char *)pattern);
        if(existing)
        {
            // A request for a lasting texture makes a transient entry permanent, so that it
            // survives the next GL reset. The reverse does not happen.
            if(!transient)
                existing->type &= ~TEX_TRANSIENT;
            return existing;
        }
    }
    else if(t && t->name)
        copytext(pattern, t->name);
    else
        return nullptr;
    image sides[6];
    int request = 0;
    int sidesize = 0;
    const char *star = strchr(pattern, '*');
    for(int i = 0; i < 6; i++)
    {
        fixedtext sidename;
        if(star)
        {
            // The size includes the terminator. For "sky_*.jpg" the star is at index 4, so 5 bytes
            // give "sky_", and the first side becomes "sky_lf.jpg".
            copytextsize(sidename, pattern, size_t(star - pattern) + 1);
            appendtext(sidename, cubemapsides[i].suffix);
            appendtext(sidename, star + 1);
        }
        else
            copytext(sidename, pattern);
        image &side = sides[i];
        if(!loadtextureimage(side, sidename, messages, &request) || !side.pixels)
        {
            freesides(sides);
            return nullptr;
        }
        if(side.width != side.height)
        {
            if(messages)
                consoleprinttype(CON_ERROR, "cubemap texture %s does not have square size", sidename);
            freesides(sides);
            return nullptr;
        }
        if(i > 0)
        {
            const image &first = sides[0];
            // Compressed blocks are uploaded as they are, so size and level count must agree along
            // with the format. Plain sides need only the same bytes per pixel, because each is
            // scaled to the common size on upload; sidesize therefore collects the largest.
            bool match = side.blocksize
                             ? side.compressedformat == first.compressedformat && side.width == first.width &&
                                   side.height == first.height && side.levelcount == first.levelcount
                             : !first.blocksize && side.bytesperpixel == first.bytesperpixel;
            if(!match)
            {
                if(messages)
                    consoleprinttype(CON_ERROR, "cubemap texture %s doesn't match other sides' format", sidename);
                freesides(sides);
                return nullptr;
            }
        }
        if(side.width > sidesize)
            sidesize = side.width;
    }
    if(name)
        t = addtextureentry(pattern);
    int bpp = 0;
    GLenum format = imageformat(sides[0], bpp);
    t->type = TEX_CUBEMAP | (transient ? TEX_TRANSIENT : 0) | formatflags(sides[0], format);
    t->bpp = bpp;
    t->clamp = 3;
    t->mipmap = mipmap;
    t->xs = t->ys = sidesize;
    // envmapsize is a power of two exponent: 8 caps the size at 256, so sides of 512 become 256
    // while sides of 128 stay at 128.
    int size = 1 << envmapsize < sidesize ? 1 << envmapsize : sidesize;
    fittexturesize(size, size, mipmap, false, GL_TEXTURE_CUBE_MAP_ARB, request, t->w, t->h);
    GLenum internal = sides[0].blocksize ? sides[0].compressedformat : compressedvariant(format, t->w, t->h, request);
    // Plain RGB that compressedvariant left uncompressed is stored with fewer bits per channel;
    // formats with alpha are untouched.
    if(internal == GL_RGB)
        internal = GL_RGB5;
    GLuint id = 0;
    glGenTextures(1, &id);
    t->id = id;
    int filter = mipmap ? 2 : 1;
    for(int i = 0; i < 6; i++)
    {
        image &side = sides[i];
        // The picture must be turned to its face's orientation before the upload below reads its
        // pixels.
        imagereorient(side, cubemapsides[i].flipx, cubemapsides[i].flipy, cubemapsides[i].swapxy, 0);
        if(side.blocksize)
        {
            const uint8_t *data = side.pixels;
            int levels = side.levelcount, w = side.width, h = side.height;
            while(levels > 1 && (w > t->w || h > t->h))
            {
                data += levelbytes(side, w, h);
                levels--;
                w = w > 1 ? w / 2 : 1;
                h = h > 1 ? h / 2 : 1;
            }
            // Filtering and clamping belong to the whole texture, so they are set once, with side
            // 0. The other faces then go into the same texture, and gltexture gets id 0 for them.
            if(i == 0)
                texfilters(id, data, 3, filter, side.compressedformat, GL_TEXTURE_CUBE_MAP_ARB);
            uploadcompressedlevels(GL_TEXTURE_CUBE_MAP_ARB, cubemapsides[i].target, side.compressedformat, w, h, data, side.blocksize,
                                   side.bytesperpixel, levels, mipmap);
        }
        else
            gltexture(i == 0 ? id : 0, t->w, t->h, side.pixels, 3, filter, internal, cubemapsides[i].target, side.width, side.height,
                      side.rowpitch, false, format);
    }
    if(ati_cubemap_bug)
        forcecubemapupload(id);
    freesides(sides);
    return t;
}

textureentry *cubemapbyname(const char *name, bool mipmap, bool messages, bool transient)
{
    if(!glcaps.hascubemap || !name)
        return nullptr;
    fixedtext pname;
    copytext(pname, joinrelpath("packages/", name, nullptr, nullptr));
    normalisepath(pname);
    if(strchr(pname, '*'))
        return loadcubemap(nullptr, pname, mipmap, messages, transient);
    fixedtext pattern;
    formattext(pattern, "%s_*.jpg", pname);
    // Silent even when messages is set, since a missing jpg is no error while the png has yet to
    // be tried. Only the failure of both is reported.
    textureentry *t = loadcubemap(nullptr, pattern, mipmap, false, transient);
    if(t)
        return t;
    formattext(pattern, "%s_*.png", pname);
    t = loadcubemap(nullptr, pattern, mipmap, false, transient);
    if(!t && messages)
        consoleprinttype(CON_ERROR, "could not load envmap %s", name);
    return t;
}

// ---- GL reset and reloading --------------------------------------------------------------------------

// Loads an image entry again from its name into the record.
static bool reloadimagetexture(textureentry *t)
{
    image img;
    int request = 0;
    if(!loadtextureimage(img, t->name, true, &request))
    {
        freeimage(img);
        return false;
    }
    // Reached only after the image was read, so a missing file leaves the record alone. Clamp and
    // mipmap come from the record, which keeps the settings of the first load.
    maketextureentry(t, nullptr, img, t->clamp, t->mipmap, false, false, request);
    freeimage(img);
    return true;
}

// Reloads the entry's GL texture by its kind; true for kinds that have none.
static bool reloadentry(textureentry *t)
{
    switch(t->type & TEX_KINDMASK)
    {
        case TEX_IMAGE: return reloadimagetexture(t);
        case TEX_CUBEMAP: return loadcubemap(t, nullptr, t->mipmap, true, false) != nullptr;
        default: return true;
    }
}

bool restoretexture(textureentry *t)
{
    if(!t || t == &placeholder)
        return false;
    // An entry with a GL texture is left alone, so calling this repeatedly costs nothing and
    // cannot lose a GL name.
    if(t->id || (t->type & TEX_STUB))
        return true;
    return reloadentry(t);
}

bool restoretexturebyname(const char *name)
{
    textureentry *t = lookuptexture(name);
    return !t || restoretexture(t);
}

void restorealltextures()
{
    int total = texturetable.count, done = 0;
    // Reloading fills existing records and adds none, so the table does not change under the
    // sweep. The 50th of 200 entries shows 0.25. An entry that fails keeps id 0 and the sweep goes
    // on.
    chainedtableeach(texturetable, [&](textureentry &t) {
        done++;
        loadingprogress = float(done) / float(total);
        restoretexture(&t);
    });
    loadingprogress = 0;
}

// Unlinks a transient entry; its pointer is invalid afterwards.
static void removeentry(textureentry *t)
{
    // The name is the key that the removal needs, and the node holding the pointer is gone
    // afterwards. So the pointer is saved first and the text freed last.
    char *name = t->name;
    chainedtableremove(texturetable, (const char *)name);
    memfree(name);
}

void freetextures()
{
    // the sky envmap may be a transient entry: it goes before the table is swept
    clearenvmaps();
    // Transient entries are collected first and removed after the sweep, because unlinking nodes
    // would disturb the walk over the table.
    dynarray<textureentry *> transients;
    chainedtableeach(texturetable, [&](textureentry &t) {
        freealphamask(&t);
        deletegltexture(&t);
        if(t.type & TEX_TRANSIENT)
            dynarrayadd(transients, &t);
    });
    for(textureentry *t : transients)
        removeentry(t);
    dynarrayfree(transients);
    // Slots may still point to the transient entries just removed, such as thumbnails, so their
    // pointers must be cleared before anyone uses them.
    clearslottextures();
}

void discardtexture(textureentry *t)
{
    if(!t || t == &placeholder)
        return;
    freealphamask(t);
    deletegltexture(t);
    // A permanent entry stays in the table with id 0, so pointers to it remain valid and
    // restoretexture can load it again.
    if(t->type & TEX_TRANSIENT)
        removeentry(t);
}

bool reloadtexture(const char *name)
{
    textureentry *t = lookuptexture(name);
    if(!t)
    {
        consoleprinttype(CON_ERROR, "texture %s is not loaded", name);
        return false;
    }
    // reloadentry fills the record as a permanent one, which would lose the transient flag.
    if(t->type & TEX_TRANSIENT)
    {
        consoleprinttype(CON_ERROR, "can't reload transient texture %s", name);
        return false;
    }
    // The mask goes before the record is copied, so that neither copy holds a freed pointer. The
    // next texturealphamask call builds it from the new file.
    freealphamask(t);
    textureentry old = *t;
    // With the id cleared, the failure path below can delete only a GL texture made by this
    // reload, not the old one.
    t->id = 0;
    if(!reloadentry(t))
    {
        deletegltexture(t);
        *t = old;
        consoleprinttype(CON_ERROR, "failed to reload texture %s", name);
        return false;
    }
    // The old GL texture is deleted only once its replacement is in place.
    if(old.id)
    {
        GLuint id = old.id;
        glDeleteTextures(1, &id);
    }
    return true;
}

static void reloadtex(const char *name)
{
    reloadtexture(name);
}

// ---- alpha masks --------------------------------------------------------------------------------------

const uint8_t *texturealphamask(textureentry *t)
{
    if(!t || t == &placeholder || t->alphamask)
        return t ? t->alphamask : nullptr;
    if((t->type & (TEX_STUB | TEX_COMPRESSED)) || (t->type & TEX_KINDMASK) != TEX_IMAGE)
        return nullptr;
    int w = 0, h = 0;
    // A null result is not remembered, so a later call tries the file again.
    t->alphamask = makealphamaskbits(t->name, w, h);
    return t->alphamask;
}

static const textureentry *mapshotofmap(const char *filename)
{
    return findtexture(filename, 3, true, false);
}

// The comma expression installs the callback during static initialisation and yields true; the
// constant exists only to have that run.
static const bool mapshothooked = (mapshotquery = mapshotofmap, true);
