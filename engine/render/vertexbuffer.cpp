// Shared vertex buffers: the pending blocks of a build, uploads, uses and releases, and reading an array's geometry back.
#include "engine/render/vertexbuffer.h"

#include <cstring>

#include "base/chainedtable.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/render/render.h"
#include "engine/render/vertexarray.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"

// Gathers the geometry of a build in one byte block per kind, turns each block into a shared
// buffer and counts the arrays that still use it. Data goes from reservesharedbuffer through
// flushsharedbuffer to createsharedbuffer, which records the buffer in sharedbuffers and writes
// its identifier into the arrays. releasesharedbuffer and fetchvageometry later find the buffer
// again by that identifier. A record with clientmemory lives on the heap, one without it in GL,
// and the code branches on that pointer.
static void vbosizechanged()
{
    rebuildgeometry(false);
}

INTVARF(vbosize, 0, 16384, 65536, vbosizechanged);
INTVAR(printvbo, 0, 0, 1);

// ---- pending blocks, one per kind (exist only during a build) ---------------------------

struct pendingblock
{
    dynarray<uint8_t> bytes;
    dynarray<vertexarray *> users;
    int32_t elements;
};

static pendingblock pending[VBO_KINDS];

// ---- uploaded buffers --------------------------------------------------------------------

struct sharedbuffer
{
    int32_t id = 0;
    int32_t uses = 0;
    uint8_t *clientmemory = nullptr; // null with buffer objects
};

inline int32_t chainedtablekey(const sharedbuffer &b)
{
    return b.id;
}

static chainedtable<sharedbuffer> sharedbuffers;
// the next client-memory identifier; 0 names no buffer
static uint32_t nextclientbuffer = 1;

static GLenum buffertarget(int kind)
{
    return kind == VBO_VERTICES ? GL_ARRAY_BUFFER_ARB : GL_ELEMENT_ARRAY_BUFFER_ARB;
}

// Call this once per array and kind between flushes: each call adds a user entry, and each entry
// counts as one use and shifts an index address by the client base. Reserving 100 vertices of 32
// bytes adds 100 elements and 3200 bytes.
uint8_t *reservesharedbuffer(vertexarray *va, int kind, int count, int elementsize)
{
    pendingblock &p = pending[kind];
    p.elements += count;
    dynarrayadd(p.users, va);
    int bytes = count * elementsize;
    bufferview<uint8_t> space = dynarrayreserve(p.bytes, bytes);
    p.bytes.count += bytes;
    return space.buf;
}

int pendingsharedelements(int kind)
{
    return pending[kind].elements;
}

void flushsharedbuffer(int kind)
{
    if(kind < 0)
    {
        for(int k = 0; k < VBO_KINDS; k++)
            flushsharedbuffer(k);
        return;
    }
    pendingblock &p = pending[kind];
    if(p.bytes.count)
        createsharedbuffer(kind, p.bytes.buf, p.bytes.count, p.users.buf, p.users.count);
    // Only the counts return to zero, so the next build appends from the start of the blocks
    // again.
    p.bytes.count = 0;
    p.users.count = 0;
    p.elements = 0;
}

