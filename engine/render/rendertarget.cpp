// Render-to-texture targets: sizing against screen and hardware, format probing, drawing, the copy without framebuffer objects, and the blur.
#include "engine/render/rendertarget.h"

#include <cmath>

#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/core/screen.h"
#include "engine/render/postfx.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/script/console.h"
#include "engine/shader/shader.h"
#include "engine/texture/glupload.h"

// ---- base behaviour --------------------------------------------------------------------

GLenum offscreentarget::colourattachment() const
{
    // A derived target may return GL_DEPTH_ATTACHMENT_EXT instead. Its render texture is then the
    // depth buffer itself, and createobjects makes no separate depth renderbuffer.
    return GL_COLOR_ATTACHMENT0_EXT;
}

const GLenum *offscreentarget::colourformatlist() const
{
    // Formats are tried in this order and the first that works is kept. The closing 0 ends the
    // search loop, so an overriding list needs it too. The array is static because the caller
    // keeps the pointer after the return.
    static const GLenum formats[] = {GL_RGB, GL_RGB8, 0};
    return formats;
}

const GLenum *offscreentarget::depthformatlist() const
{
    // Used like the colour list, for the depth renderbuffer: 24 bits are preferred, and 0 ends the
    // list.
    static const GLenum formats[] = {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT32, 0};
    return formats;
}

bool offscreentarget::needsdepth() const
{
    // With false, no depth renderbuffer is made and updateoffscreen switches the depth test off
    // around rendercontent.
    return true;
}

bool offscreentarget::depthcompare() const
{
    // Asked just for targets whose attachment is depth; true sets the texture up for shadow
    // comparison.
    return false;
}

bool offscreentarget::swaptextures() const
{
    // With true, each blurred update under framebuffer objects first exchanges the render and blur
    // textures. The last finished image then survives in blurtexture while the new one is drawn.
    return false;
}

bool offscreentarget::rendercontent()
{
    // The result says whether something was drawn. On false updateoffscreen skips both the copy
    // and the blur, and leaves the rendered flag as it was.
    return true;
}

bool offscreentarget::hascontent()
{
    // False ends the update before any drawing, so the texture keeps its earlier image. By then
    // the objects exist and the bounds have been reset.
    return true;
}

void offscreentarget::clearcontent()
{
}

bool offscreentarget::screenfit() const
{
    return false;
}

bool offscreentarget::userectangle() const
{
    return false;
}

bool offscreentarget::linearfilter() const
{
    // False also rules out blurring: updateoffscreen then sets the radius to 0 and deletes the
    // blur objects.
    return true;
}

void offscreentarget::drawdebug(int, int)
{
}

bool offscreentarget::debugflipped() const
{
    return true;
}

void offscreenscreensize(int &w, int &h)
{
    w = screensurface ? screensurface->w : scr_w;
    h = screensurface ? screensurface->h : scr_h;
}

static bool boundsempty(const offscreentarget &t)
{
    // Bounds are in -1..1 across the view. The reset state, minimum 1 and maximum -1, counts as
    // empty, and so does a rectangle with no width or height.
    return !(t.scissormaxx > t.scissorminx && t.scissormaxy > t.scissorminy);
}

// Content rectangle in view pixels with a margin on every side.
static bool boundsrect(const offscreentarget &t, int margin, int &x, int &y, int &w, int &h)
{
    if(!boundsempty(t))
    {
        // Maps -1..1 to pixels and rounds outwards, so no partly covered pixel is lost. With a
        // view 256 wide, bounds -0.5..0.25 and margin 8, the left edge is 64 - 8 = 56, the right
        // one 160 + 8 = 168, and the width 112.
        x = (int)floorf((t.scissorminx + 1) / 2 * t.viewwidth) - margin;
        y = (int)floorf((t.scissorminy + 1) / 2 * t.viewheight) - margin;
        if(x < 0)
            x = 0;
        if(y < 0)
            y = 0;
        int x2 = (int)ceilf((t.scissormaxx + 1) / 2 * t.viewwidth) + margin;
        int y2 = (int)ceilf((t.scissormaxy + 1) / 2 * t.viewheight) + margin;
        if(x2 > t.viewwidth)
            x2 = t.viewwidth;
        if(y2 > t.viewheight)
            y2 = t.viewheight;
        // Bounds wholly outside the view can give a size of zero or less here, still with true.
        // Callers therefore test the size before they use the rectangle.
        w = x2 - x;
        h = y2 - y;
        return true;
    }
    // No bounds, and the view fills the texture: there is nothing to confine, and the outputs are
    // left untouched.
    if(t.viewwidth >= t.texwidth && t.viewheight >= t.texheight)
        return false;
    // keep drawing inside the view when it is smaller than the texture
    x = y = 0;
    w = t.viewwidth;
    h = t.viewheight;
    return true;
}

