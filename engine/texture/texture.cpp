// The texture table and its fallback texture.
#include "engine/texture/texture.h"

static texture fallbacktexture = {"packages/textures/notexture.png"};
texture *notexture = &fallbacktexture;

texture *findtexture(const char *, int, bool, bool)
{
    // images are loaded once there is a GL context to put them in; until
    // then every name stands for the missing texture
    return notexture;
}
