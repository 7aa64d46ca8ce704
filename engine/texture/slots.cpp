// Texture slots and material slots: the texture command, resets, loading and merging of layers.
#include "engine/texture/slots.h"

#include <cstdlib>
#include <cstring>

#include "base/memory.h"
#include "base/paths.h"
#include "engine/gameseam.h"
#include "engine/core/glcaps.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"
#include "engine/texture/image.h"
#include "engine/texture/imagefile.h"
#include "engine/texture/texture.h"
#include "engine/world/materialnames.h"

// Keeps the list of texture slots and the fixed set of material slots, which script commands fill
// and first use turns into GL textures. A diffuse line picks the slot that following layer lines
// join, through currentmaterialslot. Adding a layer clears the slot's loaded flag; loadslot later
// merges layers where the render path allows and finds or creates their textures. Vslots point
// back at their slot, so they must be redirected or freed whenever slots are deleted. After a GL
// reset the loaded and linked flags are cleared, which makes the next use load and link again.
static void texturecmd(const char *type, const char *name, int32_t *rot, int32_t *xoffset, int32_t *yoffset, float *scale);
static void texturereset(int32_t *first);
static void materialreset();
static void autograss(const char *name);
static void texffenv(int32_t *flag);

SCRIPTCOMMANDN(texture, texturecmd, "ssiiif");
SCRIPTCOMMAND(texturereset, "i");
SCRIPTCOMMAND(materialreset, "");
SCRIPTCOMMAND(autograss, "s");
SCRIPTCOMMAND(texffenv, "i");

// ---- globals (slots until texturereset or emptyslots; material slots for the program's life) ----

dynarray<slot *> slotlist;
slot dummyslot = [] {
    slot s;
    memset((void *)&s, 0, sizeof(s));
    s.index = -1;
    s.layermaskscale = 1;
    s.variants = &dummyvslot;
    return s;
}();
matslot materialslots[MATERIALSLOTS];
int32_t currentmaterialslot = -1;

// Overwrites pointers without freeing them, so the lists and texts must be released first or the
// memory be new. Only the slot part is cleared, which leaves a material slot's matvslot alone.
static void initslot(slot &s, int index)
{
    memset((void *)&s, 0, sizeof(slot));
    s.index = index;
    s.layermaskscale = 1;
}

// Empties the slot part of a material slot and resets its vslot to the
// base defaults; the vslot stays the slot's only variant.
static void resetmatslot(matslot &m)
{
    dynarrayfree(m.layers);
    dynarrayfree(m.params);
    memfree(m.autograss);
    memfree(m.layermaskname);
    if(m.layermask)
    {
        freeimage(*m.layermask);
        memfree(m.layermask);
    }
    dynarrayfree(m.matvslot.params);
    // This clears variants as well, so the slot and its vslot have to be pointed at each other
    // again below.
    initslot(m, -1);
    initvslot(&m.matvslot, nullptr, -1);
    m.matvslot.slot = &m;
    m.variants = &m.matvslot;
}

static int materialslotsready = [] {
    for(matslot &m : materialslots)
    {
        // Zeroed first because resetmatslot frees whatever the fields point to.
        memset((void *)&m, 0, sizeof(m));
        resetmatslot(m);
    }
    return 1;
}();

// Frees what the slot owns, but neither its vslots nor its layers' textures, and leaves slotlist
// as it is. The caller must take the pointer off the list and see to vslots that still point here.
static void deleteslot(slot *s)
{
    dynarrayfree(s->layers);
    dynarrayfree(s->params);
    memfree(s->autograss);
    memfree(s->layermaskname);
    if(s->layermask)
    {
        freeimage(*s->layermask);
        memfree(s->layermask);
    }
    memfree(s);
}

// ---- lookup ------------------------------------------------------------------------------------------

slot &getslot(int index, bool load)
{
    slot *s = index >= 0 && index < slotlist.count ? slotlist[index] : slotlist.count >= 2 ? slotlist[1] : &dummyslot;
    if(load && !s->loaded)
        loadslot(*s, false);
    return *s;
}

