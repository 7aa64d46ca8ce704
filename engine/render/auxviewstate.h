// The auxiliary views' shared part: the model preview, the game's bodies in any view and as shadow-map casters, the camera bodies' copies and the saved GL fog.
#pragma once

struct dynent;

// The water, glare and environment-map views are composed by the frame
// (engine/frame/auxviews.h) from these parts. Each view is called by the
// owner of its render target with the target bound and its viewport set;
// it places camera, fog and projection for its kind, calls the world passes
// in the order it needs and restores what it changed: GL fog, matrices,
// projection depth, front face, colour mask, camerabody and the water view
// state (reflectz, refracting, reflecting, refractfog, waterfading;
// projection.h, worldpasses.h, water.h). modelpreviewing and auxview are
// true only between openmodelpreview and closemodelpreview, or during one
// environment-map face. Main thread only, with the GL context current.

// True while a model preview is open.
extern bool modelpreviewing;

// The game's bodies as shadow-map casters.
void drawshadowmapmodels(bool mainview);
// The preview of a model in the GUI's viewport; with clearcolour false the
// GUI's background stays and only depth is cleared. Always paired.
void openmodelpreview(bool clearcolour);
void closemodelpreview();

// ---- parts of the views ----

// The game's bodies in a view (step "drawgameworld"); outside the shadow
// map's caster pass they count as the frame's bodies drawn (bodiesdrawn).
void drawbodies(bool mainview);
// A camera body made from another's physics part, at rest and free of the
// other's drawing records.
void takephysics(dynent &camera, const dynent *from);

// GL fog: start, end, then the colour's red, green, blue and alpha.
struct savedfog
{
    float start = 0, end = 0, colour[4] = {0, 0, 0, 0};
};
savedfog savefog();
void restorefog(const savedfog &f);
// Fog from start to end in that colour (alpha 1).
void setfog(float start, float end, float r, float g, float b);
// The map's fog distances (`fog`) in that colour.
void setmapfog(float r, float g, float b);