bool offscreentarget::renderscissor(int &x, int &y, int &w, int &h)
{
    // The margin lets the blur sample around the content's edge from pixels drawn in this update.
    // It is twice the member blurradius, the radius that blur() last stored.
    return boundsrect(*this, 2 * blurradius, x, y, w, h);
}

bool offscreentarget::blurscissor(int &x, int &y, int &w, int &h)
{
    // No margin: the blur writes the content rectangle alone, while its samples may reach into the
    // wider area that renderscissor covers.
    return boundsrect(*this, 0, x, y, w, h);
}

// One quad over a part of the view: f* in 0..1 of the view, s and t the far
// corner's texture coordinates.
static void tilequad(float fx1, float fy1, float fx2, float fy2, float s, float t)
{
    // Emits four corners, so it must be called between glBegin and glEnd with identity matrices. A
    // position of 0.25 becomes vertex coordinate -0.5 and texture coordinate 0.25 * s.
    glTexCoord2f(fx1 * s, fy1 * t);
    glVertex2f(2 * fx1 - 1, 2 * fy1 - 1);
    glTexCoord2f(fx2 * s, fy1 * t);
    glVertex2f(2 * fx2 - 1, 2 * fy1 - 1);
    glTexCoord2f(fx2 * s, fy2 * t);
    glVertex2f(2 * fx2 - 1, 2 * fy2 - 1);
    glTexCoord2f(fx1 * s, fy2 * t);
    glVertex2f(2 * fx1 - 1, 2 * fy2 - 1);
}

void offscreentarget::screenquad()
{
    // Rectangle textures are addressed in texels, others in 0..1. A view 800 wide in a texture
    // 1024 wide gives s = 800 in the first case and 0.78125 in the second. A size of 0 is replaced
    // by 1 to avoid dividing by zero.
    const bool rect = texturetarget == GL_TEXTURE_RECTANGLE;
    const float s = rect ? viewwidth : float(viewwidth) / (texwidth ? texwidth : 1);
    const float t = rect ? viewheight : float(viewheight) / (texheight ? texheight : 1);
    glBegin(GL_QUADS);
    if(blurtile && !boundsempty(*this))
    {
        // The loop below clears bits as it covers tiles. Working on a copy keeps tilemask whole
        // for the second blur pass, which draws the same tiles.
        uint32_t rows[33];
        for(int i = 0; i < 33; i++)
            rows[i] = tilemask[i];
        for(int y = 0; y < 32; y++)
        {
            int x = 0;
            // Goes on while this row has a set bit at or beyond x. The test of x comes first
            // because shifting a 32-bit value by 32 is undefined.
            while(x < 32 && rows[y] >> x)
            {
                while(!(rows[y] & (1u << x)))
                    x++;
                int n = 0;
                while(x + n < 32 && (rows[y] & (1u << (x + n))))
                    n++;
                // A full row needs its own case because 1u << 32 is undefined. For x = 4 and n = 3
                // the run is 7 << 4 = 0x70.
                const uint32_t run = (n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1)) << x;
                int m = 1;
                rows[y] &= ~run;
                // Extends the run downwards while the next row holds all of it, clearing those
                // bits so that no tile is drawn twice. Rows 0x70, 0xF0, 0x30 give one quad 3 tiles
                // wide and 2 high; 0x80 in the second row and 0x30 in the third are left for later
                // quads.
                while(y + m < 32 && (rows[y + m] & run) == run)
                {
                    rows[y + m] &= ~run;
                    m++;
                }
                tilequad(x / 32.0f, y / 32.0f, (x + n) / 32.0f, (y + m) / 32.0f, s, t);
                x += n;
            }
        }
    }
    else
        tilequad(0, 0, 1, 1, s, t);
    glEnd();
}

