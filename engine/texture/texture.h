// The texture table: textures loaded by name, and the texture that stands for missing ones.
#pragma once

#include <cstdint>

// A texture of the table, keyed by its normalised file name, loaded through
// SDL_image into one GL texture. Records are never freed or moved, so
// pointers stay valid for the program's life; across a GL reset the GL name
// goes (freetextures) and comes back (restoretexture). Textures load only
// once a GL context exists (texturesready); before that every name stands
// for the fallback. Main thread only.
struct texture
{
    const char *name;
    uint32_t id = 0; // GL texture name, 0 while not loaded
    int32_t w = 0, h = 0;
    int32_t clamp = 0; // bit 0 clamps s, bit 1 clamps t
    bool mipmap = false;
};

// Stands for every texture that cannot be loaded; the loaded
// "packages/textures/notexture.png" once start-up has it.
extern texture *notexture;
// Set by start-up once the GL context exists.
extern bool texturesready;
// GL_MAX_TEXTURE_SIZE of the context; read-only script variable.
extern int32_t hwtexsize;

// The texture of that file name, loaded when absent; the fallback texture
// when it cannot be loaded (with complain, after an error line). Never null.
texture *findtexture(const char *name, int clamp, bool mipmap, bool complain);
// Loads "packages/textures/notexture.png" as the fallback; false when it
// cannot be loaded.
bool loadfallbacktexture();
// Binds the named texture (loaded when absent) to the 2D target.
void bindtexturebyname(const char *name, int clamp);
// Deletes every texture's GL name before a GL reset; the records stay.
void freetextures();
// Loads a texture's image again into a new GL name; false when it fails.
bool restoretexture(texture *t);
// restoretexture for the table's texture of that name; false when the
// table has none or it fails.
bool restoretexturebyname(const char *name);
// Restores every texture left without a GL name.
void restorealltextures();
