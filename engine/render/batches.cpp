// Geometry batches: queuing texture batches sorted by GL state, drawing the queue group by group, shader variants and the texture scroll.
#include "engine/render/batches.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstring>

#include "engine/core/clock.h"
#include "engine/core/editmode.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/render/dynlight.h"
#include "engine/render/glare.h"
#include "engine/render/lightmaps.h"
#include "engine/render/vertexarray.h"
#include "engine/render/worldpasses.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"
#include "engine/texture/envmaps.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"

// Sections: the queue; buffers and draws; queuing; shader variants; texture
// scroll; drawing the queue.

// ---- the queue: emptied by every flush ------------------------------------------------

dynarray<drawbatch> batchrecords;
// Index in batchrecords of the first group, or -1 when the queue is empty. Groups are chained
// through next and the members of a group through samenext, both as indices ending in -1, so the
// links hold even if the array's storage moves while it grows. batchgroups counts the groups, not
// the batches.
int32_t batchhead = -1, batchgroups = 0;

// ---- statistics: counted over a frame, reset by the main view --------------------------

int32_t drawcallcount = 0, batchdrawcount = 0, worldtricount = 0, worldvertcount = 0;

enum
{
    // set on the first glare variant of shaders that pick glare variants by light count
    SHADER_GLARELIGHTS = 0x8
};

// Bytes per world vertex. The offsets used below are position 0, normal 12, texture coordinates 16
// and lightmap coordinates 24. On the shader path the lightmap coordinates are two shorts and a
// colour follows at 28; on the fixed path they are two floats that fill 24 to 31, so no colour
// array is set there.
static const size_t WORLDSTRIDE = 32;

// ---- buffers and draws ------------------------------------------------------------------

void drawindexedtris(int count, uintptr_t indices, int minvert, int maxvert)
{
    // GL requires every index of the call to lie within minvert to maxvert, so a caller that joins
    // index runs must widen the range to cover them all.
    if(glcaps.hasdrawrange && glDrawRangeElementsEXT_)
        glDrawRangeElementsEXT_(GL_TRIANGLES, GLuint(minvert), GLuint(maxvert), count, GL_UNSIGNED_SHORT, (const void *)indices);
    else
        glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, (const void *)indices);
    drawcallcount++;
}

// Texture coordinate pointers belong to the active client unit, which is separate from the unit
// that receives texture binds. Without multitexture there is one unit and nothing to select.
static void selectclientunit(int unit)
{
    if(glClientActiveTextureARB_)
        glClientActiveTextureARB_(GL_TEXTURE0_ARB + unit);
}

// Points the vertex arrays at this array's data for the given pass. drawbatches calls it when the
// vertex buffer differs from state.vertexbuffer and does not compare the pass, so pointers set for
// another pass stay in force while the buffer matches.
void bindvabuffers(worldrenderstate &state, int pass, vertexarray *va)
{
    if(glcaps.hasvbo)
    {
        // This bind has to come before the pointer calls, because GL ties each pointer to the
        // array buffer bound at the moment the pointer is set.
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, va->vertexbuffer);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, va->indexbuffer);
    }
    state.vertexbuffer = va->vertexbuffer;
    // with buffer objects the client pointer is null and the offsets count from the buffer
    const uint8_t *base = va->vertexdata;
    glVertexPointer(3, GL_FLOAT, WORLDSTRIDE, base);
    switch(pass)
    {
    case WPASS_LIGHTMAP:
        glTexCoordPointer(2, GL_FLOAT, WORLDSTRIDE, base + 16);
        // The glow unit reads the same coordinates as the diffuse texture. A negative unit means
        // the pass has no such unit.
        if(state.glowunit >= 0)
        {
            selectclientunit(state.glowunit);
            glTexCoordPointer(2, GL_FLOAT, WORLDSTRIDE, base + 16);
        }
        if(state.lightmapunit >= 0)
        {
            selectclientunit(state.lightmapunit);
            glTexCoordPointer(2, renderpath ? GL_SHORT : GL_FLOAT, WORLDSTRIDE, base + 24);
        }
        // The client unit goes back to diffuse, so that later coordinate pointers land on the unit
        // that the rest of the code expects.
        selectclientunit(state.diffuseunit);
        if(renderpath)
        {
            glNormalPointer(GL_BYTE, WORLDSTRIDE, base + 12);
            glColorPointer(4, GL_UNSIGNED_BYTE, WORLDSTRIDE, base + 28);
        }
        else if(state.glowunit >= 0 && glcaps.hascubemap && maxtmus > 1)
            glNormalPointer(GL_BYTE, WORLDSTRIDE, base + 12);
        break;
    case WPASS_ENVMAP:
        glTexCoordPointer(2, GL_FLOAT, WORLDSTRIDE, base + 16);
        glNormalPointer(GL_BYTE, WORLDSTRIDE, base + 12);
        break;
    case WPASS_COLOR:
    case WPASS_GLOW:
    case WPASS_DYNLIGHT:
        glTexCoordPointer(2, GL_FLOAT, WORLDSTRIDE, base + 16);
        break;
    default:
        break;
    }
}

