// Special world passes: the edit outline, the blend-brush preview, the shadow-map receivers and the world depth of the soft particles.
#include "engine/render/specialpasses.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "engine/render/batches.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/shadowmap.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/shader/shader.h"

// ---- shared drawing -------------------------------------------------------------------------------

// Looks the shader up until it exists, and binds it on the shader paths
// when it has a variant for this path.
static void usepassshader(shaderrecord *&cached, const char *name)
{
    // The caller's static pointer is filled through the reference, so the lookup by name stops
    // once it has succeeded.
    if(!cached)
        cached = findshader(name);
    // Without a variant nothing is bound, and the shader bound before stays in use.
    if(renderpath && cached && cached->detailshader)
    {
        bindshader(cached->detailshader);
        flushshaderparams(cached->detailshader, nullptr);
    }
}

static void usestandardshader(shaderrecord *s)
{
    if(renderpath && s && s->detailshader)
    {
        bindshader(s->detailshader);
        flushshaderparams(s->detailshader, nullptr);
    }
}

static void drawopaque(worldrenderstate &state, vertexarray *va)
{
    // The state remembers the buffer bound last, so neighbouring arrays that share one skip the
    // rebinding.
    if(state.vertexbuffer != va->vertexbuffer)
        bindvabuffers(state, WPASS_CAUSTICS, va);
    drawindexedtris(va->trianglecount * 3, va->indexdata, va->minvertex, va->maxvertex);
    extravertcount += va->vertexcount;
}

static void drawalpha(worldrenderstate &state, vertexarray *va)
{
    const int count = (va->alphabacktriangles + va->alphafronttriangles) * 3;
    if(count <= 0)
        return;
    if(state.vertexbuffer != va->vertexbuffer)
        bindvabuffers(state, WPASS_CAUSTICS, va);
    // Alpha indices lie behind the opaque and blend triangles. With 100 opaque and 20 blend
    // triangles they start 720 bytes in (120 x 3 x 2), and back and front faces go out as one
    // range.
    const uintptr_t first = va->indexdata + uintptr_t(va->trianglecount + va->blendtriangles) * 3 * sizeof(uint16_t);
    drawindexedtris(count, first, va->minvertex, va->maxvertex);
    extravertcount += count;
}

static bool hasopaque(const vertexarray *va)
{
    return va->opaquebatches > 0 && va->trianglecount > 0;
}

static bool hasalpha(const vertexarray *va)
{
    return va->alphabackbatches > 0 || va->alphafrontbatches > 0;
}

