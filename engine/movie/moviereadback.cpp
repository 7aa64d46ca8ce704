// Movie frame capture from the GL framebuffer: the plain read-back, and scaling and YUV conversion on the graphics card.
#include "engine/movie/moviecapture.h"

#include <SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <cstring>
#include <initializer_list>

#include "base/memory.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/core/screen.h"
#include "engine/render/render.h"
#include "engine/shader/shader.h"
#include "engine/shader/shadercaps.h"
#include "engine/texture/glupload.h"

// ---- GL objects of the capture (the context's; gone at release) ---------------------

static struct
{
    bool probed = false;
    bool fbo = false, blit = false, rect = false;
    PFNGLGENFRAMEBUFFERSEXTPROC genframebuffers = nullptr;
    PFNGLBINDFRAMEBUFFEREXTPROC bindframebuffer = nullptr;
    PFNGLDELETEFRAMEBUFFERSEXTPROC deleteframebuffers = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DEXTPROC framebuffertexture2d = nullptr;
    PFNGLGENRENDERBUFFERSEXTPROC genrenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFEREXTPROC bindrenderbuffer = nullptr;
    PFNGLDELETERENDERBUFFERSEXTPROC deleterenderbuffers = nullptr;
    PFNGLRENDERBUFFERSTORAGEEXTPROC renderbufferstorage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC framebufferrenderbuffer = nullptr;
    PFNGLBLITFRAMEBUFFEREXTPROC blitframebuffer = nullptr;

    // The two textures take turns: [0] holds the current picture, [1] receives the next pass, and
    // gpureadback swaps the names afterwards. Both have the size of the first stage, and smaller
    // passes use just a corner.
    GLuint scratchfb = 0, scratchtex[2] = {0, 0};
    int scratchw = 0, scratchh = 0; // size of both textures, 0 when none
    // The target planarpass draws into, three eighths of the movie's width: a quarter for Y and an
    // eighth for U and V.
    GLuint planarfb = 0, planarrb = 0;
    int planarw = 0, planarh = 0;
    shaderrecord *rgbshader = nullptr, *yuvshader = nullptr, *yshader = nullptr, *ushader = nullptr, *vshader = nullptr;
    bool shaderslooked = false;
} moviegl;

// What the context offers, as the GL set-up found it, once per context.
static void probemoviegl()
{
    if(moviegl.probed)
        return;
    moviegl.probed = true;
    moviegl.rect = shadercaps.texrect;
    moviegl.fbo = glcaps.hasfbo;
    moviegl.blit = glcaps.hasfbo && glcaps.hasfboblit;
    moviegl.genframebuffers = glGenFramebuffersEXT_;
    moviegl.bindframebuffer = glBindFramebufferEXT_;
    moviegl.deleteframebuffers = glDeleteFramebuffersEXT_;
    moviegl.framebuffertexture2d = glFramebufferTexture2DEXT_;
    moviegl.genrenderbuffers = glGenRenderbuffersEXT_;
    moviegl.bindrenderbuffer = glBindRenderbufferEXT_;
    moviegl.deleterenderbuffers = glDeleteRenderbuffersEXT_;
    moviegl.renderbufferstorage = glRenderbufferStorageEXT_;
    moviegl.framebufferrenderbuffer = glFramebufferRenderbufferEXT_;
    moviegl.blitframebuffer = glBlitFramebufferEXT_;
}

// Names and sizes go back to 0, so the next capture creates fresh objects. The sizes matter by
// themselves: with old ones left, gpureadback would take the textures for already allocated.
void releasemoviegl()
{
    if(moviegl.fbo)
    {
        if(moviegl.scratchfb)
            moviegl.deleteframebuffers(1, &moviegl.scratchfb);
        if(moviegl.planarfb)
            moviegl.deleteframebuffers(1, &moviegl.planarfb);
        if(moviegl.planarrb)
            moviegl.deleterenderbuffers(1, &moviegl.planarrb);
    }
    if(moviegl.scratchtex[0])
        glDeleteTextures(2, moviegl.scratchtex);
    moviegl.scratchfb = moviegl.planarfb = moviegl.planarrb = 0;
    moviegl.scratchtex[0] = moviegl.scratchtex[1] = 0;
    moviegl.scratchw = moviegl.scratchh = 0;
    moviegl.planarw = moviegl.planarh = 0;
    // a GL reset may bring a context that offers other things
    moviegl.probed = false;
    moviegl.shaderslooked = false;
}

