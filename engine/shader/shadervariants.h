// The shader unit's source pragmas: generated fog, uniform and attribute code, and the water, shadow-map, dynamic-light and override variants.
#pragma once

#include "base/dynarray.h"

struct shaderrecord;

// Source texts carry "#pragma VOSK2_<word>" lines, which GLSL ignores and
// assembly programs read as comments, so a base text stays valid as it is.
// The generators below work on growable copies of the definition texts
// (never on the inputs) and make their variants through newshader, which
// appends each one to a row of its owner. Generated code is never cut: a
// colour name read from a pragma is at most 100 characters, and every
// piece is built in growable text. They run only on render paths 1..3,
// from the definition commands. Main thread only, with the GL context.

// ---- growable text ---------------------------------------------------------------

// A text being built; `buf` always ends with a terminator once written.
struct gentext
{
    dynarray<char> buf;
};

void gentextset(gentext &t, const char *text);
void gentextfree(gentext &t);
const char *gentextstr(const gentext &t);
int gentextlength(const gentext &t);

// ---- expansions of one definition -------------------------------------------------

// GLSL: fog code before the last "}" of each text that has one; a text
// without "}" stays as it was.
void addfogcode(gentext &vs, gentext &ps);
// GLSL: one "uniform vec4" per parameter of the owner (or, with no owner,
// per pending parameter) ahead of "main" in each text; nothing when either
// text lacks "main". Nameless parameters are left out.
void declareparamuniforms(gentext &vs, gentext &ps, const shaderrecord *owner);
// Fill the record's `uniformblocks` / `attribs` from the vertex text.
void readuniformpragmas(shaderrecord *s, const char *vs);
void readattribpragmas(shaderrecord *s, const char *vs);
// Assembly fog emulation: the fog coordinate travels in component c of set
// texcoord instead, and the fragment program computes the fog itself.
void movefogcoord(gentext &vs, gentext &ps, int texcoord, char c);

// ---- generated variants -------------------------------------------------------------

// Each makes its variants owned by base, named after `name`. False/nothing
// when a pragma lacks its counterpart, no texture coordinates are free, or
// the row would lie past the last one; nothing is printed.
bool makewatervariant(shaderrecord *base, const char *name, const char *vs, const char *ps, int row);
void makeshadowmapvariant(shaderrecord *base, const char *vs, const char *ps);
void makedynlightvariants(shaderrecord *base, const char *name, const char *vs, const char *ps, int row);
// The second variant of a variant definition whose texts hold
// "#pragma VOSK2_variant"; variantname is the first one's name.
void makeoverridevariant(shaderrecord *base, const char *variantname, int row, const char *vs, const char *ps);

// ---- what the definition commands run ----------------------------------------------------

// GLSL definitions before compiling: the parameter uniforms (with
// haveparams) and the fog code.
void expandglsltexts(gentext &vs, gentext &ps, const shaderrecord *owner, bool haveparams);
// After a base shader was made: its water, shadow-map and dynamic-light
// variants, as the vertex text's pragmas ask.
void generatebasevariants(shaderrecord *s, const char *vs, const char *ps);
// After a variant definition was made in row: its dynamic-light variants
// and its override variant.
void generatevariantvariants(shaderrecord *base, shaderrecord *variant, int row, const char *vs, const char *ps);

// ---- assembly texture-coordinate bookkeeping -------------------------------------------

// Bit N set for every "result.texcoord[N" written by the vertex text.
int usedtexcoords(const char *vs);
// The first written set with some but not all components written, and its
// first unwritten component (x, y, z or w); false when there is none.
bool freetexcoordcomponent(const char *vs, int &texcoord, char &component);
