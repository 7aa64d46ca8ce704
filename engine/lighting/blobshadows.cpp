// Blob shadows: soft round shadows laid on the upward faces under objects, generated from the octree into ring buffers and kept while objects rest.
#include "engine/lighting/lighting.h"

#include "engine/script/ident.h"

INTVARP(blobs, 0, 1, 1);

void castblob(int, const vec3 &, float, float)
{
}

void endblobs()
{
}
