// The GL entry points of the shader paths and of the extensions, fetched through SDL at GL set-up.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

// The pointers are null until loadarbprogramfuncs / loadglslfuncs or
// detectglcaps found them for the current context. A group whose extension
// is advertised but one of whose entry points is missing stays null as a
// whole, and its capability flag stays false. Tests may point them at
// counting wrappers. Main thread only.

// Every entry point is looked up through this pointer (SDL's GL lookup by
// default), so tests can present a driver that lacks one. It may return null.
extern void *(*glprocreader)(const char *name);

// ---- assembly programs (GL_ARB_vertex_program / GL_ARB_fragment_program) ----
extern PFNGLGENPROGRAMSARBPROC glGenProgramsARB_;
extern PFNGLBINDPROGRAMARBPROC glBindProgramARB_;
extern PFNGLPROGRAMSTRINGARBPROC glProgramStringARB_;
extern PFNGLGETPROGRAMIVARBPROC glGetProgramivARB_;
extern PFNGLDELETEPROGRAMSARBPROC glDeleteProgramsARB_;
extern PFNGLPROGRAMENVPARAMETER4FVARBPROC glProgramEnvParameter4fvARB_;

// ---- GLSL (GL 2.0) ----
extern PFNGLCREATESHADERPROC glCreateShader_;
extern PFNGLSHADERSOURCEPROC glShaderSource_;
extern PFNGLCOMPILESHADERPROC glCompileShader_;
extern PFNGLGETSHADERIVPROC glGetShaderiv_;
extern PFNGLGETSHADERINFOLOGPROC glGetShaderInfoLog_;
extern PFNGLDELETESHADERPROC glDeleteShader_;
extern PFNGLCREATEPROGRAMPROC glCreateProgram_;
extern PFNGLATTACHSHADERPROC glAttachShader_;
extern PFNGLBINDATTRIBLOCATIONPROC glBindAttribLocation_;
extern PFNGLLINKPROGRAMPROC glLinkProgram_;
extern PFNGLGETPROGRAMIVPROC glGetProgramiv_;
extern PFNGLGETPROGRAMINFOLOGPROC glGetProgramInfoLog_;
extern PFNGLDELETEPROGRAMPROC glDeleteProgram_;
extern PFNGLUSEPROGRAMPROC glUseProgram_;
extern PFNGLGETUNIFORMLOCATIONPROC glGetUniformLocation_;
extern PFNGLUNIFORM1IPROC glUniform1i_;
extern PFNGLUNIFORM1FVPROC glUniform1fv_;
extern PFNGLUNIFORM2FVPROC glUniform2fv_;
extern PFNGLUNIFORM3FVPROC glUniform3fv_;
extern PFNGLUNIFORM4FVPROC glUniform4fv_;
extern PFNGLGETACTIVEUNIFORMPROC glGetActiveUniform_;

// Fetches the assembly-program entry points; false (all null) when an
// entry point is missing. The caller has checked both program extensions.
bool loadarbprogramfuncs();
// Fetches the GLSL entry points; false (all null) when the context's
// version (`glversion`, major * 100 + minor * 10) is below GL 2.0 or an
// entry point is missing.
bool loadglslfuncs(int version);
// Sets each set back to null.
void droparbprogramfuncs();
void dropglslfuncs();
// Whether each set is loaded for the current context.
bool hasarbprogramfuncs();
bool hasglslfuncs();

// ---- extension groups fetched by detectglcaps ----
//
// Each list is F(pointer type, GL name); the pointer is the name with `_`.

#define GLFUNCS_MULTITEXTURE(F) \
    F(PFNGLACTIVETEXTUREARBPROC, glActiveTextureARB) \
    F(PFNGLCLIENTACTIVETEXTUREARBPROC, glClientActiveTextureARB) \
    F(PFNGLMULTITEXCOORD2FARBPROC, glMultiTexCoord2fARB) \
    F(PFNGLMULTITEXCOORD3FARBPROC, glMultiTexCoord3fARB) \
    F(PFNGLMULTITEXCOORD4FARBPROC, glMultiTexCoord4fARB)

