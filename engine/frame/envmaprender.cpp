// Rendering the environment maps: the world drawn from each entry into the six sides of its cube texture.
#include "engine/frame/envmaprender.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include "base/memory.h"
#include "engine/core/loading.h"
#include "engine/core/multiplayer.h"
#include "engine/core/screen.h"
#include "engine/frame/auxviews.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/texture/envmaps.h"
#include "engine/texture/glupload.h"
#include "engine/texture/image.h"
#include "engine/texture/texture.h"

// The view of each side in side-table order: yaw and pitch in degrees.
static void sideview(uint32_t target, float &yaw, float &pitch)
{
    static const struct
    {
        uint32_t target;
        float yaw, pitch;
    } views[6] = {
        {GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB, 270, 0}, {GL_TEXTURE_CUBE_MAP_NEGATIVE_X_ARB, 90, 0},
        {GL_TEXTURE_CUBE_MAP_POSITIVE_Y_ARB, 0, 0},   {GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB, 180, 0},
        {GL_TEXTURE_CUBE_MAP_POSITIVE_Z_ARB, 270, 90}, {GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB, 270, -90},
    };
    // A target missing from the table would leave both angles at 0.
    yaw = 0;
    pitch = 0;
    for(const auto &v : views)
        if(v.target == target)
        {
            yaw = v.yaw;
            pitch = v.pitch;
        }
}

static bool ispoweroftwo(int n)
{
    // Clearing the lowest set bit leaves 0 for 64, but 64 for 96.
    return n > 0 && !(n & (n - 1));
}

uint32_t renderenvmap(const float *o, int exponent, int blur)
{
    int sw = screensurface ? screensurface->w : scr_w, sh = screensurface ? screensurface->h : scr_h;
    int rendersize = 0, texsize = 0;
    envmapfacesizes(exponent, sw, sh, rendersize, texsize);
    GLuint id = 0;
    glGenTextures(1, &id);
    glViewport(0, 0, rendersize, rendersize);
    // The buffer holds two images, so each processing step reads one half and writes the other.
    size_t half = size_t(3) * size_t(rendersize) * size_t(rendersize);
    uint8_t *buf = (uint8_t *)memalloc(2 * half);
    glPixelStorei(GL_PACK_ALIGNMENT, rowalignment(buf, rendersize, 3));
    bool wasoffscreen = offscreenview;
    offscreenview = true;
    for(int i = 0; i < 6; i++)
    {
        const cubemapside &side = cubemapsideat(i);
        float yaw = 0, pitch = 0;
        sideview(side.target, yaw, pitch);
        // Each flip or swap mirrors the image, and an odd number of them reverses the winding.
        // drawenvmapface negates both flips, which leaves that parity unchanged.
        glFrontFace((side.flipx == side.flipy) == side.swapxy ? GL_CCW : GL_CW);
        drawenvmapface(rendersize, o, yaw, pitch, i);
        uint8_t *cur = buf, *other = buf + half;
        glReadPixels(0, 0, rendersize, rendersize, GL_RGB, GL_UNSIGNED_BYTE, cur);
        // An exact halving, other sizes from a power of two, and all remaining sizes take separate
        // routines. After each step the halves swap roles, so cur holds the latest result.
        if(texsize < rendersize)
        {
            if(rendersize == 2 * texsize)
                halveimagedata(cur, rendersize, rendersize, 3, 3 * rendersize, other);
            else if(ispoweroftwo(rendersize))
                shrinkimagedata(cur, rendersize, rendersize, 3, 3 * rendersize, other, texsize, texsize);
            else
                resampleimagedata(cur, rendersize, rendersize, 3, 3 * rendersize, other, texsize, texsize);
            uint8_t *swap = cur;
            cur = other;
            other = swap;
        }
        if(blur == 1 || blur == 2)
        {
            blurimagedata(blur, 3, texsize, texsize, other, cur, 0);
            uint8_t *swap = cur;
            cur = other;
            other = swap;
        }
        int w = 0, h = 0;
        fittexturesize(texsize, texsize, true, false, GL_TEXTURE_CUBE_MAP_ARB, 0, w, h);
        GLenum internal = compressedvariant(GL_RGB, w, h, 0);
        // When no compressed format was chosen, the side is stored as RGB5.
        if(internal == GL_RGB)
            internal = GL_RGB5;
        // The id goes in with the first side only; the other five pass 0 and differ by their side
        // target.
        gltexture(i == 0 ? id : 0, w, h, cur, 3, 2, internal, side.target, texsize, texsize, 3 * texsize, false, GL_RGB);
    }
    offscreenview = wasoffscreen;
    // Back to the winding the ordinary views use, since the last side may have left the other one.
    glFrontFace(GL_CW);
    memfree(buf);
    glViewport(0, 0, sw, sh);
    pingclienthost();
    if(ati_cubemap_bug)
        forcecubemapupload(id);
    return id;
}

void makeenvmaps()
{
    if(!envmaplist.count)
        return;
    drawprogress(0, "generating environment maps...", 0, false);
    uint32_t lastdraw = SDL_GetTicks();
    for(int i = 0; i < envmaplist.count; i++)
    {
        envmapentry &e = envmaplist[i];
        // Size 0 takes envmapsize, which is also the upper limit: with envmapsize 7, an entry of 5
        // stays 5 and one of 9 becomes 7.
        int exponent = e.size && e.size < envmapsize ? e.size : envmapsize;
        e.tex = renderenvmap(e.o, exponent, e.blur);
        uint32_t now = SDL_GetTicks();
        // Redraws the progress bar at most every 250 ms, and only while frameshown is false. The
        // unsigned difference stays right when the tick counter wraps.
        if(!frameshown && now - lastdraw >= 250)
        {
            drawprogress(float(i + 1) / float(envmaplist.count), "generating environment maps...", 0, true);
            lastdraw = now;
        }
    }
}
