// Screenshots of the GL frame and DDS files from textures the GL driver compressed.
#include "engine/texture/glreadback.h"

#include <SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <cstring>

#include "base/fixedtext.h"
#include "base/memory.h"
#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/core/gltexcaps.h"
#include "engine/script/assign.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/texture/dds.h"
#include "engine/texture/glupload.h"
#include "engine/texture/image.h"
#include "engine/texture/imagewrite.h"
#include "engine/texture/texture.h"

// Reads pixels or compressed blocks back from GL and hands them to the image writers. A screenshot
// settles its path first, then copies the window's frame into a temporary image and saves it. The
// DDS generator has the driver compress a texture while loading it, asks GL what came out, and
// copies the levels into one image for writedds. The script commands add a refusal check in front
// of both functions, which direct callers do not pass through.
static void screenshotcommand(const char *name);
static void genddscommand(const char *source, const char *destination);

SCRIPTCOMMANDN(screenshot, screenshotcommand, "s");
SCRIPTCOMMANDN(gendds, genddscommand, "ss");

// ---- screenshots ------------------------------------------------------------------------------------

bool screenshot(const char *name)
{
    fixedtext path;
    int type = IMAGE_PNG;
    if(!screenshotpath(name ? name : "", realmillis, path, type))
        return false;
    SDL_Surface *screen = SDL_GetVideoSurface();
    if(!screen || screen->w <= 0 || screen->h <= 0)
        return false;
    image img;
    initimage(img, screen->w, screen->h, 3);
    // GL pads each row up to the pack alignment, so it must divide width * 3. A 1366-pixel row
    // takes 4098 bytes: an alignment of 4 would store 4100 per row and run past the image, while
    // rowalignment yields at most 2.
    glPixelStorei(GL_PACK_ALIGNMENT, rowalignment(img.pixels, img.width, 3));
    // GL counts from the lower left corner, so the first row in the image is the bottom of the
    // frame.
    glReadPixels(0, 0, img.width, img.height, GL_RGB, GL_UNSIGNED_BYTE, img.pixels);
    normalisepath(path);
    bool ok = saveimage(path, type, img, true);
    freeimage(img);
    return ok;
}

static void screenshotcommand(const char *name)
{
    if(overridingwriterefused("screenshot"))
        return;
    screenshot(name);
}

// ---- DDS files from the driver's compression -------------------------------------------------------------

bool gendds(const char *source, const char *destination)
{
    // Below 2, compressedform asks for a generic compressed format and leaves the choice to the
    // driver, so S3TC blocks are requested only from 2 up.
    if(!glcaps.hass3tc || usetexcompress <= 1 || !glGetCompressedTexImageARB_)
    {
        consoleprinttype(CON_ERROR, "OpenGL driver does not support S3TC texture compression");
        return false;
    }
    // the check comes first, so a refused name leaves no texture behind
    fixedtext destname;
    if(!ddsdestinationname(destname, source, destination))
        return false;
    // The driver compresses during the upload, so the hint has to be set before the texture is
    // loaded. From here on no path returns early, because the hint must be put back at the end.
    glHint(GL_TEXTURE_COMPRESSION_HINT_ARB, GL_NICEST);
    bool ok = false;
    fixedtext name;
    formattext(name, "<compress>%s", source);
    normalisepath(name);
    // A texture already registered under this name may have been compressed with another hint, so
    // it is loaded again. The path is normalised beforehand so that the lookup and findtexture use
    // the same name.
    if(lookuptexture(name))
        reloadtexture(name);
    textureentry *t = findtexture(name, 0, true, true);
    if(t == fallbacktexture)
        consoleprinttype(CON_ERROR, "failed loading %s", source);
    else
    {
        glBindTexture(GL_TEXTURE_2D, t->id);
        GLint compressed = 0, format = 0, w = 0, h = 0;
        // The questions go to level 0 of the bound texture because the driver may have stored
        // something other than what was requested.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB, &compressed);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        const char *kind = nullptr;
        switch(format)
        {
            case GL_COMPRESSED_RGB_S3TC_DXT1_EXT: kind = "DXT1"; break;
            case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT: kind = "DXT1a"; break;
            case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT: kind = "DXT3"; break;
            case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: kind = "DXT5"; break;
            default: break;
        }
        if(!compressed || w <= 0 || h <= 0)
            consoleprinttype(CON_ERROR, "failed compressing %s", source);
        else if(!kind)
            consoleprinttype(CON_ERROR, "failed compressing %s: unknown format: 0x%X", source, unsigned(format));
        else
        {
            consoleprint("compressed as %s", kind);
            // Counts halvings of both sides down to 1x1, each side stopping at 1: 256x64 gives 9
            // levels.
            int levels = 1;
            for(int lw = w, lh = h; lw > 1 || lh > 1; levels++)
            {
                lw = lw > 1 ? lw / 2 : 1;
                lh = lh > 1 ? lh / 2 : 1;
            }
            int blockbytes = format == GL_COMPRESSED_RGB_S3TC_DXT1_EXT || format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT ? 8 : 16;
            image img;
            // The GL format goes in as the image's compressed format, which writedds later
            // switches on to choose the DXT code.
            initimage(img, w, h, blockbytes, levels, 4, uint32_t(format));
            // every level's size as the driver reports it must match the file's layout
            int64_t offset = 0;
            bool sizesmatch = true;
            for(int level = 0, lw = w, lh = h; level < levels; level++)
            {
                GLint size = 0;
                glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
                // Sides round up to whole 4x4 blocks, so a 2x2 DXT1 level still takes 8 bytes and
                // a 64x64 DXT5 level takes 16 * 16 * 16 = 4096. Comparing before the copy matters:
                // GL writes as many bytes as it reports, and the image has room only for the
                // expected ones.
                int64_t expected = int64_t((lw + 3) / 4) * ((lh + 3) / 4) * blockbytes;
                if(size != expected)
                {
                    sizesmatch = false;
                    break;
                }
                glGetCompressedTexImageARB_(GL_TEXTURE_2D, level, img.pixels + offset);
                offset += expected;
                lw = lw > 1 ? lw / 2 : 1;
                lh = lh > 1 ? lh / 2 : 1;
            }
            if(!sizesmatch)
                consoleprinttype(CON_ERROR, "failed compressing %s", source);
            else if(!writedds(normalisepathcopy(destname), img))
                consoleprinttype(CON_ERROR, "failed writing to %s", destname);
            else
            {
                consoleprint("wrote DDS file %s", destname);
                ok = true;
            }
            freeimage(img);
        }
    }
    // Puts the hint back to what texcompressquality asks for, after success and failure alike.
    texcompresshint();
    return ok;
}

static void genddscommand(const char *source, const char *destination)
{
    if(overridingwriterefused("gendds"))
        return;
    gendds(source, destination);
}
