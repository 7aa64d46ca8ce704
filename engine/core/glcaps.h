// What the GL driver can do: the capability flags, the driver's strings and the extension search.
#pragma once

#include <GL/gl.h>

// detectglcaps asks the driver once, right after the first context exists,
// and records the answers here and in read-only script variables; it also
// tunes other subsystems' settings to the hardware, before the
// configuration runs (so saved settings win). Drawing code tests these
// flags instead of asking the driver again. The flags survive a GL reset.
// A flag is only set when its extension is advertised and every entry
// point it names could be fetched. Main thread only, with the context
// current.

struct glcapabilities
{
    bool hastexenvcombine;
    bool hastexenvcrossbar;
    bool hastexenvcombine3;
    bool hastexenvcombine4;
    bool hastexenvdot3;
    bool hasmultitexture;
    bool hasvbo;
    bool haspbo;
    bool hasdrawrange;
    bool hasmultidraw;
    bool hasfloattex;
    bool hasnvfloatbuffer;
    bool hasfbo;
    bool hasfboblit;
    bool hasocclusionquery;
    bool hasvertexprogram;
    bool hasfragmentprogram;
    bool hasprogramparams;
    bool hasmapbufferrange;
    bool hasubo;
    bool hasbindableuniform;
    bool hastexrect;
    bool haspackeddepthstencil;
    bool hasblendminmax;
    bool hasblendcolor;
    bool hasfogcoord;
    bool hascubemap;
    bool hasnpot;
    bool hastexcompression;
    bool hass3tc;
    bool hasfxt1;
    bool hasanisotropic;
    bool hasgeneratemipmap;
    bool hasdepthtexture;
    bool hasanydepthtexture;
    bool hasshadowcompare;
    bool hasanyshadowcompare;
    bool hasshadowfilter;
    bool hasrescalenormal;
};

extern glcapabilities glcaps;

// ---- the driver's strings ----

// Every read of GL_VENDOR, GL_RENDERER, GL_VERSION, GL_EXTENSIONS and
// GL_SHADING_LANGUAGE_VERSION goes through this pointer (glGetString by
// default), so tests can present another driver. It may return null.
extern const char *(*glstringreader)(GLenum name);
const char *readglstring(GLenum name);
// The driver's limits (texture sizes, anisotropy) are read through this
// pointer (glGetIntegerv by default) for the same reason.
extern void (*glintegerreader)(GLenum name, GLint *value);

// ---- detection ----

// detectglcaps itself is declared in render.h.
// Whether the space-separated list holds the name as a whole word; false
// for a null or empty list or name.
bool hasglextension(const char *list, const char *name);
// The number in the first run of decimal digits of the text; -1 when it has
// none (or the text is null).
int firstnumberin(const char *text);
