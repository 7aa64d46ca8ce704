// Water plane slots and their textures: the gather of the visible planes, their occlusion queries, the texture and framebuffer formats, and the reflection and refraction passes.
#include "engine/water/waterreflect.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "engine/core/clock.h"
#include "engine/core/editmode.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/core/screen.h"
#include "engine/physics/physics.h"
#include "engine/render/occlusion.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/vertarray.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/script/console.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"
#include "engine/texture/glupload.h"
#include "engine/texture/texture.h"
#include "engine/water/water.h"
#include "engine/world/world.h"

// Sections: state; the size rule and slot tests; texture formats; gather;
// queries; shared emitters; release; passes.

// ---- state: slots live for the program, emptied by releasereflections ------------------------

waterplaneslot waterplaneslots[MAXWATERPLANES];
// Shared by the water surfaces that are not flat tops. They lie in no common plane, so they get
// one refraction texture together and no reflection.
waterplaneslot waterfallslot;
// One framebuffer and one depth buffer serve all the slots; the passes swap the colour texture
// attached to it.
uint32_t waterframebuffer = 0, waterdepthbuffer = 0;
// Zero means that no format has been found yet. A format that worked is kept when the textures are
// released, which spares the next allocation the search for a colour format.
GLenum reflectformat = 0, refractformat = 0, waterdepthformat = 0, waterstencilformat = 0;
bool refractalpha = false;
bool waterframebufferfailed = false;
int32_t watertexsize = 0;
// gathermillis is the time of the last finished gather, against which waterslotgathered measures
// the slots.
int32_t gathermillis = 0, gatheredslots = 0;
// Index of the plane slot rendered last; the next round of passes begins behind it.
int32_t reflectcursor = 0;

static GLenum checkwaterframebuffer(GLenum target)
{
    // Zero differs from the complete status, so a missing entry point reads as a framebuffer that
    // does not work.
    return glCheckFramebufferStatusEXT_ ? glCheckFramebufferStatusEXT_(target) : GLenum(0);
}

GLenum (*waterframebufferstatus)(GLenum target) = checkwaterframebuffer;
// While this is null a pass leaves in its texture just what preparewatertarget put there.
void (*waterviewpass)(float z, bool refract, int fogdist, const unsigned char *colour) = nullptr;

// Not negative, so the slot counts as taken, although its surfaces have no common height.
static const int WATERFALLHEIGHT = INT32_MAX;

static void resetslot(waterplaneslot &s)
{
    // A negative height marks a free slot. The textures are left alone; releaseslot deletes them
    // itself.
    s.planeheight = s.planematerial = -1;
    s.renderedmillis = 0;
    s.planequery = s.prevplanequery = nullptr;
    dynarrayshrink(s.planesurfaces, 0);
}

// The slots start free; their lists go at exit.
static struct waterslotsetup
{
    // Relies on standing below the slots in this file: globals of one file are constructed in
    // order and destroyed in reverse, so the slots exist during both loops.
    waterslotsetup()
    {
        for(waterplaneslot &s : waterplaneslots)
            resetslot(s);
        resetslot(waterfallslot);
    }
    ~waterslotsetup()
    {
        for(waterplaneslot &s : waterplaneslots)
            dynarrayfree(s.planesurfaces);
        dynarrayfree(waterfallslot.planesurfaces);
    }
} waterslotsinit;

// ---- the size rule and slot tests -----------------------------------------------------------

int watertexturesize()
{
    int size = 1 << reflectsize;
    // Without framebuffer objects the passes draw into the window and copy from it, so the texture
    // has to fit inside. A wanted 1024 becomes 512 in a window of 1280 by 720.
    if(!glcaps.hasfbo)
        while(size > 1 && (size > scr_w || size > scr_h))
            size /= 2;
    while(size > 1 && size > hwtexsize)
        size /= 2;
    return size;
}

// True for a plane seen at the current time, which is the test while gathering. waterslotgathered
// compares with the last gather instead, so it still holds once realmillis has moved on.
bool waterslotinuse(const waterplaneslot &s)
{
    return s.planeheight >= 0 && s.gatheredmillis >= realmillis;
}

bool waterslotgathered(const waterplaneslot &s)
{
    return s.planeheight >= 0 && s.gatheredmillis >= gathermillis;
}

// The owner is compared because a query object may meanwhile serve something else, whose result
// says nothing about this slot.
static bool querycounts(const waterplaneslot &s, const occlusionquery *q)
{
    return q && q->owner == &s;
}

bool waterslothidden(waterplaneslot &s)
{
    if(!glcaps.hasocclusionquery || !oqfrags || !oqwater || !querycounts(s, s.planequery))
        return false;
    // A kept previous query has to report hidden too, so a single hidden result does not yet drop
    // the plane. Without a query of its own the slot counts as visible.
    if(querycounts(s, s.prevplanequery) && !occlusionqueryhidden(s.prevplanequery, false))
        return false;
    return occlusionqueryhidden(s.planequery, false);
}

