// The GL capabilities the texture units and the post-processing chain need beyond the shader paths: flags and entry points.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

// Set by detectfxcaps at every GL set-up from the context's extensions; an
// entry point stays null without its flag. Rectangle textures are
// shadercaps.texrect (shadercaps.h). Tests may clear a flag to take the
// path without it. Main thread only.

// ---- capability flags ------------------------------------------------------------------------

extern bool hasfbo;            // GL_EXT_framebuffer_object
extern bool hasmultitexture;   // GL_ARB_multitexture
extern bool hastexenvcombine;  // GL_EXT_texture_env_combine (or the ARB one)

// ---- entry points ------------------------------------------------------------------------------

extern PFNGLACTIVETEXTUREARBPROC glActiveTextureARB_;
extern PFNGLGENFRAMEBUFFERSEXTPROC glGenFramebuffersEXT_;
extern PFNGLBINDFRAMEBUFFEREXTPROC glBindFramebufferEXT_;
extern PFNGLFRAMEBUFFERTEXTURE2DEXTPROC glFramebufferTexture2DEXT_;
extern PFNGLDELETEFRAMEBUFFERSEXTPROC glDeleteFramebuffersEXT_;

// Reads the flags and fetches the entry points of the current context.
void detectfxcaps();