matslot &getmatslot(int index, bool load)
{
    matslot &m = materialslots[index >= 0 && index < MATERIALSLOTS ? index : 0];
    if(load && !m.matvslot.linked)
    {
        // Loading comes before linking because loadslot prepares the shader's detail shader, which
        // linkvslotshader reads.
        if(!m.loaded)
            loadslot(m, true);
        linkvslotshader(&m.matvslot, true);
        m.matvslot.linked = true;
    }
    return m;
}

// ---- the texture command -----------------------------------------------------------------------

static const char *const layerletters[TEX_NUMKINDS] = {"c", "u", "d", "n", "g", "s", "z", "e"};

// The layer kind of a type text: its letter, else the decimal number it
// starts with (0 for none); -1 for a number outside the kinds.
static int layerkind(const char *type)
{
    for(int i = 0; i < TEX_NUMKINDS; i++)
        if(!strcmp(type, layerletters[i]))
            return i;
    // A text without leading digits gives 0, the diffuse kind, so a material name opens a slot
    // just as "c" does. "3x" gives 3, while "12" reaches 12 and is refused; returning at once also
    // keeps long numbers from overflowing.
    int kind = 0;
    for(const char *p = type; *p >= '0' && *p <= '9'; p++)
    {
        kind = kind * 10 + (*p - '0');
        if(kind >= TEX_NUMKINDS)
            return -1;
    }
    return kind;
}

// The material slot a type names, -1 none. Material values outside the 32
// slots (clip, death, alpha ...) name no slot.
static int materialslotof(const char *type)
{
    int mat = materialbyname(type);
    return mat >= 0 && mat < MATERIALSLOTS ? mat : -1;
}

// The first vslot with changed mask 0 after the base of the most recent
// earlier slot that has variants, so re-declared slots get their old numbers.
static vslot *findunclaimedbase()
{
    // If the newest slot with variants has its base at index 4, the search starts at 5 and skips
    // changed vslots, which are variants and cannot serve as a base.
    int start = 0;
    for(int i = slotlist.count - 1; i >= 0; i--)
        if(slotlist[i]->variants)
        {
            start = slotlist[i]->variants->index + 1;
            break;
        }
    for(int i = start > 0 ? start : 0; i < vslotlist.count; i++)
        if(!vslotlist[i]->changed)
            return vslotlist[i];
    return nullptr;
}

static vslot *claimbasevslot(slot &s, vslot *base)
{
    if(base)
    {
        // The whole chain moves to the new slot, so faces that name one of its variants show the
        // re-declared texture. Clearing linked makes each one link to the new slot's shader.
        for(vslot *v = base; v; v = v->next)
        {
            v->slot = &s;
            v->linked = false;
        }
        s.variants = base;
        return base;
    }
    vslot *v = (vslot *)memalloc(sizeof(vslot));
    memset((void *)v, 0, sizeof(vslot));
    initvslot(v, &s, vslotlist.count);
    dynarrayadd(vslotlist, v);
    return v;
}

