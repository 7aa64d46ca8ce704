// What the renderer offers the world model: the view state, geometry rebuilds, bounding boxes and the visibility sets of map files.
#pragma once

#include <cstdint>

class bytestream;
struct dynent;
struct vertexarray;

// The point the view ray hit this frame. The view follows the bodies
// camerabody and localplayer of the physics: the camera's yaw orients new
// mapmodels and player starts; new entities are made at the player's
// position. Main thread only.
struct viewstate
{
    float worldpos[3];
};

extern viewstate view;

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

// Reads the GL version and extension string and sets the capability flags.
void detectglcaps();
// Sets the GL default state for a window of that size and chooses the
// render path, printing "Rendering using the OpenGL %s path.". At start-up
// and after each GL reset.
void initglstate(int w, int h, int colourbits, int depthbits, int samples);
// Whether the GL extension string holds the name as a whole word.
bool hasglextension(const char *name);
// Places the camera for the frame.
void updatecamera();
// Turns a relative mouse motion into camera yaw and pitch.
void applymousemove(int dx, int dy);
// The main-menu frame (background once, then the GUI), without a swap.
void composemenuframe(int w, int h);
// One game frame, without a swap.
void composeframe(int w, int h);