#define GLFUNCS_BUFFERS(F) \
    F(PFNGLGENBUFFERSARBPROC, glGenBuffersARB) \
    F(PFNGLBINDBUFFERARBPROC, glBindBufferARB) \
    F(PFNGLMAPBUFFERARBPROC, glMapBufferARB) \
    F(PFNGLUNMAPBUFFERARBPROC, glUnmapBufferARB) \
    F(PFNGLBUFFERDATAARBPROC, glBufferDataARB) \
    F(PFNGLBUFFERSUBDATAARBPROC, glBufferSubDataARB) \
    F(PFNGLDELETEBUFFERSARBPROC, glDeleteBuffersARB) \
    F(PFNGLGETBUFFERSUBDATAARBPROC, glGetBufferSubDataARB)

#define GLFUNCS_DRAWRANGE(F) \
    F(PFNGLDRAWRANGEELEMENTSEXTPROC, glDrawRangeElementsEXT)

#define GLFUNCS_MULTIDRAW(F) \
    F(PFNGLMULTIDRAWARRAYSEXTPROC, glMultiDrawArraysEXT) \
    F(PFNGLMULTIDRAWELEMENTSEXTPROC, glMultiDrawElementsEXT)

#define GLFUNCS_FRAMEBUFFER(F) \
    F(PFNGLBINDRENDERBUFFEREXTPROC, glBindRenderbufferEXT) \
    F(PFNGLDELETERENDERBUFFERSEXTPROC, glDeleteRenderbuffersEXT) \
    F(PFNGLGENRENDERBUFFERSEXTPROC, glGenRenderbuffersEXT) \
    F(PFNGLRENDERBUFFERSTORAGEEXTPROC, glRenderbufferStorageEXT) \
    F(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, glCheckFramebufferStatusEXT) \
    F(PFNGLBINDFRAMEBUFFEREXTPROC, glBindFramebufferEXT) \
    F(PFNGLDELETEFRAMEBUFFERSEXTPROC, glDeleteFramebuffersEXT) \
    F(PFNGLGENFRAMEBUFFERSEXTPROC, glGenFramebuffersEXT) \
    F(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, glFramebufferTexture2DEXT) \
    F(PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, glFramebufferRenderbufferEXT) \
    F(PFNGLGENERATEMIPMAPEXTPROC, glGenerateMipmapEXT)

#define GLFUNCS_FRAMEBUFFERBLIT(F) \
    F(PFNGLBLITFRAMEBUFFEREXTPROC, glBlitFramebufferEXT)

#define GLFUNCS_OCCLUSIONQUERY(F) \
    F(PFNGLGENQUERIESARBPROC, glGenQueriesARB) \
    F(PFNGLDELETEQUERIESARBPROC, glDeleteQueriesARB) \
    F(PFNGLBEGINQUERYARBPROC, glBeginQueryARB) \
    F(PFNGLENDQUERYARBPROC, glEndQueryARB) \
    F(PFNGLGETQUERYOBJECTIVARBPROC, glGetQueryObjectivARB) \
    F(PFNGLGETQUERYOBJECTUIVARBPROC, glGetQueryObjectuivARB)

#define GLFUNCS_QUERYCOUNTER(F) \
    F(PFNGLGETQUERYIVARBPROC, glGetQueryivARB)

#define GLFUNCS_PROGRAMPARAMS(F) \
    F(PFNGLPROGRAMENVPARAMETERS4FVEXTPROC, glProgramEnvParameters4fvEXT) \
    F(PFNGLPROGRAMLOCALPARAMETERS4FVEXTPROC, glProgramLocalParameters4fvEXT)

#define GLFUNCS_MAPBUFFERRANGE(F) \
    F(PFNGLMAPBUFFERRANGEPROC, glMapBufferRange) \
    F(PFNGLFLUSHMAPPEDBUFFERRANGEPROC, glFlushMappedBufferRange)