static void texturecmd(const char *type, const char *name, int32_t *rot, int32_t *xoffset, int32_t *yoffset, float *scale)
{
    if(slotlist.count >= MAXSLOTS)
        return;
    int kind = layerkind(type);
    if(kind < 0)
    {
        consoleprinttype(CON_ERROR, "unknown texture type: %s", type);
        return;
    }
    int mat = materialslotof(type);
    slot *target = nullptr;
    vslot *reused = nullptr;
    if(kind == TEX_DIFFUSE)
    {
        // The limit is tested before anything is added, so a refused line leaves both lists and
        // the current material slot unchanged. An unclaimed base needs no new number and passes
        // even when the vslot list is full.
        if(mat < 0)
        {
            // a new slot needs a base vslot: an unclaimed one or a new number
            reused = findunclaimedbase();
            if(!reused && vslotlist.count >= MAXVSLOTS)
            {
                consoleprinttype(CON_ERROR, "too many virtual slots for texture %s", name);
                return;
            }
        }
        // Set on every diffuse line: a material slot receives the following layers, while -1 sends
        // them to the last slot of slotlist.
        currentmaterialslot = mat;
        if(mat < 0)
        {
            target = (slot *)memalloc(sizeof(slot));
            initslot(*target, slotlist.count);
            dynarrayadd(slotlist, target);
        }
        else
            target = &materialslots[mat];
    }
    else if(currentmaterialslot >= 0)
        target = &materialslots[currentmaterialslot];
    else if(!slotlist.count)
        return;
    else
        target = slotlist.last();

    target->texmask |= 1 << kind;
    target->loaded = false;
    // This only warns; the layer is still added.
    if(target->layers.count >= 8)
        consoleprinttype(CON_WARN, "warning: too many textures in slot %d", slotlist.count - 1);
    slotlayer *l = dynarrayaddzero(target->layers);
    l->kind = kind;
    l->tex = nullptr;
    l->combined = -1;
    copytextsize(l->name, name, sizeof(l->name));
    normalisepath(l->name);
    if(kind != TEX_DIFFUSE)
        return;

    setslotshader(target);
    vslot *base = mat >= 0 ? &materialslots[mat].matvslot : claimbasevslot(*target, reused);
    resetvslotvalues(base);
    // Bad arguments are replaced rather than refused: a rotation of 7 becomes 5 and -1 becomes 0,
    // a negative offset becomes 0, and a scale of 0 or less becomes 1.
    base->rotation = *rot < 0 ? 0 : *rot > 5 ? 5 : *rot;
    base->xoffset = *xoffset > 0 ? *xoffset : 0;
    base->yoffset = *yoffset > 0 ? *yoffset : 0;
    base->scale = *scale > 0 ? *scale : 1;
    // Variants take the base's new value for each property they do not change themselves. One
    // whose mask is VSLOT_SCALE keeps its own scale and takes all the rest.
    for(vslot *v = base->next; v; v = v->next)
        copyvslotprops(*v, *base, ~v->changed & VSLOT_ALL);
}

// Map configurations reset slots in overriding mode; otherwise only an
// editor may.
static bool slotresetallowed()
{
    return (identflagword & IDF_OVERRIDDEN) || editallowed();
}

static void texturereset(int32_t *first)
{
    if(!slotresetallowed())
        return;
    resetslotshader();
    int n = *first < 0 ? 0 : *first > slotlist.count ? slotlist.count : *first;
    for(int i = n; i < slotlist.count; i++)
    {
        slot *s = slotlist[i];
        // The vslots outlive their slot, so they are pointed at dummyslot before it is freed. They
        // stay in vslotlist, where findunclaimedbase can hand them to slots declared later.
        for(vslot *v = s->variants; v; v = v->next)
            v->slot = &dummyslot;
        deleteslot(s);
    }
    dynarrayshrink(slotlist, n);
}

static void materialreset()
{
    if(!slotresetallowed())
        return;
    for(matslot &m : materialslots)
        resetmatslot(m);
}

static void autograss(const char *name)
{
    if(!slotlist.count)
        return;
    slot *s = slotlist.last();
    memfree(s->autograss);
    // The slot owns this copy; an empty name leaves it without one.
    s->autograss = name[0] ? dupstring(joinrelpath("packages", name, nullptr, "<ffskip><premul>")) : nullptr;
}

static void texffenv(int32_t *flag)
{
    if(!slotlist.count)
        return;
    slotlist.last()->ffenv = *flag > 0;
}

// ---- loading and merging -------------------------------------------------------------------------