// ---- sizing ------------------------------------------------------------------------------

void fitoffscreensize(const offscreentarget &target, int &w, int &h, int &vieww, int &viewh)
{
    int sw = 0, sh = 0;
    offscreenscreensize(sw, sh);
    // A limit of 0 or less is taken as unknown, and the requested size stands.
    if(hwtexsize > 0)
    {
        if(w > hwtexsize)
            w = hwtexsize;
        if(h > hwtexsize)
            h = hwtexsize;
    }
    // Rectangle textures need no power-of-two size, so they are cut exactly to the screen and the
    // view fills them.
    if(target.userectangle())
    {
        if(w > sw)
            w = sw;
        if(h > sh)
            h = sh;
        vieww = w;
        viewh = h;
    }
    else if(target.screenfit())
    {
        // Halves only while three quarters of the size exceeds the screen. A width of 2048 on a
        // 1280 screen becomes 1024, as 1536 > 1280; on a 1600 screen it stays 2048 and the view
        // takes 1600 of it. Stopping at 1 keeps the size from reaching 0.
        while(w > 1 && w * 3 / 4 > sw)
            w /= 2;
        while(h > 1 && h * 3 / 4 > sh)
            h /= 2;
        vieww = w < sw ? w : sw;
        viewh = h < sh ? h : sh;
    }
    else
    {
        // Without framebuffer objects the image is first drawn into the window's back buffer, so
        // it has to fit there: 1024 on a window 800 wide becomes 512. Halving keeps a power of two
        // a power of two.
        if(!glcaps.hasfbo)
        {
            while(w > 1 && w > sw)
                w /= 2;
            while(h > 1 && h > sh)
                h /= 2;
        }
        vieww = w;
        viewh = h;
    }
}

// ---- GL objects --------------------------------------------------------------------------

static void deletetexture(GLuint &tex)
{
    // The name is set to 0 after deletion. The creating code tests for 0 to decide what to make,
    // and a second call does nothing.
    if(tex)
        glDeleteTextures(1, &tex);
    tex = 0;
}

static void deleteframebuffer(GLuint &fb)
{
    if(fb)
        glDeleteFramebuffersEXT_(1, &fb);
    fb = 0;
}

static void deleterenderbuffer(GLuint &rb)
{
    if(rb)
        glDeleteRenderbuffersEXT_(1, &rb);
    rb = 0;
}

static void deleteblurobjects(offscreentarget &t)
{
    deleteframebuffer(t.blurframebuffer);
    deletetexture(t.blurtexture);
    deleterenderbuffer(t.blurdepthbuffer);
    // Clearing the stored radius makes the next blur() work out its weights again.
    t.blurradius = 0;
    t.blurdeviation = 0;
}

// Deletes the GL objects but keeps the formats found, so that a resize
// does not probe again.
static void discardobjects(offscreentarget &t)
{
    deleteframebuffer(t.renderframebuffer);
    deleterenderbuffer(t.renderdepthbuffer);
    deletetexture(t.rendertexture);
    // A size of 0 no longer matches any request, and clearing incomplete further down gives the
    // remade target a fresh try.
    t.texwidth = t.texheight = 0;
    deleteblurobjects(t);
    t.incomplete = false;
}

void freeresources(offscreentarget &target)
{
    discardobjects(target);
    // Forgetting the formats makes the next creation probe the lists again, as is needed when the
    // GL context may have changed.
    target.colourformat = 0;
    target.depthformat = 0;
}

static bool wantsblurframebuffer(const offscreentarget &t)
{
    // A second framebuffer is needed only when the textures are swapped and sharing is off.
    return t.swaptextures() && !rtsharefb;
}

