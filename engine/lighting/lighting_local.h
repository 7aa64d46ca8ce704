// The hooks of the lighting settings, shared by their registrations and the lightmap textures.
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
