// Fixed-function texture units: combiner formulas turned into texture-environment state, sent only where it differs from a per-unit cache.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstdint>

// On render path 0 every shader effect is built from the texture
// environment of up to eight units. Drawing code selects a unit with
// glActiveTextureARB and passes its number; each operation then compares
// with that unit's cache and sends only the fields that differ, through
// glTexEnvi_/glTexEnvfv_. Every operation but counttexunits does nothing
// on other paths or for a unit outside 0..maxtmus-1. The caches hold
// values no call sets until the first call after GL set-up, and go back to
// them at a GL reset (resettexunits). State changed behind the caches is
// not noticed. Main thread only, with the GL context.

// A colour or alpha combiner part: function, sources 0..3, operands 0..3, scale.
struct texunitpart
{
    int32_t combine;
    int32_t sources[4];
    int32_t operands[4];
    int32_t scale;
};

struct texunitcache
{
    int32_t mode; // GL_MODULATE, GL_COMBINE or GL_COMBINE4_NV
    float color[4];
    texunitpart rgb, alpha;
};

enum
{
    MAXTEXUNITS = 8
};

// ---- read-only script variables, set by counttexunits ----
extern int32_t maxtmus, nolights, nowater, nomasks;

// ---- the entry points used, so that tests may count the calls ----
extern void(APIENTRY *glTexEnvi_)(GLenum target, GLenum name, GLint value);
extern void(APIENTRY *glTexEnvfv_)(GLenum target, GLenum name, const GLfloat *values);
extern void(APIENTRY *glGetIntegerv_)(GLenum name, GLint *value);

// ---- operations ----
// Mode GL_MODULATE and both scales 1.
void plaintexunit(int unit);
// Sets the scales; 0 leaves that scale as it is.
void texunitscales(int unit, int rgbscale, int alphascale);
void texunitcolor(int unit, float r, float g, float b, float a);
// GL_COMBINE (or GL_COMBINE4_NV) from a colour and an alpha formula such as
// "P * T x 2" and "= Pa"; a null formula takes the default part. Fields a
// formula does not name keep their cached values, the scale included.
void combinetexunit(int unit, const char *rgbformula, const char *alphaformula);
// At GL set-up: counts the units into maxtmus, resets them and switches
// off what a fixed-function path with few units cannot draw.
void counttexunits();
// Called at the end of counttexunits, once maxtmus is known, for the rooms
// whose drawing needs more units than a fixed path may have; the models set
// it (models.cpp).
extern void (*texunitscountedhook)();
// Puts every cache back to its initial values (GL reset).
void resettexunits();
// The cache of a unit, for tests; null outside 0..7.
const texunitcache *texunitstate(int unit);