void appendlayerkey(char *key, bool merged, const char *prefix, const char *name)
{
    // Appending "b.jpg" as merged with the prefix "<ffenv>" to "packages/a.jpg" gives
    // "packages/a.jpg&<ffenv>packages/b.jpg". The key buffer must hold FIXEDTEXT_SIZE characters.
    if(merged)
        appendtext(key, "&", FIXEDTEXT_SIZE);
    if(prefix)
        appendtext(key, prefix, FIXEDTEXT_SIZE);
    fixedtext part;
    formattext(part, "packages/%s", name);
    normalisepath(part);
    appendtext(key, part, FIXEDTEXT_SIZE);
}

// The slot's environment map is drawn by the fixed-function units.
static bool ffenvmapcase(const slot &s)
{
    return s.shader && (s.shader->type & SHADER_ENVMAP) && s.ffenv && glcaps.hascubemap && maxtmus > 1;
}

// Widens 1 or 2 channels to RGB and puts the first channel of depth into a
// fourth channel.
static void mergedepthalpha(image &normal, const image &depth)
{
    int bpp = normal.bytesperpixel;
    image out;
    // Both images must have the same size, which loadslotlayer ensures by scaling. A new image is
    // built because the source may have fewer than 4 channels; an alpha it already had is replaced
    // by the depth.
    initimage(out, normal.width, normal.height, 4);
    for(int y = 0; y < normal.height; y++)
    {
        const uint8_t *s = normal.pixels + int64_t(y) * normal.rowpitch;
        const uint8_t *d = depth.pixels + int64_t(y) * depth.rowpitch;
        uint8_t *o = out.pixels + int64_t(y) * out.rowpitch;
        for(int x = 0; x < normal.width; x++, s += bpp, d += depth.bytesperpixel, o += 4)
        {
            o[0] = s[0];
            o[1] = bpp >= 2 ? s[1] : s[0];
            o[2] = bpp >= 3 ? s[2] : bpp == 2 ? s[1] : s[0];
            o[3] = d[0];
        }
    }
    replaceimage(normal, out);
}

static void mergedecal(image &diffuse, const image &decal)
{
    // Without four channels the decal has no alpha to blend by, and the diffuse image stays as it
    // is.
    if(decal.bytesperpixel != 4)
        return;
    imagetorgb(diffuse);
    for(int y = 0; y < diffuse.height; y++)
    {
        uint8_t *p = diffuse.pixels + int64_t(y) * diffuse.rowpitch;
        const uint8_t *d = decal.pixels + int64_t(y) * decal.rowpitch;
        // Blends by the decal's alpha: a diffuse 100 under a decal 200 with alpha 51 gives (100 *
        // 204 + 200 * 51) / 255 = 120.
        for(int x = 0; x < diffuse.width; x++, p += diffuse.bytesperpixel, d += 4)
            for(int c = 0; c < 3; c++)
                p[c] = uint8_t((p[c] * (255 - d[3]) + d[c] * d[3]) / 255);
    }
}

// The fixed-function bump term of a normal-map texel: max(2z - 255, 0).
static int bumpterm(const uint8_t *n)
{
    // A z of 255 gives 255, 128 gives 1, and 127 or less gives 0.
    int v = 2 * n[2] - 255;
    return v > 0 ? v : 0;
}