// ---- texture formats ------------------------------------------------------------------------

static const GLenum colourformats[] = {GL_RGBA, GL_RGBA8, GL_RGB, GL_RGB8};
// The two packed depth and stencil formats must stay in front: attachwaterdepth treats an index
// below 2 as carrying stencil and starts at 2 when stencil is not wanted.
static const GLenum depthformats[] = {GL_DEPTH_STENCIL_EXT, GL_DEPTH24_STENCIL8_EXT, GL_DEPTH_COMPONENT24,
                                      GL_DEPTH_COMPONENT,   GL_DEPTH_COMPONENT16,    GL_DEPTH_COMPONENT32};
static const int COLOURFORMATS = int(sizeof(colourformats) / sizeof(colourformats[0]));
static const int DEPTHFORMATS = int(sizeof(depthformats) / sizeof(depthformats[0]));

static bool framebuffercomplete()
{
    return waterframebufferstatus(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
}

// Rendering every frame into a framebuffer that cannot be completed would
// draw nothing useful and search again at every allocation: give up once.
static void framebufferfailed(uint32_t &texture)
{
    if(!waterframebufferfailed)
        consoleprint("warning: no framebuffer format works for water textures; water is drawn without reflection and refraction");
    waterframebufferfailed = true;
    // With the name back at zero the passes skip this texture, and the flag set above keeps
    // maketextures from asking for another.
    glDeleteTextures(1, &texture);
    texture = 0;
}

static void makewatertexture(uint32_t texture, int size, const uint8_t *pixels, GLenum format)
{
    gltexture(texture, size, size, pixels, 3, 1, format, GL_TEXTURE_2D);
}

// The depth (and stencil) renderbuffer of the shared framebuffer; false
// when no format completes it.
static bool attachwaterdepth(int size)
{
    const bool known = waterdepthformat != 0;
    // A new renderbuffer has no storage, so the known formats are dropped and searched again. An
    // existing one keeps its storage, and with it its size, which is why a change of size must
    // release the buffers first.
    if(!waterdepthbuffer)
    {
        glGenRenderbuffersEXT_(1, &waterdepthbuffer);
        waterdepthformat = waterstencilformat = 0;
        glBindRenderbufferEXT_(GL_RENDERBUFFER_EXT, waterdepthbuffer);
    }
    else if(!known)
        glBindRenderbufferEXT_(GL_RENDERBUFFER_EXT, waterdepthbuffer);
    const bool fresh = waterdepthformat == 0;
    int i = stencilbitsavailable && glcaps.haspackeddepthstencil ? 0 : 2;
    if(fresh)
        glRenderbufferStorageEXT_(GL_RENDERBUFFER_EXT, depthformats[i], size, size);
    for(;;)
    {
        glFramebufferRenderbufferEXT_(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, waterdepthbuffer);
        // During a search the index tells whether the format has stencil; for a buffer that was
        // set up earlier the recorded format does.
        const bool stencil = waterstencilformat != 0 || (fresh && i < 2);
        // a stencil attachment left from a packed format would keep a plain depth format incomplete
        glFramebufferRenderbufferEXT_(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, stencil ? waterdepthbuffer : 0);
        if(framebuffercomplete())
        {
            if(fresh)
            {
                glBindRenderbufferEXT_(GL_RENDERBUFFER_EXT, 0);
                waterdepthformat = depthformats[i];
                waterstencilformat = i < 2 ? depthformats[i] : 0;
            }
            return true;
        }
        // A buffer that already has storage is not searched again, whatever the status says.
        if(!fresh)
            return true;
        if(++i >= DEPTHFORMATS)
        {
            glBindRenderbufferEXT_(GL_RENDERBUFFER_EXT, 0);
            return false;
        }
        glRenderbufferStorageEXT_(GL_RENDERBUFFER_EXT, depthformats[i], size, size);
    }
}

void allocwatertexture(uint32_t &texture, bool refract)
{
    const bool fbo = glcaps.hasfbo;
    bool alpha = false;
    if(refract)
    {
        alpha = fbo && renderpath != 0 && waterrefract && waterfade;
        // The alpha setting decides which colour formats qualify, so a change discards the format
        // found for the old setting.
        if(alpha != refractalpha)
        {
            refractalpha = alpha;
            refractformat = 0;
        }
    }
    const int size = watertexturesize();
    glGenTextures(1, &texture);
    // The trailing parentheses zero the buffer, so a new texture has defined contents before its
    // first pass. Four bytes per texel are enough for the largest of the formats tried.
    uint8_t *pixels = new uint8_t[size_t(size) * size_t(size) * 4]();
    GLenum &cached = refract ? refractformat : reflectformat;
    const GLenum known = cached;
    if(known)
    {
        // The format has been proven and the framebuffer is whole, so the texture needs no
        // attaching or testing. After a release the framebuffer is gone and the long way below
        // rebuilds it with the same format.
        if(!fbo || (waterframebuffer && waterdepthbuffer))
        {
            makewatertexture(texture, size, pixels, known);
            delete[] pixels;
            return;
        }
    }
    if(fbo)
    {
        if(!waterframebuffer)
            glGenFramebuffersEXT_(1, &waterframebuffer);
        glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, waterframebuffer);
    }
    // The first two colour formats have alpha, the last two do not. A search for alpha may end up
    // with a format without it, but not the other way round.
    int i = alpha ? 0 : 2;
    GLenum format = known ? known : colourformats[i];
    for(;;)
    {
        makewatertexture(texture, size, pixels, format);
        if(!fbo)
            break;
        glFramebufferTexture2DEXT_(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
        if(framebuffercomplete() || known)
            break;
        // Running out of formats leaves zero, which is cached as "not found" and leads to
        // framebufferfailed below.
        if(++i >= COLOURFORMATS)
        {
            format = 0;
            break;
        }
        format = colourformats[i];
    }
    if(!known)
        cached = format;
    delete[] pixels;
    if(!fbo)
        return;
    // The depth buffer is tried after a colour format is found, since the framebuffer is judged as
    // a whole.
    if(!format || !attachwaterdepth(size))
        framebufferfailed(texture);
    // Reached on failure as well, so that later drawing goes to the window again.
    glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, 0);
}

