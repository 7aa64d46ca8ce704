// Shared vertex buffers: the pending blocks of a build, their upload into buffers many vertex arrays share, and reading an array back.
#pragma once

#include <cstdint>

struct vertexarray;

// While a build makes arrays, their vertices, world indices and sky
// indices are appended to three pending blocks (kinds below); a flush
// uploads each non-empty block as one buffer and tells every array that
// put data into it the buffer's identifier. A buffer lives while any array
// uses it: releasesharedbuffer drops one use, the last one deletes it. With
// GL buffer objects (`glcaps.hasvbo`) a buffer is a GL buffer; without, a heap
// copy with a made-up identifier, and the arrays' offsets become addresses
// into it. Main thread only (it owns the GL context).

enum
{
    VBO_VERTICES = 0, // 32-byte world vertices, an array buffer
    VBO_INDICES = 1,  // uint16 world indices, an element array buffer
    VBO_SKYINDICES = 2,
    VBO_KINDS = 3
};

// Script variables: most vertices of one vertex buffer before a flush, and
// a debug line for every upload.
extern int32_t vbosize, printvbo;

// Adds count elements of elementsize bytes for the array to the kind's
// pending block and returns where they go.
uint8_t *reservesharedbuffer(vertexarray *va, int kind, int count, int elementsize);
// Elements (vertices or indices) pending in the kind's block.
int pendingsharedelements(int kind);
// Uploads the kind's pending block when it holds bytes and empties it;
// -1 flushes all three (vertices, indices, sky indices).
void flushsharedbuffer(int kind);
// Uploads bytes as a buffer of the kind used by usercount arrays and sets
// their identifiers (and client addresses); returns the identifier.
uint32_t createsharedbuffer(int kind, const uint8_t *data, int bytes, vertexarray *const *users, int usercount);
// Drops one use of a buffer; an unknown identifier or one without uses is
// ignored.
void releasesharedbuffer(uint32_t id);
// Uses of a buffer, -1 when it does not exist.
int sharedbufferuses(uint32_t id);
// Copies the array's opaque-batch indices (trianglecount x 3) and its
// vertices (vertexcount x 32 bytes, as uploaded) into new heap blocks the
// caller frees with memfree; false, allocating nothing, when the array has
// no vertex or index buffer.
bool fetchvageometry(const vertexarray *va, uint16_t *&indices, uint8_t *&vertices);
// Forgets the client identifiers' counter (when no buffer exists any more).
void resetsharedbuffers();
