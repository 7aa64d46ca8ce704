// The texture capabilities the shader definitions are checked against.
#pragma once

#include <cstdint>

// Set by the GL set-up from the context's extensions; a definition whose
// fragment text needs a missing kind is refused. Main thread only.
struct shadercapabilities
{
    bool cubemaps; // cube-map textures
    bool texrect;  // rectangle textures
};

extern shadercapabilities shadercaps;

// Whether programs take their uniform blocks from uniform buffer objects
// (useubo) or bindable uniforms (usebue): read-only results of the GL set-up
// (detectglcaps sets them; defined with the shader table).
extern int32_t useubo, usebue;

// The slot-uniform entry for a parameter slot of the current GLSL program,
// resolved by name or fallback name; 0xFE/0xFF when the program has none.
struct shaderrecord;
int resolveslotuniform(shaderrecord *s, int kind, int index, bool local);