// ---- gather ---------------------------------------------------------------------------------

static bool maketextures()
{
    return !nowater && !minimapping && !(glcaps.hasfbo && waterframebufferfailed);
}

static void restartslot(waterplaneslot &s, materialquad *q)
{
    // A slot taken over for another plane keeps its textures, as all slots use the same size; what
    // identifies the plane is replaced.
    if(s.planeheight != q->origin[2] || s.planematerial != q->material)
    {
        s.planematerial = q->material;
        s.planeheight = q->origin[2];
        s.prevplanequery = nullptr;
    }
    gatheredslots++;
    s.gatheredmillis = realmillis;
    dynarrayshrink(s.planesurfaces, 0);
    dynarrayadd(s.planesurfaces, q);
    s.planedepth = q->depth;
    if(!maketextures())
        return;
    if(waterreflect && !s.reflecttexture)
        allocwatertexture(s.reflecttexture, false);
    // maketextures is asked again because the reflection allocation just before may have failed
    // and switched the textures off.
    if(waterrefract && !s.refracttexture && maketextures())
        allocwatertexture(s.refracttexture, true);
}

void assignwaterplaneslot(materialquad *q)
{
    // A slot that already holds the plane wins, then the first free one, then the one not gathered
    // for the longest time.
    waterplaneslot *freeslot = nullptr, *oldest = nullptr;
    for(waterplaneslot &s : waterplaneslots)
    {
        if(s.planeheight < 0)
        {
            if(!freeslot)
                freeslot = &s;
            continue;
        }
        if(s.planeheight == q->origin[2] && s.planematerial == q->material)
        {
            // The first quad of a frame restarts the list and later ones join it. The count is
            // tested too because gatherwaterplanes empties the lists, possibly within the same
            // millisecond.
            if(waterslotinuse(s) && s.planesurfaces.count)
            {
                dynarrayadd(s.planesurfaces, q);
                if(q->depth > s.planedepth)
                    s.planedepth = q->depth;
            }
            else
                restartslot(s, q);
            return;
        }
        if(!oldest || s.gatheredmillis < oldest->gatheredmillis)
            oldest = &s;
    }
    waterplaneslot *s = freeslot;
    if(!s)
    {
        // every slot filled this frame: the plane goes without
        if(!oldest || oldest->gatheredmillis >= realmillis)
            return;
        s = oldest;
    }
    restartslot(*s, q);
}

void addwaterfallsurface(materialquad *q)
{
    waterplaneslot &s = waterfallslot;
    if(s.gatheredmillis < realmillis || s.planeheight < 0)
    {
        s.gatheredmillis = realmillis;
        dynarrayshrink(s.planesurfaces, 0);
        s.planematerial = MAT_WATER;
        s.planeheight = WATERFALLHEIGHT;
    }
    dynarrayadd(s.planesurfaces, q);
    // Passing false selects the reflection's format, so the waterfall texture is made without the
    // alpha that fading water may use.
    if(!s.refracttexture && maketextures())
        allocwatertexture(s.refracttexture, false);
}

