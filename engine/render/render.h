// What the renderer offers the world model: the view state, geometry rebuilds, bounding boxes and the visibility sets of map files.
#pragma once

#include <cstdint>

class bytestream;
struct dynent;

// ---- the camera ---------------------------------------------------------------
//
// The view is placed from camerabody (physics.h): the local player's body in
// first person, else a small camera body of the renderer, made on first use
// and kept for the program, put behind the player and stopped by the world.
// detachedcamera: that body keeps its own view angles (thirdperson 2 or
// watching a dead player); it drops back to false in first person, so a new
// detached view starts from the player's angles. The camera's yaw orients
// new mapmodels and player starts; new entities are made at the player's
// position. camerabody changes only in updatecamera. The camera makes no GL
// call. Main thread only.

// The frame's view direction, its horizontal right and its up, unit vectors.
extern float camdir[3], camright[3], camup[3];
// The world point under the centre of the view; outside the world, with the
// view missing it, a point two world sizes along the view.
extern float worldpos[3];
extern bool detachedcamera;
// The horizontal field of view of the world and of the first-person weapon
// this frame, eased by the zoom.
extern float curfov, curavatarfov;
// realmillis when the present zoom change began.
extern int32_t zoomstart;

// Places the camera for the frame; once a frame before anything is drawn.
void updatecamera();
// Advances the zoom; updatecamera calls it.
void updatezoom();
// Ends any zoom at once: zoom 0 without its hook.
void resetzoomstate();
// Turns the view by a relative mouse motion in pixels; nothing while the
// game allows no mouse look.
void applymousemove(int dx, int dy);
// camdir, camright, camup and worldpos from camerabody.
void setcameravectors();
// Whether the local player's own model is drawn: seen from another body,
// from a detached camera or in a water reflection.
bool playerbodyshown();

// ---- geometry ---------------------------------------------------------------
//
// Every change of world geometry, lighting or texture slots ends in
// rebuildgeometry: it frees every vertex array (vertexarray.h) and walks the
// octree again, making a region of every cell that holds enough faces or
// reaches the largest region size, and gathering each region's cells into
// the geometry regioncollection. Main thread only, not re-entrant.

struct cube;

// Script variables: region sizing (faces over which a cell becomes a region
// at once, the faces and cell size together making one), and whether faces
// are re-fanned through their t-joints.
extern int32_t vafacemax, vafacemin, vacubesize;
// Sky-face indices and world-border sky area of all arrays, after a build.
extern int32_t skyfacetotal;
extern double skyareatotal;
// When set, called with the name of each step of rebuildgeometry before it
// runs (for tests).
extern void (*rebuildsteptrace)(const char *step);
// What rebuildgeometry tells the rooms above that keep state over the
// arrays, in this order; each is null only where that room is not linked.
// The arrays start .. end - 1 (end 0: all from start) are built: the water
// completes their material surfaces (set by engine/water/matprepare.cpp).
extern void (*vertexarraysbuilt)(int start, int end);
// Every array and its boxes are final: the lighting marks its blob shadows
// stale and relights the entities waiting for it (set by
// engine/lighting/blobshadows.cpp).
extern void (*geometryrebuilt)();
// A full rebuild, before the view maps: the particles seed the map's
// emitters (set by engine/particles/emitters.cpp).
extern void (*mapgeometrybuilt)();

// Frees every vertex array and builds them again from the octree, showing
// the progress caption "clearing vertex arrays..."; with full also the
// environment-map list, texture preloads, emitter seeding and the view maps.
// Never fails.
void rebuildgeometry(bool full);
// Builds arrays for every cell that lacks one and flushes the shared buffers.
void buildvertexarrays();
// Threads the array build may use (the same arrays whatever the count): 1,
// the main thread alone, except while a lightmap run lets its worker count
// do it. The main thread alone places the arrays into the shared buffers.
extern int32_t vertexarraythreads;
// The walk over one block of eight cells of size (level its log2); returns
// the faces of the cells that did not become regions.
int assignvertexarrays(cube *block, int x, int y, int z, int size, int level);
// Gathers one region and makes its array when it holds anything (or is of
// the largest region size).
void buildregionarray(cube *cell, int x, int y, int z, int size, int level);
// Gathers one cell and its subtree into the collection; raises maxlevel to
// the highest merge level met.
void collectcell(cube *cell, int x, int y, int z, int size, int level, int &maxlevel);
// The t-joint pass over the whole octree.
void collecttjoints();
// Threads the t-joint pass may use (the same t-joints whatever the count):
// 1, the main thread alone, except while a lightmap run lets its worker
// count do it.
extern int32_t tjointthreads;
// Frees every array below a block, clearing the cells' references.
void freeallvertexarrays(cube *block);
// Loads the textures the arrays' opaque and blend batches use.
void preloadvertexarraytextures();