// The movie shaders, looked up once; on a shader path all of them must be
// there for the graphics card to do the work.
static bool moviegpushaders()
{
    if(!moviegl.shaderslooked)
    {
        moviegl.shaderslooked = true;
        moviegl.rgbshader = findshader("moviergb");
        moviegl.yuvshader = findshader("movieyuv");
        moviegl.yshader = findshader("moviey");
        moviegl.ushader = findshader("movieu");
        moviegl.vshader = findshader("moviev");
    }
    // With renderpath 0 no shader is demanded; otherwise one missing or invalid shader sends the
    // capture to the plain read-back.
    if(!renderpath)
        return true;
    for(const shaderrecord *s : {moviegl.rgbshader, moviegl.yuvshader, moviegl.yshader, moviegl.ushader, moviegl.vshader})
        if(!s || !s->detailshader || !s->detailshader->valid())
            return false;
    return true;
}

// One BGRA pixel read back carries four plane bytes, so a Y row of w bytes takes w / 4 pixels and
// a chroma row of w / 2 bytes takes w / 8. A width of 320 gives 80 and 40; 324 would leave half a
// pixel.
bool movieplanarpossible(int width)
{
    return movieaccelyuv && renderpath != 0 && width % 8 == 0;
}

// ---- the read-back -------------------------------------------------------------------------

static void quad(float x1, float y1, float x2, float y2, float tx1, float ty1, float tx2, float ty2)
{
    // Rectangle textures take coordinates in texels, not 0 to 1, so callers pass sizes in pixels.
    glBegin(GL_QUADS);
    glTexCoord2f(tx1, ty1);
    glVertex2f(x1, y1);
    glTexCoord2f(tx2, ty1);
    glVertex2f(x2, y1);
    glTexCoord2f(tx2, ty2);
    glVertex2f(x2, y2);
    glTexCoord2f(tx1, ty2);
    glVertex2f(x1, y2);
    glEnd();
}

static void readpixelsinto(int x, int y, int w, int h, uint8_t *dest)
{
    // GL pads rows to this alignment, and the planes must lie without gaps. In a movie 40 wide a
    // chroma row is 5 pixels or 20 bytes, which an alignment of 8 would stretch to 24.
    glPixelStorei(GL_PACK_ALIGNMENT, rowalignment(dest, w, 4));
    glReadPixels(x, y, w, h, GL_BGRA, GL_UNSIGNED_BYTE, dest);
}

static void sizebuffer(videobuffer &b, int w, int h)
{
    // The size can change between captures, for example when a setting moves the work between
    // screen size and movie size. Four bytes a pixel is more than the planar layout's 1.5, so one
    // rule fits each format.
    if(b.width != w || b.height != h || !b.pixels)
    {
        memfree(b.pixels);
        b.pixels = static_cast<uint8_t *>(memalloc(size_t(w) * size_t(h) * 4));
        b.width = w;
        b.height = h;
    }
    b.bpp = 4;
}

static void attachscratch(GLuint texture)
{
    // Acts on the framebuffer bound at the time, so scratchfb must be bound first.
    moviegl.framebuffertexture2d(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE_ARB, texture, 0);
}

