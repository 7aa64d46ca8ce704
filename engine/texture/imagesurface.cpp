// SDL surfaces read by SDL_image brought to the image record's byte layouts, and image data wrapped as surfaces.
#include <SDL.h>

#include "engine/texture/image.h"

// Byte order of the image layouts on a little-endian machine.
enum : uint32_t
{
    RMASK = 0x000000FF,
    GMASK = 0x0000FF00,
    BMASK = 0x00FF0000,
    AMASK = 0xFF000000
};

// A new software surface of the layout, with the old one blitted into it;
// the old one is freed either way. Null when SDL cannot make the surface.
static SDL_Surface *convertsurface(SDL_Surface *s, int depth, uint32_t amask)
{
    SDL_Surface *out = SDL_CreateRGBSurface(SDL_SWSURFACE, s->w, s->h, depth, RMASK, GMASK, BMASK, amask);
    if(out)
    {
        // alpha is copied, not blended into the empty surface
        if(amask)
            SDL_SetAlpha(s, 0, 255);
        SDL_BlitSurface(s, nullptr, out, nullptr);
    }
    SDL_FreeSurface(s);
    return out;
}

SDL_Surface *surfacetorgb(SDL_Surface *s)
{
    return convertsurface(s, 24, 0);
}

SDL_Surface *surfacetorgba(SDL_Surface *s)
{
    return convertsurface(s, 32, AMASK);
}

bool surfaceisgreyscale(const SDL_Surface *s)
{
    const SDL_Palette *pal = s->format->palette;
    if(!pal || pal->ncolors != 256)
        return false;
    for(int i = 0; i < 256; i++)
    {
        const SDL_Color &c = pal->colors[i];
        if(c.r != i || c.g != i || c.b != i)
            return false;
    }
    return true;
}

SDL_Surface *normalisesurface(SDL_Surface *s)
{
    if(!s)
        return nullptr;
    // a BMP header's bit count that is none of SDL's gives a surface of
    // more than four bytes per pixel and rows of no length
    if(!s->pixels || s->w <= 0 || s->h <= 0 || !s->format->BytesPerPixel || s->format->BytesPerPixel > 4 ||
       s->pitch < s->w * s->format->BytesPerPixel)
    {
        SDL_FreeSurface(s);
        return nullptr;
    }
    const SDL_PixelFormat *f = s->format;
    switch(f->BytesPerPixel)
    {
        case 3:
            if(f->Rmask == RMASK && f->Gmask == GMASK && f->Bmask == BMASK)
                return s;
            return surfacetorgb(s);
        case 4:
            if(f->Rmask == RMASK && f->Gmask == GMASK && f->Bmask == BMASK && f->Amask == AMASK)
                return s;
            return f->Amask ? surfacetorgba(s) : surfacetorgb(s);
        case 1:
            if(!f->palette)
                return s;
            // a key on index 0 is a key too: its pixels must stay transparent
            if(s->flags & SDL_SRCCOLORKEY)
                return surfacetorgba(s);
            if(f->palette->ncolors == 256 && surfaceisgreyscale(s))
                return s;
            return surfacetorgb(s);
        default:
            // 2-byte surfaces are read as luminance and alpha
            return s;
    }
}

SDL_Surface *surfacefromimage(uint8_t *pixels, int width, int height, int bpp)
{
    if(bpp != 3 && bpp != 4)
        return nullptr;
    return SDL_CreateRGBSurfaceFrom(pixels, width, height, bpp * 8, width * bpp, RMASK, GMASK, BMASK, bpp == 4 ? uint32_t(AMASK) : 0u);
}
