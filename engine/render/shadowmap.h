// The shadow map: its target, light direction, settings, the caster pass and the projection onto receivers.
#pragma once

#include <cstdint>

#include "base/geom.h"
#include "engine/render/rendertarget.h"

// shadowmapbuffer's texture is the map: once a frame (makeshadowmap) the
// game's bodies near the camera are drawn into it from the light's
// direction, oblique and orthographic, over a square of 2 x
// `shadowmapradius` ahead of the camera; the casters noted while they are
// drawn bound the area (the target's bounds and tile mask) that the blur
// and the receiving vertex arrays are limited to. shadowlightdir changes
// only through `shadowmapangle` and guessshadowdir; the others are set by
// every map render. shadowmapping is true only while the casters are
// drawn. Main thread only.

struct shadowmaptarget : offscreentarget
{
    ~shadowmaptarget() override {}
    GLenum colourattachment() const override;
    const GLenum *colourformatlist() const override;
    bool depthcompare() const override;
    bool swaptextures() const override;
    // the caster pass; true when a caster was noted
    bool rendercontent() override;
    bool renderscissor(int &x, int &y, int &w, int &h) override;
    bool blurscissor(int &x, int &y, int &w, int &h) override;
    void clearcontent() override;
    bool linearfilter() const override;
    void drawdebug(int w, int h) override;
    bool debugflipped() const override;
};

extern shadowmaptarget shadowmapbuffer;
// (x, y) of length 0.7071068 and z 1; (0, 0.7071068, 1) at start.
extern vec3 shadowlightdir;
extern vec3 shadowcentre;
extern float shadowshift[2];
extern float shadowtopz;
// world to map coordinates (s, t, depth r, q), column-major
extern float shadowprojection[16];
extern uint8_t shadowmapambientrgb[3];
extern int32_t shadowmapsize, shadowmapradius, shadowmapheight, ffshadowmapdist, shadowmapdist, fpshadowmap, shadowmapprecision,
    shadowmapambient, shadowmapintensity, blurshadowmap, blursmsigma, shadowmapangle, shadowmapbias, shadowmappeelbias, smdepthpeel,
    ffsmscissor, debugsm;

struct vertexarray;

// Shadow-map casters noted by the last map render; shadowmapping is true
// only while the casters are drawn into the map.
extern int32_t shadowmapcasters;
extern bool shadowmapping;

// The shadow-map light direction (`shadowlightdir`) that geometry builds
// collect receiver boxes by: guessshadowdir chooses it from the sun or the
// map's lights and objects before every build, unless `shadowmapangle`
// fixes it.
void guessshadowdir();
// Renders the shadow map when it is on and the path can draw it.
void makeshadowmap();
// Whether the array's receiver box meets the casters of this frame's map.
bool vareceivesshadow(vertexarray *va);
// Whether the sphere lies inside the shadow map's caster volume; false
// outside the caster pass.
bool castsshadow(const vec3 &centre, float radius);
// Takes the object as a shadow-map caster, widening the caster bounds;
// false when it misses the shadow map.
bool notecaster(const vec3 &centre, float radius, float height);
// Begin and end projecting the shadow map onto receivers.
void startshadowproj();
void endshadowproj();

// The caster drawing of the map pass: drawshadowmapmodels (auxviewstate.h)
// unless a test points it elsewhere.
extern void (*shadowcasterpass)(bool mainview);

// ---- release, debug and helpers ----

// Releases the map's GL objects (GL reset, size and format settings).
void freeshadowmap();
// The map in the HUD's corner while `shadowmap` is on and it exists.
void showshadowmapdebug();
// Whether the path can draw the map: a shader path, or depth textures and
// depth comparison.
bool shadowmapusable();
// The rectangle (-1..1 of the map) a box of centre o, radius r and half
// height h covers.
void projectshadowbox(const vec3 &o, float r, float h, float &x1, float &y1, float &x2, float &y2);