// Undoes the glEnableClientState and the buffer bindings of a pass. Buffers left bound would make
// later client-memory pointers be read as buffer offsets.
static void endarrays()
{
    if(glcaps.hasvbo)
    {
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}

// ---- the edit outline -------------------------------------------------------------------------------

void drawoutline()
{
    static shaderrecord *linebug = nullptr;
    // This setting swaps in a separate shader on render path 3 only; the other paths keep the
    // shared untextured one.
    if(ati_line_bug && renderpath == 3)
        usepassshader(linebug, "notextureglsl");
    else
        usestandardshader(notextureshader);
    glDisable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // The setting is packed as 0xRRGGBB, so 0xFF8000 gives 255, 128, 0.
    glColor3ub(GLubyte((outlinecolour >> 16) & 0xFF), GLubyte((outlinecolour >> 8) & 0xFF), GLubyte(outlinecolour & 0xFF));
    enablepolyoffset(GL_POLYGON_OFFSET_LINE);
    if(!dtoutline)
        glDisable(GL_DEPTH_TEST);
    // A fresh state per pass makes the first array bind its buffers, since endarrays unbound those
    // of the pass before.
    worldrenderstate state;
    for(vertexarray *va = visibleva; va; va = va->next)
    {
        if(va->occlusionstate >= 2)
            continue;
        // hidden by its query: its alpha faces may still show through others
        if(hasopaque(va) && va->occlusionstate == 0)
            drawopaque(state, va);
        if(hasalpha(va))
            drawalpha(state, va);
    }
    if(!dtoutline)
        glEnable(GL_DEPTH_TEST);
    disablepolyoffset(GL_POLYGON_OFFSET_LINE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    endarrays();
    glEnable(GL_TEXTURE_2D);
    usestandardshader(defaultshader);
}

// ---- the blend-brush preview --------------------------------------------------------------------------

void drawblendbrushpreview(uint32_t texture, float x, float y, float w, float h)
{
    // an empty rectangle paints nothing, and its planes would divide by 0
    if(!(w > 0) || !(h > 0))
        return;
    static shaderrecord *blendbrush = nullptr;
    usepassshader(blendbrush, "blendbrush");
    glEnableClientState(GL_VERTEX_ARRAY);
    // Lets fragments through at exactly the stored depth, which the usual GL_LESS would reject
    // when the same surfaces are drawn over themselves.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_BLEND);
    // Source colour is added unscaled while the destination is dimmed by the source alpha, the
    // blend for premultiplied colour.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glColor4ub(GLubyte((blendbrushcolor >> 16) & 0xFF), GLubyte((blendbrushcolor >> 8) & 0xFF), GLubyte(blendbrushcolor & 0xFF), 0x40);
    // The planes map the rectangle to 0..1 and ignore z, hence the projection from above. With x
    // 128 and w 64, a vertex at 160 gets s = 160/64 - 128/64 = 0.5.
    const GLfloat s[4] = {1 / w, 0, 0, -x / w}, t[4] = {0, 1 / h, 0, -y / h};
    // Shader paths receive the planes as vertex parameters; the fixed-function path has GL
    // generate the coordinates from object positions, and must switch that off again below.
    if(renderpath)
    {
        putlocalparam("texgenS", SHPARAM_VERTEX, 0, s[0], s[1], s[2], s[3]);
        putlocalparam("texgenT", SHPARAM_VERTEX, 1, t[0], t[1], t[2], t[3]);
    }
    else
    {
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glTexGenfv(GL_S, GL_OBJECT_PLANE, s);
        glEnable(GL_TEXTURE_GEN_S);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glTexGenfv(GL_T, GL_OBJECT_PLANE, t);
        glEnable(GL_TEXTURE_GEN_T);
    }
    worldrenderstate state;
    for(vertexarray *va = visibleva; va; va = va->next)
    {
        if(!hasopaque(va) || va->occlusionstate != 0)
            continue;
        // strict: a cube touching the rectangle only at its edge is left out
        const float ox = float(va->origin[0]), oy = float(va->origin[1]), size = float(va->size);
        if(x < ox + size && y < oy + size && ox < x + w && oy < y + h)
            drawopaque(state, va);
    }
    if(!renderpath)
    {
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
    // Texturing stays off on return, which matches the untextured shader bound at the end.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDepthFunc(GL_LESS);
    endarrays();
    usestandardshader(notextureshader);
}

// ---- the shadow-map receivers ----------------------------------------------------------------------

void drawshadowreceivers()
{
    // Both the capability and the entry point are needed, and the check precedes every state
    // change, so returning here leaves nothing to restore.
    if(!glcaps.hasblendminmax || !glBlendEquationEXT_)
        return;
    static shaderrecord *receiver = nullptr;
    usepassshader(receiver, "shadowmapreceiver");
    glDisable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    // With front faces culled and the test reversed, only back faces lying deeper than the stored
    // depth write colour; the depth buffer itself stays untouched.
    glCullFace(GL_FRONT);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_GREATER);
    // Red, green and alpha keep what they hold while the receivers write blue. Under
    // ati_minmax_bug the mask is left alone, here and at the restore.
    if(!ati_minmax_bug)
        glColorMask(GL_FALSE, GL_FALSE, GL_TRUE, GL_FALSE);
    glEnable(GL_BLEND);
    // GL_MAX keeps the larger of the stored and the new value, so overlapping arrays give the same
    // result in any order. The blend factors play no part in it.
    glBlendEquationEXT_(GL_MAX_EXT);
    glBlendFunc(GL_ONE, GL_ONE);
    worldrenderstate state;
    // Occlusion states are not consulted here, unlike in the other passes; the frustum class and
    // the receiver box choose the arrays.
    for(vertexarray *va = visibleva; va; va = va->next)
        if(hasopaque(va) && (va->frustumclass == 0 || va->frustumclass == 1) && vareceivesshadow(va))
            drawopaque(state, va);
    glDisable(GL_BLEND);
    glBlendEquationEXT_(GL_FUNC_ADD_EXT);
    glCullFace(GL_BACK);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    if(!ati_minmax_bug)
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    endarrays();
    glEnable(GL_TEXTURE_2D);
}

// ---- the soft-particle depth ------------------------------------------------------------------------

void drawworlddepthfx(const float *bbmin, const float *bbmax, float scale, const float *offsets, int n)
{
    // The magnitude is limited to four because the scale and offset arrays below hold four
    // entries. offsets is read only for positive n, and scale must not be 0.
    n = n < -4 ? -4 : (n > 4 ? 4 : n);
    float depthscale[4] = {0, 0, 0, 0}, depthoffsets[4] = {0, 0, 0, 0};
    static shaderrecord *world = nullptr, *splitworld = nullptr;
    if(n < 0)
    {
        usepassshader(splitworld, "depthfxsplitworld");
        depthscale[0] = 1 / scale;
        // Each component is 256 times finer than the one before. With scale 1024 and n = -3 the
        // scales are 1/1024, 0.25, 64 and an unused 0.
        for(int i = 1; i < -n; i++)
            depthscale[i] = depthscale[i - 1] * 256;
    }
    else
    {
        usepassshader(world, "depthfxworld");
        // One plain depth goes to all four components alike. With offsets, components past n stay
        // 0; an offset of 100 at scale 400 becomes scale 0.0025 and offset -0.25.
        if(n == 0)
            for(int i = 0; i < 4; i++)
                depthscale[i] = 1 / scale;
        else
            for(int i = 0; i < n; i++)
            {
                depthscale[i] = 1 / scale;
                depthoffsets[i] = -offsets[i] / scale;
            }
    }
    putlocalparamv("depthscale", SHPARAM_VERTEX, 0, depthscale);
    putlocalparamv("depthoffsets", SHPARAM_VERTEX, 1, depthoffsets);
    glDisable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    worldrenderstate state;
    for(vertexarray *va = visibleva; va; va = va->next)
    {
        if(!hasopaque(va) || va->occlusionstate != 0)
            continue;
        // Touching counts as inside: a cube ending at 64 is kept for a box starting at 64, as
        // neither comparison admits equality.
        bool inside = true;
        for(int k = 0; k < 3; k++)
            if(float(va->origin[k]) > bbmax[k] || float(va->origin[k] + va->size) < bbmin[k])
                inside = false;
        if(!inside)
            continue;
        drawopaque(state, va);
        drawalpha(state, va);
    }
    endarrays();
    glEnable(GL_TEXTURE_2D);
    usestandardshader(defaultshader);
}
