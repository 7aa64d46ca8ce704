// The texture table and its fallback texture: images loaded through SDL_image into GL textures.
#include "engine/texture/texture.h"

#include <SDL.h>
#include <SDL_image.h>
#include <GL/gl.h>
#include <cstring>

#include "base/dynarray.h"
#include "base/fixedtext.h"
#include "base/paths.h"
#include "base/rwops.h"
#include "base/stream.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"

INTVARX(hwtexsize, 0, 1, 0, 0, nullptr);

static texture placeholder = {"packages/textures/notexture.png"};
texture *notexture = &placeholder;
bool texturesready = false;

// Every texture loaded so far, for the program's life.
static dynarray<texture *> texturelist;

static texture *lookuptexture(const char *name)
{
    for(texture *t : texturelist)
        if(!strcmp(t->name, name))
            return t;
    return nullptr;
}

// Reads the image into a new GL texture of the record; false when it cannot.
static bool uploadtexture(texture *t)
{
    bytestream *file = openfileany(t->name, "rb");
    if(!file)
        return false;
    SDL_RWops *rw = rwopsfromstream(file);
    SDL_Surface *image = rw ? IMG_Load_RW(rw, 0) : nullptr;
    if(rw)
        SDL_FreeRW(rw);
    delete file;
    if(!image)
        return false;
    SDL_PixelFormat rgba = {};
    rgba.BitsPerPixel = 32;
    rgba.BytesPerPixel = 4;
    // bytes R, G, B, A in memory, as GL_RGBA reads them
    if(SDL_BYTEORDER == SDL_LIL_ENDIAN)
    {
        rgba.Rmask = 0x000000FF;
        rgba.Gmask = 0x0000FF00;
        rgba.Bmask = 0x00FF0000;
        rgba.Amask = 0xFF000000;
        rgba.Gshift = 8;
        rgba.Bshift = 16;
        rgba.Ashift = 24;
    }
    else
    {
        rgba.Rmask = 0xFF000000;
        rgba.Gmask = 0x00FF0000;
        rgba.Bmask = 0x0000FF00;
        rgba.Amask = 0x000000FF;
        rgba.Rshift = 24;
        rgba.Gshift = 16;
        rgba.Bshift = 8;
    }
    SDL_Surface *pixels = SDL_ConvertSurface(image, &rgba, SDL_SWSURFACE);
    SDL_FreeSurface(image);
    if(!pixels)
        return false;
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, t->clamp & 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, t->clamp & 2 ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, t->mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    if(t->mipmap)
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pixels->pitch / 4);
    SDL_LockSurface(pixels);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pixels->w, pixels->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels->pixels);
    SDL_UnlockSurface(pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    t->id = id;
    t->w = pixels->w;
    t->h = pixels->h;
    SDL_FreeSurface(pixels);
    return true;
}

texture *findtexture(const char *name, int clamp, bool mipmap, bool complain)
{
    if(!name || !name[0])
        return notexture;
    fixedtext key;
    copytext(key, name);
    normalisepath(key);
    texture *t = lookuptexture(key);
    if(t)
        return t->id || t == notexture ? t : notexture;
    if(!texturesready)
        return notexture;
    t = new texture;
    t->name = dupstring(key);
    t->clamp = clamp;
    t->mipmap = mipmap;
    if(!uploadtexture(t))
    {
        if(complain)
            consoleprinttype(CON_ERROR, "could not load texture %s", key);
        // kept, so the failure is not retried every time the name is asked for
        dynarrayadd(texturelist, t);
        return notexture;
    }
    dynarrayadd(texturelist, t);
    return t;
}

bool loadfallbacktexture()
{
    texture *t = findtexture(placeholder.name, 0, true, true);
    if(t == notexture)
        return false;
    notexture = t;
    return true;
}

void bindtexturebyname(const char *name, int clamp)
{
    texture *t = findtexture(name, clamp, false, true);
    glBindTexture(GL_TEXTURE_2D, t->id);
}

void freetextures()
{
    for(texture *t : texturelist)
        if(t->id)
        {
            GLuint id = t->id;
            glDeleteTextures(1, &id);
            t->id = 0;
        }
}

bool restoretexture(texture *t)
{
    if(!t || t == &placeholder)
        return false;
    if(t->id)
        return true;
    return uploadtexture(t);
}

bool restoretexturebyname(const char *name)
{
    fixedtext key;
    copytext(key, name);
    normalisepath(key);
    return restoretexture(lookuptexture(key));
}

void restorealltextures()
{
    for(texture *t : texturelist)
        if(!t->id)
            uploadtexture(t);
}
