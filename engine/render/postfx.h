// Image-space effects on the shader paths: separable blur kernels and the script-defined chain of full-screen post-processing passes.
#pragma once

#include <GL/gl.h>
#include <cstdint>

struct shaderrecord;

// Blur: callers compute a kernel with gaussweights when radius or sigma
// change and bind it with bindblurpass for each axis; the blur shaders
// "blurx1".."blury7" (with "rect" forms for rectangle textures) are looked
// up once per radius, axis and target.
//
// Post-processing: passes added by `addpostfx`/`setpostfx` run in order
// over the finished frame in runpostfx. Bindings 0..9 name pooled
// rectangle textures during one run (binding 0 starts as a copy of the
// frame); the last pass draws to the screen. Textures are pooled by scale,
// reused across frames, and dropped when the screen size changes, by
// `clearpostfx` and by the GL reset (releasepostfx), which also drops the
// framebuffer object. Nothing runs on render path 0, and without rectangle
// textures no pass is added. Main thread only, with the GL context.

// ---- blur kernels ----
// The kernel of a radius 1..7, laid out for linear filtering (one fetch per
// pair of texels); nothing is written for another radius.
void gaussweights(int radius, float sigma, float weights[8], float offsets[8]);
// Makes the blur shader of that axis (0 x, 1 y), radius and target current
// and hands it the kernel; size is 1 for rectangle textures, else the
// texture's width (x) or height (y). The parameters are set even when no
// blur shader is defined.
void bindblurpass(int axis, int size, int radius, const float weights[8], const float offsets[8], GLenum target);

// ---- post-processing ----
// Runs the chain over the frame just drawn; composeframe calls it.
void runpostfx();
// Deletes the pooled textures and the framebuffer object (GL reset); the
// passes stay.
void releasepostfx();

// ---- for tests ----
struct postfxpassinfo
{
    shaderrecord *shader;
    float params[4];
    uint32_t inputs, freeinputs;
    int32_t outputbind, outputscale;
};
int postfxpasscount();
// The pass at i (0..count-1), or null.
const postfxpassinfo *postfxpassat(int i);
int postfxtexturecount();
// The GL name of the pooled texture at i, or 0.
GLuint postfxtextureat(int i);
// The GL framebuffer object of the chain, 0 until one was needed.
GLuint postfxframebuffer();
