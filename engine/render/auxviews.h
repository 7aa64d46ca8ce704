// Auxiliary scene views: the water reflections and refractions, the glare scene, shadow-map casters, environment-map faces and the model preview.
#pragma once

// Each view is called by the owner of its render target with the target
// bound and its viewport set; it places camera, fog and projection for its
// kind, calls the world passes in the order it needs and restores what it
// changed: GL fog, matrices, projection depth, front face, colour mask,
// camerabody and the water view state (reflectz, refracting, reflecting,
// refractfog, waterfading; projection.h, worldpasses.h, water.h).
// modelpreviewing and auxview are true only between openmodelpreview and
// closemodelpreview, or during one environment-map face. Main thread only,
// with the GL context current.

// True while a model preview is open.
extern bool modelpreviewing;

// The game's bodies as shadow-map casters.
void drawshadowmapmodels(bool mainview);
// The bright parts of the scene, into the bound glare target.
void drawglarescene();
// The reflection (refract false) or refraction of the water plane at height
// z, fogged with fogdist and colour (three bytes); z below 0: no plane.
void drawwaterplaneview(float z, bool refract, int fogdist, const unsigned char *colour);
// The preview of a model in the GUI's viewport; with clearcolour false the
// GUI's background stays and only depth is cleared. Always paired.
void openmodelpreview(bool clearcolour);
void closemodelpreview();
