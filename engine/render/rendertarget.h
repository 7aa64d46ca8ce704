// The off-screen render targets: a texture (with a framebuffer when the GL has them) that some content is drawn into once a frame.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstdint>

// A target owns its texture, framebuffer and depth renderbuffer (and the
// blur's), made by updateoffscreen on first use and whenever the size or
// the texture kind changes, released only by freeresources. Each derived
// target overrides what differs: its formats, its content, whether it has
// content this frame, its sizing and its debug drawing. The scissor bounds
// (normalised device coordinates, 1 1 -1 -1 for none) and the 32 x 32 tile
// mask (row 0 at y = -1, bit 0 at x = -1; row 32 stays 0) are reset by
// every update before the content is asked for. Main thread only, with the
// GL context current.
class offscreentarget
{
public:
    int32_t texwidth = 0, texheight = 0;
    int32_t viewwidth = 0, viewheight = 0;
    GLenum colourformat = 0, depthformat = 0;
    GLenum texturetarget = GL_TEXTURE_2D;
    GLuint rendertexture = 0, renderframebuffer = 0, renderdepthbuffer = 0;
    GLuint blurtexture = 0, blurframebuffer = 0, blurdepthbuffer = 0;
    int32_t blurradius = 0;
    float blurdeviation = 0;
    float blurkernel[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    float blurtaps[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    float scissorminx = 0, scissorminy = 0, scissormaxx = 0, scissormaxy = 0;
    uint32_t tilemask[33] = {};
    bool rendered = false;

    virtual ~offscreentarget() {}

    virtual GLenum colourattachment() const { return GL_COLOR_ATTACHMENT0_EXT; }
    // Zero-terminated lists tried in order until the framebuffer is complete.
    virtual const GLenum *colourformatlist() const;
    virtual const GLenum *depthformatlist() const;
    virtual bool needsdepth() const { return true; }
    virtual bool depthcompare() const { return false; }
    virtual void screenquad();
    virtual bool swaptextures() const { return false; }
    // Draws the content; false when nothing was drawn.
    virtual bool rendercontent() { return true; }
    // Whether this update draws at all.
    virtual bool hascontent() { return true; }
    virtual void blur(int radius, float sigma);
    virtual bool renderscissor(int &x, int &y, int &w, int &h);
    virtual bool blurscissor(int &x, int &y, int &w, int &h);
    virtual void clearcontent() {}
    virtual bool screenfit() const { return false; }
    virtual bool userectangle() const { return false; }
    virtual bool linearfilter() const { return true; }
    virtual void drawdebug(int, int) {}
    virtual bool debugflipped() const { return true; }
};

// Brings the target up to date for this frame: fits the size, (re)makes its
// GL objects, resets bounds and tiles, and draws the content when it has
// any. Returns with framebuffer 0 bound and, when it drew, the viewport of
// the whole screen.
void updateoffscreen(offscreentarget &t, int w, int h, int blurradius, float blursigma);
// Deletes every GL object of the target and forgets its formats.
void freeresources(offscreentarget &t);
// The target's texture in the top-left corner of the HUD.
void debugview(offscreentarget &t);

// Registered with the renderer's settings.
extern int32_t rtscissor, blurtile, rtsharefb;
