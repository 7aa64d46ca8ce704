// Immediate vertex arrays: the declaration, the shared buffer and the draw that only sends what changed.
#include "engine/render/vertarray.h"

#include <GL/glext.h>
#include <cassert>
#include <cstring>

#include "engine/core/glfuncs.h"

// Draws short-lived geometry from one shared byte buffer through client-side arrays and sends GL
// the array state that differs from the last draw. vertarraysattrib builds the declared layout,
// callers append vertices in that layout, and vertarraysdraw compares it with the remembered one,
// rebinds where needed, draws and empties the buffer. The remembered layout and the enabled mask
// have to match GL's own state; vertarraysreset drops that memory when they may not.
dynarray<uint8_t> vertarraydata;

// ---- the module's state, for the whole program ----

namespace
{
struct vertarraylayout
{
    int32_t mask;
    int32_t count;
    vertarrayattrib attribs[MAXVERTARRAYATTRIBS];
    int32_t vertexsize;
};

struct vertarraystate
{
    vertarraylayout declared;
    // Set by vertarraysattrib and cleared by a draw, so repeated draws from the same storage skip
    // the attribute walk altogether.
    bool changed;
    // set by a refused attribute until the next position
    bool unusable;
    vertarraylayout previous;
    // The buffer can move when it grows, and the pointers GL holds are then stale even though the
    // layout is the same.
    const uint8_t *previousdata;
    int32_t enabled;
    GLenum primitive = GL_TRIANGLES;
};

vertarraystate immediate;
} // namespace

int vertarraytypesize(GLenum type)
{
    switch(type)
    {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
        return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
        return 2;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
        return 4;
    case GL_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

void vertarraysreset()
{
    immediate.previous = vertarraylayout();
    immediate.previousdata = nullptr;
    immediate.enabled = 0;
}

void vertarraysbegin(GLenum primitive)
{
    immediate.primitive = primitive;
}

void vertarraysattrib(int kind, int components, GLenum type)
{
    vertarraylayout &d = immediate.declared;
    if(kind == VERTARRAY_POSITION)
    {
        d.mask = d.count = d.vertexsize = 0;
        immediate.unusable = false;
    }
    immediate.changed = true;
    const int width = components * vertarraytypesize(type);
    // a full record array, or a width that would make a vertex of no bytes
    if(d.count >= MAXVERTARRAYATTRIBS || width <= 0)
    {
        assert(!"vertex array attribute refused");
        immediate.unusable = true;
        return;
    }
    vertarrayattrib &a = d.attribs[d.count++];
    a.kind = kind;
    a.components = components;
    a.width = width;
    // Offsets are running sums: three floats, four unsigned bytes and two floats get offsets 0, 12
    // and 16, and a vertex size of 24.
    a.offset = d.vertexsize;
    a.type = int32_t(type);
    d.mask |= kind;
    d.vertexsize += width;
}

static GLenum clientarrayof(int kind)
{
    switch(kind)
    {
    case VERTARRAY_POSITION:
        return GL_VERTEX_ARRAY;
    case VERTARRAY_COLOUR:
        return GL_COLOR_ARRAY;
    case VERTARRAY_NORMAL:
        return GL_NORMAL_ARRAY;
    case VERTARRAY_TEXCOORD0:
    case VERTARRAY_TEXCOORD1:
        return GL_TEXTURE_COORD_ARRAY;
    default:
        return 0;
    }
}

// Selects the client texture unit of the second texture coordinate.
static void selectclientunit(int kind, int unit)
{
    if(kind == VERTARRAY_TEXCOORD1 && glClientActiveTextureARB_)
        glClientActiveTextureARB_(GL_TEXTURE0_ARB + unit);
}

static void disablekind(int kind)
{
    const GLenum array = clientarrayof(kind);
    if(array && (kind != VERTARRAY_TEXCOORD1 || glClientActiveTextureARB_))
    {
        selectclientunit(kind, 1);
        glDisableClientState(array);
        selectclientunit(kind, 0);
    }
    immediate.enabled &= ~kind;
}

static void bindattrib(const vertarrayattrib &a, int stride, const uint8_t *pointer)
{
    const GLenum array = clientarrayof(a.kind);
    // without multitexture there is no second unit to feed
    if(array && (a.kind != VERTARRAY_TEXCOORD1 || glClientActiveTextureARB_))
    {
        selectclientunit(a.kind, 1);
        if(!(immediate.enabled & a.kind))
            glEnableClientState(array);
        switch(a.kind)
        {
        case VERTARRAY_POSITION:
            glVertexPointer(a.components, GLenum(a.type), stride, pointer);
            break;
        case VERTARRAY_COLOUR:
            glColorPointer(a.components, GLenum(a.type), stride, pointer);
            break;
        case VERTARRAY_NORMAL:
            glNormalPointer(GLenum(a.type), stride, pointer);
            break;
        default:
            glTexCoordPointer(a.components, GLenum(a.type), stride, pointer);
            break;
        }
        selectclientunit(a.kind, 0);
    }
    // The bit is set even when the missing second unit kept GL untouched, so the mask follows the
    // declaration; disablekind repeats the same test before it calls GL.
    immediate.enabled |= a.kind;
}

static bool sameattrib(const vertarrayattrib &a, const vertarrayattrib &b)
{
    return a.kind == b.kind && a.components == b.components && a.type == b.type && a.offset == b.offset;
}

int vertarraysdraw()
{
    if(!vertarraydata.count)
        return 0;
    const vertarraylayout &d = immediate.declared;
    if(immediate.unusable || d.vertexsize <= 0)
    {
        vertarraydata.count = 0;
        return 0;
    }
    const uint8_t *data = vertarraydata.buf;
    vertarraylayout &p = immediate.previous;
    // Stride and base address are part of every pointer GL holds, so a change of either makes all
    // attributes bind again, not just the differing ones.
    const bool samestorage = d.count == p.count && d.vertexsize == p.vertexsize && data == immediate.previousdata;
    if(!samestorage || immediate.changed)
    {
        const bool compare = samestorage;
        // Has to run while the previous layout is still intact: the loop below overwrites its
        // attributes, and a kind dropped from the declaration would then stay enabled with an old
        // pointer.
        for(int i = 0; i < p.count; i++)
        {
            const int kind = p.attribs[i].kind;
            if((immediate.enabled & kind) && !(d.mask & kind))
                disablekind(kind);
        }
        const uint8_t *pointer = data;
        for(int i = 0; i < d.count; i++)
        {
            const vertarrayattrib &a = d.attribs[i];
            if(!compare || !sameattrib(a, p.attribs[i]))
            {
                bindattrib(a, d.vertexsize, pointer);
                p.attribs[i] = a;
            }
            // Advances for skipped attributes too, so the pointer equals data plus the offset of
            // the next attribute.
            pointer += a.width;
        }
    }
    p.count = d.count;
    p.mask = d.mask;
    p.vertexsize = d.vertexsize;
    immediate.previousdata = data;
    immediate.changed = false;
    // Bytes short of a whole vertex are dropped with the buffer: 100 bytes at 24 a vertex draw 4
    // vertices.
    const int vertices = vertarraydata.count / d.vertexsize;
    if(vertices > 0)
        glDrawArrays(immediate.primitive, 0, vertices);
    vertarraydata.count = 0;
    return vertices;
}

void vertarraysdisable()
{
    // The kinds are single bits from 1 to 16, so shifting visits each of the five once.
    for(int kind = VERTARRAY_POSITION; kind <= VERTARRAY_TEXCOORD1; kind <<= 1)
        if(immediate.enabled & kind)
            disablekind(kind);
    immediate.enabled = 0;
}
