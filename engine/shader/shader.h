// Shaders: the named records and their table, definition and compilation, parameters, and the set-up and release with the GL context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/dynarray.h"

// Every shader is a `shaderrecord` living inside a node of `shadertable`:
// it never moves, so callers look a name up once and keep the pointer for
// the whole run, across releaseshaders/rebuildshaders and resetgl. What is
// drawn for a record is its `detailshader` (null: not defined). On
// renderpath 0 records are made and selected but nothing is compiled or
// bound. Records that were defined while the definitions file ran are
// `standard`: a GL reset forgets them and the file defines them again;
// others keep their texts and are compiled again. Main thread only, with
// the GL context current.

struct slot;
struct vslot;

// ---- type bits ----
enum
{
    SHADER_LMDIR = 0x1,   // lightmap with directions: samplers "lmcolor", "lmdir"
    SHADER_ENVMAP = 0x2,  // environment map: sampler "envmap"
    SHADER_GLSL = 0x4,    // GLSL; without it assembly programs
    SHADER_INVALID = 0x100,
    SHADER_DEFERRED = 0x200
};

enum
{
    SHPARAM_LOOKUP = 0,
    SHPARAM_VERTEX = 1,
    SHPARAM_PIXEL = 2,
    SHPARAM_UNIFORM = 3
};

enum
{
    MAXSHADERPARAMS = 8,    // declared vertex/fragment indices 0..7
    MAXSHADERPARAMDEFS = 32, // declared parameters of one shader
    RESERVEDSHADERPARAMS = 16,
    MAXPARAMSLOTS = 24,
    MAXVARIANTROWS = 5
};

// One shader parameter value of a slot, a vslot or the pending list.
struct slotparam
{
    const char *name; // shared copy from internparamname, compared as a pointer; may be null
    int32_t kind;     // 0 looked up by name, 1 vertex, 2 fragment, 3 uniform
    int32_t index;    // parameter slot, -1 for named ones
    int32_t link;     // the shader's matching declared parameter, -1 none or equal to its default
    float val[4];
};

// A declared parameter, also the entry of a record's `slotuniforms`. Its
// leading fields lie where those of `slotparam` do, so callers of
// findslotparam read name, kind, index and value from either record.
struct shaderparamdef
{
    const char *name; // interned (internparamname) or null
    int32_t kind;     // SHPARAM_*
    int32_t index;    // 0..7 for kinds 1 and 2, else -1
    int32_t location; // GL uniform location, -1 none
    float val[4];     // declared default
    float sent[4];    // last sent; every bit set = never
    uint32_t type;    // GL uniform type, GL_FLOAT_VEC4 at first
};
static_assert(offsetof(shaderparamdef, name) == offsetof(slotparam, name), "shared parameter layout");
static_assert(offsetof(shaderparamdef, kind) == offsetof(slotparam, kind), "shared parameter layout");
static_assert(offsetof(shaderparamdef, index) == offsetof(slotparam, index), "shared parameter layout");
static_assert(offsetof(shaderparamdef, val) == offsetof(slotparam, val), "shared parameter layout");

struct uniformblockentry
{
    const char *name;
    const char *block; // null for a plain uniform
    int32_t location, stamp, binding, stride, offset, size;
    const void *data;
};

struct shaderattrib
{
    const char *name;
    int32_t location;
};

struct shaderrecord
{
    char *name = nullptr; // the table key
    char *vertextext = nullptr, *fragmenttext = nullptr, *defertext = nullptr;
    uint32_t type = 0;
    uint32_t vertexprogram = 0, fragmentprogram = 0;
    uint32_t program = 0, vertexobject = 0, fragmentobject = 0;
    dynarray<shaderparamdef> paramdefs;
    shaderrecord *detailshader = nullptr, *variantof = nullptr, *altshader = nullptr;
    shaderrecord *fastshader[3] = {nullptr, nullptr, nullptr}; // the record itself once made
    dynarray<shaderrecord *> variants[MAXVARIANTROWS];
    uint8_t standard = 0, forced = 0, uniformssetup = 0, native = 1;
    shaderrecord *reusevertex = nullptr, *reusefragment = nullptr;
    shaderparamdef *slotuniforms = nullptr;
    int32_t numslotuniforms = 0, maxslotuniforms = 0;
    uint8_t *slotuniformmap = nullptr; // 16 vertex then 16 fragment bytes
    dynarray<uniformblockentry> uniformblocks;
    dynarray<shaderattrib> attribs;

    bool isglsl() const { return (type & SHADER_GLSL) != 0; }
    bool invalid() const { return (type & SHADER_INVALID) != 0; }
    bool deferred() const { return (type & SHADER_DEFERRED) != 0; }
    bool valid() const { return !(type & (SHADER_INVALID | SHADER_DEFERRED)); }
};

