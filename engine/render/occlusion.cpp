// Occlusion queries: the two frame pools, reading a query's verdict, query boxes and the box test against hidden vertex arrays.
#include "engine/render/occlusion.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "engine/world/world.h"

// ---- pools: names kept until deletequeries, handed out per frame -----------------------------

struct querypool
{
    // used never exceeds created, and created never exceeds MAXQUERIES. Entries below created own
    // a GL name; those from used onward wait to be handed out.
    int32_t used, created;
    occlusionquery queries[MAXQUERIES];
};

static querypool querypools[2] = {};
static int32_t currentpool = 0;

// Reuses the next named entry of the current pool and asks GL for a name only when all are handed
// out. Callers must cope with null, which also comes back when the query functions are absent.
occlusionquery *newocclusionquery(void *owner)
{
    querypool &p = querypools[currentpool];
    if(p.used >= p.created)
    {
        if(p.created >= MAXQUERIES || !glGenQueriesARB_)
            return nullptr;
        GLuint name = 0;
        glGenQueriesARB_(1, &name);
        p.queries[p.created++].id = name;
    }
    occlusionquery *q = &p.queries[p.used++];
    // Forgets the verdict of the entry's previous use, so the next read asks GL again.
    q->result = -1;
    q->owner = owner;
    return q;
}

// The first successful read stores the count in the query, and later calls answer from it without
// asking GL.
bool occlusionqueryhidden(occlusionquery *q, bool nowait)
{
    if(q->result < 0)
    {
        if(!glGetQueryObjectivARB_ && !glGetQueryObjectuivARB_)
            return false;
        // Asking for a result that is not ready would stall until the GPU delivers it, so this
        // path polls first. result stays -1, and a later call can try again.
        if(nowait || !oqwait)
        {
            GLint available = 0;
            if(glGetQueryObjectivARB_)
                glGetQueryObjectivARB_(q->id, GL_QUERY_RESULT_AVAILABLE_ARB, &available);
            if(!available)
                return false;
        }
        GLuint samples = 0;
        if(glGetQueryObjectuivARB_)
            glGetQueryObjectuivARB_(q->id, GL_QUERY_RESULT_ARB, &samples);
        // a count past the int range is as visible as any large one
        q->result = samples > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(samples);
    }
    // With oqfrags at 8, 7 samples count as hidden and 8 as visible; with 0 nothing is ever
    // hidden.
    return oqfrags > q->result;
}

// Only the pool being entered is reset. The one just left keeps its owners, so its results can be
// read during the coming frame.
void flipquerypools()
{
    currentpool = (currentpool + 1) & 1;
    querypool &p = querypools[currentpool];
    for(int i = 0; i < p.used; i++)
        p.queries[i].owner = nullptr;
    p.used = 0;
}

// Runs to created rather than used and covers both pools, so no entry can still match an old
// owner.
void clearqueryowners()
{
    for(querypool &p : querypools)
        for(int i = 0; i < p.created; i++)
            p.queries[i].owner = nullptr;
}

// The entries are static storage, so a pointer an owner still holds stays readable and shows a
// null owner. With created back at 0, the next request makes new names.
void deletequeries()
{
    for(querypool &p : querypools)
    {
        for(int i = 0; i < p.created; i++)
        {
            if(glDeleteQueriesARB_ && p.queries[i].id)
                glDeleteQueriesARB_(1, &p.queries[i].id);
            p.queries[i].id = 0;
            p.queries[i].owner = nullptr;
        }
        p.used = p.created = 0;
    }
}

int queriesused()
{
    return querypools[currentpool].used;
}

// ---- query boxes ------------------------------------------------------------------------------------

void drawquerybox(const int32_t *o, const int32_t *s, const float *camera)
{
    const float x0 = float(o[0]), y0 = float(o[1]), z0 = float(o[2]);
    const float x1 = float(o[0] + s[0]), y1 = float(o[1] + s[1]), z1 = float(o[2] + s[2]);
    glBegin(GL_QUADS);
    // The comparisons include equality, so a camera exactly in a face's plane still draws that
    // face. Strictly inside the box all six fail and the primitive is empty.
    if(camera[0] <= x0)
    {
        glVertex3f(x0, y1, z1);
        glVertex3f(x0, y1, z0);
        glVertex3f(x0, y0, z0);
        glVertex3f(x0, y0, z1);
        immediatevertcount += 4;
    }
    if(camera[0] >= x1)
    {
        glVertex3f(x1, y1, z1);
        glVertex3f(x1, y0, z1);
        glVertex3f(x1, y0, z0);
        glVertex3f(x1, y1, z0);
        immediatevertcount += 4;
    }
    if(camera[1] <= y0)
    {
        glVertex3f(x1, y0, z1);
        glVertex3f(x0, y0, z1);
        glVertex3f(x0, y0, z0);
        glVertex3f(x1, y0, z0);
        immediatevertcount += 4;
    }
    if(camera[1] >= y1)
    {
        glVertex3f(x0, y1, z0);
        glVertex3f(x0, y1, z1);
        glVertex3f(x1, y1, z1);
        glVertex3f(x1, y1, z0);
        immediatevertcount += 4;
    }
    if(camera[2] <= z0)
    {
        glVertex3f(x0, y0, z0);
        glVertex3f(x0, y1, z0);
        glVertex3f(x1, y1, z0);
        glVertex3f(x1, y0, z0);
        immediatevertcount += 4;
    }
    if(camera[2] >= z1)
    {
        glVertex3f(x0, y0, z1);
        glVertex3f(x1, y0, z1);
        glVertex3f(x1, y1, z1);
        glVertex3f(x0, y1, z1);
        immediatevertcount += 4;
    }
    glEnd();
}

