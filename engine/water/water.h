// Water, lava and glass: material names and settings, the water settings and shader choice, the preparation of material surfaces (matsurfaces.h), liquid and material face geometry, and the fog of the liquid the camera is in.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/geom.h"
#include "engine/render/matsurfaces.h"
#include "engine/world/materialnames.h"

// Model. Every octree cell carries a 16-bit material value: bits 0-1 the
// variant, bits 2-4 the volume kind (4 water, 8 lava, 12 glass), bits 5-7
// the clip class, 0x100 death, 0x400 alpha. Names map to values through one
// table. The vertex-array builder turns the exposed faces of material cells
// into materialquad records (matsurfaces.h), one list per vertex array
// (vertexarray.h); preparematerialsurfaces completes them after every
// build. Each liquid setting comes in four copies, one per variant, looked up by
// (material & 3) whatever the other bits are, so no map-supplied value can
// index past them. The settings and colour records live from start-up to
// exit; watershadersused becomes true once, when the first map with water
// is prepared. Main thread only.

struct cube;
struct mapentity;

// ---- reflections ----------------------------------------------------------------------

// Deletes the reflection and refraction textures of every water plane and
// marks every plane free. Main thread only.
void releasereflections();
// Water reflections in use this frame (the HUD's statistics show it).
extern int32_t waterreflectionsused;

// ---- material names, groups and settings -----------------------------------------------

// materialbyname, findmaterialname and describematerial: materialnames.h.

// Show materials in edit mode.
extern int32_t showmat;
extern int32_t glasscolour, glass2colour, glass3colour, glass4colour;
extern int32_t glassenv, waterfallenv;
// The glass colours of the four variants as (red, green, blue).
extern uint8_t glassrgb[4][3];
const uint8_t *glasscolourof(int material);

// ---- water settings and shader choice ------------------------------------------------

extern int32_t waterreflect, waterrefract, waterenvmap, waterfallrefract, waterfade;
extern int32_t watersubdiv, waterlod;
// Models farther than this are left out of reflections.
extern int32_t reflectdist;
extern int32_t reflectsize, maxreflect, oqwater, maskreflect, reflectscissor, reflectvfc, refractclear;
extern int32_t watercolour, water2colour, water3colour, water4colour;
extern int32_t waterfallcolour, water2fallcolour, water3fallcolour, water4fallcolour;
extern int32_t waterfog, water2fog, water3fog, water4fog;
extern int32_t waterspec, water2spec, water3spec, water4spec;
extern int32_t lavacolour, lava2colour, lava3colour, lava4colour;
extern int32_t lavafog, lava2fog, lava3fog, lava4fog;

// Set the first time a map with water surfaces is prepared; never cleared.
extern bool watershadersused;

// The (red, green, blue) record of a liquid material's variant.
const uint8_t *watercolourof(int material);
// All zero when the variant has no waterfall colour of its own.
const uint8_t *waterfallcolourof(int material);
int waterfogof(int material);
int waterspecof(int material);
const uint8_t *lavacolourof(int material);
int lavafogof(int material);

struct shaderrecord;
// How the water and material shaders are claimed: claimshader (shader.h)
// unless a test records the names instead.
extern shaderrecord *(*materialshaderclaim)(const char *name);
// Claims the water shaders the current settings and GL capabilities need,
// in a fixed order.
void claimwatershaders();
// first: marks water shaders as used and claims them; otherwise claims them
// only when they are already used.
void requirewatershaders(bool first);

// ---- material surface preparation ---------------------------------------------------------

// Completes the surfaces of vertex arrays start .. end - 1 of the list (end
// 0: all from start): run lengths, water plane groups with their light and
// depth, liquid side ends, glass environment maps; then loads the shaders
// and material slots the materials present need.
void preparematerialsurfaces(int start, int end);
// The root of entry i of a plane-group array (-1 parents are roots;
// indices past the end are their own roots), compressing the path.
int findplanegroup(dynarray<int32_t> &groups, int i);

// ---- liquid surface geometry ----------------------------------------------------------------
//
// Emitters append vertices straight into vertarraydata (vertarray.h): the
// first into an empty buffer declares the layout and primitive, later ones
// append with that layout; the caller flushes with vertarraysdraw.

// Colour (red, green, blue, alpha) of the water being drawn; set by the
// water drawing before it emits.
extern uint8_t liquidcolour[4];
// Set by drawlavasurface.
extern float lavatexscale[2], lavascroll;
// Draws each finished strip column; vertarraysdraw unless a test looks at
// the columns instead. Returns the vertices drawn.
extern int (*liquidstripdraw)();

// Emits the square (x, y, size) at height z as waved strips with that step
// and draws them; material 4 water, 8 lava, any other draws nothing.
void liquidwavestrips(unsigned step, int x, int y, int z, unsigned size, int material);
// The level-of-detail walk over a square; the step chosen, 2 * size or more
// when it drew nothing (the caller then draws it as one strip).
unsigned liquidlodsquares(int x, int y, int z, unsigned size, int material);
// The step for a square by its distance to the camera; all bits set far away.
unsigned watersubdivision(int x, int y, int z, unsigned size);
// Appends one flat quad 1.1 below z; water or lava only.
void drawflatliquid(int x, int y, int z, unsigned xextent, unsigned yextent, int material);
// Draws one lava top: texture size in pixels and the slot's scale.
void drawlavasurface(const materialquad &q, int texw, int texh, float scale);
// The wave at the current phase alone: the height of every square's border
// above z is 0.4 * it - 1.1.
float liquidborderwave(int material);

// ---- material face geometry -------------------------------------------------------------------

extern const float orientnormals[6][3];
// Height offset of the top edge, scroll, u scale, v scale of liquid sides.
extern float liquidsideparams[4];
// Appends the quad of a vertical liquid face; orients 4 and 5 append nothing.
void liquidsidequad(const materialquad &q, const float *normal);
// Appends the quad of a glass face with cube-map lookup coordinates.
void glassenvquad(const materialquad &q, const float *normal);

// ---- liquid fog ------------------------------------------------------------------------------

// Adds the tint seen through a material to colour: a liquid's colour,
// else white, times weight.
void addfogtint(int material, vec3 &colour, float weight);
// Adds a material's fog to the sums the frame's linear fog is set from.
void accumulatefog(int material, float &fogstart, float &fogend, float colourweight, float distanceweight, vec3 &colour);
// Multiplies the screen by the tint of material, blended with the tint of
// the material above it; leaves blending off and 2D texturing on.
void drawfogoverlay(int material, float blend, int abovematerial);

// ---- drawing the frame calls ---------------------------------------------------------------

// Whether the sky is drawn before the world this frame.
bool skyfirst();
// Skybox, clouds and fog dome out to farplane; first when drawn before the world.
void drawsky(int farplane, bool first);
// Collects the water planes of the visible arrays (none while the minimap is made).
void gatherwaterplanes();
// Renders the reflection and refraction textures of the planes that need them.
void renderwatertextures();
// The visible water surfaces; the lava, glass and waterfall surfaces.
void drawwatersurfaces();
void drawmaterialsurfaces();
