// Entity marks in edit mode: the boxes of the selected and hovered entities, the face under the cursor, and what each entity reaches (radii, cones, facings).
#pragma once

#include <cstdint>

struct dynent;
struct liveentity;

// The editor's cursor pass calls drawentboxes once a frame, inside the 3D
// view with the world's depth buffer, drawing with GL immediate mode lines
// in the colour of each mark. Marks that the world hides are drawn again in
// grey. The circle and arrow primitives are also what the game draws its own
// marks with (drawentityarrows). Nothing here changes an entity. Main thread
// only.

// Script variables: range marks of selected and hovered entities; bars
// through the hovered entity's box along the world's axes while dragging.
extern int32_t showentradius, entmovingshadow;

// The boxes, the hovered face and the range marks; prints the refusal and
// draws nothing outside edit mode, nothing with entediting 0. Only dragging
// is read of the arguments. Leaves the depth function GL_LESS and line
// width 1.
void drawentboxes(const dynent *player, const float *viewdir, bool dragging);
// The range marks of one entity by its type; with colour the mark's own
// colour is set, else the caller's stays.
void drawentradius(const liveentity *e, bool colour);

// ---- primitives --------------------------------------------------------------------------

// A 15-point line loop of radius r about p: axis 0 in the x-y plane, 1 x-z,
// 2 y-z. Nothing for r <= 0.
void drawentcircle(const float *p, float r, int axis);
// The three circles of radius r about p; nothing for r <= 0.
void drawentsphere(const float *p, float r);
// A line of that length from p along the unit direction, tipped with a
// four-sided point. Nothing for length <= 0.
void drawentdirection(const float *p, const float *dir, float length);
// Eight lines from the apex entity to a rim of eight points at distance
// radius along dir, opened by angle degrees, and the rim's loop. Nothing for
// radius <= 0.
void drawentcone(const liveentity *apex, const float *dir, float radius, float angle);
// A line from an attached entity to its partner.
void drawentattachment(const liveentity *e);
