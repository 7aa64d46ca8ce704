// Sky faces of the vertex arrays: drawing and totalling them for the sky, in the main view and in water reflections, and the reflected list of a water view.
#include "engine/render/skyfaces.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>

#include "engine/physics/physics.h"
#include "engine/render/batches.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/render/projection.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"

// Walks vertex arrays, draws their sky indices and adds up what it met, for the main view or for a
// water reflection. drawskyfaces clears the totals and lastskyva, then follows the visible list or
// hands the top-level arrays to the recursive reflected walk; both feed totalsky and
// drawskyindices. lastskyva carries the buffer state from one array to the next, so setup is lazy
// and the teardown runs only when something was drawn. collectreflectedvas is a separate walk that
// sorts arrays into the list headed by reflectedva.
uint32_t skyfacemask = 0;
int32_t skyclipheight = 2147483647;
int32_t skyindextotal = 0, explicitskytotal = 0;
vertexarray *lastskyva = nullptr;

static float cameraz()
{
    return camerabody ? camerabody->origin[2] : 0;
}

static void totalsky(const vertexarray *va)
{
    explicitskytotal += va->skyindexcount;
    skyindextotal += va->borderskyindexcount;
    skyfacemask |= uint32_t(va->skyfacemask & 0x3F);
    // Arrays without any of the direction bits 0..4, or whose sky starts above the camera, lower
    // the height: 512 then 384 leaves 384. Otherwise it drops to 0, and later positive heights
    // cannot raise it again.
    if(!(va->skyfacemask & 0x1F) || cameraz() < float(va->lowestskyz))
        skyclipheight = va->lowestskyz < skyclipheight ? va->lowestskyz : skyclipheight;
    else
        skyclipheight = 0;
}

void drawskyindices(vertexarray *va, bool explicitonly)
{
    // The vertex pointer is set again only when buffer or offset changes. With buffer objects the
    // array buffer must be bound first, as glVertexPointer records the buffer bound at the call.
    if(!lastskyva || lastskyva->vertexbuffer != va->vertexbuffer || lastskyva->vertexdata != va->vertexdata)
    {
        if(!lastskyva)
            glEnableClientState(GL_VERTEX_ARRAY);
        if(glcaps.hasvbo)
        {
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, va->vertexbuffer);
            glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, va->skybuffer);
        }
        // world vertices: position, texture and lightmap coordinates, normal in 32 bytes
        glVertexPointer(3, GL_FLOAT, 32, va->vertexdata);
    }
    else if(glcaps.hasvbo && lastskyva->skybuffer != va->skybuffer)
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, va->skybuffer);
    // Border indices come first in the buffer. With 12 border and 6 explicit indices, explicitonly
    // draws 6 from byte 24, otherwise 18 from byte 0.
    const int first = explicitonly ? va->borderskyindexcount : 0;
    const int count = explicitonly ? va->skyindexcount : va->borderskyindexcount + va->skyindexcount;
    if(count > 0)
        drawindexedtris(count, va->skyindexdata + uintptr_t(first) * sizeof(uint16_t), va->minvertex, va->maxvertex);
    // drawindexedtris has counted the draw call
    if(!explicitonly)
        immediatevertcount += va->borderskyindexcount / 3;
    immediatevertcount += va->skyindexcount / 3;
    lastskyva = va;
}

// The cube test of the visibility walk against the current frustum.
static bool cubeoutside(const vertexarray *va)
{
    return cubevisibility(va->origin, va->size) == VFC_OUTSIDE;
}

static bool belowplane(const vertexarray *va)
{
    // The cube's top decides, and a top level with the plane counts as below: origin 0 with size
    // 512 is dropped at reflectz 512.
    return float(va->origin[2] + va->size) <= reflectz;
}