static void queryslot(waterplaneslot &s, bool &first)
{
    // Has to come before the new query replaces the old one. In mode 2 the older result is kept as
    // a second vote for waterslothidden.
    s.prevplanequery = oqwater == 2 ? s.planequery : nullptr;
    if(waterslotinuse(s) && s.planesurfaces.count)
    {
        // No query may be available; the slot then goes without one and counts as visible.
        s.planequery = newocclusionquery(&s);
        if(s.planequery)
        {
            queryplaneslot(s, first);
            first = false;
        }
    }
    else
        s.planequery = nullptr;
}

void gatherwaterplanes()
{
    gatheredslots = 0;
    // the lists point into vertex arrays that a rebuild may have freed since
    // the last gather, also within one millisecond
    for(waterplaneslot &s : waterplaneslots)
        dynarrayshrink(s.planesurfaces, 0);
    dynarrayshrink(waterfallslot.planesurfaces, 0);
    const int size = watertexturesize();
    // Must precede the gather, which allocates textures: old textures and the shared depth buffer
    // would otherwise mix with new ones of another size. On the first call watertexsize is zero
    // and there is nothing to release.
    if(size != watertexsize)
    {
        if(watertexsize)
            releasereflections();
        watertexsize = size;
    }
    const bool falls = waterfallrefract && renderpath != 0;
    for(vertexarray *va = visibleva; va; va = va->next)
    {
        if(!va->materialquadcount || va->frustumclass > 1 || va->occlusionstate > 1)
            continue;
        // Holds the last material accepted, so that the quads following it with the same material
        // go straight to their slot.
        int last = -1;
        for(int i = 0; i < va->materialquadcount;)
        {
            materialquad &m = va->materialquads[i];
            if(m.material == last)
            {
                if(m.orient == 5)
                    assignwaterplaneslot(&m);
                else
                    addwaterfallsurface(&m);
                i++;
                continue;
            }
            // Orientation 5 is the flat top, which gets a plane slot; 4, the underside, is left
            // out, and the remaining ones are sides for the waterfall slot.
            if((m.material & MATF_VOLUME) == MAT_WATER && m.orient != 4)
            {
                if(m.orient == 5)
                {
                    assignwaterplaneslot(&m);
                    last = m.material;
                    i++;
                    continue;
                }
                if(falls && waterfogof(m.material))
                {
                    addwaterfallsurface(&m);
                    last = m.material;
                    i++;
                    continue;
                }
            }
            // Jumps over the quads that need no look: with skip 3 at index 2 the walk goes on at
            // index 6.
            i += m.skip + 1;
        }
    }
    // Only the list is emptied. The slot keeps its plane and textures for when the water comes
    // back into view.
    for(waterplaneslot &s : waterplaneslots)
        if(waterslotinuse(s) && s.planesurfaces.count && pvswateroccluded(s.planeheight))
            dynarrayshrink(s.planesurfaces, 0);
    if(falls && waterslotinuse(waterfallslot) && waterfallslot.planesurfaces.count && pvswateroccluded(-1))
        dynarrayshrink(waterfallslot.planesurfaces, 0);
    gathermillis = realmillis;
    // the planes this frame reflects, for the statistics line
    waterreflectionsused = 0;
    for(const waterplaneslot &s : waterplaneslots)
        if(waterslotinuse(s) && s.planesurfaces.count)
            waterreflectionsused++;

    const bool editview = editmodeon && showmat && !offscreenview;
    if(editview || !glcaps.hasocclusionquery || !oqfrags || !oqwater || nowater || minimapping)
        return;
    vertarraysreset();
    bool first = true;
    if(waterreflect || waterrefract)
        for(waterplaneslot &s : waterplaneslots)
            queryslot(s, first);
    if(falls)
        queryslot(waterfallslot, first);
    vertarraysdisable();
    // Still true means that no query was drawn, so the state below was not touched and needs no
    // restoring.
    if(first)
    {
        glFlush();
        return;
    }
    applyshader(defaultshader);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_CULL_FACE);
    // Sends the queries off now, so that their results can be ready sooner.
    glFlush();
}

// ---- queries --------------------------------------------------------------------------------

