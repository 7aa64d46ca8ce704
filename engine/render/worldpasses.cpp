// World passes: the opaque pass of a view with its queries and depth pre-pass, blend geometry, fogged arrays, per-array drawing and the release of the world's GL objects.
#include "engine/render/worldpasses.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>

#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/physics/physics.h"
#include "engine/render/batches.h"
#include "engine/render/caustics.h"
#include "engine/render/dynlight.h"
#include "engine/render/ffpasses.h"
#include "engine/render/glare.h"
#include "engine/render/lightmaps.h"
#include "engine/render/occlusion.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/shadowmap.h"
#include "engine/render/skyfaces.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"
#include "engine/texture/slots.h"
#include "engine/world/world.h"

// Draws the world's vertex arrays for one view. drawworldgeometry walks the visible or reflected
// list, decides from queries, the PVS or the water plane what to draw, and outside the water views
// records that in occlusionstate for later passes. Arrays go through drawvaqueried or drawvapass,
// which draw directly or queue batches that drawbatches must flush before GL state changes under
// them. Fogged arrays collect in foggedvalist and are filled flat at the end. worldrenderstate
// mirrors the bound buffer and write masks to save GL calls, so code that changes those directly
// must update it too.
extern int32_t intel_immediate_bug, apple_glsldepth_bug;

// Sections: view flags; selection helpers; per-array drawing; the opaque
// pass; release.

// ---- view flags: written by the views that draw water, glare, environment maps and the minimap ----

bool reflecting = false;
// Zero outside refraction views. A positive value drops arrays that lie wholly at or below the
// water plane, a negative one those wholly above it.
int32_t refracting = 0;
bool alphamasking = false;
bool refractfog = false;
// Depth below reflectz at which a fogged view treats arrays as pure fog; at 0 such a view treats
// every array so.
int32_t waterfogdist = 0;
uint8_t waterfogcolour[3] = {0, 0, 0};
bool waterfading = false;
bool auxview = false;
vertexarray *reflectedva = nullptr;
int32_t immediatevertcount = 0;

// ---- per pass: emptied by the end of every pass that fills it ---------------------------------

dynarray<vertexarray *> foggedvalist;

// ---- GL objects of the world passes: made on first use, deleted by releaseworldgl ----------------

static GLuint brightlightmap = 0;

// Made on the first call and kept; releaseworldgl clears the name, so the next call makes it
// again.
uint32_t brightlightmaptexture()
{
    if(!brightlightmap)
    {
        // mid grey: the lightmap unit doubles it to the texture's own colour
        const uint8_t texel[3] = {128, 128, 128};
        // made in the middle of a pass: the unit's binding must survive it
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGenTextures(1, &brightlightmap);
        glBindTexture(GL_TEXTURE_2D, brightlightmap);
        // The default filter expects mipmaps, and without them this one-level texture would be
        // incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, texel);
        glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    }
    return brightlightmap;
}

// ---- selection helpers ------------------------------------------------------------------------------

static const float *cameraposition()
{
    // Without a camera body a far-off point stands in, which lies inside no array's cube.
    static const float none[3] = {-1e9f, -1e9f, -1e9f};
    return camerabody ? camerabody->origin : none;
}

static void geometrybox(const vertexarray *va, int32_t *origin, int32_t *size)
{
    for(int k = 0; k < 3; k++)
    {
        origin[k] = va->geometrymin[k];
        size[k] = va->geometrymax[k] - va->geometrymin[k];
    }
}

static bool pvshidesgeometry(const vertexarray *va)
{
    int32_t o[3], s[3];
    geometrybox(va, o, s);
    return pvsboxoccluded(o, s);
}

// Tests against the planes in force now, not the stored frustumclass, because a water view
// computes its own frustum.
static bool outsidefrustum(const vertexarray *va)
{
    return cubevisibility(va->origin, va->size) == VFC_OUTSIDE;
}

// The water-plane test of the reflection and refraction views.
static bool skippedbyplane(const vertexarray *va)
{
    // With reflectz 100, an array reaching from 40 to 100 is dropped for a positive value, while
    // one that starts at exactly 100 is kept for a negative one.
    if(refracting > 0)
        return reflectz >= float(va->geometrymax[2]);
    if(refracting < 0)
        return float(va->geometrymin[2]) > reflectz;
    return reflecting && reflectz >= float(va->geometrymax[2]);
}