static bool framebuffercomplete()
{
    // Judges whichever framebuffer is bound at the moment, so the target's own must be bound
    // first.
    return glCheckFramebufferStatusEXT_(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
}

// The colour (or depth) texture, probing the format list by completeness.
static bool makerendertexture(offscreentarget &t, int w, int h, GLenum attachment)
{
    const int filter = t.linearfilter() ? 1 : 0;
    // A format found earlier is used directly. If it turns out incomplete now, the other formats
    // are not tried and the target fails.
    if(t.colourformat)
    {
        gltexture(t.rendertexture, w, h, nullptr, 3, filter, t.colourformat, t.texturetarget);
        if(!glcaps.hasfbo)
            return true;
        glFramebufferTexture2DEXT_(GL_FRAMEBUFFER_EXT, attachment, t.texturetarget, t.rendertexture, 0);
        return framebuffercomplete();
    }
    const GLenum *list = t.colourformatlist();
    for(int i = 0; list[i]; i++)
    {
        // Each try specifies the same texture name again, so a rejected format leaves no extra
        // object behind. Without framebuffer objects there is no completeness test and the first
        // format is taken.
        gltexture(t.rendertexture, w, h, nullptr, 3, filter, list[i], t.texturetarget);
        if(glcaps.hasfbo)
        {
            glFramebufferTexture2DEXT_(GL_FRAMEBUFFER_EXT, attachment, t.texturetarget, t.rendertexture, 0);
            if(!framebuffercomplete())
                continue;
        }
        t.colourformat = list[i];
        return true;
    }
    return false;
}

static bool makedepthbuffer(offscreentarget &t, int w, int h)
{
    // The target's framebuffer must be bound on entry, because attaching and checking act on the
    // bound one; createobjects sees to that.
    bool existed = t.renderdepthbuffer != 0;
    if(!t.renderdepthbuffer)
    {
        glGenRenderbuffersEXT_(1, &t.renderdepthbuffer);
        t.depthformat = 0;
    }
    if(!(existed && t.depthformat))
        glBindRenderbufferEXT_(GL_RENDERBUFFER_EXT, t.renderdepthbuffer);
    const GLenum *list = t.depthformatlist();
    if(t.depthformat)
    {
        glBindRenderbufferEXT_(GL_RENDERBUFFER_EXT, t.renderdepthbuffer);
        if(!existed)
            glRenderbufferStorageEXT_(GL_RENDERBUFFER_EXT, t.depthformat, w, h);
        glFramebufferRenderbufferEXT_(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, t.renderdepthbuffer);
        return framebuffercomplete();
    }
    // Storage is allocated afresh for each format until the framebuffer is complete. If none fits,
    // false makes createobjects mark the whole target incomplete.
    for(int i = 0; list[i]; i++)
    {
        glRenderbufferStorageEXT_(GL_RENDERBUFFER_EXT, list[i], w, h);
        glFramebufferRenderbufferEXT_(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, t.renderdepthbuffer);
        if(framebuffercomplete())
        {
            t.depthformat = list[i];
            return true;
        }
    }
    return false;
}

// Makes lookups in the depth texture return the result of a comparison instead of the depth. It
// uses the ARB parameters where both flags are set, else the older SGIX ones; the ARB branch also
// asks for the result as luminance.
static void setdepthcomparison(offscreentarget &t)
{
    glBindTexture(t.texturetarget, t.rendertexture);
    if(glcaps.hasdepthtexture && glcaps.hasshadowcompare)
    {
        glTexParameteri(t.texturetarget, GL_TEXTURE_COMPARE_MODE_ARB, GL_COMPARE_R_TO_TEXTURE_ARB);
        glTexParameteri(t.texturetarget, GL_TEXTURE_COMPARE_FUNC_ARB, GL_GEQUAL);
        glTexParameteri(t.texturetarget, GL_DEPTH_TEXTURE_MODE_ARB, GL_LUMINANCE);
    }
    else
    {
        glTexParameteri(t.texturetarget, GL_TEXTURE_COMPARE_SGIX, 1);
        glTexParameteri(t.texturetarget, GL_TEXTURE_COMPARE_OPERATOR_SGIX, GL_TEXTURE_GEQUAL_R_SGIX);
    }
}

// Makes the framebuffer, texture and depth buffer in that order, since each attachment is checked
// against the bound framebuffer. It leaves the window's framebuffer bound.
static void createobjects(offscreentarget &t, int w, int h)
{
    if(glcaps.hasfbo)
    {
        if(!t.renderframebuffer)
            glGenFramebuffersEXT_(1, &t.renderframebuffer);
        glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, t.renderframebuffer);
    }
    if(!t.rendertexture)
        glGenTextures(1, &t.rendertexture);
    t.texturetarget = t.userectangle() ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D;
    const GLenum attachment = t.colourattachment();
    if(glcaps.hasfbo && attachment == GL_DEPTH_ATTACHMENT_EXT)
    {
        // A framebuffer without a colour attachment counts as incomplete unless its draw and read
        // buffers are off. The setting belongs to the bound framebuffer and does not affect the
        // window.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    }
    bool complete = makerendertexture(t, w, h, attachment);
    if(attachment == GL_DEPTH_ATTACHMENT_EXT)
    {
        if(t.depthcompare())
            setdepthcomparison(t);
    }
    else if(glcaps.hasfbo && t.needsdepth() && !makedepthbuffer(t, w, h))
        complete = false;
    if(glcaps.hasfbo)
        glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, 0);
    // The size is stored even after a failure. The next update then sees a matching size and an
    // existing texture, and does not repeat the failed attempt and its warning every frame.
    t.texwidth = w;
    t.texheight = h;
    t.rendered = false;
    // drawing into an incomplete framebuffer draws nothing useful and may
    // fail on the driver: the effect stays off until the target is remade
    t.incomplete = glcaps.hasfbo && !complete;
    if(t.incomplete)
        consoleprinttype(CON_WARN, "render target of %dx%d: no complete framebuffer for any format", w, h);
}