static void mergenormalshade(image &diffuse, const image &normal, bool envcase, bool specchosen)
{
    // The shade comes from the third channel, so an image without one cannot shade anything.
    if(normal.bytesperpixel <= 2)
        return;
    enum
    {
        SHADE_RGB,
        SHADE_ALL,
        SHADE_ALPHA
    } mode = SHADE_RGB;
    // In the environment-map case a diffuse image with alpha has all four channels shaded. One
    // without alpha stores the bump term in a new alpha and keeps its colours unshaded, unless no
    // specular layer was taken and some normal has z below 248; then only the colours are shaded.
    if(envcase)
    {
        if(diffuse.bytesperpixel == 4)
            mode = SHADE_ALL;
        else
        {
            bool lowz = false;
            for(int y = 0; y < normal.height && !lowz; y++)
            {
                const uint8_t *n = normal.pixels + int64_t(y) * normal.rowpitch;
                for(int x = 0; x < normal.width; x++, n += normal.bytesperpixel)
                    if(n[2] < 248)
                    {
                        lowz = true;
                        break;
                    }
            }
            mode = !specchosen && lowz ? SHADE_RGB : SHADE_ALPHA;
        }
    }
    if(mode == SHADE_ALPHA)
        imagetorgba(diffuse);
    else if(mode == SHADE_RGB)
        imagetorgb(diffuse);
    for(int y = 0; y < diffuse.height; y++)
    {
        uint8_t *p = diffuse.pixels + int64_t(y) * diffuse.rowpitch;
        const uint8_t *n = normal.pixels + int64_t(y) * normal.rowpitch;
        for(int x = 0; x < diffuse.width; x++, p += diffuse.bytesperpixel, n += normal.bytesperpixel)
        {
            int bump = bumpterm(n);
            int channels = mode == SHADE_ALL ? 4 : 3;
            // A channel of 200 with a bump term of 128 becomes 25600 / 255 = 100.
            for(int c = 0; c < channels; c++)
                p[c] = uint8_t(p[c] * bump / 255);
            if(mode == SHADE_ALPHA)
                p[3] = uint8_t(bump);
        }
    }
}

static void loadslotlayer(slot &s, int position, bool forced)
{
    bool ff = renderpath == 0;
    int kind = s.layers[position].kind;
    // On the fixed-function path only the diffuse and glow layers get images of their own, unless
    // loading is forced.
    if(ff && !forced && kind != TEX_DIFFUSE && kind != TEX_GLOW)
    {
        s.layers[position].tex = fallbacktexture;
        return;
    }
    fixedtext key = "";
    appendlayerkey(key, false, nullptr, s.layers[position].name);
    bool envcase = ff && ffenvmapcase(s);
    bool specchosen = false;
    if(!forced)
    {
        // Chooses the layers to merge before any image is read, because the key must name them
        // all. Layers on either side of this one are considered, but not those already held by
        // another.
        for(int j = 0; j < s.layers.count; j++)
        {
            slotlayer &m = s.layers[j];
            if(j == position || m.combined >= 0)
                continue;
            bool take = false;
            const char *prefix = nullptr;
            if(!ff)
                take = (kind == TEX_DIFFUSE && m.kind == TEX_SPEC) || (kind == TEX_NORMAL && m.kind == TEX_DEPTH);
            else if(kind == TEX_DIFFUSE)
            {
                // The fixed-function diffuse takes every free decal and normal layer, and specular
                // layers only when the environment map is drawn too.
                take = m.kind == TEX_DECAL || m.kind == TEX_NORMAL || (m.kind == TEX_SPEC && envcase);
                if(envcase && (m.kind == TEX_NORMAL || m.kind == TEX_SPEC))
                    prefix = "<ffenv>";
            }
            if(!take)
                continue;
            m.combined = position;
            specchosen = specchosen || m.kind == TEX_SPEC;
            appendlayerkey(key, true, prefix, m.name);
            // the shader paths merge at most one layer
            if(!ff)
                break;
        }
    }
    // The key spells out all merged images and their prefixes, so slots with the same combination
    // share one texture and skip reading files.
    textureentry *known = lookuptexture(key);
    if(known)
    {
        s.layers[position].tex = known;
        return;
    }
    image img;
    int request = 0;
    if(!loadslotlayerimage(img, s.layers[position].name, kind, false, &request) || !imageloaded(img))
    {
        freeimage(img);
        s.layers[position].tex = fallbacktexture;
        return;
    }
    // Block-compressed data has no plain pixels to merge into, so such an image is used as it is.
    if(!img.blocksize)
        for(int j = 0; j < s.layers.count; j++)
        {
            const slotlayer &m = s.layers[j];
            if(m.combined != position)
                continue;
            image part;
            // A part that cannot be read or is compressed is left out, and the remaining parts are
            // still merged.
            if(!loadslotlayerimage(part, m.name, m.kind, false, nullptr) || !imageloaded(part) || part.blocksize)
            {
                freeimage(part);
                continue;
            }
            // The merge loops step through both images by the size of the first, so the part must
            // match it.
            if(part.width != img.width || part.height != img.height)
                imagescale(part, img.width, img.height);
            if(!ff && m.kind == TEX_SPEC)
                imagemergealpha(img, part, false);
            else if(!ff && m.kind == TEX_DEPTH)
                mergedepthalpha(img, part);
            else if(m.kind == TEX_DECAL)
                mergedecal(img, part);
            else if(m.kind == TEX_NORMAL)
                mergenormalshade(img, part, envcase, specchosen);
            else if(m.kind == TEX_SPEC)
                imagemergealpha(img, part, envcase);
            freeimage(part);
            if(!ff)
                break;
        }
    textureentry *t = maketextureentry(nullptr, key, img, 0, true, true, true, request);
    freeimage(img);
    s.layers[position].tex = t;
    // merged layers show the texture that holds them
    for(slotlayer &m : s.layers)
        if(m.combined == position)
            m.tex = t;
}