#define GLFUNCS_UNIFORMBUFFER(F) \
    F(PFNGLGETUNIFORMINDICESPROC, glGetUniformIndices) \
    F(PFNGLGETACTIVEUNIFORMSIVPROC, glGetActiveUniformsiv) \
    F(PFNGLGETUNIFORMBLOCKINDEXPROC, glGetUniformBlockIndex) \
    F(PFNGLGETACTIVEUNIFORMBLOCKIVPROC, glGetActiveUniformBlockiv) \
    F(PFNGLUNIFORMBLOCKBINDINGPROC, glUniformBlockBinding) \
    F(PFNGLBINDBUFFERBASEPROC, glBindBufferBase) \
    F(PFNGLBINDBUFFERRANGEPROC, glBindBufferRange)

#define GLFUNCS_BINDABLEUNIFORM(F) \
    F(PFNGLUNIFORMBUFFEREXTPROC, glUniformBufferEXT) \
    F(PFNGLGETUNIFORMBUFFERSIZEEXTPROC, glGetUniformBufferSizeEXT) \
    F(PFNGLGETUNIFORMOFFSETEXTPROC, glGetUniformOffsetEXT)

#define GLFUNCS_BLENDMINMAX(F) \
    F(PFNGLBLENDEQUATIONEXTPROC, glBlendEquationEXT)

#define GLFUNCS_BLENDCOLOR(F) \
    F(PFNGLBLENDCOLOREXTPROC, glBlendColorEXT)

#define GLFUNCS_FOGCOORD(F) \
    F(PFNGLFOGCOORDPOINTEREXTPROC, glFogCoordPointerEXT)

#define GLFUNCS_TEXCOMPRESSION(F) \
    F(PFNGLCOMPRESSEDTEXIMAGE3DARBPROC, glCompressedTexImage3DARB) \
    F(PFNGLCOMPRESSEDTEXIMAGE2DARBPROC, glCompressedTexImage2DARB) \
    F(PFNGLCOMPRESSEDTEXIMAGE1DARBPROC, glCompressedTexImage1DARB) \
    F(PFNGLCOMPRESSEDTEXSUBIMAGE3DARBPROC, glCompressedTexSubImage3DARB) \
    F(PFNGLCOMPRESSEDTEXSUBIMAGE2DARBPROC, glCompressedTexSubImage2DARB) \
    F(PFNGLCOMPRESSEDTEXSUBIMAGE1DARBPROC, glCompressedTexSubImage1DARB) \
    F(PFNGLGETCOMPRESSEDTEXIMAGEARBPROC, glGetCompressedTexImageARB)

#define GLFUNC_DECLARE(type, name) extern type name##_;
GLFUNCS_MULTITEXTURE(GLFUNC_DECLARE)
GLFUNCS_BUFFERS(GLFUNC_DECLARE)
GLFUNCS_DRAWRANGE(GLFUNC_DECLARE)
GLFUNCS_MULTIDRAW(GLFUNC_DECLARE)
GLFUNCS_FRAMEBUFFER(GLFUNC_DECLARE)
GLFUNCS_FRAMEBUFFERBLIT(GLFUNC_DECLARE)
GLFUNCS_OCCLUSIONQUERY(GLFUNC_DECLARE)
GLFUNCS_QUERYCOUNTER(GLFUNC_DECLARE)
GLFUNCS_PROGRAMPARAMS(GLFUNC_DECLARE)
GLFUNCS_MAPBUFFERRANGE(GLFUNC_DECLARE)
GLFUNCS_UNIFORMBUFFER(GLFUNC_DECLARE)
GLFUNCS_BINDABLEUNIFORM(GLFUNC_DECLARE)
GLFUNCS_BLENDMINMAX(GLFUNC_DECLARE)
GLFUNCS_BLENDCOLOR(GLFUNC_DECLARE)
GLFUNCS_FOGCOORD(GLFUNC_DECLARE)
GLFUNCS_TEXCOMPRESSION(GLFUNC_DECLARE)
#undef GLFUNC_DECLARE

// One entry of a group: where the pointer lives and the GL name to fetch.
struct glfuncentry
{
    void **pointer;
    const char *name;
};

// Fetches every entry of a group through SDL; when one comes back null the
// whole group is set back to null and its name is returned, else null.
const char *fetchglfuncs(const glfuncentry *entries, int count);
// Sets every pointer of a group to null.
void dropglfuncs(const glfuncentry *entries, int count);