void queryplaneslot(waterplaneslot &s, bool first)
{
    // The state is set once for the whole run of queries, and gatherwaterplanes restores it
    // afterwards.
    if(first)
    {
        applyshader(nocolorshader);
        glDepthMask(GL_FALSE);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDisable(GL_CULL_FACE);
    }
    if(glBeginQueryARB_)
        glBeginQueryARB_(GL_SAMPLES_PASSED_ARB, s.planequery->id);
    const float camz = camerabody ? camerabody->origin[2] : 0;
    const bool lookingup = camerabody && camerabody->pitch > 0;
    for(int i = 0; i < s.planesurfaces.count; i++)
    {
        const materialquad &q = *s.planesurfaces[i];
        float offset = 0.1f;
        if(q.orient == 5)
        {
            float b = 0, c = 0, d = 0;
            // b is the usual offset below the top, c and d lie one unit lower and higher. Flat
            // water uses its level at 1.1; waved water uses the crest at 0.7 when looking up or in
            // shallow water, otherwise the trough at 1.5.
            if(!vertwater)
            {
                b = 1.1f;
                c = 2.1f;
                d = 1.1f - 1.0f;
            }
            else if(lookingup || q.depth < 0.9f)
            {
                b = 1.7f - 1.0f;
                c = 1.7f;
                d = b - 1.0f;
            }
            else
            {
                b = 1.5f;
                c = 2.5f;
                d = 0.5f;
            }
            offset = b;
            // A quad at eye level is seen edge on and might pass no samples, so it is moved a unit
            // along the view. Flat water at 64 with the camera at 63 is tested at 61.9, or at 63.9
            // when looking up.
            if(fabsf(float(q.origin[2]) - b - camz) < 0.5f && q.depth > 1.9f)
                offset = lookingup ? d : c;
        }
        emitsurfacequad(q, offset, 0);
    }
    extravertcount += vertarraysdraw();
    if(glEndQueryARB_)
        glEndQueryARB_(GL_SAMPLES_PASSED_ARB);
    if(ati_oq_bug)
        glFlush();
}

// ---- shared emitters ------------------------------------------------------------------------

void emitsurfacequad(const materialquad &q, float offset, float border)
{
    if(q.orient > 5)
        return;
    // The first quad opens the batch; callers start from an empty buffer and draw it themselves.
    if(!vertarraydata.count)
    {
        vertarraysattrib(VERTARRAY_POSITION, 3, GL_FLOAT);
        vertarraysbegin(GL_QUADS);
    }
    static const int caxis[3] = {1, 2, 0}, raxis[3] = {2, 0, 1};
    const int d = q.orient / 2, c = caxis[d], r = raxis[d];
    const bool odd = (q.orient & 1) != 0;
    // A positive offset moves odd faces down their axis and even faces up: at 64 with offset 1.1,
    // orientation 5 lands at 62.9 and orientation 4 at 65.1.
    const float plane = float(q.origin[d]) + (odd ? -offset : offset);
    const float c1 = float(q.origin[c]) - border, c2 = float(q.origin[c]) + float(q.csize) + border;
    const float r1 = float(q.origin[r]) - border, r2 = float(q.origin[r]) + float(q.rsize) + border;
    // Odd faces swap the second and fourth corner. This reverses the winding, so that opposite
    // faces both show their front when culling is on.
    const float corners[4][2] = {{c1, r1}, {odd ? c2 : c1, odd ? r1 : r2}, {c2, r2}, {odd ? c1 : c2, odd ? r2 : r1}};
    for(const float *corner : corners)
    {
        float v[3];
        v[d] = plane;
        v[c] = corner[0];
        v[r] = corner[1];
        dynarrayput(vertarraydata, (const uint8_t *)v, int(sizeof(v)));
    }
}

void loadwatertexmatrix(waterplaneslot &s, bool recompute)
{
    // The matrix has to match the view the texture was rendered with. If the slot was not rendered
    // this time, the stored matrix still fits the older picture.
    if(recompute && s.renderedmillis == realmillis)
    {
        const float *m = view.mvpmatrix;
        for(int j = 0; j < 4; j++)
        {
            const float w = m[4 * j + 3];
            // Maps clip space from -w..w to 0..w, so after the division the coordinates run from 0
            // to 1: x = -w gives 0 and x = w gives w.
            for(int row = 0; row < 3; row++)
                s.texturematrix[4 * j + row] = (m[4 * j + row] + w) / 2;
            s.texturematrix[4 * j + 3] = w;
        }
    }
    glLoadMatrixf(s.texturematrix);
}

static void activetexunit(int unit)
{
    if(glActiveTextureARB_)
        glActiveTextureARB_(GLenum(GL_TEXTURE0_ARB + unit));
}

void bindwaterfallrefraction(int textureunit, int matrixunit)
{
    activetexunit(textureunit);
    glBindTexture(GL_TEXTURE_2D, waterfallslot.refracttexture ? waterfallslot.refracttexture : fallbacktexture->id);
    activetexunit(matrixunit);
    glMatrixMode(GL_TEXTURE);
    loadwatertexmatrix(waterfallslot, true);
    // The modelview mode is restored, but matrixunit stays the active texture unit.
    glMatrixMode(GL_MODELVIEW);
}

// ---- release --------------------------------------------------------------------------------

static void releaseslot(waterplaneslot &s)
{
    resetslot(s);
    if(s.reflecttexture)
        glDeleteTextures(1, &s.reflecttexture);
    if(s.refracttexture)
        glDeleteTextures(1, &s.refracttexture);
    s.reflecttexture = s.refracttexture = 0;
}

