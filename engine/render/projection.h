// The view's matrices and what is built on them: projection and camera transform, nested projections, depth offset, weapon points, sphere scissors and the environment matrix.
#pragma once

#include <GL/gl.h>
#include <cstdint>

#include "base/geom.h"

// `view` is the frame's one view record. The frame composition sets fovy
// and curaspect, loads the projection (setperspective) and the camera
// (setviewtransform) and reads the matrices back (readmatrices); every
// auxiliary view that changes the camera rewrites it and restores what it
// changed. Matrices are column-major, as GL stores them. Projection
// changes nest through pushprojection/popprojection, whose depth returns to
// its old value at the end of every view; scissor boxes nest one level.
// Main thread only, with the context current.

struct viewstate
{
    float fovy;          // vertical field of view in degrees
    float curaspect;     // width / height used by the projection
    int32_t farplane;    // 2 x mapsize
    float mvmatrix[16];  // the world view's modelview
    float projmatrix[16];
    float mvpmatrix[16]; // projmatrix x mvmatrix
    float invmvmatrix[16];
    float invmvpmatrix[16];
    float clipmatrix[16]; // the projection with an oblique near plane of a water view
    float envmatrix[16];  // eye-space reflections to world directions
    int32_t projectiondepth;
};

extern viewstate view;

// ---- set by the auxiliary (water) views ----

// The height of the water plane drawn now; 1e16 outside water views.
extern float reflectz;
// While a refraction is fogged by depth: fogmvmatrix is the modelview the
// fog is computed with, invfogmvmatrix its inverse.
extern bool fogtransformactive;
extern float fogmvmatrix[16], invfogmvmatrix[16];

// ---- projection and camera ----

// Loads a perspective projection of fovy degrees; the modelview matrix is
// selected again afterwards.
void setperspective(float fovy, float aspect, int farplane, bool flipx, bool flipy, bool swapxy, float zscale);
// The view's axes alone: world axes to eye axes, without the camera's turn
// or position (the sky and the fog dome start from it).
extern const float viewbasematrix[16];
// Loads camerabody's view into the modelview matrix: world z is up, yaw 0
// looks along +y, and world x is mirrored.
void setviewtransform();
// Reads GL's modelview and projection matrices into view, with their
// product and inverses (an inverse of a singular matrix is left as the
// adjugate).
void readmatrices();
// Nested projection changes; a null matrix keeps the current projection.
// Every push is paired with a pop; a pop without a push is ignored.
void pushprojection(const float *matrix);
void popprojection();

// ---- depth offset of coplanar detail ----

// Bracket the drawing of decals, outlines and other coplanar detail: GL
// polygon offset of the given mode with `depthoffset` 0, else a projection
// nudged towards the viewer.
void enablepolyoffset(GLenum mode);
void disablepolyoffset(GLenum mode);

// ---- points and rectangles ----

// The world point dist from the camera in the direction in which the first-
// person weapon's point p (in world coordinates of the weapon view) is seen.
vec3 avatartoworld(const vec3 &p, float dist);
// The sphere's screen rectangle in normalised device coordinates; (1, 1,
// -1, -1) when it lies behind the camera, the whole screen when the camera
// is inside it.
void spherescissor(const vec3 &centre, float radius, float &x1, float &y1, float &x2, float &y2);
// Scissors to the box (normalised device coordinates) inside the one
// already active; the mode: 0 nothing changed (the whole screen or an empty
// box), 1 the scissor test was enabled, 2 an active box was narrowed. Always
// paired with popscissorbox.
int pushscissorbox(float x1, float y1, float x2, float y2);
void popscissorbox();
// view.envmatrix from the current view (mirrored in a water reflection).
void setenvmatrix();
