// What the GL driver offers textures: the capability flags and entry points the texture code uses.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

// Set once per context by detectglcaps from the extension string and only
// read by the texture code. The entry points are fetched with the flag that
// names them and stay null without it. Main thread only.

// ---- capability flags ------------------------------------------------------------------------

extern bool hastexcompression; // GL_ARB_texture_compression
extern bool hass3tc;           // GL_EXT_texture_compression_s3tc (or the DXT1 and ANGLE trio)
extern bool hasfxt1;           // GL_3DFX_texture_compression_FXT1
extern bool hasnp2;            // GL_ARB_texture_non_power_of_two
extern bool hasanisotropy;     // GL_EXT_texture_filter_anisotropic
extern bool hasgenmipmap;      // GL_SGIS_generate_mipmap
extern bool hascubemaps;       // GL_ARB_texture_cube_map

// ---- entry points of texture compression ---------------------------------------------------------

extern PFNGLCOMPRESSEDTEXIMAGE1DARBPROC glCompressedTexImage1DARB_;
extern PFNGLCOMPRESSEDTEXIMAGE2DARBPROC glCompressedTexImage2DARB_;
extern PFNGLGETCOMPRESSEDTEXIMAGEARBPROC glGetCompressedTexImageARB_;

// Reads the texture flags, entry points and sizes of the current context
// (part of detectglcaps).
void detecttexturecaps();