// Makes whatever blur objects are still lacking, so calling it again from blur() after
// updateoffscreen costs little. It may leave the blur framebuffer bound; callers bind the one they
// need afterwards.
static void makeblurtexture(offscreentarget &t)
{
    if(!t.blurtexture)
    {
        glGenTextures(1, &t.blurtexture);
        // Size and format follow the render texture, because the two may trade places.
        gltexture(t.blurtexture, t.texwidth, t.texheight, nullptr, 3, 1, t.colourformat ? t.colourformat : t.colourformatlist()[0],
                  t.texturetarget);
    }
    if(!wantsblurframebuffer(t))
        return;
    if(!t.blurframebuffer)
    {
        glGenFramebuffersEXT_(1, &t.blurframebuffer);
        glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, t.blurframebuffer);
        glFramebufferTexture2DEXT_(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, t.texturetarget, t.blurtexture, 0);
        // After a swap this framebuffer receives the content itself, not just a blur pass, so it
        // needs depth of its own.
        if(t.needsdepth())
        {
            if(!t.blurdepthbuffer)
                glGenRenderbuffersEXT_(1, &t.blurdepthbuffer);
            glBindRenderbufferEXT_(GL_RENDERBUFFER_EXT, t.blurdepthbuffer);
            glRenderbufferStorageEXT_(GL_RENDERBUFFER_EXT, t.depthformat ? t.depthformat : t.depthformatlist()[0], t.texwidth,
                                      t.texheight);
            glFramebufferRenderbufferEXT_(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, t.blurdepthbuffer);
        }
    }
}

template<class T> static void swapvalues(T &a, T &b)
{
    T c = a;
    a = b;
    b = c;
}

// ---- the update ----------------------------------------------------------------------------

