// Model skins and the GL state that all model draws of a batch share: binding a skin, choosing its shader, the fixed-function units.
#pragma once

#include <GL/gl.h>
#include <cstdint>

#include "base/geom.h"

struct shaderrecord;
struct textureentry;
struct partanimframes;
class mesh;
class modelpart;

// Every mesh of a part draws with one `modelskin`: its textures, an
// explicit shader or none (then chosen by what the skin uses and what the
// model switches allow) and the numbers that shade it. Skins live by value
// in their part.
//
// `modelgl` caches the GL state of model drawing inside one batch
// (startrender .. endrender): every change goes through it and is skipped
// when GL already has it. Whatever changes GL state behind it must update
// it. Texture units: 0 diffuse, 1 masks, envmapunit (2) the cube map and 3
// the normal map; in the fixed-function glow set-up 0 holds the masks and
// 1 the diffuse texture. Main thread only, with the GL context current.

struct modelskin
{
    modelpart *owner;
    textureentry *tex;               // diffuse
    textureentry *masks;             // specular, glow and env-map amounts per texel
    textureentry *envmap = nullptr;  // null: the one nearest to the model
    textureentry *unlittex = nullptr; // diffuse when drawn bump-mapped
    textureentry *normalmap = nullptr;
    shaderrecord *shader = nullptr;  // null: chosen by chooseskinshader
    float specular = 1;
    float ambient = 0.3f;
    float glow = 3;
    float glowdelta = 0;
    float glowpulse = 0;             // pulses per millisecond
    float specglare = 1;
    float glowglare = 1;
    float fullbright = 0;            // 0: lit normally
    float envmapmin = 0;
    float envmapmax = 0;             // 0: no environment map
    float scrollu = 0, scrollv = 0;  // texture units per second
    float alphatest = 0.9f;          // 0 or less: no alpha test
    bool alphablend = true;
    bool cullface = true;

    // Shaders in use, a normal map and bumpmodels on.
    bool bumpmapped() const;
};

struct modelglstate
{
    bool depthoffset, rescalenormal, bonearrays, tangentarray, normalarray, lighting, overbright, glowunit, envmapunit, blending,
        alphatest, secondtexcoords, texcoords, cullface;
    float lastalphatest;
    textureentry *lastdiffuse, *lastmasks, *lastnormalmap;
    GLuint modelenvmap, lastenvmap; // model env map: the one nearest the model being drawn
    GLuint lastindexbuffer;
    const void *lastvertexsource, *lastnormalsource, *lasttexcoordsource, *lastsecondtexcoordsource, *lasttangentsource;
    const void *lastbonesource, *lastblendsource, *lastblendarraysource;
    bool envmapbound;               // a cube map was bound since startrender
    int32_t envmapunitindex;        // -1: the model uses no env map
    float transparency;
    float lightcolor[3], lightdir[3]; // not reset by a batch
    bool light0setup;                 // not reset by a batch; cleared by cleanup
};

extern modelglstate modelgl;
extern int32_t lightmodels, envmapmodels, glowmodels, bumpmodels, fullbrightmodels;

// ---- skins ----------------------------------------------------------------------------------------

// Appends default skins to the part until it has count (0: one per mesh of
// its meshgroup; nothing without a meshgroup).
void initskins(modelpart *part, textureentry *tex, textureentry *masks, int count);
// Sets GL up for drawing mesh m with the skin; the animation code is the
// current code of as[0]. Leaves texture unit 0 active.
void bindskin(modelskin &s, mesh *m, const partanimframes *as);
// The skin's explicit shader, else the model shader its use asks for
// (looked up once by name); null when that shader is not defined.
shaderrecord *chooseskinshader(const modelskin &s, bool envflag, bool masksflag);
// The name chooseskinshader looks up, or null for an explicit shader.
const char *skinshadername(const modelskin &s, bool envflag, bool masksflag);
// Shader path: colour and the "lightscale", "maskscale", "texscroll" and
// "envmapscale" parameters of the skin.
void setskinshaderparams(const modelskin &s, const partanimframes *as, bool masksflag);
// Fixed-function path: lighting, the combiners of units 0 and 1, colour and light 0.
void setupfixedtexunits(const modelskin &s, const partanimframes *as, bool masksflag);
// Builds the masks of a stub skin and claims its shader before the first draw.
void preloadskinshader(modelskin &s);
// Whether the skin draws an environment map on this GL.
bool skinenvmapped(const modelskin &s);
// Whether drawing the skin needs vertex normals, and tangents.
bool skinneedsnormals(const modelskin &s);
bool skinneedstangents(const modelskin &s);

// ---- batches and state -------------------------------------------------------------------------

void startmodelbatch();
void endmodelbatch();
void disablesecondtexcoords();
// Points the glow unit's texture coordinates at texcoords (vertsize apart),
// enabling the array first; source is what the last-bound marker compares.
void bindsecondtexcoords(const void *source, int vertsize, const void *texcoords);
void disabletexcoords();
// Whether model vertices live in buffer objects (else in client copies).
bool modelbuffersusable();
// Binds one cached vertex set for drawing: its index buffer, positions and,
// unless noskin, normals (when the layout has them) and texture
// coordinates, in the model vertex layout (position at 0, texture
// coordinates at 12, normal at 20 bytes, vertsize apart). source is what
// the last-bound markers compare; data is the client copy used without
// buffer objects.
void bindmodelvertexarrays(const void *source, GLuint ebuf, GLuint vbuf, const uint8_t *data, int vertsize, bool normals, bool noskin);
// The fixed-function path scrolls a skin by moving the texture matrices of
// unit 0 and, with a glow unit, unit 1 (the shaders scroll by their own
// parameter). True when it pushed them; popskinscroll puts them back.
bool pushskinscroll(const modelskin &skin);
void popskinscroll();
void disablemodelarrays();
void disablesecondtexunit();
void disableenvmapunit(bool full);
// The glAlphaFunc calls of model drawing go through here, so tests can
// count them.
extern void(APIENTRY *modelalphafunc)(GLenum func, GLclampf ref);

// ---- mesh shaders ------------------------------------------------------------------------------

// Binds a vertex mesh's shader (its glare variant while glaring) and
// uploads changed parameters; nothing for null, undefined or path 0.
void meshsetshader(shaderrecord *s);
// Binds the first valid variant of a row at or below index.
void setshadervariant(shaderrecord *s, int index, int row);
// A skinned mesh's shader: weights is the mesh's bone-weight count,
// bufferweights the count its buffer was built with.
void skeletalsetshader(shaderrecord *s, int weights, int bufferweights, bool gpuskin, bool matrices);
