// The GL entry points of the shader paths, fetched through SDL at GL set-up.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

// The pointers are null until loadarbprogramfuncs / loadglslfuncs found
// them for the current context, and are fetched again at every GL set-up.
// Tests may point them at counting wrappers. Main thread only.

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

// ---- buffer objects (GL_ARB_vertex_buffer_object) ----
extern PFNGLGENBUFFERSARBPROC glGenBuffersARB_;
extern PFNGLBINDBUFFERARBPROC glBindBufferARB_;
extern PFNGLBUFFERDATAARBPROC glBufferDataARB_;
extern PFNGLDELETEBUFFERSARBPROC glDeleteBuffersARB_;
extern PFNGLGETBUFFERSUBDATAARBPROC glGetBufferSubDataARB_;
// Whether the world's vertex arrays live in GL buffer objects; set by
// loadvbofuncs, tests may clear it to use client memory.
extern bool hasvbo;

// Fetches the assembly-program entry points; false (all null) when the
// context lacks either program extension or an entry point.
bool loadarbprogramfuncs();
// Fetches the GLSL entry points; false (all null) when the context is below
// GL 2.0 or an entry point is missing.
bool loadglslfuncs();
// Fetches the buffer-object entry points and sets hasvbo; false (all null)
// when the context lacks the extension or an entry point.
bool loadvbofuncs();
// Whether each set is loaded for the current context.
bool hasarbprogramfuncs();
bool hasglslfuncs();