void updateoffscreen(offscreentarget &t, int w, int h, int blurradius, float blursigma)
{
    int vieww = 0, viewh = 0;
    fitoffscreensize(t, w, h, vieww, viewh);
    int sw = 0, sh = 0;
    offscreenscreensize(sw, sh);
    // The view can change while the texture size stays the same, so it is stored on every update
    // and does not by itself cause a remake.
    t.viewwidth = vieww;
    t.viewheight = viewh;

    const GLenum wantedtarget = t.userectangle() ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D;
    bool discard = t.texwidth != w || t.texheight != h || t.texturetarget != wantedtarget;
    if(glcaps.hasfbo)
    {
        const bool wanted = wantsblurframebuffer(t);
        // Catches a change of rtsharefb: either a second framebuffer exists that is no longer
        // wanted, or a blur texture lacks the one it now needs.
        if((t.blurframebuffer && !wanted) || (t.blurtexture && !t.blurframebuffer && wanted))
            discard = true;
    }
    if(discard)
        discardobjects(t);
    if(!t.linearfilter())
    {
        blurradius = 0;
        if(t.blurtexture)
            deleteblurobjects(t);
    }

    if(!t.rendertexture)
        createobjects(t, w, h);

    // Minimum 1 and maximum -1 mean no bounds. Since they are reset here on each update, a target
    // must set its bounds from hascontent or clearcontent for renderscissor to use them.
    t.scissorminx = t.scissorminy = 1;
    t.scissormaxx = t.scissormaxy = -1;
    for(int i = 0; i < 33; i++)
        t.tilemask[i] = 0;

    // Leaves before framebuffer and viewport are touched, so nothing needs restoring.
    if(t.incomplete || !t.hascontent())
        return;

    const bool fbo = glcaps.hasfbo;
    const GLenum attachment = t.colourattachment();
    if(fbo)
    {
        if(blurradius)
        {
            makeblurtexture(t);
            if(t.swaptextures())
            {
                swapvalues(t.rendertexture, t.blurtexture);
                // With separate framebuffers each has its texture attached for good, so
                // framebuffer and depth buffer must move along with the texture.
                if(!rtsharefb)
                {
                    swapvalues(t.renderframebuffer, t.blurframebuffer);
                    swapvalues(t.renderdepthbuffer, t.blurdepthbuffer);
                }
            }
        }
        glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, t.renderframebuffer);
        // With one shared framebuffer the swap changed only the names, so the new render texture
        // has to be attached before drawing.
        if(t.swaptextures() && rtsharefb)
            glFramebufferTexture2DEXT_(GL_FRAMEBUFFER_EXT, attachment, t.texturetarget, t.rendertexture, 0);
        glViewport(0, 0, t.viewwidth, t.viewheight);
    }
    else
        glViewport(sw - t.viewwidth, sh - t.viewheight, t.viewwidth, t.viewheight);

    // Runs before the scissor test is switched on, so a clear done here is not cut to the content
    // rectangle.
    t.clearcontent();

    int sx = 0, sy = 0, sww = t.viewwidth, shh = t.viewheight;
    bool scissoring = false;
    if(rtscissor && t.renderscissor(sx, sy, sww, shh) && sww > 0 && shh > 0)
    {
        // Without framebuffer objects the view sits in the top right corner of the window, and the
        // scissor has to move with it. For a 1024x768 window and a 256x256 view, sx = 16 becomes
        // 16 + 1024 - 256 = 784.
        glScissor(fbo ? sx : sx + sw - t.viewwidth, fbo ? sy : sy + sh - t.viewheight, sww, shh);
        glEnable(GL_SCISSOR_TEST);
        scissoring = true;
    }
    else
    {
        // renderscissor may have changed these before the rectangle was rejected, and the copy
        // below reads them.
        sx = sy = 0;
        sww = t.viewwidth;
        shh = t.viewheight;
    }

    if(!t.needsdepth())
        glDisable(GL_DEPTH_TEST);
    const bool drew = t.rendercontent();
    if(!t.needsdepth())
        glEnable(GL_DEPTH_TEST);
    if(scissoring)
        glDisable(GL_SCISSOR_TEST);

    if(drew)
    {
        if(!fbo)
        {
            glBindTexture(t.texturetarget, t.rendertexture);
            // The first copy takes the whole view, so that no part of it stays undefined in the
            // texture. Later ones take only the rectangle that was drawn.
            if(!t.rendered)
                glCopyTexSubImage2D(t.texturetarget, 0, 0, 0, sw - t.viewwidth, sh - t.viewheight, t.viewwidth, t.viewheight);
            else
                glCopyTexSubImage2D(t.texturetarget, 0, sx, sy, sx + sw - t.viewwidth, sy + sh - t.viewheight, sww, shh);
        }
        t.rendered = true;
        if(blurradius)
            t.blur(blurradius, blursigma);
    }

    if(fbo)
        glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, 0);
    glViewport(0, 0, sw, sh);
}

// ---- blur ------------------------------------------------------------------------------------

