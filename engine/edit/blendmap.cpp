// The blend map: texture blending painted over the world, and its block in map files.
#include "engine/edit/edit.h"

// Blend painting is not built yet, so the map is always the default single
// solid node: a save writes no block and a map's block is left unread (it is
// the last thing in a map file).

bool blendmapused()
{
    return false;
}

void emptyblendmap()
{
}

void growblendmap()
{
}

void cropblendmap(int)
{
}

void writeblendmap(bytestream *)
{
}

bool readblendmap(bytestream *)
{
    return false;
}

void showblendbrush()
{
    // no blend brush exists before blend painting does
}