void releasereflections()
{
    for(waterplaneslot &s : waterplaneslots)
        releaseslot(s);
    releaseslot(waterfallslot);
    if(waterframebuffer && glDeleteFramebuffersEXT_)
        glDeleteFramebuffersEXT_(1, &waterframebuffer);
    if(waterdepthbuffer && glDeleteRenderbuffersEXT_)
        glDeleteRenderbuffersEXT_(1, &waterdepthbuffer);
    // Zero makes the next allocation create both again.
    waterframebuffer = waterdepthbuffer = 0;
}

// A GL reset takes the water's textures with the view's (render.h).
static const bool releasehooked = (viewglreleased = releasereflections, true);

// ---- passes ---------------------------------------------------------------------------------

bool waterscreenrect(const waterplaneslot &s, int size, float *ndc, int *pixels)
{
    if(!s.planesurfaces.count)
        return false;
    static const int caxis[3] = {1, 2, 0}, raxis[3] = {2, 0, 1};
    const materialquad &f = *s.planesurfaces[0];
    // The first surface decides which axis is the plane and which two carry the extents.
    const int d = f.orient / 2 < 3 ? f.orient / 2 : 2, c = caxis[d], r = raxis[d];
    float lo[3], hi[3];
    for(int k = 0; k < 3; k++)
        lo[k] = hi[k] = float(f.origin[k]);
    hi[c] += f.csize;
    hi[r] += f.rsize;
    for(int i = 0; i < s.planesurfaces.count; i++)
    {
        const materialquad &q = *s.planesurfaces[i];
        lo[c] = fminf(lo[c], float(q.origin[c]));
        hi[c] = fmaxf(hi[c], float(q.origin[c] + q.csize));
        lo[r] = fminf(lo[r], float(q.origin[r]));
        hi[r] = fmaxf(hi[r], float(q.origin[r] + q.rsize));
        lo[d] = fminf(lo[d], float(q.origin[d]));
        hi[d] = fmaxf(hi[d], float(q.origin[d]));
    }
    // Widens the box by the wave's reach around the resting level: a plane at 64 spans 62.5 to
    // 63.3.
    lo[2] += -0.4f - 1.1f;
    hi[2] += 0.4f - 1.1f;
    float clip[8][4];
    const float *m = view.mvpmatrix;
    for(int k = 0; k < 8; k++)
    {
        // Bits 1, 2 and 4 of the index choose the far end in x, y and z, so two corners that
        // differ in one bit share an edge of the box.
        const float p[3] = {k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2]};
        for(int row = 0; row < 4; row++)
            clip[k][row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
    }
    float minx = 1, miny = 1, maxx = -1, maxy = -1;
    auto extend = [&](float x, float y) {
        minx = fminf(minx, x);
        miny = fminf(miny, y);
        maxx = fmaxf(maxx, x);
        maxy = fmaxf(maxy, y);
    };
    // Corners behind the near plane are left out here, since dividing by their w would give
    // meaningless positions.
    for(int k = 0; k < 8; k++)
        if(clip[k][2] >= -clip[k][3])
            extend(clip[k][0] / clip[k][3], clip[k][1] / clip[k][3]);
    if(minx >= maxx || miny >= maxy)
        return false;
    for(int k = 0; k < 8; k++)
    {
        const float *a = clip[k];
        if(a[2] >= -a[3])
            continue;
        for(int bit = 1; bit <= 4; bit <<= 1)
        {
            const float *b = clip[k ^ bit];
            if(b[2] <= -b[3])
                continue;
            // The point on the edge where z + w is zero, that is, where it crosses the near plane.
            // With -1 at a and 3 at b, t is -1 / (-1 - 3) = 0.25.
            const float t = (a[2] + a[3]) / ((a[2] + a[3]) - b[2] - b[3]);
            const float w = a[3] + t * (b[3] - a[3]);
            extend((a[0] + t * (b[0] - a[0])) / w, (a[1] + t * (b[1] - a[1])) / w);
        }
    }
    // A rectangle that fills the view saves nothing, so the caller is told to go without scissor.
    if(minx <= -1 && miny <= -1 && maxx >= 1 && maxy >= 1)
        return false;
    const float fx1 = (fmaxf(minx, -1) + 1) / 2, fy1 = (fmaxf(miny, -1) + 1) / 2;
    const float fx2 = (fminf(maxx, 1) + 1) / 2, fy2 = (fminf(maxy, 1) + 1) / 2;
    if(reflectvfc)
    {
        const float px1 = fx1 * 2 - 1, py1 = fy1 * 2 - 1, px2 = fx2 * 2 - 1, py2 = fy2 * 2 - 1;
        // Narrows the caller's bounds in place, so they must hold a valid range on entry.
        ndc[0] = fmaxf(px1, fminf(ndc[0], px2));
        ndc[1] = fmaxf(py1, fminf(ndc[1], py2));
        ndc[2] = fmaxf(px1, fminf(ndc[2], px2));
        ndc[3] = fmaxf(py1, fminf(ndc[3], py2));
    }
    const bool fbo = glcaps.hasfbo;
    // Without framebuffer objects the pass is drawn in the upper right corner of the window.
    const float ox = fbo ? 0 : float(scr_w - size), oy = fbo ? 0 : float(scr_h - size);
    // Rounded outwards so that partly covered pixels are kept: at size 512, 0.1 to 0.3 becomes 51
    // to 154, a width of 103.
    pixels[0] = int(floorf(ox + fx1 * size));
    pixels[1] = int(floorf(oy + fy1 * size));
    pixels[2] = int(ceilf(ox + fx2 * size)) - pixels[0];
    pixels[3] = int(ceilf(oy + fy2 * size)) - pixels[1];
    if(pixels[2] < 0)
        pixels[2] = 0;
    if(pixels[3] < 0)
        pixels[3] = 0;
    return true;
}