// Arrays a pass without queries draws: the water views' planes and frustum,
// else the state the opaque pass left.
static bool selectedforpass(const vertexarray *va)
{
    if(refracting)
        return !skippedbyplane(va) && va->occlusionstate == 0 && !outsidefrustum(va);
    if(reflecting)
        return !skippedbyplane(va);
    return va->occlusionstate == 0;
}

static vertexarray *firstofpass()
{
    // Must match nextofpass: the reflected list is chained through reflectednext, so the visible
    // list's links stay intact.
    return reflecting ? reflectedva : visibleva;
}

static vertexarray *nextofpass(const vertexarray *va)
{
    return reflecting ? va->reflectednext : va->next;
}

// The cube is widened by grow units on each side, and a point on the widened border counts as
// inside.
static bool camerainsidegrown(const vertexarray *va, int grow)
{
    const float *c = cameraposition();
    for(int k = 0; k < 3; k++)
        if(c[k] < float(va->origin[k] - grow) || c[k] > float(va->origin[k] + va->size + grow))
            return false;
    return true;
}

static void beginquery(occlusionquery *q)
{
    if(glBeginQueryARB_)
        glBeginQueryARB_(GL_SAMPLES_PASSED_ARB, q->id);
}

static void endquery()
{
    if(glEndQueryARB_)
        glEndQueryARB_(GL_SAMPLES_PASSED_ARB);
    if(ati_oq_bug)
        glFlush();
}

static bool queryhides(vertexarray *va)
{
    // The owner check matters because a query record can pass to another array, and its result
    // would then describe that one.
    return va->query && va->query->owner == va && occlusionqueryhidden(va->query, false);
}

// ---- per-array drawing ----------------------------------------------------------------------------------

bool vafogged(const vertexarray *va, bool fogged)
{
    // Masks off the PVS bit, so classes 2 and 6 both count as fogged.
    if(!fogged)
        return (va->frustumclass & 3) == VFC_FOGGED;
    // With reflectz 100 and waterfogdist 30, an array whose top is at 70 or lower is fogged.
    return !waterfogdist || float(va->geometrymax[2]) <= reflectz - float(waterfogdist);
}

static void colorwritesoff(worldrenderstate &state)
{
    if(state.colormask)
    {
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        state.colormask = false;
    }
}

static void setdepthwrites(worldrenderstate &state, bool on)
{
    if(state.depthmask != on)
    {
        glDepthMask(on ? GL_TRUE : GL_FALSE);
        state.depthmask = on;
    }
}

static void drawdepthrange(vertexarray *va, int first, int count)
{
    if(count <= 0)
        return;
    // indexdata is a byte offset or an address, so the first index is turned into bytes: 30
    // becomes 60.
    drawindexedtris(count, va->indexdata + uintptr_t(first) * sizeof(uint16_t), va->minvertex, va->maxvertex);
}

void drawvadepth(worldrenderstate &state, vertexarray *va)
{
    if(state.vertexbuffer != va->vertexbuffer)
        bindvabuffers(state, WPASS_DEPTH, va);
    setdepthwrites(state, true);
    colorwritesoff(state);
    int first = 0, count = va->trianglecount * 3, lists = va->opaquebatches;
    const texturebatch *batches = va->texturebatches;
    if(state.alphaing)
    {
        // The index block holds opaque, blend, alpha back and alpha front triangles in that order.
        // With 100, 20, 10 and 6 of them, drawing starts at index 360 and covers 48.
        first = (va->trianglecount + va->blendtriangles) * 3;
        count = (va->alphabacktriangles + va->alphafronttriangles) * 3;
        batches += va->opaquebatches + va->blendbatches;
        lists = va->alphabackbatches + va->alphafrontbatches;
        extravertcount += count;
    }
    else
        extravertcount += va->vertexcount;
    if(count <= 0)
        return;
    if(renderpath == 3 && apple_glsldepth_bug)
    {
        // GLSL and assembly slots each draw their depth with their own kind of program
        int start = first, runstart = 0;
        // Runs one step past the last batch so that the final run is drawn as well. Batches of 30
        // and 12 GLSL indices followed by 60 assembly ones give a draw of 42 and then one of 60
        // starting 42 further on.
        for(int i = 0; i <= lists; i++)
        {
            const auto isglsl = [&](int n) {
                // A slot without a shader counts as an assembly one.
                const slot *sl = getvslot(batches[n].texture, false)->slot;
                return sl && sl->shader && sl->shader->isglsl();
            };
            // The check of i against lists comes first, so the extra step does not read past the
            // batches.
            if(i < lists && i > runstart && isglsl(i) == isglsl(runstart))
                continue;
            if(i > runstart)
            {
                int n = 0;
                for(int j = runstart; j < i; j++)
                    n += batches[j].length[1];
                applyshader(isglsl(runstart) ? nocolorglslshader : nocolorshader);
                drawdepthrange(va, start, n);
                start += n;
            }
            runstart = i;
        }
        return;
    }
    if(renderpath)
        applyshader(nocolorshader);
    drawdepthrange(va, first, count);
}

