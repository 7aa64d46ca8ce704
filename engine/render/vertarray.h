// Immediate vertex arrays: small, changing geometry written into one shared buffer and drawn as client-side arrays in one call.
#pragma once

#include <GL/gl.h>
#include <cstdint>

#include "base/dynarray.h"

// One program-wide instance. A caller declares the layout of a vertex
// (position first: declaring a position starts a new declaration), appends
// whole vertices to vertarraydata in declaration order, and draws; the draw
// empties the buffer but keeps the declaration, so a caller may fill and
// draw many times. The module remembers which client arrays it enabled and
// the layout of the previous draw, and only sends GL what changed: callers
// disable at the end of their drawing (vertarraysdisable) and reset
// (vertarraysreset) when surrounding code may have touched client-array
// state. Main thread only, with the context current.

// Attribute kinds, as bits.
enum
{
    VERTARRAY_POSITION = 1,
    VERTARRAY_COLOUR = 2,
    VERTARRAY_NORMAL = 4,
    VERTARRAY_TEXCOORD0 = 8,
    VERTARRAY_TEXCOORD1 = 16
};

// At most this many attributes make one vertex.
enum
{
    MAXVERTARRAYATTRIBS = 5
};

struct vertarrayattrib
{
    int32_t kind;       // one of the bits; other values bind nothing
    int32_t components;
    int32_t width;      // bytes: components times the size of the type
    int32_t offset;     // bytes from the start of the vertex
    int32_t type;       // GL component type
};

// The vertices of the next draw; callers append bytes.
extern dynarray<uint8_t> vertarraydata;

// Forgets the enabled arrays and the previous draw, so the next draw binds
// everything afresh.
void vertarraysreset();
// The GL primitive of the following draws (GL_TRIANGLES at first).
void vertarraysbegin(GLenum primitive);
// Appends an attribute to the declaration; a position starts a new one. A
// sixth attribute, or one whose type has no size, is refused and leaves the
// declaration unusable (draws draw nothing) until the next position.
void vertarraysattrib(int kind, int components, GLenum type);
// Draws the whole vertices in the buffer and empties it; the number drawn,
// 0 for an empty buffer or an unusable declaration.
int vertarraysdraw();
// Disables every client array this module enabled.
void vertarraysdisable();

// The size in bytes of one component of a GL type; 0 for types without one.
int vertarraytypesize(GLenum type);