static void clearwatertarget(bool colour, const uint8_t *rgb)
{
    GLbitfield bits = GL_DEPTH_BUFFER_BIT;
    if(stencilbitsavailable && glcaps.haspackeddepthstencil)
        bits |= GL_STENCIL_BUFFER_BIT;
    if(colour)
    {
        glClearColor(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    glClear(bits);
}

static void preparewatertarget(waterplaneslot &s, float offset, bool reflect, bool clearcolour)
{
    const uint8_t *rgb = watercolourof(s.planematerial);
    const float camz = camerabody ? camerabody->origin[2] : 0;
    const float level = offset + float(s.planeheight);
    // With the camera inside the reach of the waves the plane would be cut by the near plane, so
    // the target is just filled with the water colour.
    if(&s != &waterfallslot && !glcaps.hasfbo && vertwater && fabsf(level - camz) <= 0.4f)
    {
        clearwatertarget(true, rgb);
        return;
    }
    if(!maskreflect)
    {
        clearwatertarget(clearcolour, rgb);
        return;
    }
    // The mask: depth starts at 0, where nothing passes GL_LESS, and the water quads then write 1
    // over their own area. The view drawn afterwards shows just there.
    glClearDepth(0);
    clearwatertarget(false, rgb);
    glClearDepth(1);
    glDepthRange(1, 1);
    // A depth of 1 would fail a normal test against the cleared 0.
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    if(clearcolour)
    {
        applyshader(notextureshader);
        glColor3ub(rgb[0], rgb[1], rgb[2]);
    }
    else
    {
        applyshader(nocolorshader);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    }
    if(reflect)
    {
        glPushMatrix();
        // Together with the scale this turns z into 2 * level - z, the mirror image in the water
        // plane, to match the reflected view: with level 62.9 a point at 10 goes to 115.8, and the
        // plane itself stays put.
        glTranslatef(0, 0, 2 * level);
        glScalef(1, 1, -1);
    }
    vertarraysreset();
    for(int i = 0; i < s.planesurfaces.count; i++)
        emitsurfacequad(*s.planesurfaces[i], -offset, float(maskreflect));
    extravertcount += vertarraysdraw();
    vertarraysdisable();
    if(reflect)
        glPopMatrix();
    if(!clearcolour)
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    applyshader(defaultshader);
    glEnable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    // Back to what the view pass expects; with GL_ALWAYS left on the mask would have no effect.
    glDepthFunc(GL_LESS);
    glDepthRange(0, 1);
}

// What one texture pass needs besides its view.
struct waterpass
{
    int size, ox, oy;
    // x, y, width and height in window pixels, with the ox and oy of the target included.
    int pixels[4];
    float ndc[4];
    bool scissor;
};

static void attachwatertexture(uint32_t texture)
{
    if(glcaps.hasfbo)
        glFramebufferTexture2DEXT_(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
}

static void beginscissor(const waterpass &p, bool afterclear)
{
    // Called before and after the target is cleared, and enables the test in one of the two calls:
    // with nvidia_scissor_bug set it waits until the clear is done.
    if(p.scissor && (nvidia_scissor_bug != 0) == afterclear)
        glEnable(GL_SCISSOR_TEST);
}

static void endwaterpass(const waterpass &p, uint32_t texture)
{
    if(p.scissor)
        glDisable(GL_SCISSOR_TEST);
    if(!glcaps.hasfbo)
    {
        glBindTexture(GL_TEXTURE_2D, texture);
        // Subtracting the target's corner turns window pixels into texels. Just the rectangle
        // drawn is copied, and the rest of the texture keeps its older contents.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, p.pixels[0] - p.ox, p.pixels[1] - p.oy, p.pixels[0], p.pixels[1], p.pixels[2], p.pixels[3]);
    }
}

static void startwaterpass(waterplaneslot &s, waterpass &p, int &passes)
{
    // Viewport and framebuffer are set once for the run; renderwatertextures puts them back when
    // passes is above zero.
    if(!passes)
    {
        glViewport(p.ox, p.oy, p.size, p.size);
        if(glcaps.hasfbo)
            glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, waterframebuffer);
    }
    passes++;
    s.renderedmillis = realmillis;
    // Reset to the full view for each slot, because waterscreenrect can only shrink these bounds.
    p.ndc[0] = p.ndc[1] = -1;
    p.ndc[2] = p.ndc[3] = 1;
    p.scissor = reflectscissor && waterscreenrect(s, p.size, p.ndc, p.pixels);
    if(p.scissor)
        glScissor(p.pixels[0], p.pixels[1], p.pixels[2], p.pixels[3]);
    else
    {
        p.pixels[0] = p.ox;
        p.pixels[1] = p.oy;
        p.pixels[2] = p.pixels[3] = p.size;
    }
}

static void drawwaterpassview(const waterpass &p, float frustumz, float z, bool refract, int fogdist, const uint8_t *colour)
{
    static const uint8_t black[3] = {0, 0, 0};
    // The pass replaces the frustum, so it is saved first and restored for the main view.
    savefrustum();
    computeviewfrustum(frustumz, makevec3(p.ndc[0], p.ndc[1], 0), makevec3(p.ndc[2], p.ndc[3], 0));
    if(waterviewpass)
        waterviewpass(z, refract, fogdist, colour ? colour : black);
    restorefrustum();
}

void renderwatertextures()
{
    if((editmodeon && showmat && !offscreenview) || nowater || minimapping)
        return;
    // without a working framebuffer a pass would draw into nothing
    if(glcaps.hasfbo && (waterframebufferfailed || !waterframebuffer))
        return;
    waterpass p = {};
    p.size = watertexturesize();
    p.ox = glcaps.hasfbo ? 0 : scr_w - p.size;
    p.oy = glcaps.hasfbo ? 0 : scr_h - p.size;
    const float camz = camerabody ? camerabody->origin[2] : 0;
    int passes = 0;
    const int start = reflectcursor;
    if(waterreflect || waterrefract)
        for(int n = 1; n <= MAXWATERPLANES; n++)
        {
            // Starts behind the slot rendered last. When maxreflect ends the loop early, the
            // planes left out come first next time.
            const int index = (start + n) % MAXWATERPLANES;
            waterplaneslot &s = waterplaneslots[index];
            if(!waterslotgathered(s) || !s.planesurfaces.count || waterslothidden(s))
                continue;
            startwaterpass(s, p, passes);
            reflectcursor = index;
            const float z = float(s.planeheight) - 1.1f;
            // The reflection is needed from above the water level, while the refraction below is
            // rendered from either side.
            if(waterreflect && s.reflecttexture && camz >= z)
            {
                attachwatertexture(s.reflecttexture);
                beginscissor(p, false);
                preparewatertarget(s, -1.1f, true, false);
                beginscissor(p, true);
                drawwaterpassview(p, z, z, false, -1, nullptr);
                endwaterpass(p, s.reflecttexture);
            }
            if(waterrefract && s.refracttexture)
            {
                const int fogdist = waterfogof(s.planematerial);
                attachwatertexture(s.refracttexture);
                beginscissor(p, false);
                // The water colour is laid down first where the view may leave gaps: without a fog
                // distance, or over very deep water seen from above.
                const bool clearcolour = refractclear || !fogdist || (s.planedepth >= 10000 && camz >= z);
                preparewatertarget(s, -1.1f, false, clearcolour);
                beginscissor(p, true);
                // Without a fog distance the plain fill is the finished picture, unless the fade
                // needs the scene drawn for its alpha.
                if(fogdist || (renderpath != 0 && waterfade && glcaps.hasfbo))
                    drawwaterpassview(p, -1, z, true, fogdist, watercolourof(s.planematerial));
                endwaterpass(p, s.refracttexture);
            }
            // Counts planes, not textures: a plane with both reflection and refraction uses up
            // one. The check follows the work, so at least one visible plane is rendered.
            if(passes >= maxreflect)
                break;
        }
    waterplaneslot &f = waterfallslot;
    // Outside the maxreflect limit, so the waterfall is refreshed even when the planes have used
    // it up.
    if(renderpath != 0 && waterfallrefract && f.refracttexture && waterslotgathered(f) && f.planesurfaces.count && !waterslothidden(f))
    {
        startwaterpass(f, p, passes);
        attachwatertexture(f.refracttexture);
        beginscissor(p, false);
        preparewatertarget(f, -0.1f, false, false);
        beginscissor(p, true);
        drawwaterpassview(p, -1, -1, true, -1, nullptr);
        endwaterpass(p, f.refracttexture);
    }
    if(passes > 0)
    {
        glViewport(0, 0, scr_w, scr_h);
        if(glcaps.hasfbo)
            glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, 0);
        applyshader(defaultshader);
    }
}