// Draws the box for its sample count alone, with colour and depth writes off. The masks stay off
// on return and state records it, so what draws next has to switch them back.
void drawvaquerybox(worldrenderstate &state, occlusionquery *q, vertexarray *va, bool bounds)
{
    if(renderpath)
        applyshader(nocolorshader);
    colorwritesoff(state);
    setdepthwrites(state, false);
    beginquery(q);
    int32_t o[3], s[3];
    if(bounds)
        for(int k = 0; k < 3; k++)
        {
            // One unit larger on each side: bounds of 64 to 128 give origin 63 and size 66.
            o[k] = va->bbmin[k] - 1;
            s[k] = va->bbmax[k] - va->bbmin[k] + 2;
        }
    else
        geometrybox(va, o, s);
    drawquerybox(o, s, cameraposition());
    endquery();
    // the box went through immediate mode, which some drivers let clobber the arrays
    if(intel_immediate_bug)
        state.vertexbuffer = 0;
}

// Bookkeeping of kinds 0 and 1 before an array is queued; false when it
// goes to the fogged list (or is skipped) instead.
static bool prepareopaque(worldrenderstate &state, vertexarray *va, bool fogged)
{
    if(!state.alphaing)
        worldvertcount += va->vertexcount;
    // Cleared before the early return, so a fogged array does not carry an old shadow flag or
    // light mask.
    va->shadowed = 0;
    va->dynlightmask = 0;
    if(vafogged(va, fogged))
    {
        // Alpha and blend drawing skips the array without listing it, or it would be filled with
        // fog more than once.
        if(!state.alphaing && !state.blending)
            dynarrayadd(foggedvalist, va);
        return false;
    }
    if(renderpath && !auxview && !glareview && !state.alphaing)
    {
        va->shadowed = vareceivesshadow(va) ? 1 : 0;
        dynlightmaskforva(va);
    }
    return true;
}

static void queueblends(vertexarray *va)
{
    if(va->blendbatches <= 0)
        return;
    // Blend indices follow the opaque ones: after 100 opaque triangles they start at index 300,
    // byte 600.
    queuebatches(0, va, va->texturebatches + va->opaquebatches, va->blendbatches,
                 va->indexdata + uintptr_t(va->trianglecount) * 3 * sizeof(uint16_t));
}

static void dynlightbounds(const worldrenderstate &state, vertexarray *va, bool &reaches)
{
    float sum = 0;
    for(int k = 0; k < 3; k++)
    {
        float gap = 0;
        if(state.dynlightpos[k] < float(va->geometrymin[k]))
            gap = float(va->geometrymin[k]) - state.dynlightpos[k];
        else if(state.dynlightpos[k] > float(va->geometrymax[k]))
            gap = state.dynlightpos[k] - float(va->geometrymax[k]);
        sum += gap * gap;
    }
    // Measured from the light to the nearest point of the geometry box; a box that the radius just
    // touches is not reached.
    reaches = sqrtf(sum) < state.dynlightradius;
}