// ---- the box test -------------------------------------------------------------------------------------

static const vertexarray *cellvertexarray(const cube &c)
{
    return c.ext ? c.ext->vertexarray : nullptr;
}

// A cell's array hides the box when the array cannot be seen, or its query
// hid it and its box holds the whole box.
static bool vahidesbox(const vertexarray *va, const int32_t *o, const int32_t *s)
{
    if(!va)
        return false;
    // beyond the fog, outside the frustum or hidden by the visibility sets
    if(va->frustumclass > VFC_CROSSING)
        return true;
    if(va->occlusionstate <= 1)
        return false;
    // The query result speaks only for the array's own bounding box, so a box sticking out of it
    // on any axis may still be seen.
    for(int k = 0; k < 3; k++)
        if(o[k] < va->bbmin[k] || o[k] + s[k] > va->bbmax[k])
            return false;
    return true;
}

// Descends from the root to the smallest node that holds the whole box, stopping early when an
// array on the way hides it. Once the box straddles children, boxhiddenbyvas decides.
bool boxoccludedbyworld(const int32_t *o, const int32_t *s)
{
    if(!octreeroot || mapscale < 1)
        return false;
    // a box outside the world would otherwise pick cells by stray bits
    for(int k = 0; k < 3; k++)
        if(o[k] < 0 || s[k] < 0 || int64_t(o[k]) + s[k] > mapsize)
            return false;
    const int32_t r[3] = {o[0] + s[0], o[1] + s[1], o[2] + s[2]};
    // The highest set bit is the level at which the box's two corners part. For x from 100 to 140
    // the XOR is 232, top bit 7, so they part among children of size 128.
    const uint32_t diff = uint32_t((o[0] ^ r[0]) | (o[1] ^ r[1]) | (o[2] ^ r[2]));
    // A box touching the far edge of the world ends here: with mapscale 10, a corner at 1024 sets
    // bit 10, above all levels of the tree.
    if(diff >> mapscale)
        return false;
    const cube *cells = octreeroot;
    for(int k = mapscale - 1; k >= 0; k--)
    {
        if(diff & (1u << k))
        {
            // Clears the bits below the node's size, 2 << k, to get its origin; for k = 7, x = 100
            // gives 0.
            const int32_t mask = ~((2 << k) - 1);
            const int32_t co[3] = {o[0] & mask, o[1] & mask, o[2] & mask};
            return boxhiddenbyvas(o, s, cells, co, 1 << k);
        }
        // The child number takes bit 0 from x, bit 1 from y and bit 2 from z, the layout
        // boxhiddenbyvas also walks.
        const int i = ((o[0] >> k) & 1) | (((o[1] >> k) & 1) << 1) | (((o[2] >> k) & 1) << 2);
        const cube &c = cells[i];
        if(vahidesbox(cellvertexarray(c), o, s))
            return true;
        if(!c.children)
            return false;
        cells = c.children;
    }
    return false;
}

// True when every child the box overlaps is hidden, by its own array or through its children.
// cubes are the eight children, each of the given size, of a node at co that the box must overlap.
bool boxhiddenbyvas(const int32_t *bo, const int32_t *bs, const cube *cubes, const int32_t *co, int size)
{
    bool lower[3], upper[3];
    for(int k = 0; k < 3; k++)
    {
        const int32_t mid = co[k] + size;
        lower[k] = bo[k] < mid;
        // Strict, so a box ending exactly on the middle plane does not reach the upper half.
        upper[k] = bo[k] + bs[k] > mid;
    }
    for(int i = 0; i < 8; i++)
    {
        bool overlaps = true;
        for(int k = 0; k < 3 && overlaps; k++)
            overlaps = ((i >> k) & 1) ? upper[k] : lower[k];
        if(!overlaps)
            continue;
        const cube &c = cubes[i];
        if(vahidesbox(cellvertexarray(c), bo, bs))
            continue;
        // An overlapped leaf that nothing hides leaves part of the box visible, and that settles
        // the answer.
        if(!c.children || size < 2)
            return false;
        const int32_t child[3] = {co[0] + ((i & 1) ? size : 0), co[1] + ((i & 2) ? size : 0), co[2] + ((i & 4) ? size : 0)};
        // The box is passed whole, not clipped to the child, because vahidesbox must compare all
        // of it with an array's bounds.
        if(!boxhiddenbyvas(bo, bs, c.children, child, size / 2))
            return false;
    }
    return true;
}