// ---- queuing ------------------------------------------------------------------------------

static shaderrecord *slotshaderof(const vslot *vs)
{
    const slot *sl = vs ? vs->slot : nullptr;
    // a face without a slot draws like the standard world
    return sl && sl->shader ? sl->shader : stdworldshader;
}

// Three-way comparison without subtraction, which could wrap for unsigned values and addresses and
// give the wrong sign.
template<class T> static int compareof(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The sort order of two queued batches: <0 when a draws first, 0 when they
// share every bit of state.
static int comparebatches(const drawbatch &a, const drawbatch &b)
{
    // The vertex buffer is the first key, so groups of one buffer are neighbours and drawbatches
    // sets the pointers once for the run.
    int c = compareof(a.va->vertexbuffer, b.va->vertexbuffer);
    if(c)
        return c;
    if(renderpath)
    {
        // Shader variants are picked by the number of visible lights and drawgroup picks one for
        // the whole group, so arrays with different light masks must not share a group. The fixed
        // path picks no variants and leaves these keys out.
        if((c = compareof(a.va->dynlightmask, b.va->dynlightmask)))
            return c;
        // Shaders are ordered by address. The order itself has no meaning; it just puts equal
        // shaders next to each other.
        if((c = compareof(uintptr_t(slotshaderof(a.vs)), uintptr_t(slotshaderof(b.vs)))))
            return c;
        const slot *sa = a.vs->slot, *sb = b.vs->slot;
        if((c = compareof(sa ? sa->params.count : 0, sb ? sb->params.count : 0)))
            return c;
    }
    // Equal texture indices give the same vslot, which lets drawgroup use the head's slot and
    // vslot for every member.
    if((c = compareof(a.batch->texture, b.batch->texture)))
        return c;
    if((c = compareof(a.batch->lightmapid, b.batch->lightmapid)))
        return c;
    if((c = compareof(a.batch->envmap, b.batch->envmap)))
        return c;
    return compareof(a.batch->axis, b.batch->axis);
}

// Appends an unlinked record and returns its index. The caller links it into the queue. indices is
// the start of the batch's index data, in bytes.
static int appendbatch(vertexarray *va, const texturebatch *b, uintptr_t indices)
{
    drawbatch *d = dynarrayaddzero(batchrecords);
    d->batch = b;
    // an index out of range gets the fallback vslot
    d->vs = getvslot(b->texture, true);
    d->indices = indices;
    d->va = va;
    d->next = d->samenext = -1;
    return batchrecords.count - 1;
}

// Adds an array's batches to the queue, keeping the groups in comparebatches order. With batches
// null it takes the array's own: the opaque ones, or with alphaing the alpha back ones, joined by
// the front ones when alphaing is 2. Batches passed in must be consecutive in the index data, with
// indices at the first one.
void queuebatches(int alphaing, vertexarray *va, const texturebatch *batches, int count, uintptr_t indices)
{
    if(!batches)
    {
        batches = va->texturebatches;
        count = va->opaquebatches;
        indices = va->indexdata;
        if(alphaing)
        {
            // Alpha batches lie behind the opaque and blend ones, in the records as in the
            // indices. With 100 opaque and 20 blend triangles the alpha indices start 120 * 3 * 2
            // = 720 bytes further on.
            batches += va->opaquebatches + va->blendbatches;
            indices += uintptr_t(va->trianglecount + va->blendtriangles) * 3 * sizeof(uint16_t);
            count = va->alphabackbatches + (alphaing == 2 ? va->alphafrontbatches : 0);
        }
    }
    if(count <= 0 || !batches)
        return;
    if(batchhead < 0)
    {
        // the array's own order is already sorted
        int previous = -1;
        // Into an empty queue the batches go without being compared, one group each, so the order
        // they arrive in becomes the queue's order.
        for(int i = 0; i < count; i++)
        {
            int r = appendbatch(va, &batches[i], indices);
            indices += uintptr_t(batches[i].length[1]) * sizeof(uint16_t);
            if(previous >= 0)
                batchrecords[previous].next = r;
            else
                batchhead = r;
            previous = r;
        }
        batchgroups = count;
        return;
    }
    // the walk of each batch resumes where the one before it went
    int previous = -1, current = batchhead;
    // Merges two sorted lists. The walk never goes back, so the incoming batches must themselves
    // be in comparebatches order; that way the cost is one pass over the queue and not one per
    // batch.
    for(int i = 0; i < count; i++)
    {
        int r = appendbatch(va, &batches[i], indices);
        indices += uintptr_t(batches[i].length[1]) * sizeof(uint16_t);
        int order = 1;
        while(current >= 0 && (order = comparebatches(batchrecords[r], batchrecords[current])) > 0)
        {
            previous = current;
            current = batchrecords[current].next;
        }
        // Equal state: the batch joins the existing group, and batchgroups stays as it is.
        if(current >= 0 && order == 0)
        {
            drawbatch &head = batchrecords[current];
            if(head.samenext < 0)
            {
                // the newer batch takes the group's place, the old head follows it
                batchrecords[r].next = head.next;
                batchrecords[r].samenext = current;
                head.next = -1;
                if(previous >= 0)
                    batchrecords[previous].next = r;
                else
                    batchhead = r;
                // The new head is now the walk's position, and previous still names the group
                // before it. If A is queued and the equal B and C arrive, the chain becomes B, A,
                // then C at the tail.
                current = r;
            }
            else
            {
                int last = current;
                while(batchrecords[last].samenext >= 0)
                    last = batchrecords[last].samenext;
                batchrecords[last].samenext = r;
            }
            continue;
        }
        // The batch opens a new group in front of current. At the end of the queue current is -1,
        // which then serves as the end mark.
        batchrecords[r].next = current;
        if(previous >= 0)
            batchrecords[previous].next = r;
        else
            batchhead = r;
        // The next batch is compared with this one first, so an equal one joins its group instead
        // of opening another.
        current = r;
        batchgroups++;
    }
}

// Queues the runs of the array's batches (opaque, or alpha by alphaing)
// whose vslot the test selects.
static void queueskippedruns(const worldrenderstate &state, vertexarray *va, bool (*qualifies)(const vslot *))
{
    // The same choice of batches and index offset as in queuebatches. It is repeated here because
    // the runs are passed with explicit starts.
    const texturebatch *batches = va->texturebatches;
    int count = va->opaquebatches;
    uintptr_t indices = va->indexdata;
    if(state.alphaing)
    {
        batches += va->opaquebatches + va->blendbatches;
        indices += uintptr_t(va->trianglecount + va->blendtriangles) * 3 * sizeof(uint16_t);
        count = va->alphabackbatches + (state.alphaing == 2 ? va->alphafrontbatches : 0);
    }
    int start = -1;
    uintptr_t startindices = 0;
    // One step past the end counts as not qualifying, which closes a run that reaches the last
    // batch. With batches no, yes, yes, no, yes the runs queued are two from index 1 and one from
    // index 4.
    for(int i = 0; i <= count; i++)
    {
        bool ok = i < count && qualifies(getvslot(batches[i].texture, false));
        if(ok && start < 0)
        {
            start = i;
            startindices = indices;
        }
        else if(!ok && start >= 0)
        {
            queuebatches(state.alphaing, va, &batches[start], i - start, startindices);
            start = -1;
        }
        // The offset moves on for skipped batches too, since their indices still lie between the
        // runs.
        if(i < count)
            indices += uintptr_t(batches[i].length[1]) * sizeof(uint16_t);
    }
}

// Queues what a fixed-function pass drew without glow for lack of a texture unit. fixedslotchange
// sets SKIP_GLOW on the vslot while the lightmap or colour pass draws, so this has to run after
// that pass and before the next one clears the flag.
void queueglowbatches(worldrenderstate &state, vertexarray *va)
{
    queueskippedruns(state, va, [](const vslot *vs) {
        return vs->slot && (vs->slot->texmask & (1 << 4)) && (vs->skipped & SKIP_GLOW);
    });
}

// The counterpart for reflections: SKIP_ENVMAP is set during the lightmap pass, so the same order
// applies.
void queueenvbatches(worldrenderstate &state, vertexarray *va)
{
    queueskippedruns(state, va, [](const vslot *vs) {
        return vs->slot && vs->slot->shader && (vs->slot->shader->type & SHADER_ENVMAP) && (vs->skipped & SKIP_ENVMAP);
    });
}

// ---- shader variants ------------------------------------------------------------------------

shaderrecord *pickvariant(shaderrecord *detail, int row, int i, shaderrecord *fallback)
{
    if(!detail || row < 0 || row >= MAXVARIANTROWS)
        return fallback;
    const dynarray<shaderrecord *> &variants = detail->variants[row];
    for(int k = i < variants.count - 1 ? i : variants.count - 1; k >= 0; k--)
        if(variants[k] && !(variants[k]->type & SHADER_INVALID))
            return variants[k];
    return fallback;
}

// The shaders the glare view draws plain geometry with; looked up until found.
static shaderrecord *noglareshader(int which)
{
    static shaderrecord *found[3] = {nullptr, nullptr, nullptr};
    static const char *const names[3] = {"noglareworld", "noglarealphaworld", "noglareblendworld"};
    if(!found[which])
        found[which] = findshader(names[which]);
    return found[which];
}

// Binds the variant of the shader's detail version that fits the view, the shadow and the visible
// lights, then sends the parameters. It does nothing on the fixed path. state.visibledynlights
// must already belong to this group, which bindlightmap sees to in the lightmap pass.
void setbatchshader(worldrenderstate &state, shaderrecord *s, slot *sl, vslot *vs, bool shadowed)
{
    if(!s || !renderpath)
        return;
    shaderrecord *detail = s->detailshader;
    if(!detail)
        return;
    shaderrecord *chosen = detail;
    if(glareview)
    {
        shaderrecord *fallback = noglareshader(state.blending ? 2 : (state.alphaing ? 1 : 0));
        // a missing glare shader leaves the glare view with the detail shader
        if(!fallback)
            fallback = detail;
        // Row 4 holds the glare variants. Its first entry tells how the row is indexed: by light
        // count when it carries SHADER_GLARELIGHTS, otherwise 1 for blended geometry and 0 for the
        // rest.
        const dynarray<shaderrecord *> &glarerow = detail->variants[4];
        if(glarerow.count && glarerow[0] && (glarerow[0]->type & SHADER_GLARELIGHTS))
            chosen = pickvariant(detail, 4, state.visibledynlights, fallback);
        else
            chosen = pickvariant(detail, 4, state.blending ? 1 : 0, fallback);
    }
    else if(refracting && waterfading && !state.blending && !state.alphaing)
        chosen = pickvariant(detail, shadowed ? 3 : 2, state.visibledynlights, detail);
    else if(shadowed)
        chosen = pickvariant(detail, 1, state.visibledynlights, detail);
    else if(state.visibledynlights)
        chosen = pickvariant(detail, 0, state.visibledynlights - 1, detail);
    if(!chosen)
        return;
    bindshader(chosen);
    flushshaderparams(chosen, sl);
    applyslotparams(chosen, sl, vs);
}

// ---- texture scroll ---------------------------------------------------------------------------

static textureentry *firstlayertexture(const slot *sl)
{
    return sl && sl->layers.count && sl->layers[0].tex ? sl->layers[0].tex : fallbacktexture;
}

static bool samescrollprops(const vslot *a, const vslot *b)
{
    return a->rotation == b->rotation && a->scale == b->scale && a->xoffset == b->xoffset && a->yoffset == b->yoffset &&
           a->scrolls == b->scrolls && a->scrollt == b->scrollt;
}

// Brings the texture scroll up to date for a slot and axis. The offset is recomputed when the slot
// or vslot changes, and texgendim records the axis for which it was last sent; setting it to -1
// forces a resend.
void updatetexgen(worldrenderstate &state, int dim, slot *sl, vslot *vs)
{
    if(sl != state.texgenslot || vs != state.texgenvslot)
    {
        const textureentry *tex = firstlayertexture(sl), *prev = firstlayertexture(state.texgenslot);
        bool same = state.texgenvslot && sl && sl->layers.count && tex->w == prev->w && tex->h == prev->h && vs &&
                    samescrollprops(vs, state.texgenvslot);
        if(!same && vs)
        {
            const int r = vs->rotation;
            // the size ratios are always 1 or -1: only the signs count
            const float xsign = (r == 2 || r == 3 || r == 4) ? -1.0f : 1.0f;
            const float ysign = (r == 1 || r == 2 || r == 5) ? -1.0f : 1.0f;
            float sx = vs->scrolls, sy = vs->scrollt;
            // Rotations 1 and 3 swap the axes. With rotation 1, scrolls 0.001, scrollt 0 and
            // gamemillis 2000, the speed moves to the second axis, whose sign is negative, giving
            // an offset of (0, -2).
            if(r == 1 || r == 3)
            {
                float t = sx;
                sx = sy;
                sy = t;
            }
            const float t = float(gamemillis);
            const float s = xsign * sx * t, u = ysign * sy * t;
            if(s != state.texgenscroll[0] || u != state.texgenscroll[1])
            {
                state.texgenscroll[0] = s;
                state.texgenscroll[1] = u;
                state.texgendim = -1;
            }
        }
        state.texgenslot = sl;
        state.texgenvslot = vs;
    }
    if(renderpath)
    {
        if(dim != state.texgendim)
        {
            putenvparam("texgenscroll", SHPARAM_VERTEX, 0, state.texgenscroll[0], state.texgenscroll[1], 0, 0);
            state.texgendim = dim;
        }
        return;
    }
    // The glow unit can hold a glow texture or an environment map. envscale[0] at 0 means glow,
    // which has to scroll along with the diffuse texture.
    const bool glow = state.glowunitenabled && state.envscale[0] == 0;
    // The same axis is not enough to leave early: a glow unit enabled since the last call has not
    // had its matrix set yet.
    if(dim == state.texgendim && (state.texgenonglow || !glow))
        return;
    glMatrixMode(GL_TEXTURE);
    if(dim != state.texgendim)
    {
        glLoadIdentity();
        // Only axes 0 to 2 scroll on the fixed path; any higher value keeps the identity matrix.
        if(dim <= 2)
            glTranslatef(state.texgenscroll[0], state.texgenscroll[1], 0);
    }
    if(glow)
    {
        // Each texture unit has its own texture matrix, so the translation is repeated for glow
        // before going back to diffuse.
        selecttexunit(state.glowunit);
        glLoadIdentity();
        if(dim <= 2)
            glTranslatef(state.texgenscroll[0], state.texgenscroll[1], 0);
        selecttexunit(state.diffuseunit);
    }
    state.texgenonglow = glow;
    glMatrixMode(GL_MODELVIEW);
    state.texgendim = dim;
}

// ---- drawing the queue ------------------------------------------------------------------------

static void bindunittexture(worldrenderstate &state, int unit, GLenum target, uint32_t tex, int &active)
{
    if(unit < 0 || unit >= 8 || state.textures[unit] == tex)
        return;
    if(active != unit)
    {
        selecttexunit(unit);
        active = unit;
    }
    glBindTexture(target, tex);
    state.textures[unit] = tex;
}

// Exact comparison is enough, because the cached values are copies of the ones compared and not
// results of arithmetic.
static bool sameoffloats(const float *a, const float *b, int n)
{
    for(int i = 0; i < n; i++)
        if(a[i] != b[i])
            return false;
    return true;
}

static void sendcolor(const worldrenderstate &state)
{
    glColor4fv(state.color);
}

// The shader paths' colour parameters and the slot's extra layers.
static void shaderslotchange(worldrenderstate &state, slot *sl, vslot *vs)
{
    if(!state.alphaing)
    {
        if(!sameoffloats(vs->colorscale, state.colorscale, 3))
        {
            memcpy(state.colorscale, vs->colorscale, sizeof(state.colorscale));
            putenvparam("colorparams", SHPARAM_PIXEL, 6, 2 * vs->colorscale[0], 2 * vs->colorscale[1], 2 * vs->colorscale[2], 1);
        }
    }
    else
    {
        // alphaing 1 draws with the back alpha, any other non-zero value with the front alpha.
        const float a = state.alphaing == 1 ? vs->alphaback : vs->alphafront;
        if(!sameoffloats(vs->colorscale, state.colorscale, 3) || a != state.alphascale)
        {
            memcpy(state.colorscale, vs->colorscale, sizeof(state.colorscale));
            state.alphascale = a;
            // The colour is multiplied by the alpha as well: a white scale at alpha 0.5 sends 1,
            // 1, 1, 0.5. The fog colour below is scaled by the same alpha so that it matches.
            putenvparam("colorparams", SHPARAM_PIXEL, 6, 2 * a * vs->colorscale[0], 2 * a * vs->colorscale[1], 2 * a * vs->colorscale[2], a);
            const GLfloat fog[4] = {a * state.fogcolor[0], a * state.fogcolor[1], a * state.fogcolor[2], state.fogcolor[3]};
            glFogfv(GL_FOG_COLOR, fog);
        }
    }
    if(!sl)
        return;
    const shaderrecord *s = sl->shader;
    const uint32_t type = s ? s->type : 0;
    // Units after the lightmap are handed out in a fixed order: the second lightmap of
    // SHADER_LMDIR shaders, the environment map, then the extra layers. With the lightmap on unit
    // 1 and both flags set, these are 2, 3 and 4 onwards. bindlightmap counts the same way, and
    // the two must agree.
    int unit = state.lightmapunit + ((type & SHADER_LMDIR) ? 2 : 1);
    int envunit = -1;
    if(type & SHADER_ENVMAP)
        envunit = unit++;
    int active = state.diffuseunit;
    for(int i = 0; i < sl->layers.count && unit <= 7; i++)
    {
        const slotlayer &l = sl->layers[i];
        // Layers of kind 0 and combined layers are passed over without using up a unit, so the
        // ones after them move down.
        if(l.kind == 0 || l.combined >= 0)
            continue;
        if(l.kind == 7)
        {
            if(l.tex && envunit >= 0)
                bindunittexture(state, envunit, GL_TEXTURE_CUBE_MAP_ARB, l.tex->id, active);
            continue;
        }
        // A layer without a texture binds 0 but still takes its unit, which keeps the later layers
        // on the units they would otherwise have.
        bindunittexture(state, unit, GL_TEXTURE_2D, l.tex ? l.tex->id : 0, active);
        unit++;
    }
    if(active != state.diffuseunit)
        selecttexunit(state.diffuseunit);
}

// The fixed-function colour scale, alpha, glow and environment map of a new slot.
static void fixedslotchange(worldrenderstate &state, int pass, slot *sl, vslot *vs)
{
    if(pass == WPASS_LIGHTMAP || pass == WPASS_COLOR)
    {
        // The flags describe the latest lightmap or colour pass alone, so they are cleared before
        // this pass decides again what it cannot draw.
        vs->skipped = 0;
        bool changed = false;
        if(!sameoffloats(vs->colorscale, state.colorscale, 3))
        {
            setcolorscaleunit(state, pass, vs);
            changed = true;
        }
        if(state.alphaing)
        {
            const float a = state.alphaing == 1 ? vs->alphaback : vs->alphafront;
            if(a != state.alphascale)
            {
                state.alphascale = a;
                state.color[3] = a;
                changed = true;
            }
        }
        if(changed)
            sendcolor(state);
        const bool glows = sl && (sl->texmask & (1 << 4));
        const bool reflects = sl && sl->shader && (sl->shader->type & SHADER_ENVMAP) && sl->ffenv && glcaps.hascubemap && maxtmus > 1 &&
                              envpass && pass == WPASS_LIGHTMAP;
        if(glows)
        {
            if(state.glowunit >= 0)
                setglowunit(state, pass, sl, vs);
            else
            {
                // No spare unit for glow: the mark in state says that something was skipped, the
                // one in the vslot says which batches queueglowbatches must pick up.
                state.skipped |= SKIP_GLOW;
                vs->skipped |= SKIP_GLOW;
            }
        }
        if(reflects)
        {
            if(state.glowunit >= 0)
                setenvmapunit(state, 0, sl, vs, nullptr);
            else
            {
                state.skipped |= SKIP_ENVMAP;
                vs->skipped |= SKIP_ENVMAP;
            }
        }
        // a slot without glow or reflection must not show the last one's
        if(!glows && !reflects && state.glowunitenabled)
        {
            selecttexunit(state.glowunit);
            glDisable(state.envscale[0] != 0 ? GL_TEXTURE_CUBE_MAP_ARB : GL_TEXTURE_2D);
            state.glowunitenabled = false;
            selecttexunit(state.diffuseunit);
        }
    }
    else if(pass == WPASS_GLOW)
        setglowunit(state, pass, sl, vs);
    else if(pass == WPASS_ENVMAP)
    {
        if(sl && sl->shader && (sl->shader->type & SHADER_ENVMAP) && sl->ffenv && glcaps.hascubemap && maxtmus > 1 && envpass)
            setenvmapunit(state, pass, sl, vs, nullptr);
    }
    else if(pass == WPASS_DYNLIGHT)
    {
        // The light pass tints by slot colour times light colour: a scale of 0.5 under a red of
        // 0.8 gives 0.4. colorscale is stored so that later comparisons see the colour now in use.
        memcpy(state.colorscale, vs->colorscale, sizeof(state.colorscale));
        glColor4f(vs->colorscale[0] * state.lightcolor[0], vs->colorscale[1] * state.lightcolor[1],
                  vs->colorscale[2] * state.lightcolor[2], 1);
    }
}

static void changeslot(worldrenderstate &state, int pass, drawbatch &b)
{
    vslot *vs = b.vs;
    slot *sl = vs->slot;
    // The glow pass is left out here, as its texture is set through setglowunit. The bind below
    // goes to whatever unit is selected, so the diffuse unit must be active on entry.
    if(pass == WPASS_LIGHTMAP || pass == WPASS_COLOR || pass == WPASS_ENVMAP || pass == WPASS_DYNLIGHT)
    {
        const uint32_t tex = slotdiffusetexture(sl);
        if(state.textures[state.diffuseunit] != tex)
        {
            glBindTexture(GL_TEXTURE_2D, tex);
            state.textures[state.diffuseunit] = tex;
        }
    }
    if(renderpath)
        shaderslotchange(state, sl, vs);
    else
        fixedslotchange(state, pass, sl, vs);
    state.curslot = sl;
    state.curvslot = vs;
    const int dim = b.batch->axis;
    // A new vslot matters for the scroll on axes 0 to 2. The last condition catches a glow unit
    // that was just enabled and still lacks the scroll in its matrix.
    if(dim != state.texgendim || (dim <= 2 && vs != state.texgenvslot) ||
       (!state.texgenonglow && state.glowunitenabled && state.envscale[0] == 0))
        updatetexgen(state, dim, sl, vs);
}

// The GL texture of a lightmap entry; the bright grey one when the entry
// has no texture (no lightmaps are made yet, or a map names a missing one).
static uint32_t lightmapentry(int id)
{
    if(id >= 0 && id < lightmaptextures.count && lightmaptextures[id].id)
        return lightmaptextures[id].id;
    return brightlightmaptexture();
}

static void bindlightmap(worldrenderstate &state, const drawbatch &b)
{
    const texturebatch *t = b.batch;
    int id = t->lightmapid;
    // Full brightness swaps in lightmap entry 2: for ids below LM_FIRSTPAGEID when
    // fullbrightlighting is set, and for every id while editing with fullbright.
    if((fullbrightlighting && id < LM_FIRSTPAGEID) || (fullbright && editmodeon))
        id = 2;
    int active = state.diffuseunit;
    bindunittexture(state, state.lightmapunit, GL_TEXTURE_2D, lightmapentry(id), active);
    const slot *sl = b.vs->slot;
    const uint32_t type = sl && sl->shader ? sl->shader->type : 0;
    if(renderpath)
    {
        int unit = state.lightmapunit + 1;
        // The second map of a SHADER_LMDIR shader is the entry right after the first, so with id
        // 10 the units get entries 10 and 11.
        if(type & SHADER_LMDIR)
            bindunittexture(state, unit++, GL_TEXTURE_2D, lightmapentry(id + 1), active);
        // An envmap of 1 leaves the unit as it is, so a cube map bound from the slot's own layers
        // by shaderslotchange stays in place.
        if((type & SHADER_ENVMAP) && t->envmap != 1)
            bindunittexture(state, unit, GL_TEXTURE_CUBE_MAP_ARB, envmapbyindex(t->envmap), active);
    }
    else if((type & SHADER_ENVMAP) && t->envmap != 1 && state.envscale[0] != 0)
        bindunittexture(state, state.glowunit, GL_TEXTURE_CUBE_MAP_ARB, envmapbyindex(t->envmap), active);
    if(active != state.diffuseunit)
        selecttexunit(state.diffuseunit);
    vertexarray *va = b.va;
    // This has to happen before drawgroup, whose choice of variant depends on the light count. The
    // head's mask stands for the whole shader-path group, since comparebatches keeps different
    // masks apart.
    if(va->dynlightmask != state.dynlightmask)
    {
        state.visibledynlights = dynlightuniforms(va);
        state.dynlightmask = va->dynlightmask;
    }
}

// The two sweeps of one group: first runs (or whole batches of unshadowed
// arrays), then the second runs of shadowed arrays with the shadow variant.
static void drawgroup(worldrenderstate &state, int head)
{
    vslot *vs = batchrecords[head].vs;
    slot *sl = vs->slot;
    shaderrecord *s = slotshaderof(vs);
    bool bound = false;
    int firstsplit = -1;
    for(int r = head; r >= 0; r = batchrecords[r].samenext)
    {
        const drawbatch &d = batchrecords[r];
        const texturebatch *t = d.batch;
        const bool shadowed = d.va->shadowed != 0;
        // length[0] counts the indices of the first run and length[1] those of both. With 30 and
        // 48, a shadowed array draws 30 here and the other 18 in the second sweep; an unshadowed
        // one draws all 48 at once.
        const int n = shadowed ? t->length[0] : t->length[1];
        if(n > 0)
        {
            // The shader is bound at the first batch that has something to draw, so a group whose
            // first runs are all empty costs no bind in this sweep.
            if(!bound)
            {
                if(renderpath)
                    setbatchshader(state, s, sl, vs, false);
                batchdrawcount++;
                bound = true;
            }
            int minvert = t->minvert[0], maxvert = t->maxvert[0];
            // A whole batch covers both runs, so its vertex range must be the union of the two.
            if(!shadowed)
            {
                if(t->minvert[1] < minvert)
                    minvert = t->minvert[1];
                if(t->maxvert[1] > maxvert)
                    maxvert = t->maxvert[1];
            }
            drawindexedtris(n, d.indices, minvert, maxvert);
            worldtricount += n / 3;
        }
        // Remembers the first batch with indices left over, which can only be a shadowed one. The
        // second sweep starts there, or is skipped when there is none.
        if(firstsplit < 0 && n < t->length[1])
            firstsplit = r;
    }
    if(firstsplit < 0)
        return;
    // The second sweep needs its own bind, because it uses the shadow variant.
    bound = false;
    for(int r = firstsplit; r >= 0; r = batchrecords[r].samenext)
    {
        const drawbatch &d = batchrecords[r];
        const texturebatch *t = d.batch;
        if(!d.va->shadowed || t->length[1] <= t->length[0])
            continue;
        if(!bound)
        {
            if(renderpath)
                setbatchshader(state, s, sl, vs, true);
            batchdrawcount++;
            bound = true;
        }
        const int n = t->length[1] - t->length[0];
        // The second run follows the first in the index data: after 30 indices it starts 60 bytes
        // further on, and has its own vertex range.
        drawindexedtris(n, d.indices + uintptr_t(t->length[0]) * sizeof(uint16_t), t->minvert[1], t->maxvert[1]);
        worldtricount += n / 3;
    }
}

// Draws every queued group in order with as few state changes as the sorting allows, then empties
// the queue. It expects the diffuse unit to be selected.
void drawbatches(worldrenderstate &state, int pass)
{
    // With no current vslot the first group always goes through changeslot, even if the last flush
    // ended on the same one.
    state.curslot = nullptr;
    state.curvslot = nullptr;
    if(batchhead >= 0)
    {
        const bool depth = state.alphaing == 0;
        // Alpha geometry is drawn without depth writes, so it does not hide what is drawn behind
        // it later.
        if(state.depthmask != depth)
        {
            glDepthMask(depth ? GL_TRUE : GL_FALSE);
            state.depthmask = depth;
        }
        if(!state.colormask)
        {
            // Alpha geometry also leaves the framebuffer's alpha channel untouched.
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, state.alphaing == 0 ? GL_TRUE : GL_FALSE);
            state.colormask = true;
        }
        for(int g = batchhead; g >= 0; g = batchrecords[g].next)
        {
            drawbatch &head = batchrecords[g];
            if(head.va->vertexbuffer != state.vertexbuffer)
                bindvabuffers(state, pass, head.va);
            if(head.vs == state.curvslot)
            {
                // The same vslot as the group before needs no slot change, but another axis can
                // still call for a new texture scroll.
                if(head.batch->axis != state.texgendim)
                    updatetexgen(state, head.batch->axis, state.curslot, head.vs);
            }
            else
                changeslot(state, pass, head);
            if(pass == WPASS_LIGHTMAP)
                bindlightmap(state, head);
            if(pass == WPASS_ENVMAP && !renderpath)
                setenvmapunit(state, WPASS_ENVMAP, head.vs->slot, head.vs, &head);
            drawgroup(state, g);
        }
        // both the glow unit's teardown and the reset of the queue happen after the last group
        if(pass == WPASS_LIGHTMAP && state.glowunitenabled)
        {
            selecttexunit(state.glowunit);
            glDisable(state.envscale[0] != 0 ? GL_TEXTURE_CUBE_MAP_ARB : GL_TEXTURE_2D);
            state.glowunitenabled = false;
            selecttexunit(state.diffuseunit);
        }
    }
    // Emptying runs even when nothing was queued. Record indices start from 0 again, so none may
    // be kept across a flush.
    batchrecords.count = 0;
    batchhead = -1;
    batchgroups = 0;
}
