// Render-to-texture targets: the base class of the glare, shadow-map and soft-particle targets, their sizing, creation, drawing and blur.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstdint>

// An offscreentarget owns one texture (with framebuffer objects also a
// framebuffer and a depth renderbuffer) that some content is drawn into
// once per frame through updateoffscreen, optionally followed by a two-pass
// Gaussian blur through a second texture. GL objects are made lazily by the
// first update and live until a size or kind change or freeresources; the
// destructor releases nothing. The formats found by probing survive a
// resize and are forgotten by freeresources. Bounds (-1..1 over the view,
// (1, 1, -1, -1) for none) and the 32 x 32 tile mask are reset by every
// update and filled by derived targets while they draw. Derived classes
// override only what differs; every query has the default named beside it.
// Main thread only, with the GL context current.

struct offscreentarget
{
    int32_t texwidth = 0, texheight = 0;   // 0 while no texture exists
    int32_t viewwidth = 0, viewheight = 0; // region drawn, at the lower-left corner
    GLenum colourformat = 0;               // accepted colour format, 0 until found
    GLenum depthformat = 0;                // accepted depth format, 0 until found
    GLenum texturetarget = GL_TEXTURE_2D;  // or GL_TEXTURE_RECTANGLE
    GLuint rendertexture = 0, renderframebuffer = 0, renderdepthbuffer = 0;
    GLuint blurtexture = 0, blurframebuffer = 0, blurdepthbuffer = 0;
    int32_t blurradius = 0; // radius the kernel holds, 0 none
    float blurdeviation = 0;
    float blurkernel[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    float blurtaps[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    float scissorminx = 0, scissorminy = 0, scissormaxx = 0, scissormaxy = 0;
    // 32 rows of 32 tiles (row 0 at y = -1, bit 0 at x = -1); row 32 stays 0
    uint32_t tilemask[33] = {};
    // a complete render happened since the texture was made
    bool rendered = false;
    // no format gave a complete framebuffer: the target draws nothing until
    // it is made again (warned once per creation)
    bool incomplete = false;

    virtual ~offscreentarget() {}

    // GL_COLOR_ATTACHMENT0
    virtual GLenum colourattachment() const;
    // GL_RGB, GL_RGB8; zero-terminated
    virtual const GLenum *colourformatlist() const;
    // GL_DEPTH_COMPONENT24, _COMPONENT, _COMPONENT16, _COMPONENT32
    virtual const GLenum *depthformatlist() const;
    // true: rendering uses a depth buffer and the depth test
    virtual bool needsdepth() const;
    // false: a depth texture gets hardware comparison
    virtual bool depthcompare() const;
    // the view as one quad, or as the marked tiles with `blurtile`
    virtual void screenquad();
    // false: the textures swap before each render, with a blur framebuffer
    virtual bool swaptextures() const;
    // true, drawing nothing; false means nothing drawn (no copy, no blur)
    virtual bool rendercontent();
    // true: whether this update draws at all
    virtual bool hascontent();
    // the two-pass separable blur
    virtual void blur(int radius, float sigma);
    // content rectangle plus the blur margin, in view pixels
    virtual bool renderscissor(int &x, int &y, int &w, int &h);
    // content rectangle without margin
    virtual bool blurscissor(int &x, int &y, int &w, int &h);
    // nothing: clears the target before drawing
    virtual void clearcontent();
    // false: shrink requests by halves towards the screen
    virtual bool screenfit() const;
    // false: a rectangle texture of the request clipped to the screen
    virtual bool userectangle() const;
    // true: linear filtering; false also forbids blurring
    virtual bool linearfilter() const;
    // nothing: extra drawing over the debug view of w by h
    virtual void drawdebug(int w, int h);
    // true: the debug view shows the texture's top row at the top
    virtual bool debugflipped() const;
};

// ---- driving a target ----

// Brings the target up to date for this frame: fits the size to the
// hardware and screen, (re)creates GL objects, draws, copies without
// framebuffer objects, blurs. Returns with framebuffer 0 bound and, when it
// drew, the viewport reset to the whole screen.
void updateoffscreen(offscreentarget &target, int w, int h, int blurradius, float blursigma);
// Deletes every GL object of the target and forgets its formats and kernel.
void freeresources(offscreentarget &target);
// Draws the texture in the top-left corner of the HUD (2D HUD state), then
// drawdebug.
void debugview(offscreentarget &target);

// ---- helpers for derived targets ----

// The size the target would get for a request, by the fitting rules (the
// texture size and the view size).
void fitoffscreensize(const offscreentarget &target, int &w, int &h, int &vieww, int &viewh);
// The screen size targets fit to.
void offscreenscreensize(int &w, int &h);