// One of the 24 vertex or 24 fragment parameter slots.
struct shaderparamslot
{
    const char *name;
    float val[4];
    uint8_t local;
    int32_t state; // 0 sent, 1 unknown, 2 changed
    uint32_t stamp;
};

// ---- globals ----
extern shaderrecord *curshader;
extern shaderrecord *defaultshader, *stdworldshader, *rectshader, *cubemapshader, *notextureshader, *nocolorshader,
    *nocolorglslshader, *foggedshader, *foggednotextureshader, *lineshader, *foggedlineshader;
extern shaderparamslot vertexparamslots[MAXPARAMSLOTS], pixelparamslots[MAXPARAMSLOTS];
extern dynarray<slotparam> pendingparams;
extern shaderrecord *slotshader;
// Standard-definition and force-new-definitions flags.
extern bool standardshaders, forceshaders;
extern int32_t renderpath, dbgshader, dbgubo, shaderdetail, nativeshaders, defershaders;
// Limits read from GL by makefallbackshaders (read-only script variables).
extern int32_t maxvpenvparams, maxvplocalparams, maxfpenvparams, maxfplocalparams, maxtexcoords, maxvsuniforms, maxfsuniforms,
    maxvaryings;

// ---- registry ----
// The record when it exists and is defined, else null; never loads.
shaderrecord *findshader(const char *name);
// Null for an unknown name; else loads and selects when not yet defined,
// marks it forced and returns it, defined or not.
shaderrecord *claimshader(const char *name);
// Any record of that name, defined or not; null when absent.
shaderrecord *lookupshader(const char *name);
shaderrecord *makeshaderrecord(const char *name);
// Removes a record (a variant that failed) from the table.
void removeshaderrecord(shaderrecord *s);
// Calls fn for every record in table order.
void forallshaders(void (*fn)(shaderrecord *));
void applyshader(shaderrecord *s);
void applyvariant(shaderrecord *s, int column, int row, slot *texslot);
// The one shared copy of a parameter name; never null.
const char *internparamname(const char *name);
// Called when the records' detail shaders may have changed (rebuildshaders,
// the detail setting), for what links parameters to them; the texture slots
// set it (slotparams.cpp).
extern void (*detailshaderschangedhook)();

// ---- definition and compilation ----
shaderrecord *newshader(uint32_t type, const char *name, const char *vs, const char *ps, shaderrecord *owner, int row);
bool compileshader(shaderrecord *s);
void cleanupshader(shaderrecord *s, bool invalidate);
void loaddeferred(shaderrecord *s);
void fixdetailshader(shaderrecord *s, bool force, bool recurse);
void setupuniforms(shaderrecord *s, slot *texslot);
// What setupuniforms asks of a texture slot: calls bind with the sampler
// name and unit of each of the slot's layers, units counted from unit on.
// Set by the texture slots (slotparams.cpp).
extern void (*slotsamplershook)(const slot *texslot, int unit, void (*bind)(const char *name, int unit));
bool probeglsl();
// Unbinds the current shader's programs.
void unbindshader();

// ---- parameters ----
void putenvparam(const char *name, int kind, int index, float x, float y, float z, float w);
void putlocalparam(const char *name, int kind, int index, float x, float y, float z, float w);
void putlocalparamv(const char *name, int kind, int index, const float *v);
void dirtyenvparams(int kind, int first, int count);
void flushshaderparams(shaderrecord *s, slot *texslot);
// Sends the parameters of the lists (the first one's win), then the
// declared defaults of the rest; either list may be null.
void applyshaderparams(shaderrecord *s, const dynarray<slotparam> *first, const dynarray<slotparam> *second);
void bindshader(shaderrecord *s);
int32_t nextparamstamp();
bool envparamsdirty();
void resetparamslots();
// Links parameters to a shader's declared ones (link -1 when none or equal
// to the default); without a shader and with clear every link is -1.
void linkslotparams(dynarray<slotparam> &params, shaderrecord *s, bool clear);
// Test hook: the slot stamp counter.
void setparamstampcounter(uint32_t counter);
void setuniformstampcounter(int32_t counter);

// ---- files, fallbacks, release and rebuild ----
void makefallbackshaders();
// "data/glsl.cfg" on path 2, else "data/stdshader.cfg".
const char *shaderdefsfile();
void readshaderdefs();
void releaseshaders();
// Called last by releaseshaders, for the GL objects drawn with the shaders
// (the post-processing chain, which sets it: postfx.cpp).
extern void (*shadersreleasedhook)();
void rebuildshaders();