// Before a GL reset: releases the world's vertex buffers and queries (every array goes;
// the rebuild after the reset makes them again).
void releaseworldgl();
// Forgets the owner of every occlusion query (no query may name a freed array).
void clearqueryowners();
// The next frame skips its render-target passes.
void skiprendertargetsonce();
// After a full rebuild: the environment maps and the minimap are made again
// (viewmapsdue).
void regenerateviewmaps();
// What regenerateviewmaps asks for: refreshmaptextures (set by
// engine/frame/minimap.cpp); null makes nothing.
extern void (*viewmapsdue)();

// ---- visibility sets stored in map files --------------------------------------

// Discards all visibility data.
void clearpvs();
// View cells holding visibility data; 0 when there is none.
int viewcellcount();
// Chooses the view cell the visibility tests use for the view from that
// point (none outside the world, without data or with `pvs` 0, and always
// for (-1, -1, -1)); returns `pvs`.
int selectviewcell(const float *point);
// selectviewcell without its result.
void setviewcell(const float *position);
// Whether the current view cell sees nothing of the box origin..origin+size;
// false without visibility data or view cell.
bool pvsboxoccluded(const int32_t *origin, const int32_t *size);
// Whether the current view cell sees nothing of the water plane of that
// height (-1 the water surfaces that are not tops); false when unknown.
bool pvswateroccluded(int height);
// The visibility block of a map file for the current data.
void writepvsdata(bytestream *stream);
// Reads the visibility block of numviewcells view cells from the map file
// mapname: PVS_READ when the store holds it; else one error line naming the
// file, the store emptied, and PVS_REFUSED when the block was stepped past
// whole (what follows can be read) or PVS_LOST when the stream position is
// unknown (it ends inside the block).
enum
{
    PVS_READ = 0,
    PVS_REFUSED,
    PVS_LOST
};
int readpvsdata(bytestream *stream, int numviewcells, const char *mapname);

// ---- GL set-up, camera and frames ------------------------------------------------

// The render path chosen at GL set-up (0 fixed function, 1 assembly, 2 GLSL,
// 3 both); read-only script variable.
extern int32_t renderpath;
// Stencil bits requested with the granted window (0 when none).
extern int32_t stencilbitsavailable;
// True while an off-screen view (environment map, minimap, model preview)
// is drawn; loading screens draw nothing then.
extern bool offscreenview;
// True only while the minimap texture is rendered.
extern bool minimapping;
// The minimap of the current map: its texture (0 none), its
// centre, its radii (the horizontal one twice, then the half height) and the
// scale that turns world units into its texture coordinates (z: 1); kept
// until the next minimap is made (engine/frame/minimap.h).
extern uint32_t minimaptex;
extern float minimapcentre[3];
extern float minimapradius[3];
extern float minimapscale[3];
// The minimap's settings, read where it is made (engine/frame/minimap.cpp).
extern int32_t minimapheight, minimapclip, minimapsize;
// Told when `minimapsize` changes while a minimap exists: it is made again
// at the new size (updateminimap, set by engine/frame/minimap.cpp); null
// makes nothing.
extern void (*minimapresized)();
// Deletes the minimap's texture (the GL reset, or a mode without radar).
void releaseminimap();
// Binds the minimap to GL_TEXTURE_2D on the current unit (0 when none).
void bindminimaptexture();
// The forced aspect ratio, 0 for the window's; `sdl_backingstore_bug` above
// 0 makes progress screens redraw the remembered background first.
extern float aspect;
// Vertices drawn this frame outside the world geometry (text, GUI, HUD);
// each draw adds its count.
extern int32_t extravertcount;
extern int32_t sdl_backingstore_bug;
// Vertices drawn this frame from client arrays outside the world geometry
// (decals); each draw adds its count.
extern int32_t extraarrayvertices;
// Set while the glare scene is drawn (bodiesdrawn, framestate.h, says
// whether the frame's bodies were drawn).
extern bool drawingglare;

// Fills the capability flags (glcaps.h) and the GL variables from the
// current context, has other settings tuned to the hardware
// (glcapsdetected) and prints "Renderer: %s (%s)" and "Driver: %s". Once, before initglstate and the
// configuration. Never fails: a missing extension or entry point leaves its
// flag false (with a warning for the latter).
void detectglcaps();
// The driver classes detectglcaps tells apart by the vendor and version
// strings.
enum vendorclass
{
    VENDOR_NONE,
    VENDOR_MESA,
    VENDOR_NVIDIA,
    VENDOR_ATI
};
// Told by detectglcaps once the flags are found, with the driver class, the
// extension and renderer strings (either may be null): the settings of the
// passes are tuned to the hardware (set by engine/frame/gltuning.cpp).
extern void (*glcapsdetected)(vendorclass vendor, const char *exts, const char *renderer);
// Sets the GL default state for a window of that size and chooses the
// render path, printing "Rendering using the OpenGL %s path.". At start-up
// and after each GL reset.
void initglstate(int w, int h, int colourbits, int depthbits, int samples);
// Lets go of the view's GL objects; resetgl calls it before the context goes.
void releaseviewgl();
// Told last by releaseviewgl: the water lets go of its reflection and
// refraction textures (set by engine/water/waterreflect.cpp).
extern void (*viewglreleased)();
// The game and main-menu frames themselves are composed above the passes
// (composeframe, engine/frame/renderframe.h).
