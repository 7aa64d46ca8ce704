// Special world passes: the visible world geometry drawn for other purposes than its picture (edit outline, blend-brush preview, shadow-map receivers, soft-particle depth).
#pragma once

#include <cstdint>

// Each pass walks the visible list (visibility.h) and draws whole index
// ranges of the selected vertex arrays, one draw call per range, without
// the batch queue; buffers are rebound only when the vertex buffer changes,
// and at the end they are unbound and the vertex array state is disabled.
// Each restores the GL state it changes (as stated per pass). Main thread
// only, with the GL context current.

// ---- settings (registered with the renderer's settings) ----
extern int32_t outline, outlinecolour, dtoutline, blendbrushcolor;

// ---- the passes ----
// Every visible face as lines of `outlinecolour`, offset toward the viewer;
// through walls when `dtoutline` is 0. Binds "default" at the end.
void drawoutline();
// The blend brush's texture projected from above onto the terrain of the
// rectangle x, y, w, h (world units); nothing for an empty rectangle.
// Binds "notexture" at the end.
void drawblendbrushpreview(uint32_t texture, float x, float y, float w, float h);
// The receivers of the shadow map, blended with GL_MAX into blue; nothing
// without the blend min/max extension.
void drawshadowreceivers();
// The world's depth inside the box for the soft particles: n (clamped to
// -4..4) depth offsets, 0 for one plain depth, or -n for a split encoding.
// Binds "default" at the end.
void drawworlddepthfx(const float *bbmin, const float *bbmax, float scale, const float *offsets, int n);