void drawreflectedsky(const dynarray<vertexarray *> &arrays, int inheritclass)
{
    for(vertexarray *va : arrays)
    {
        // A class of 3 or more passes down the tree and replaces the child's own; the starting
        // value 1 leaves the top-level classes alone.
        if(inheritclass >= 3)
            va->frustumclass = uint8_t(inheritclass);
        const int c = va->frustumclass;
        if(c == VFC_PVSHIDDEN || (c == VFC_INSIDE && va->occlusionstate >= 2))
            continue;
        // Skipping an array here skips its children with it.
        if(belowplane(va) || cubeoutside(va))
            continue;
        if(va->borderskyindexcount || va->skyindexcount)
        {
            totalsky(va);
            drawskyindices(va, false);
        }
        if(va->children.count)
            drawreflectedsky(va->children, c);
    }
}

bool drawskyfaces(bool explicitonly)
{
    lastskyva = nullptr;
    skyfacemask = 0;
    explicitskytotal = 0;
    skyindextotal = 0;
    skyclipheight = 2147483647;
    // The reflected walk draws border and explicit sky alike, whatever explicitonly says.
    if(reflecting)
        drawreflectedsky(toplevelvas, 1);
    else
    {
        if(!visibleva)
            return false;
        for(vertexarray *va = visibleva; va; va = va->next)
        {
            // An occluded array is passed over only when bit 0x80 of its mask is set too;
            // otherwise its sky is still drawn.
            if(va->occlusionstate >= 2 && (va->skyfacemask & 0x80))
                continue;
            if(!va->borderskyindexcount && !va->skyindexcount)
                continue;
            totalsky(va);
            if(!explicitonly)
                drawskyindices(va, false);
            else if(va->skyindexcount)
                drawskyindices(va, true);
        }
    }
    if(lastskyva)
    {
        glDisableClientState(GL_VERTEX_ARRAY);
        if(glcaps.hasvbo)
        {
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
            glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        }
    }
    return skyindextotal + explicitskytotal > 0;
}

// ---- the reflected list ----------------------------------------------------------------------

static void listreflected(vertexarray *va)
{
    // The strict comparison stops at the first equal distance, so a new array goes in front of its
    // equals.
    vertexarray **link = &reflectedva;
    while(*link && (*link)->distance < va->distance)
        link = &(*link)->reflectednext;
    va->reflectednext = *link;
    *link = va;
}

static int32_t boxgapdistance(const vertexarray *va)
{
    // An axis on which the camera lies within the box adds nothing, so gaps of 3, 4 and 0 give 5,
    // and a camera inside the box, or no camera, gives 0.
    const float *c = camerabody ? camerabody->origin : nullptr;
    float sum = 0;
    for(int k = 0; k < 3 && c; k++)
    {
        float gap = 0;
        if(c[k] < float(va->bbmin[k]))
            gap = float(va->bbmin[k]) - c[k];
        else if(c[k] > float(va->bbmax[k]))
            gap = c[k] - float(va->bbmax[k]);
        sum += gap * gap;
    }
    return int32_t(sqrtf(sum));
}

void collectreflectedvas(const dynarray<vertexarray *> &arrays, int inheritclass)
{
    // Only inserts into reflectedva, because the recursion shares that list; the caller resets the
    // head before the outermost call.
    for(vertexarray *va : arrays)
    {
        if(inheritclass >= 3)
            va->frustumclass = uint8_t(inheritclass);
        const int c = va->frustumclass;
        if(c == VFC_FOGGED || c == VFC_FOGGED + VFC_PVSHIDDEN)
            continue;
        if(belowplane(va))
            continue;
        const int cls = cubevisibility(va->origin, va->size);
        if(cls == VFC_OUTSIDE || cls == VFC_FOGGED)
            continue;
        if(c == VFC_PVSHIDDEN)
            continue;
        bool listed = true;
        if(c == VFC_INSIDE)
        {
            if(va->occlusionstate >= 2)
                continue;
            // State 1 keeps the array itself off the list but still lets its children be examined,
            // while 2 and above ends the branch.
            listed = va->occlusionstate == 0;
        }
        else if(c == VFC_OUTSIDE || c == VFC_CROSSING + VFC_PVSHIDDEN)
            va->distance = boxgapdistance(va);
        if(listed)
            listreflected(va);
        if(va->children.count)
            collectreflectedvas(va->children, c);
    }
}