// Y, U and V planes drawn into the planar framebuffer from texture A at the
// movie size, read back as 1.5 bytes a pixel.
static void planarpass(videobuffer &b, int w, int h, int screenw, int screenh)
{
    moviegl.bindframebuffer(GL_FRAMEBUFFER_EXT, moviegl.planarfb);
    glViewport(0, 0, w * 3 / 8, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // flipped: the quads come back top row first
    glOrtho(0, w * 3 / 8, h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_RECTANGLE_ARB);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, moviegl.scratchtex[0]);
    float fw = float(w), fh = float(h), q = float(w / 4), e = float(w / 8);
    applyshader(moviegl.yshader);
    quad(0, 0, q, fh, 0, 0, fw, fh);
    // V goes into the upper half of the right column and U into the lower. Read-back rows count
    // from the bottom, so the read at row 0 below yields U and the one at h / 2 yields V.
    applyshader(moviegl.vshader);
    quad(q, 0, q + e, fh / 2, 0, 0, fw, fh);
    applyshader(moviegl.ushader);
    quad(q, fh / 2, q + e, fh, 0, 0, fw, fh);
    glDisable(GL_TEXTURE_RECTANGLE_ARB);
    // Y fills w * h bytes, then U and V a quarter of that each: at 320 x 240 U starts at 76800, V
    // at 96000, and the data ends at 115200.
    readpixelsinto(0, 0, w / 4, h, b.pixels);
    readpixelsinto(w / 4, 0, w / 8, h / 2, b.pixels + size_t(w) * size_t(h));
    readpixelsinto(w / 4, h / 2, w / 8, h / 2, b.pixels + size_t(w) * size_t(h) * 5 / 4);
    b.format = MOVIEFORMAT_PLANAR;
    moviegl.bindframebuffer(GL_FRAMEBUFFER_EXT, 0);
    glViewport(0, 0, screenw, screenh);
}