slot &loadslot(slot &s, bool forced)
{
    // Linked before any layer loads, so that the shader's detail shader is ready.
    linkslotshader(&s, true);
    // merges are chosen again: a layer added since the last load may change them
    for(slotlayer &l : s.layers)
        l.combined = -1;
    // With diffuse then specular on the shader path, the first turn takes the specular layer and
    // the second skips it. In the opposite order the specular loads alone first and is then taken
    // by the diffuse.
    for(int i = 0; i < s.layers.count; i++)
    {
        if(s.layers[i].combined >= 0)
            continue;
        if(s.layers[i].kind == TEX_ENVMAP)
        {
            bool usable = forced || renderpath != 0 || ffenvmapcase(s);
            if(glcaps.hascubemap && usable)
                s.layers[i].tex = cubemapbyname(s.layers[i].name, true, true, false);
        }
        else
            loadslotlayer(s, i, forced);
    }
    // Set even when images failed, so that a missing file is not tried again on each use.
    s.loaded = true;
    return s;
}

// ---- lifecycle -----------------------------------------------------------------------------------

void emptyslots()
{
    resetslotshader();
    // The vslots are not redirected as in texturereset, because freevslots removes them right
    // after. Nothing may follow a vslot's slot pointer in between.
    while(slotlist.count)
    {
        deleteslot(slotlist.last());
        slotlist.count--;
    }
    dynarrayfree(slotlist);
    freevslots();
    for(matslot &m : materialslots)
        resetmatslot(m);
    currentmaterialslot = -1;
}

void relinkslotshaders()
{
    // Slots and vslots not yet loaded or linked are passed over, as their first use links them.
    // Slots go before vslots because linking a slot restores the detail shader its vslots need.
    for(slot *s : slotlist)
        if(s->loaded)
            linkslotshader(s, true);
    for(vslot *v : vslotlist)
        if(v->linked)
            linkvslotshader(v, true);
    for(matslot &m : materialslots)
        if(m.loaded)
        {
            linkslotshader(&m, true);
            linkvslotshader(&m.matvslot, true);
        }
}

static void forgettextures(slot &s)
{
    s.loaded = false;
    // Only the pointers are dropped; no texture is freed here. Layers return to unmerged, and the
    // next loadslot chooses the merges again.
    for(slotlayer &l : s.layers)
    {
        l.tex = nullptr;
        l.combined = -1;
    }
    s.grasstex = nullptr;
    s.thumbnail = nullptr;
}

void clearslottextures()
{
    for(slot *s : slotlist)
        forgettextures(*s);
    for(matslot &m : materialslots)
    {
        forgettextures(m);
        // The material vslots are not in vslotlist, so the loop below misses them. getmatslot
        // tests this flag first and would not reload the slot if it stayed set.
        m.matvslot.linked = false;
    }
    for(vslot *v : vslotlist)
        v->linked = false;
}
