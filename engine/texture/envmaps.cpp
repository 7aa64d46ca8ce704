// Environment maps: collecting the map's envmap entities, rendering their cube textures and choosing one for a surface.
#include "engine/texture/envmaps.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <cmath>

#include "base/memory.h"
#include "engine/core/glcaps.h"
#include "engine/core/loading.h"
#include "engine/core/multiplayer.h"
#include "engine/core/screen.h"
#include "engine/gameseam.h"
#include "engine/render/render.h"
#include "engine/script/ident.h"
#include "engine/texture/glupload.h"
#include "engine/texture/image.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "engine/water/water.h"
#include "engine/world/entities.h"

static void envmapsizechanged();

INTVARFP(envmapsize, 4, 7, 10, envmapsizechanged);
INTVAR(envmapradius, 0, 128, 10000);
INTVAR(aaenvmap, 0, 2, 4);

extern int32_t ati_cubemap_bug;

// ---- globals (until the next full rebuild or GL reset) ----

dynarray<envmapentry> envmaplist;
textureentry *skyenvmap = nullptr;

static void envmapsizechanged()
{
    preparematerialsurfaces(0, 0);
}

// ---- building -------------------------------------------------------------------------------------

void clearenvmaps()
{
    if(skyenvmap && (skyenvmap->type & TEX_TRANSIENT))
        discardtexture(skyenvmap);
    skyenvmap = nullptr;
    for(envmapentry &e : envmaplist)
        if(e.tex)
        {
            GLuint id = e.tex;
            glDeleteTextures(1, &id);
            e.tex = 0;
        }
    dynarrayfree(envmaplist);
}

void collectenvmaps()
{
    if(!glcaps.hascubemap)
        return;
    clearenvmaps();
    skyenvmap = skybox && skybox[0] ? cubemapbyname(skybox, true, false, true) : nullptr;
    for(const liveentity *e : gameentities())
    {
        if(!e || e->type != ENT_ENVMAP)
            continue;
        envmapentry m = {};
        int radius = e->attr1 < 0 ? 0 : e->attr1 > 10000 ? 10000 : e->attr1;
        m.radius = radius ? radius : envmapradius;
        m.size = e->attr2 ? (e->attr2 < 4 ? 4 : e->attr2 > 9 ? 9 : e->attr2) : 0;
        m.blur = !e->attr3 ? 0 : e->attr3 < 2 ? 1 : 2;
        for(int i = 0; i < 3; i++)
            m.o[i] = e->o[i];
        m.tex = 0;
        dynarrayadd(envmaplist, m);
    }
}

void envmapfacesizes(int exponent, int screenw, int screenh, int &rendersize, int &texsize)
{
    int render = 1 << (exponent + aaenvmap);
    int limit = screenw < screenh ? screenw : screenh;
    if(hwcubetexsize > 0 && hwcubetexsize < limit)
        limit = hwcubetexsize;
    if(maxtexsize && maxtexsize < limit)
        limit = maxtexsize;
    while(render > limit && render > 1)
        render /= 2;
    texsize = render < (1 << exponent) ? render : 1 << exponent;
    rendersize = aaenvmap ? render : texsize;
}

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
        glFrontFace((side.flipx == side.flipy) == side.swapxy ? GL_CCW : GL_CW);
        drawenvmapface(rendersize, o, yaw, pitch, i);
        uint8_t *cur = buf, *other = buf + half;
        glReadPixels(0, 0, rendersize, rendersize, GL_RGB, GL_UNSIGNED_BYTE, cur);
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
        if(internal == GL_RGB)
            internal = GL_RGB5;
        gltexture(i == 0 ? id : 0, w, h, cur, 3, 2, internal, side.target, texsize, texsize, 3 * texsize, false, GL_RGB);
    }
    offscreenview = wasoffscreen;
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
        int exponent = e.size && e.size < envmapsize ? e.size : envmapsize;
        e.tex = renderenvmap(e.o, exponent, e.blur);
        uint32_t now = SDL_GetTicks();
        if(!frameshown && now - lastdraw >= 250)
        {
            drawprogress(float(i + 1) / float(envmaplist.count), "generating environment maps...", 0, true);
            lastdraw = now;
        }
    }
}

// ---- lookups --------------------------------------------------------------------------------------

static int closestenvmap(const float *p)
{
    int closest = -1;
    float mindist = 1e16f;
    for(int i = 0; i < envmaplist.count; i++)
    {
        const envmapentry &e = envmaplist[i];
        float dx = p[0] - e.o[0], dy = p[1] - e.o[1], dz = p[2] - e.o[2];
        float dist = sqrtf(dx * dx + dy * dy + dz * dz);
        if(float(e.radius) > dist && dist < mindist)
        {
            closest = i;
            mindist = dist;
        }
    }
    return closest >= 0 ? 3 + closest : 2;
}

int nearestenvmap(const float *point)
{
    return closestenvmap(point);
}

int faceenvmap(int orient, int x, int y, int z, int size)
{
    float p[3] = {float(x), float(y), float(z)};
    int dim = orient / 2;
    if(orient & 1)
        p[dim] += float(size);
    p[(dim + 1) % 3] += float(size / 2);
    p[(dim + 2) % 3] += float(size / 2);
    return closestenvmap(p);
}

uint32_t slotenvmap(const slot &s)
{
    for(const slotlayer &l : s.layers)
        if(l.kind == TEX_ENVMAP && l.tex)
            return l.tex->id;
    return skyenvmap ? skyenvmap->id : 0;
}

uint32_t envmapbyindex(int index)
{
    uint32_t sky = skyenvmap ? skyenvmap->id : 0;
    if(index <= 0)
        return 0;
    if(index < 3)
        return sky;
    if(index - 3 >= envmaplist.count)
        return 0;
    const envmapentry &e = envmaplist[index - 3];
    return e.tex ? e.tex : sky;
}
