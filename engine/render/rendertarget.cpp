// The least of the off-screen render targets: sizing, the texture and framebuffer with their format lists, scissors and the debug view (no blur yet).
#include "engine/render/rendertarget.h"

#include <cmath>

#include "engine/render/glcaps.h"
#include "engine/render/glfuncs.h"
#include "engine/shader/shader.h"
#include "engine/shell/video.h"
#include "engine/texture/glupload.h"

static const GLenum basecolourformats[] = {GL_RGB, GL_RGB8, 0};
static const GLenum basedepthformats[] = {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT32, 0};

const GLenum *offscreentarget::colourformatlist() const
{
    return basecolourformats;
}

const GLenum *offscreentarget::depthformatlist() const
{
    return basedepthformats;
}

static bool hasframebuffers()
{
    return glcaps.hasfbo && glGenFramebuffersEXT_ && glBindFramebufferEXT_;
}

static void screensize(int &w, int &h)
{
    w = screensurface ? screensurface->w : scr_w;
    h = screensurface ? screensurface->h : scr_h;
}

void offscreentarget::screenquad()
{
    const float s = texturetarget == GL_TEXTURE_RECTANGLE_ARB ? float(viewwidth) : float(viewwidth) / float(texwidth ? texwidth : 1);
    const float t = texturetarget == GL_TEXTURE_RECTANGLE_ARB ? float(viewheight) : float(viewheight) / float(texheight ? texheight : 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(s, 0);
    glVertex2f(1, -1);
    glTexCoord2f(s, t);
    glVertex2f(1, 1);
    glTexCoord2f(0, t);
    glVertex2f(-1, 1);
    glEnd();
}

void offscreentarget::blur(int, float)
{
}

static bool scissorbox(const offscreentarget &t, int margin, int &x, int &y, int &w, int &h)
{
    if(t.scissorminx < t.scissormaxx && t.scissorminy < t.scissormaxy)
    {
        const int x1 = int(floorf((t.scissorminx + 1) / 2 * float(t.viewwidth))) - margin;
        const int y1 = int(floorf((t.scissorminy + 1) / 2 * float(t.viewheight))) - margin;
        const int x2 = int(ceilf((t.scissormaxx + 1) / 2 * float(t.viewwidth))) + margin;
        const int y2 = int(ceilf((t.scissormaxy + 1) / 2 * float(t.viewheight))) + margin;
        x = x1 > 0 ? x1 : 0;
        y = y1 > 0 ? y1 : 0;
        w = (x2 < t.viewwidth ? x2 : t.viewwidth) - x;
        h = (y2 < t.viewheight ? y2 : t.viewheight) - y;
        return true;
    }
    if(t.viewwidth >= t.texwidth && t.viewheight >= t.texheight)
        return false;
    x = y = 0;
    w = t.viewwidth;
    h = t.viewheight;
    return true;
}

bool offscreentarget::renderscissor(int &x, int &y, int &w, int &h)
{
    return scissorbox(*this, 2 * blurradius, x, y, w, h);
}

bool offscreentarget::blurscissor(int &x, int &y, int &w, int &h)
{
    return scissorbox(*this, 0, x, y, w, h);
}

static void discard(offscreentarget &t)
{
    const bool fbo = hasframebuffers();
    if(t.renderframebuffer && fbo)
        glDeleteFramebuffersEXT_(1, &t.renderframebuffer);
    if(t.renderdepthbuffer && fbo)
        glDeleteRenderbuffersEXT_(1, &t.renderdepthbuffer);
    if(t.rendertexture)
        glDeleteTextures(1, &t.rendertexture);
    if(t.blurframebuffer && fbo)
        glDeleteFramebuffersEXT_(1, &t.blurframebuffer);
    if(t.blurdepthbuffer && fbo)
        glDeleteRenderbuffersEXT_(1, &t.blurdepthbuffer);
    if(t.blurtexture)
        glDeleteTextures(1, &t.blurtexture);
    t.renderframebuffer = t.renderdepthbuffer = t.rendertexture = 0;
    t.blurframebuffer = t.blurdepthbuffer = t.blurtexture = 0;
    t.texwidth = t.texheight = 0;
    t.blurradius = 0;
    t.blurdeviation = 0;
}

void freeresources(offscreentarget &t)
{
    discard(t);
    t.colourformat = t.depthformat = 0;
}

static void allocatetexture(offscreentarget &t, GLenum format, int w, int h)
{
    gltexture(t.rendertexture, w, h, nullptr, 3, t.linearfilter() ? 1 : 0, format, t.texturetarget);
}

static void create(offscreentarget &t, int w, int h)
{
    const bool fbo = hasframebuffers();
    if(fbo)
    {
        if(!t.renderframebuffer)
            glGenFramebuffersEXT_(1, &t.renderframebuffer);
        glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, t.renderframebuffer);
    }
    if(!t.rendertexture)
        glGenTextures(1, &t.rendertexture);
    t.texturetarget = t.userectangle() ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
    const GLenum attachment = t.colourattachment();
    if(fbo && attachment == GL_DEPTH_ATTACHMENT_EXT)
    {
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    }
    const GLenum *list = t.colourformatlist();
    int next = 0;
    GLenum format = t.colourformat ? t.colourformat : list[next++];
    for(;;)
    {
        allocatetexture(t, format, w, h);
        if(!fbo)
        {
            if(!t.colourformat)
                t.colourformat = format;
            break;
        }
        glFramebufferTexture2DEXT_(GL_FRAMEBUFFER_EXT, attachment, t.texturetarget, t.rendertexture, 0);
        if(glCheckFramebufferStatusEXT_(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT)
        {
            if(!t.colourformat)
                t.colourformat = format;
            break;
        }
        if(t.colourformat || !list[next])
            break;
        format = list[next++];
    }
    if(fbo && attachment != GL_DEPTH_ATTACHMENT_EXT && t.needsdepth())
    {
        if(!t.renderdepthbuffer)
        {
            glGenRenderbuffersEXT_(1, &t.renderdepthbuffer);
            t.depthformat = 0;
        }
        glBindRenderbufferEXT_(GL_RENDERBUFFER_EXT, t.renderdepthbuffer);
        const GLenum *depths = t.depthformatlist();
        for(int i = 0; t.depthformat ? i == 0 : depths[i] != 0; i++)
        {
            const GLenum d = t.depthformat ? t.depthformat : depths[i];
            glRenderbufferStorageEXT_(GL_RENDERBUFFER_EXT, d, w, h);
            glFramebufferRenderbufferEXT_(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, t.renderdepthbuffer);
            if(glCheckFramebufferStatusEXT_(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT)
            {
                t.depthformat = d;
                break;
            }
        }
    }
    if(fbo)
        glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, 0);
    t.texwidth = w;
    t.texheight = h;
    t.rendered = false;
}

void updateoffscreen(offscreentarget &t, int w, int h, int blurradius, float blursigma)
{
    int sw = 0, sh = 0;
    screensize(sw, sh);
    const bool fbo = hasframebuffers();
    if(hwtexsize > 0)
    {
        w = w < hwtexsize ? w : hwtexsize;
        h = h < hwtexsize ? h : hwtexsize;
    }
    if(t.userectangle())
    {
        w = w < sw ? w : sw;
        h = h < sh ? h : sh;
        t.viewwidth = w;
        t.viewheight = h;
    }
    else if(t.screenfit())
    {
        while(w > 1 && w * 3 / 4 > sw)
            w /= 2;
        while(h > 1 && h * 3 / 4 > sh)
            h /= 2;
        t.viewwidth = w < sw ? w : sw;
        t.viewheight = h < sh ? h : sh;
    }
    else
    {
        if(!fbo)
        {
            while(w > 1 && w > sw)
                w /= 2;
            while(h > 1 && h > sh)
                h /= 2;
        }
        t.viewwidth = w;
        t.viewheight = h;
    }
    const GLenum kind = t.userectangle() ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
    if(t.texwidth != w || t.texheight != h || t.texturetarget != kind)
        discard(t);
    if(!t.linearfilter())
        blurradius = 0;
    if(!t.rendertexture)
        create(t, w, h);
    t.scissorminx = t.scissorminy = 1;
    t.scissormaxx = t.scissormaxy = -1;
    for(uint32_t &row : t.tilemask)
        row = 0;
    if(!t.hascontent())
        return;
    if(fbo)
    {
        glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, t.renderframebuffer);
        glViewport(0, 0, t.viewwidth, t.viewheight);
    }
    else
        glViewport(sw - t.viewwidth, sh - t.viewheight, t.viewwidth, t.viewheight);
    t.clearcontent();
    int x = 0, y = 0, cw = 0, ch = 0;
    bool scissored = false;
    if(rtscissor && t.renderscissor(x, y, cw, ch) && cw > 0 && ch > 0)
    {
        if(!fbo)
        {
            x += sw - t.viewwidth;
            y += sh - t.viewheight;
        }
        glScissor(x, y, cw, ch);
        glEnable(GL_SCISSOR_TEST);
        scissored = true;
    }
    if(!t.needsdepth())
        glDisable(GL_DEPTH_TEST);
    const bool drew = t.rendercontent();
    if(!t.needsdepth())
        glEnable(GL_DEPTH_TEST);
    if(scissored)
        glDisable(GL_SCISSOR_TEST);
    if(drew)
    {
        if(!fbo)
        {
            glBindTexture(t.texturetarget, t.rendertexture);
            if(!t.rendered || !scissored)
                glCopyTexSubImage2D(t.texturetarget, 0, 0, 0, sw - t.viewwidth, sh - t.viewheight, t.viewwidth, t.viewheight);
            else
                glCopyTexSubImage2D(t.texturetarget, 0, x - (sw - t.viewwidth), y - (sh - t.viewheight), x, y, cw, ch);
        }
        t.rendered = true;
        if(blurradius)
            t.blur(blurradius, blursigma);
    }
    if(fbo)
        glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, 0);
    glViewport(0, 0, sw, sh);
}

void debugview(offscreentarget &t)
{
    if(!t.rendertexture)
        return;
    int sw = 0, sh = 0;
    screensize(sw, sh);
    const int w = (sw < sh ? sw : sh) / 2, h = sw ? sh * w / sw : 0;
    const bool rect = t.texturetarget == GL_TEXTURE_RECTANGLE_ARB;
    if(renderpath)
        applyshader(rect ? rectshader : defaultshader);
    glColor3f(1, 1, 1);
    glEnable(t.texturetarget);
    glBindTexture(t.texturetarget, t.rendertexture);
    const float s = rect ? float(t.viewwidth) : 1, tt = rect ? float(t.viewheight) : 1;
    const bool flip = t.debugflipped();
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, flip ? tt : 0);
    glVertex2i(0, 0);
    glTexCoord2f(s, flip ? tt : 0);
    glVertex2i(w, 0);
    glTexCoord2f(0, flip ? 0 : tt);
    glVertex2i(0, h);
    glTexCoord2f(s, flip ? 0 : tt);
    glVertex2i(w, h);
    glEnd();
    if(renderpath)
        applyshader(notextureshader);
    glDisable(t.texturetarget);
    t.drawdebug(w, h);
}
