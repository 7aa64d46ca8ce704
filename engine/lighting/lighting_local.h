// Internals of the lighting shared between its files: the hooks of the lighting settings and the walk of the smoothed normals.
#pragma once

// Grey expansion of `ambient` and `skylight` and their byte colours.
void ambientchanged();
void skylightchanged();
// Re-uploads the bright reserved texel and sets lighting up again.
void fullbrightlevelchanged();
// Sets lighting up again and relights entities, when textures exist.
void fullbrightchanged();
// `convertlms`, `batchlightmaps`, `roundlightmaptex`: the textures are built anew.
void lightmaptexturelayoutchanged();

// The walk of calcsmoothnormals over the t-joint records the world holds
// now (calcsmoothnormals collects them first).
void gathersmoothnormals(bool tjoints);
