// The least of the world's depth pass for soft particles: the visible arrays that reach the box, drawn with the depth shaders.
#include "engine/render/depthfxworld.h"

#include <GL/gl.h>

#include "engine/render/batches.h"
#include "engine/render/glcaps.h"
#include "engine/render/glfuncs.h"
#include "engine/render/render.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "engine/shader/shader.h"

// The boxes are apart only if a gap separates them on some axis; boxes that merely touch count as
// reaching.
static bool reachesbox(const vertexarray *va, const vec3 &bbmin, const vec3 &bbmax)
{
    const float lo[3] = {bbmin.x, bbmin.y, bbmin.z}, hi[3] = {bbmax.x, bbmax.y, bbmax.z};
    for(int k = 0; k < 3; k++)
        if(float(va->geometrymax[k]) < lo[k] || float(va->geometrymin[k]) > hi[k])
            return false;
    return true;
}

void drawworlddepthfx(const vec3 &bbmin, const vec3 &bbmax, float scale, const float *ranges, int count)
{
    static shaderrecord *world = nullptr, *split = nullptr;
    // The lookup result is kept between calls, and a shader not found is looked up again on the
    // next call.
    if(!world)
        world = findshader("depthfxworld");
    if(!split)
        split = findshader("depthfxsplitworld");
    // The upper bound protects the four-entry offsets array below.
    count = count < -4 ? -4 : (count > 4 ? 4 : count);
    const float s = scale > 0 ? 1.0f / scale : 1.0f;
    if(count == -3)
    {
        applyshader(split);
        putlocalparam("depthscale", SHPARAM_VERTEX, 0, s, 256 * s, 65536 * s, 0);
        putlocalparam("depthoffsets", SHPARAM_VERTEX, 1, 0, 0, 0, 0);
    }
    else
    {
        applyshader(world);
        float offsets[4] = {0, 0, 0, 0};
        // A negative count or null ranges leaves the offsets at 0. With scale 256 and a range of
        // 64 the offset is -0.25, so depth 128 gives 0.5 - 0.25 = 0.25.
        for(int i = 0; i < count && ranges; i++)
            offsets[i] = -ranges[i] * s;
        putlocalparam("depthscale", SHPARAM_VERTEX, 0, s, s, s, s);
        putlocalparam("depthoffsets", SHPARAM_VERTEX, 1, offsets[0], offsets[1], offsets[2], offsets[3]);
    }
    // The flush follows the parameters set above, so the draws below use their new values.
    if(curshader)
        flushshaderparams(curshader, nullptr);
    // A fresh record starts with vertex buffer 0, so the first array with a buffer binds it, and
    // following arrays that share it skip the set-up.
    worldrenderstate state;
    glEnableClientState(GL_VERTEX_ARRAY);
    for(vertexarray *va = visibleva; va; va = va->next)
    {
        if(va->trianglecount <= 0 || va->occlusionstate >= 2 || !reachesbox(va, bbmin, bbmax))
            continue;
        if(state.vertexbuffer != va->vertexbuffer)
            bindvabuffers(state, WPASS_DEPTH, va);
        drawindexedtris(va->trianglecount * 3, va->indexdata, va->minvertex, va->maxvertex);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    // With a buffer left bound, GL would read later client-memory pointers as offsets into it.
    if(glcaps.hasvbo)
    {
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
}