// Draws one array for one kind of pass. Batched kinds are queued, and with batchgeom set they stay
// queued across arrays, so the caller must call drawbatches after its loop. The depth, fog,
// caustics and shadow kinds draw at once.
void drawvapass(worldrenderstate &state, vertexarray *va, int kind, bool fogged)
{
    switch(kind)
    {
    case WPASS_LIGHTMAP:
    case WPASS_COLOR:
        if(!prepareopaque(state, va, fogged))
            return;
        queuebatches(state.alphaing, va, nullptr, 0, 0);
        if(!batchgeom)
            drawbatches(state, kind);
        break;
    case WPASS_DEPTH:
        drawvadepth(state, va);
        break;
    case WPASS_GLOW:
    case WPASS_ENVMAP:
        // Bits 4 and 7 of texturemask tell whether the array has glow or environment-mapped
        // textures; without them there is nothing to queue.
        if(!(va->texturemask & (kind == WPASS_GLOW ? 1 << 4 : 1 << 7)))
            return;
        if(kind == WPASS_GLOW)
            queueglowbatches(state, va);
        else
            queueenvbatches(state, va);
        if(!batchgeom)
            drawbatches(state, kind);
        break;
    case WPASS_CAUSTICS:
    case WPASS_FOG:
        if(state.vertexbuffer != va->vertexbuffer)
            bindvabuffers(state, kind, va);
        // One call covers the opaque triangles, as these kinds need no change of texture between
        // batches.
        if(va->trianglecount > 0)
            drawindexedtris(va->trianglecount * 3, va->indexdata, va->minvertex, va->maxvertex);
        extravertcount += va->vertexcount;
        break;
    case WPASS_SHADOWMAP:
        if(vareceivesshadow(va))
            drawshadowrun(state, va);
        break;
    case WPASS_DYNLIGHT:
    {
        bool reaches = false;
        dynlightbounds(state, va, reaches);
        if(!reaches)
            return;
        worldvertcount += va->vertexcount;
        queuebatches(state.alphaing, va, nullptr, 0, 0);
        if(!batchgeom)
            drawbatches(state, kind);
        break;
    }
    case WPASS_BLEND:
        queueblends(va);
        // Blend batches are flushed as the lightmap kind.
        if(!batchgeom)
            drawbatches(state, WPASS_LIGHTMAP);
        break;
    default:
        break;
    }
}

// Like drawvapass, but encloses the array's drawing in its own query, so that the samples counted
// tell a later queryhides whether it was seen.
void drawvaqueried(worldrenderstate &state, vertexarray *va, int kind, bool fogged, bool usequery)
{
    occlusionquery *q = usequery ? va->query : nullptr;
    switch(kind)
    {
    case WPASS_DEPTH:
        if(q)
            beginquery(q);
        drawvadepth(state, va);
        if(q)
            endquery();
        break;
    case WPASS_LIGHTMAP:
    case WPASS_COLOR:
    case WPASS_BLEND:
    {
        const int flushkind = kind == WPASS_BLEND ? int(WPASS_LIGHTMAP) : kind;
        // Returns before a query is begun. A fogged array's query is run by fillfoggedvas instead.
        if(kind != WPASS_BLEND && !prepareopaque(state, va, fogged))
            return;
        if(q)
        {
            // Batches of earlier arrays go out first, or their samples would be counted in this
            // array's query.
            if(batchhead >= 0)
                drawbatches(state, flushkind);
            beginquery(q);
        }
        if(kind == WPASS_BLEND)
            queueblends(va);
        else
            queuebatches(state.alphaing, va, nullptr, 0, 0);
        if(q)
        {
            // Flushed even with batchgeom set, because batches drawn after the query ends would
            // not be counted.
            drawbatches(state, flushkind);
            endquery();
        }
        else if(!batchgeom)
            drawbatches(state, flushkind);
        break;
    }
    default:
        drawvapass(state, va, kind, fogged);
        break;
    }
}

void drawvisiblepass(worldrenderstate &state, int kind, bool fogged)
{
    // Forgetting the buffer makes the first array bind its own again, whatever the previous pass
    // left.
    state.vertexbuffer = 0;
    state.texgendim = -1;
    for(vertexarray *va = firstofpass(); va; va = nextofpass(va))
    {
        if(va->opaquebatches <= 0 || !selectedforpass(va))
            continue;
        // The same test as vafogged: such arrays were filled with plain fog and get no extra pass.
        if(!fogged ? (va->frustumclass & 3) == VFC_FOGGED : !(waterfogdist && float(va->geometrymax[2]) > reflectz - float(waterfogdist)))
            continue;
        drawvapass(state, va, kind, fogged);
    }
    drawbatches(state, kind);
}