// Brings the screen into texture 0, at most halves it per pass down to the movie's size and reads
// the result into b, which must already be sized w x h. e and f track the picture's present size.
// From 1920 x 1080 to 320 x 240 the steps are 960 x 540, 480 x 270 and 320 x 240, each side
// stopping at its target.
static void gpureadback(videobuffer &b, int w, int h, int screenw, int screenh, bool planar)
{
    int e = screenw, f = screenh;
    if(moviegl.blit && movieaccelblit)
    {
        // The blit does the first halving itself but does not go below the movie's size.
        e = screenw / 2 > w ? screenw / 2 : w;
        f = screenh / 2 > h ? screenh / 2 : h;
    }
    if(e != moviegl.scratchw || f != moviegl.scratchh)
    {
        if(!moviegl.scratchfb)
            moviegl.genframebuffers(1, &moviegl.scratchfb);
        if(!moviegl.scratchtex[0])
            glGenTextures(2, moviegl.scratchtex);
        for(GLuint t : moviegl.scratchtex)
            gltexture(t, e, f, nullptr, 3, 1, GL_RGB, GL_TEXTURE_RECTANGLE_ARB);
        moviegl.scratchw = e;
        moviegl.scratchh = f;
    }
    if(planar && (!moviegl.planarfb || moviegl.planarw != w || moviegl.planarh != h))
    {
        if(!moviegl.planarfb)
            moviegl.genframebuffers(1, &moviegl.planarfb);
        if(!moviegl.planarrb)
            moviegl.genrenderbuffers(1, &moviegl.planarrb);
        moviegl.bindrenderbuffer(GL_RENDERBUFFER_EXT, moviegl.planarrb);
        moviegl.renderbufferstorage(GL_RENDERBUFFER_EXT, GL_RGBA8, w * 3 / 8, h);
        moviegl.bindrenderbuffer(GL_RENDERBUFFER_EXT, 0);
        moviegl.bindframebuffer(GL_FRAMEBUFFER_EXT, moviegl.planarfb);
        moviegl.framebufferrenderbuffer(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, moviegl.planarrb);
        moviegl.bindframebuffer(GL_FRAMEBUFFER_EXT, 0);
        moviegl.planarw = w;
        moviegl.planarh = h;
    }

    // Saves state changed below for the glPopAttrib at the end. Framebuffer bindings are not part
    // of it, so the paths bind 0 again by hand.
    glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glColor4f(1, 1, 1, 1);

    // the screen into texture A
    if(e < screenw || f < screenh)
    {
        moviegl.bindframebuffer(GL_FRAMEBUFFER_EXT, moviegl.scratchfb);
        attachscratch(moviegl.scratchtex[0]);
        // The bind above set both the draw and the read side; pointing the read side back at the
        // window makes the blit copy from the screen into the texture.
        moviegl.bindframebuffer(GL_READ_FRAMEBUFFER_EXT, 0);
        moviegl.blitframebuffer(0, 0, screenw, screenh, 0, 0, e, f, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        moviegl.bindframebuffer(GL_FRAMEBUFFER_EXT, 0);
    }
    else
    {
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, moviegl.scratchtex[0]);
        glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, 0, 0, e, f);
    }

    bool done = false;
    // No scaling is left. With a renderpath but no planar output this falls through to one
    // same-size pass of the loop, which does the YUV conversion.
    if(e == w && f == h)
    {
        if(planar)
        {
            planarpass(b, w, h, screenw, screenh);
            done = true;
        }
        else if(!renderpath)
        {
            moviegl.bindframebuffer(GL_FRAMEBUFFER_EXT, moviegl.scratchfb);
            attachscratch(moviegl.scratchtex[0]);
            readpixelsinto(0, 0, w, h, b.pixels);
            moviegl.bindframebuffer(GL_FRAMEBUFFER_EXT, 0);
            done = true;
        }
    }
    while(!done)
    {
        // one halving pass from A into B
        int u = e / 2 > w ? e / 2 : w, t = f / 2 > h ? f / 2 : h;
        moviegl.bindframebuffer(GL_FRAMEBUFFER_EXT, moviegl.scratchfb);
        attachscratch(moviegl.scratchtex[1]);
        glViewport(0, 0, e, f);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, e, 0, f, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_RECTANGLE_ARB);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, moviegl.scratchtex[0]);
        bool last = u == w && t == h;
        // Converting during the last scaling pass saves a pass of its own. Planar output is left
        // to planarpass, which has its own shaders.
        if(last && !planar && renderpath)
        {
            applyshader(moviegl.yuvshader);
            b.format = MOVIEFORMAT_PIXELYUV;
        }
        else
            applyshader(moviegl.rgbshader);
        quad(0, 0, float(u), float(t), 0, 0, float(e), float(f));
        // The fresh result becomes texture 0, where the next pass or planarpass looks for it. The
        // framebuffer keeps the texture it drew to, so the read below still gets this pass's
        // picture.
        GLuint swap = moviegl.scratchtex[0];
        moviegl.scratchtex[0] = moviegl.scratchtex[1];
        moviegl.scratchtex[1] = swap;
        if(last)
        {
            glDisable(GL_TEXTURE_RECTANGLE_ARB);
            if(planar)
                planarpass(b, w, h, screenw, screenh);
            else
            {
                readpixelsinto(0, 0, w, h, b.pixels);
                moviegl.bindframebuffer(GL_FRAMEBUFFER_EXT, 0);
                glViewport(0, 0, screenw, screenh);
            }
            done = true;
        }
        else
        {
            e = u;
            f = t;
        }
    }
    unbindshader();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

void readmovieframe(videobuffer &b, int64_t n, int w, int h)
{
    int screenw = screensurface ? screensurface->w : scr_w, screenh = screensurface ? screensurface->h : scr_h;
    probemoviegl();
    bool planar = movieplanarpossible(w);
    // The graphics card is used just when it has work to do: a screen of the movie's size without
    // planar output is read plainly. So is a screen smaller than the movie in either direction,
    // which leaves the enlarging to convertmoviebuffer.
    bool gpu = movieaccel && moviegl.fbo && moviegl.rect && screenw >= w && screenh >= h && (planar || w < screenw || h < screenh) &&
               moviegpushaders();
    if(gpu)
        sizebuffer(b, w, h);
    else
        sizebuffer(b, screenw, screenh);
    // Stays for the plain read and for renderpath 0; gpureadback overwrites it when a shader has
    // converted the pixels.
    b.format = MOVIEFORMAT_BGRA;
    b.frame = n;
    if(!gpu)
    {
        readpixelsinto(0, 0, screenw, screenh, b.pixels);
        return;
    }
    gpureadback(b, w, h, screenw, screenh, planar);
}
