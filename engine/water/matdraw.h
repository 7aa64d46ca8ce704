// Drawing of lava, glass and waterfall surfaces, and the edit view's fills and outlines of every material volume.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

// Model. drawmaterialsurfaces (water.h) collects, once per rendered view,
// the material surfaces of the view's arrays into a list of its own, sorts
// it and draws it; the list is freed before it returns. Outside the edit
// view lava comes first and the rest runs back to front; in the edit view
// (edit mode with showmat, not an off-screen view) every surface is listed
// near to far. The sort state below survives a call only so that tests
// can read it. Main thread only, with the GL context current.

struct materialquad;

// The camera as whole units (its z mirrored in a reflection), the axes by
// decreasing weight of the view direction, and whether the order is the
// edit view's.
extern int32_t matsortcamera[3];
extern int32_t matsortaxes[3];
extern bool matsortedit;

// Fills the list with the view's surfaces in draw order.
void collectmatsurfaces(dynarray<materialquad *> &list);
// True when a is drawn before b.
bool matquaddraworder(const materialquad &a, const materialquad &b);
// Sorts first .. last - 1 by matquaddraworder; safe for any answers.
void sortdrawnmatquads(materialquad **first, materialquad **last);
// Appends the surface as a flat quad moved offset into its volume.
void drawmatquad(const materialquad &q, float offset);
// The edit view's outlines of the listed surfaces.
void drawmatoutlines(const dynarray<materialquad *> &list);