// Draws the collected arrays in one flat fog colour and empties the list. With withqueries it also
// runs their queries, which the opaque loop left out.
void fillfoggedvas(worldrenderstate &state, bool withqueries)
{
    static shaderrecord *fogworld = nullptr;
    if(!fogworld)
        fogworld = findshader("fogworld");
    // a missing shader is skipped: the arrays draw with whatever is bound
    if(renderpath && fogworld && fogworld->detailshader)
    {
        shaderrecord *s = fogworld->detailshader;
        // The fading variant is taken only when pickvariant returns exactly that one; otherwise
        // the plain shader stays.
        shaderrecord *fade = waterfading ? pickvariant(s, 2, 0, nullptr) : nullptr;
        if(fade && fade == s->variants[2][0])
            s = fade;
        bindshader(s);
        flushshaderparams(s, nullptr);
    }
    // Texturing goes off so that the colour set below is the whole result in fixed-function
    // drawing.
    glDisable(GL_TEXTURE_2D);
    const uint8_t *c = refractfog ? waterfogcolour : fogcolor;
    glColor3ub(c[0], c[1], c[2]);
    for(vertexarray *va : foggedvalist)
    {
        if(state.vertexbuffer != va->vertexbuffer)
            bindvabuffers(state, WPASS_FOG, va);
        occlusionquery *q = withqueries ? va->query : nullptr;
        if(q)
            beginquery(q);
        if(va->trianglecount > 0)
            drawindexedtris(va->trianglecount * 3, va->indexdata, va->minvertex, va->maxvertex);
        worldtricount += va->trianglecount;
        if(q)
            endquery();
    }
    glEnable(GL_TEXTURE_2D);
    foggedvalist.count = 0;
}

// ---- the opaque pass --------------------------------------------------------------------------------------

static int opaquekind()
{
    return nolights ? WPASS_COLOR : WPASS_LIGHTMAP;
}

// Depth drawing and query boxes leave writes off; this puts the masks back through state, so the
// mirror stays right.
static void restorewrites(worldrenderstate &state)
{
    if(!state.colormask)
    {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        state.colormask = true;
    }
    setdepthwrites(state, true);
}

// The query procedure of one array in the first loop; true when it is drawn.
static bool queryarray(worldrenderstate &state, vertexarray *va)
{
    // A parent hidden twice running settles it for its children: they get state 3 and no query of
    // their own.
    if(va->parent && va->parent->occlusionstate >= 2)
    {
        va->query = nullptr;
        va->occlusionstate = 3;
        return false;
    }
    // Reads the previous result before a new query replaces it. A first hidden result moves state
    // 0 to 1 and the next gives 2, so one hidden frame does not yet drop the children.
    if(queryhides(va))
        va->occlusionstate = va->occlusionstate == 0 ? 1 : 2;
    else
        va->occlusionstate = 0;
    va->query = newocclusionquery(va);
    // No query to be had: with the depth pre-pass the PVS alone decides.
    if(!va->query && zpass)
        va->occlusionstate = pvshidesgeometry(va) ? 1 : 0;
    if(va->occlusionstate == 0)
    {
        va->occlusionstate = pvshidesgeometry(va) ? 1 : 0;
        if(va->occlusionstate == 0)
            return true;
    }
    if(va->query)
    {
        // Without the pre-pass, colour batches may be waiting; they must be drawn before the box
        // turns writes off and starts counting.
        if(!zpass && batchhead >= 0)
            drawbatches(state, opaquekind());
        // A hidden array keeps being tested through its box, which is how it is found visible
        // again.
        drawvaquerybox(state, va->query, va, true);
    }
    return false;
}