void offscreentarget::blur(int radius, float sigma)
{
    int sw = 0, sh = 0;
    offscreenscreensize(sw, sh);
    const bool fbo = glcaps.hasfbo;
    int x = 0, y = 0, w = viewwidth, h = viewheight;
    bool scissoring = false;
    // An unusable or empty rectangle falls back to the whole view.
    if(rtscissor && blurscissor(x, y, w, h) && w > 0 && h > 0)
        scissoring = true;
    else
    {
        x = y = 0;
        w = viewwidth;
        h = viewheight;
    }
    // Offset of the view inside the window when drawing goes through the back buffer; a
    // framebuffer object starts at 0, 0.
    const int ox = fbo ? 0 : sw - viewwidth, oy = fbo ? 0 : sh - viewheight;
    if(fbo)
        makeblurtexture(*this);
    // The weights are worked out again only when radius or sigma changes; sigma does not matter
    // for radius 0.
    if(radius != blurradius || (radius && sigma != blurdeviation))
    {
        gaussweights(radius, sigma, blurkernel, blurtaps);
        blurradius = radius;
        blurdeviation = sigma;
    }
    // Both states are switched on again at the end without being saved, so callers must expect
    // them enabled afterwards.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    if(scissoring)
    {
        glScissor(x + ox, y + oy, w, h);
        glEnable(GL_SCISSOR_TEST);
    }
    const bool rect = texturetarget == GL_TEXTURE_RECTANGLE;
    const bool ownfb = swaptextures() && !rtsharefb;
    // the quads are given in normalised device coordinates
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(texturetarget);
    // Pass 0 goes from the render texture to the blur texture and pass 1 back again, so the
    // finished image ends in rendertexture, where users of the target look for it.
    for(int pass = 0; pass < 2; pass++)
    {
        // The size passed on follows the pass, width then height. Rectangle textures get 1 because
        // their coordinates already count texels.
        bindblurpass(pass, rect ? 1 : (pass ? texheight : texwidth), radius, blurkernel, blurtaps, texturetarget);
        const GLuint source = pass ? blurtexture : rendertexture;
        const GLuint dest = pass ? rendertexture : blurtexture;
        if(fbo)
        {
            // In the shared case the target's framebuffer must already be bound. Attaching the
            // destination replaces the source, so no pass samples the texture it draws into.
            if(ownfb)
                glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, pass ? renderframebuffer : blurframebuffer);
            else
                glFramebufferTexture2DEXT_(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, texturetarget, dest, 0);
            glBindTexture(texturetarget, source);
            screenquad();
        }
        else
        {
            // both passes read and write the render texture through the back buffer
            glBindTexture(texturetarget, rendertexture);
            screenquad();
            glCopyTexSubImage2D(texturetarget, 0, x, y, x + ox, y + oy, w, h);
        }
    }
    glDisable(texturetarget);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    if(scissoring)
        glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}

// ---- debug view --------------------------------------------------------------------------------

void debugview(offscreentarget &t)
{
    int sw = 0, sh = 0;
    offscreenscreensize(sw, sh);
    // The width is half the shorter screen side and the height keeps the screen's proportions:
    // 1280x720 gives 360 by 202. A screen width of 0 gives height 0 instead of a division by zero.
    const int w = (sw < sh ? sw : sh) / 2, h = sw ? sh * w / sw : 0;
    const bool rect = t.texturetarget == GL_TEXTURE_RECTANGLE;
    // Render path 0 is fixed function and needs no shader. In the others a missing shader is
    // skipped and whatever was bound stays in use.
    if(renderpath)
    {
        shaderrecord *s = findshader(rect ? "rect" : "default");
        if(s)
        {
            bindshader(s);
            flushshaderparams(s, nullptr);
        }
    }
    glColor3f(1, 1, 1);
    glEnable(t.texturetarget);
    glBindTexture(t.texturetarget, t.rendertexture);
    const float s = rect ? t.viewwidth : 1, tt = rect ? t.viewheight : 1;
    // Flipped puts the highest t at y = 0, otherwise t = 0 is there.
    const float top = t.debugflipped() ? tt : 0, bottom = t.debugflipped() ? 0 : tt;
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, top);
    glVertex2i(0, 0);
    glTexCoord2f(s, top);
    glVertex2i(w, 0);
    glTexCoord2f(0, bottom);
    glVertex2i(0, h);
    glTexCoord2f(s, bottom);
    glVertex2i(w, h);
    glEnd();
    if(renderpath)
    {
        shaderrecord *s2 = findshader("notexture");
        if(s2)
        {
            bindshader(s2);
            flushshaderparams(s2, nullptr);
        }
    }
    glDisable(t.texturetarget);
    // Called with texturing off and, when found, the untextured shader bound, so a target can draw
    // plain marks over the same w by h area.
    t.drawdebug(w, h);
}
