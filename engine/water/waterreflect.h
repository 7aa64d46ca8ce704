// Water planes and their reflection and refraction textures: the 16 plane slots, the waterfall slot, the gather that fills them and the passes that render their textures.
#pragma once

#include <GL/gl.h>
#include <cstdint>

#include "base/dynarray.h"

// Model. Water tops that share a height and a material form a plane; each
// frame gatherwaterplanes puts the planes of the visible arrays into 16
// reusable slots (the oldest is taken over when a new plane needs one) and
// every waterfall surface into one more slot. A slot keeps its plane, its
// textures and its texture matrix across frames and is emptied only by
// releasereflections; gatheredmillis says whether this frame's gather
// filled it. With framebuffer objects every texture is rendered through one
// shared framebuffer object with one shared depth renderbuffer, made on
// first need; the colour and depth formats that complete it are searched
// once and cached. When no format completes it, one warning is printed and
// the water goes without textures until the program ends. Main thread
// only, with the GL context current.

struct materialquad;
struct occlusionquery;

struct waterplaneslot
{
    uint32_t reflecttexture; // 0 none
    uint32_t refracttexture; // 0 none
    int32_t planematerial;   // -1 free; 4 in the waterfall slot
    int32_t planeheight;     // cell tops of the plane; -1 free; INT32_MAX in the waterfall slot
    int32_t planedepth;      // deepest surface gathered this frame
    int32_t renderedmillis;  // realmillis of the last texture pass, 0 after a release
    int32_t gatheredmillis;  // realmillis of the last gather that filled it
    float texturematrix[16]; // world to texture coordinates, column-major
    occlusionquery *planequery;
    occlusionquery *prevplanequery; // kept only with oqwater 2
    dynarray<materialquad *> planesurfaces;
};

enum
{
    MAXWATERPLANES = 16
};

extern waterplaneslot waterplaneslots[MAXWATERPLANES];
extern waterplaneslot waterfallslot;
// The shared framebuffer object and its depth (and stencil) renderbuffer, 0 none.
extern uint32_t waterframebuffer, waterdepthbuffer;
// The formats found to complete the framebuffer (0 not yet known).
extern GLenum reflectformat, refractformat, waterdepthformat, waterstencilformat;
// Whether refractformat was searched among formats with alpha.
extern bool refractalpha;
// Set for good when no format completes the framebuffer.
extern bool waterframebufferfailed;
// Edge of the textures allocated now, 0 before the first gather.
extern int32_t watertexsize;
// realmillis of the last gather, and the slots it (re)started.
extern int32_t gathermillis, gatheredslots;
// Slot rendered last: the texture passes go round from the one after it.
extern int32_t reflectcursor;
// The framebuffer status check, glCheckFramebufferStatusEXT unless a test
// forces another verdict.
extern GLenum (*waterframebufferstatus)(GLenum target);
// The scene drawing of one reflection or refraction: drawwaterplaneview
// with the plane's height, refract, fog distance and colour bytes (set by
// engine/frame/auxviews.cpp); null draws nothing.
extern void (*waterviewpass)(float z, bool refract, int fogdist, const unsigned char *colour);

// ---- slots ----
// Edge of the water textures by the size rule: 1 << reflectsize, halved to
// fit the window without framebuffer objects, then the hardware limit.
int watertexturesize();
// In use this frame / filled by the last gather.
bool waterslotinuse(const waterplaneslot &s);
bool waterslotgathered(const waterplaneslot &s);
// Whether the slot's occlusion queries say it is hidden.
bool waterslothidden(waterplaneslot &s);
// Creates the texture's storage in the first format that works, searching
// and caching formats and the framebuffer's depth the first time.
void allocwatertexture(uint32_t &texture, bool refract);
void assignwaterplaneslot(materialquad *q);
void addwaterfallsurface(materialquad *q);
void queryplaneslot(waterplaneslot &s, bool first);

// ---- shared with the drawing ----
// Appends the surface as a quad moved offset into the liquid and widened by
// border to the immediate vertex buffer.
void emitsurfacequad(const materialquad &q, float offset, float border);
// Recomputes the slot's matrix from the view when its textures were
// rendered this frame (and recompute is set); loads it into the current
// matrix.
void loadwatertexmatrix(waterplaneslot &s, bool recompute);
// Binds the waterfalls' refraction to textureunit and loads their matrix
// into matrixunit's texture matrix; matrixunit stays active.
void bindwaterfallrefraction(int textureunit, int matrixunit);

// ---- passes ----
// The slot's screen rectangle: narrows ndc (x1, y1, x2, y2) and gives the
// pixel box (x, y, w, h); false when no scissor is worth using.
bool waterscreenrect(const waterplaneslot &s, int size, float *ndc, int *pixels);