// Runs the opaque pass in one of two orders. With queries and zpass, depth and queries come first,
// then colour for what is visible, then a second look at what was hidden; otherwise colour is
// drawn at once. Blend geometry, the fog fill and the extra passes follow, and depth function,
// masks and buffer bindings are put back at the end. p is the strength of the caustics.
void drawworldgeometry(float p, bool fogged)
{
    // Caustics are dropped when fixed-function drawing has fewer than two texture units, the scale
    // is zero or there is no animation time.
    if(p != 0 && ((!renderpath && maxtmus < 2) || !causticscale || !causticmillis))
        p = 0;
    // The main view alone runs queries, flips their pools and resets the counters, so auxiliary
    // views do not disturb its results.
    const bool queriesallowed = !reflecting && refracting == 0 && !auxview && !glareview;
    const bool usequeries = glcaps.hasocclusionquery && oqfrags && oqgeom && queriesallowed;
    const bool depthfirst = usequeries && zpass;
    const bool projectshadow = shadowmap && !auxview && !glareview && renderpath;

    worldrenderstate state;
    if(queriesallowed)
    {
        flipquerypools();
        worldvertcount = 0;
        worldtricount = 0;
    }
    // With a pre-pass this setup waits until the depth loop is done, since depth needs neither
    // lighting state nor the shadow map.
    if(!depthfirst)
    {
        if(shadowmap && glcaps.hasfbo && queriesallowed)
            makeshadowmap();
        beginworldgeometry(state, p, fogged);
        if(projectshadow)
            startshadowproj();
    }
    const int lights = gatherdynlights();
    batchrecords.count = 0;
    batchhead = -1;
    batchgroups = 0;
    glEnableClientState(GL_VERTEX_ARRAY);

    int blendcount = 0;
    const int firstkind = depthfirst ? WPASS_DEPTH : opaquekind();
    for(vertexarray *va = firstofpass(); va; va = nextofpass(va))
    {
        if(va->opaquebatches <= 0)
            continue;
        bool draw = false;
        // The water views read occlusionstate but do not write it, so the main view's answers
        // survive them.
        if(refracting)
            draw = !skippedbyplane(va) && va->occlusionstate == 0 && !outsidefrustum(va);
        else if(reflecting)
            draw = !skippedbyplane(va);
        else if(usequeries && (zpass || va->distance > oqdist) && !camerainsidegrown(va, 2))
            draw = queryarray(state, va);
        else
        {
            // An array around the camera, or near it when there is no pre-pass, is decided by the
            // PVS alone; clearing the query keeps drawvaqueried from starting one.
            va->query = nullptr;
            va->occlusionstate = pvshidesgeometry(va) ? 1 : 0;
            draw = va->occlusionstate == 0;
        }
        if(!draw)
            continue;
        drawvaqueried(state, va, firstkind, fogged, usequeries);
        // With a pre-pass the blend batches are counted in the colour loops below, and counting
        // here too would double them.
        if(!depthfirst)
            blendcount += va->blendbatches;
    }
    drawbatches(state, opaquekind());
    restorewrites(state);

    bool lequal = false;
    if(depthfirst)
    {
        // Sends the queries on their way, so their results are nearer to ready when the second
        // loop below asks.
        glFlush();
        if(shadowmap && glcaps.hasfbo && queriesallowed)
        {
            glDisableClientState(GL_VERTEX_ARRAY);
            if(glcaps.hasvbo)
            {
                glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
                glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
            }
            makeshadowmap();
            glEnableClientState(GL_VERTEX_ARRAY);
        }
        beginworldgeometry(state, p, fogged);
        if(projectshadow)
            startshadowproj();
        // Colour is drawn at the depth the pre-pass already stored, which GL_LESS would reject.
        glDepthFunc(GL_LEQUAL);
        lequal = true;
        // The shadow map and the setup may have changed the bindings, so the mirrored values are
        // no longer relied on.
        state.vertexbuffer = 0;
        state.texgendim = -1;
        for(vertexarray *va = visibleva; va; va = va->next)
            if(va->opaquebatches > 0 && va->occlusionstate == 0)
            {
                blendcount += va->blendbatches;
                drawvapass(state, va, opaquekind(), fogged);
            }
        drawbatches(state, opaquekind());
        // Looks again at what the first loop held back, now with this frame's query results. An
        // array whose box was seen is drawn here, so it does not appear a frame late, and its
        // state 0 lets the later passes take it.
        for(vertexarray *va = visibleva; va; va = va->next)
        {
            if(va->opaquebatches <= 0 || va->occlusionstate == 0)
                continue;
            if(va->parent && va->parent->occlusionstate >= 2)
                va->occlusionstate = 2;
            else if(queryhides(va))
                va->occlusionstate = 2;
            else if(pvshidesgeometry(va))
                va->occlusionstate = 1;
            else
            {
                va->occlusionstate = 0;
                blendcount += va->blendbatches;
                drawvapass(state, va, opaquekind(), fogged);
            }
        }
        drawbatches(state, opaquekind());
    }

    if(blendcount > 0 && (renderpath || !nolights))
    {
        if(!lequal)
        {
            glDepthFunc(GL_LEQUAL);
            lequal = true;
        }
        // Blended surfaces are tested against the opaque depth but do not write theirs, so they
        // cannot hide one another.
        setdepthwrites(state, false);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Destination alpha stays as the opaque pass left it.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        state.vertexbuffer = 0;
        state.texgendim = -1;
        state.blending = true;
        if(state.lightmapunit >= 0)
        {
            selecttexunit(state.lightmapunit);
            // Takes alpha from the unit's texture, as the blend function above weighs by it; the
            // diffuse unit is then made current again.
            combinetexunit(state.lightmapunit, "P * T x 2", "= Ta");
            selecttexunit(state.diffuseunit);
        }
        for(vertexarray *va = firstofpass(); va; va = nextofpass(va))
        {
            if(va->blendbatches <= 0)
                continue;
            bool selected = false;
            if(refracting)
                selected = !skippedbyplane(va) && va->occlusionstate == 0 && !outsidefrustum(va);
            else if(reflecting)
                selected = !skippedbyplane(va);
            else
                selected = va->occlusionstate == 0;
            // Fogged arrays are left out, since the fog fill below covers them in one flat colour.
            if(selected && !vafogged(va, fogged))
                drawvapass(state, va, WPASS_BLEND, fogged);
        }
        drawbatches(state, WPASS_LIGHTMAP);
        state.blending = false;
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The mask was set directly above, so the mirror is corrected by hand.
        state.colormask = true;
        glDisable(GL_BLEND);
        setdepthwrites(state, true);
    }

    if(projectshadow)
        endshadowproj();
    endworldgeometry(state, p, fogged);
    // After a pre-pass the queries have already run on the depth drawing, and beginning them again
    // would discard those results.
    if(foggedvalist.count)
        fillfoggedvas(state, usequeries && !zpass);

    // With shaders only caustics can be left over. Fixed-function drawing may still owe glow,
    // caustics that found no unit, shadows and dynamic lights.
    const bool extras = renderpath ? p != 0
                                   : ((glowpass && state.skipped) || (p >= 1 && state.causticsunit < 0) || (shadowmap && shadowmapcasters) ||
                                      lights > 0);
    if(extras)
    {
        if(!lequal)
            glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        GLfloat savedfog[4] = {0, 0, 0, 0};
        glGetFloatv(GL_FOG_COLOR, savedfog);
        // The extra passes get the real fog colour through state, and the saved copy is put back
        // after them.
        for(int i = 0; i < 4; i++)
            state.fogcolor[i] = savedfog[i];
        if(renderpath)
            drawcausticspass(state, p, fogged);
        else
            drawffextrapasses(state, p, fogged, lights);
        glFogfv(GL_FOG_COLOR, savedfog);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LESS);
    }
    else if(lequal)
        glDepthFunc(GL_LESS);

    if(glcaps.hasvbo)
    {
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Draws the world for a reflection or refraction view. The reflected list has to be collected
// first, because drawworldgeometry starts from reflectedva.
void drawwaterviewworld(bool caustics, bool fogged)
{
    if(reflecting)
    {
        reflectedva = nullptr;
        collectreflectedvas(toplevelvas, 1);
    }
    drawworldgeometry(caustics ? 1 : 0, fogged);
}

// ---- release --------------------------------------------------------------------------------------------------

void releaseworldgl()
{
    // the vertex buffers belong to the context about to go
    freeallvertexarrays(octreeroot);
    deletequeries();
    if(brightlightmap)
    {
        glDeleteTextures(1, &brightlightmap);
        brightlightmap = 0;
    }
    // The listed arrays were freed above, so the pointers must not outlive them.
    foggedvalist.count = 0;
    releasecaustics();
    releaseffpasses();
}
