// What the renderer offers the world model: the view state, geometry rebuilds, bounding boxes and the visibility sets of map files.
#pragma once

#include <cstdint>

class bytestream;
struct dynent;
struct vertexarray;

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

// Discards every vertex array of the world (clearing the cells' pointers to
// them) and builds them again from the octree, showing the progress caption
// "clearing vertex arrays..."; with full also the environment maps and
// texture preloads. Never fails. Main thread only.
void rebuildgeometry(bool full);
// Recomputes a vertex array's combined box from its children and mapmodel
// records; without force only when the box is marked stale (bbmin[0] -1).
void recomputevaboxes(vertexarray *va, bool force);
// Reduces an integer direction in place to its canonical form, so that
// coplanar faces get equal normals: when the smallest non-zero component
// divides the others all are divided by it, then common factors of 2 go.
// The zero vector stays zero.
void canonicalintnormal(int32_t *normal);

// ---- visibility sets stored in map files --------------------------------------

// Discards all visibility data.
void clearpvs();
// View cells holding visibility data; 0 when there is none.
int viewcellcount();
// Selects the view cell the visibility tests use for the view from that
// position; none without visibility data.
void setviewcell(const float *position);
// Whether the current view cell sees nothing of the box origin..origin+size;
// false without visibility data or view cell.
bool pvsboxoccluded(const int32_t *origin, const int32_t *size);
// The visibility block of a map file for the current data.
void writepvsdata(bytestream *stream);
// Reads the visibility block of numviewcells view cells from a map file.
void readpvsdata(bytestream *stream, int numviewcells);

// ---- GL set-up, camera and frames ------------------------------------------------

// The render path chosen at GL set-up (0 fixed function, 1 assembly, 2 GLSL,
// 3 both); read-only script variable.
extern int32_t renderpath;
// Stencil bits requested with the granted window (0 when none).
extern int32_t stencilbitsavailable;
// True while an off-screen view (environment map, minimap, model preview)
// is drawn; loading screens draw nothing then.
extern bool offscreenview;
// The forced aspect ratio, 0 for the window's; `sdl_backingstore_bug` above
// 0 makes progress screens redraw the remembered background first.
extern float aspect;
extern int32_t sdl_backingstore_bug;

// Fills the capability flags (glcaps.h) and the GL variables from the
// current context, tunes other settings to the hardware and prints
// "Renderer: %s (%s)" and "Driver: %s". Once, before initglstate and the
// configuration. Never fails: a missing extension or entry point leaves its
// flag false (with a warning for the latter).
void detectglcaps();
// Sets the GL default state for a window of that size and chooses the
// render path, printing "Rendering using the OpenGL %s path.". At start-up
// and after each GL reset.
void initglstate(int w, int h, int colourbits, int depthbits, int samples);
// Lets go of the view's GL objects; resetgl calls it before the context goes.
void releaseviewgl();
// The main-menu frame (background once, then the GUI), without a swap.
void composemenuframe(int w, int h);
// One game frame, without a swap.
void composeframe(int w, int h);