uint32_t createsharedbuffer(int kind, const uint8_t *data, int bytes, vertexarray *const *users, int usercount)
{
    uint32_t id = 0;
    uint8_t *client = nullptr;
    if(glcaps.hasvbo)
    {
        GLuint name = 0;
        glGenBuffersARB_(1, &name);
        glBindBufferARB_(buffertarget(kind), name);
        glBufferDataARB_(buffertarget(kind), bytes, data, GL_STATIC_DRAW_ARB);
        // Unbound again, since a buffer left bound would make GL read later client pointers as
        // offsets into it.
        glBindBufferARB_(buffertarget(kind), 0);
        id = name;
    }
    else
    {
        // The counter has wrapped past the largest 32-bit value; 0 is skipped because it stands
        // for no buffer.
        if(!nextclientbuffer)
            nextclientbuffer = 1;
        id = nextclientbuffer++;
        // At least one byte is requested, so that an empty buffer still has a client pointer to
        // mark it as heap memory.
        client = (uint8_t *)memalloc(bytes > 0 ? size_t(bytes) : 1);
        if(bytes > 0)
            memcpy(client, data, size_t(bytes));
    }
    if(!sharedbuffers.buckets)
        chainedtableinit(sharedbuffers, 1024);
    sharedbuffer entry;
    entry.id = int32_t(id);
    sharedbuffer *b = chainedtableaccess(sharedbuffers, int32_t(id), entry);
    // a client copy left under a reused identifier has no user any more
    if(b->clientmemory && b->clientmemory != client)
        memfree(b->clientmemory);
    // Set after the lookup, so a new record and one found under a reused identifier end up the
    // same.
    b->uses = usercount;
    b->clientmemory = client;
    if(printvbo)
        consoleprinttype(CON_DEBUG, "vbo %d: type %d, size %d, %d uses", int(id), kind, bytes, usercount);
    for(int i = 0; i < usercount; i++)
    {
        vertexarray *va = users[i];
        switch(kind)
        {
        case VBO_VERTICES:
            va->vertexbuffer = id;
            if(client)
                va->vertexdata = client;
            break;
        case VBO_INDICES:
            va->indexbuffer = id;
            // The array held a byte offset into the block; adding the base makes it an address, so
            // offset 600 becomes base + 600. Vertices keep the plain base, because vertexoffset is
            // applied when they are read.
            if(client)
                va->indexdata += uintptr_t(client);
            break;
        default:
            va->skybuffer = id;
            if(client)
                va->skyindexdata += uintptr_t(client);
            break;
        }
    }
    return id;
}

void releasesharedbuffer(uint32_t id)
{
    sharedbuffer *b = chainedtablefind(sharedbuffers, int32_t(id));
    if(!b || b->uses < 1)
        return;
    if(--b->uses > 0)
        return;
    if(b->clientmemory)
        memfree(b->clientmemory);
    else if(glDeleteBuffersARB_)
    {
        GLuint name = id;
        glDeleteBuffersARB_(1, &name);
    }
    chainedtableremove(sharedbuffers, int32_t(id));
}

int sharedbufferuses(uint32_t id)
{
    const sharedbuffer *b = chainedtablefind(sharedbuffers, int32_t(id));
    return b ? b->uses : -1;
}

void resetsharedbuffers()
{
    // Restarting while a buffer still exists could hand out an identifier that is in use.
    if(!sharedbuffers.count)
        nextclientbuffer = 1;
}

bool fetchvageometry(const vertexarray *va, uint16_t *&indices, uint8_t *&vertices)
{
    indices = nullptr;
    vertices = nullptr;
    if(!va->vertexbuffer || !va->indexbuffer)
        return false;
    // A triangle takes three 16-bit indices, so 10 triangles need 60 bytes.
    size_t indexbytes = size_t(va->trianglecount) * 6, vertexbytes = size_t(va->vertexcount) * sizeof(worldvertex);
    indices = (uint16_t *)memalloc(indexbytes ? indexbytes : 1);
    vertices = (uint8_t *)memalloc(vertexbytes ? vertexbytes : 1);
    const sharedbuffer *ib = chainedtablefind(sharedbuffers, int32_t(va->indexbuffer));
    const sharedbuffer *vb = chainedtablefind(sharedbuffers, int32_t(va->vertexbuffer));
    // For a heap buffer indexdata is already an address; for a GL buffer the same field is the
    // byte offset to read from.
    if(ib && ib->clientmemory)
        memcpy(indices, (const void *)va->indexdata, indexbytes);
    else if(glGetBufferSubDataARB_)
    {
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, va->indexbuffer);
        glGetBufferSubDataARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, GLintptrARB(va->indexdata), GLsizeiptrARB(indexbytes), indices);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    // vertexoffset counts vertices, so with 32-byte vertices an offset of 50 starts at byte 1600.
    if(vb && vb->clientmemory)
        memcpy(vertices, va->vertexdata + size_t(va->vertexoffset) * sizeof(worldvertex), vertexbytes);
    else if(glGetBufferSubDataARB_)
    {
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, va->vertexbuffer);
        glGetBufferSubDataARB_(GL_ARRAY_BUFFER_ARB, GLintptrARB(size_t(va->vertexoffset) * sizeof(worldvertex)), GLsizeiptrARB(vertexbytes), vertices);
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
    }
    return true;
}
