// Shader parameters: the vertex and fragment slots and what reaches the GPU, declared and slot parameters, binding, and the parameter commands.
#include <cmath>
#include <cstring>

#include "engine/core/glfuncs.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"
#include "engine/shader/shadercaps.h"

// Keeps a CPU copy of the vertex and pixel parameter slots and sends changes to the GPU as late
// and as rarely as it can. Stores go through putenvparam, which waits for flushshaderparams, or
// the putlocalparam pair, which send at once to the current shader. Script commands gather named
// or indexed values in pendingparams; linkslotparams ties such lists to a shader's declared
// parameters and applyshaderparams sends them, filling gaps with defaults. A shader has to be
// bound before its uniforms are sent, because GL writes uniforms to the program in use.
static void setvertexparam(int32_t *index, float *x, float *y, float *z, float *w);
static void setpixelparam(int32_t *index, float *x, float *y, float *z, float *w);
static void setuniformparam(const char *name, float *x, float *y, float *z, float *w);
static void setshaderparam(const char *name, float *x, float *y, float *z, float *w);
static void defvertexparam(const char *name, int32_t *index, float *x, float *y, float *z, float *w);
static void defpixelparam(const char *name, int32_t *index, float *x, float *y, float *z, float *w);
static void defuniformparam(const char *name, float *x, float *y, float *z, float *w);
SCRIPTCOMMAND(setvertexparam, "iffff");
SCRIPTCOMMAND(setpixelparam, "iffff");
SCRIPTCOMMAND(setuniformparam, "sffff");
SCRIPTCOMMAND(setshaderparam, "sffff");
SCRIPTCOMMAND(defvertexparam, "siffff");
SCRIPTCOMMAND(defpixelparam, "siffff");
SCRIPTCOMMAND(defuniformparam, "sffff");

// ---- state: wiped only by the GL reset (states) ------------------------------------------

shaderparamslot vertexparamslots[MAXPARAMSLOTS], pixelparamslots[MAXPARAMSLOTS];
// Filled by the parameter commands below and emptied by setshader, so values given before a
// setshader call are lost.
dynarray<slotparam> pendingparams;
shaderrecord *slotshader = nullptr;
// Set when a store leaves work for flushshaderparams on the assembly path. A GLSL flush does not
// clear it, so the pending values survive until an assembly shader is flushed.
static bool envdirty = false;
static uint32_t slotstampcounter = 0;
static int32_t uniformstampcounter = 0;

static void initslot(shaderparamslot &p)
{
    p.name = nullptr;
    // All bits set makes each float a NaN, which compares unequal to everything, so the first
    // store cannot look like a repeat.
    memset(p.val, 0xFF, sizeof(p.val));
    p.local = 0;
    // State 0 means the GPU has the value, 1 that its copy is unknown, and 2 that a new value is
    // stored here but not yet sent.
    p.state = 1;
    p.stamp = 0;
}

static int initparamslots()
{
    for(int i = 0; i < MAXPARAMSLOTS; i++)
    {
        initslot(vertexparamslots[i]);
        initslot(pixelparamslots[i]);
    }
    return 0;
}
// Exists only to run the initialiser at program start, and must stay below the arrays it fills.
static int paramslotsready = initparamslots();

static inline shaderparamslot &paramslot(int kind, int index)
{
    return (kind == SHPARAM_VERTEX ? vertexparamslots : pixelparamslots)[index];
}

bool envparamsdirty()
{
    return envdirty;
}

// Values, names and stamps are kept; only the belief about what the GPU holds is dropped.
void resetparamslots()
{
    for(int i = 0; i < MAXPARAMSLOTS; i++)
    {
        vertexparamslots[i].state = 1;
        pixelparamslots[i].state = 1;
    }
}

void setparamstampcounter(uint32_t counter)
{
    slotstampcounter = counter;
}

void setuniformstampcounter(int32_t counter)
{
    uniformstampcounter = counter;
}

// ---- stores ----------------------------------------------------------------------------

// Renumbers the 48 slots 1..48 in their stamp order once the counter wraps.
static void renumberstamps()
{
    shaderparamslot *order[2 * MAXPARAMSLOTS];
    // Slots that were never stored still have stamp 0 and sort to the front; equal stamps keep
    // this array order, vertex before pixel.
    for(int i = 0; i < MAXPARAMSLOTS; i++)
    {
        order[i] = &vertexparamslots[i];
        order[MAXPARAMSLOTS + i] = &pixelparamslots[i];
    }
    // insertion sort: 48 entries, once in 2^32 stores
    for(int i = 1; i < 2 * MAXPARAMSLOTS; i++)
        for(int j = i; j > 0 && order[j - 1]->stamp > order[j]->stamp; j--)
        {
            shaderparamslot *t = order[j];
            order[j] = order[j - 1];
            order[j - 1] = t;
        }
    for(int i = 0; i < 2 * MAXPARAMSLOTS; i++)
        order[i]->stamp = uint32_t(i + 1);
    slotstampcounter = 2 * MAXPARAMSLOTS;
}

// Keeps the name pointer itself, so the string must outlive the slot. A larger stamp means a later
// store.
static void stampslot(shaderparamslot &p, const char *name)
{
    p.name = name;
    if(++slotstampcounter == 0)
        renumberstamps();
    p.stamp = slotstampcounter;
}

// Uploads four floats to a uniform entry when they differ from its sent copy.
static void uploaduniform(shaderparamdef &e, const float *v)
{
    // Compares all four floats as bytes whatever the uniform's size, so a change in w re-sends
    // even a vec2, and 0.0 and -0.0 count as different. The entry's program must be in use, or the
    // sent copy would record a value that went elsewhere.
    if(!memcmp(e.sent, v, sizeof(e.sent)))
        return;
    memcpy(e.sent, v, sizeof(e.sent));
    switch(e.type)
    {
    case GL_FLOAT:
        glUniform1fv_(e.location, 1, v);
        break;
    case GL_FLOAT_VEC2:
        glUniform2fv_(e.location, 1, v);
        break;
    case GL_FLOAT_VEC3:
        glUniform3fv_(e.location, 1, v);
        break;
    case GL_FLOAT_VEC4:
        glUniform4fv_(e.location, 1, v);
        break;
    default:
        break;
    }
}

static GLenum programtarget(int kind)
{
    return kind == SHPARAM_VERTEX ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
}

// Delivers one slot to whatever is bound: as a uniform for GLSL, otherwise as an env parameter.
static void sendslotnow(int kind, int index)
{
    shaderparamslot &p = paramslot(kind, index);
    if(curshader && curshader->isglsl())
    {
        // GLSL programs have uniforms for slots 0..15 only
        if(index >= RESERVEDSHADERPARAMS || !curshader->program)
            return;
        // The map is made on first use: bytes 0..15 for vertex slots and 16..31 for pixel slots,
        // with 0xFF for not looked up yet. Pixel slot 3 is byte 19.
        if(!curshader->slotuniformmap)
        {
            curshader->slotuniformmap = (uint8_t *)memalloc(32);
            memset(curshader->slotuniformmap, 0xFF, 32);
        }
        int at = curshader->slotuniformmap[(kind == SHPARAM_VERTEX ? 0 : 16) + index];
        if(at == 0xFF)
            at = resolveslotuniform(curshader, kind, index, p.local != 0);
        // A number at or past the count means the program has no uniform for this slot, and
        // nothing is sent.
        if(at < curshader->numslotuniforms)
            uploaduniform(curshader->slotuniforms[at], p.val);
        // The GLSL branch leaves p.state alone, because the assembly env parameter has not
        // received the value.
        return;
    }
    if(p.state == 2 && glProgramEnvParameter4fvARB_)
    {
        glProgramEnvParameter4fvARB_(programtarget(kind), GLuint(index), p.val);
        p.state = 0;
    }
}

// Stores without sending; the value goes out with the next flush, so several stores to one slot
// before a draw cost one upload.
void putenvparam(const char *name, int kind, int index, float x, float y, float z, float w)
{
    shaderparamslot &p = paramslot(kind, index);
    stampslot(p, name);
    // An equal value is a repeat only if the GPU's copy is not unknown. In state 1 the same
    // numbers must go through the full store to be sent again.
    if(p.state != 1 && p.val[0] == x && p.val[1] == y && p.val[2] == z && p.val[3] == w)
    {
        p.local = 0;
        // The waiting value may come from a local store made under a GLSL shader, which does not
        // raise envdirty. Now that the slot is no longer local, the flush has to find it.
        if(p.state == 2)
            envdirty = true;
        return;
    }
    p.val[0] = x;
    p.val[1] = y;
    p.val[2] = z;
    p.val[3] = w;
    p.state = 2;
    p.local = 0;
    envdirty = true;
}

void putlocalparamv(const char *name, int kind, int index, const float *v)
{
    shaderparamslot &p = paramslot(kind, index);
    stampslot(p, name);
    // State 1 forces a fresh store even for identical bytes, since the GPU may hold something
    // else.
    if(p.state == 1 || memcmp(p.val, v, sizeof(p.val)))
    {
        memcpy(p.val, v, sizeof(p.val));
        p.state = 2;
    }
    // Marks the slot as sent directly, so the assembly flush passes over it. It has to be set
    // before sendslotnow, which hands the flag to the uniform lookup.
    p.local = 1;
    sendslotnow(kind, index);
}

// Same path as putlocalparamv, but compares as floats, so -0.0 over 0.0 is taken as unchanged
// here.
void putlocalparam(const char *name, int kind, int index, float x, float y, float z, float w)
{
    shaderparamslot &p = paramslot(kind, index);
    stampslot(p, name);
    if(p.state == 1 || p.val[0] != x || p.val[1] != y || p.val[2] != z || p.val[3] != w)
    {
        p.val[0] = x;
        p.val[1] = y;
        p.val[2] = z;
        p.val[3] = w;
        p.state = 2;
    }
    p.local = 1;
    sendslotnow(kind, index);
}

// For when something else has overwritten env parameters. State 1 is not itself sent by the flush;
// each slot waits for its next store.
void dirtyenvparams(int kind, int first, int count)
{
    int end = first + count;
    // Clips the range to the array: first 20 with count 10 would end at 30 and is cut to the 24
    // slots there are. A negative first starts at 0.
    if(end > MAXPARAMSLOTS - 1)
        end = MAXPARAMSLOTS;
    for(int i = first < 0 ? 0 : first; i < end; i++)
        paramslot(kind, i).state = 1;
}

// ---- flushing and binding ----------------------------------------------------------------

void flushshaderparams(shaderrecord *s, slot *texslot)
{
    if(!s)
        return;
    if(s->isglsl())
    {
        // Done on the first flush only, as the flag is set at the end, and before the loop that
        // reads the slot uniforms.
        if(!s->uniformssetup)
            setupuniforms(s, texslot);
        for(int i = 0; i < s->numslotuniforms; i++)
        {
            shaderparamdef &e = s->slotuniforms[i];
            if(e.index < 0)
                continue;
            shaderparamslot &p = e.kind == SHPARAM_VERTEX ? vertexparamslots[e.index] : pixelparamslots[e.index];
            // Offers each slot on every flush; the entry's own sent copy filters out what this
            // program already has, so programs can lag behind one another.
            uploaduniform(e, p.val);
        }
    }
    else if(envdirty && glProgramEnvParameter4fvARB_)
    {
        for(int kind = SHPARAM_VERTEX; kind <= SHPARAM_PIXEL; kind++)
            for(int i = 0; i < RESERVEDSHADERPARAMS; i++)
            {
                shaderparamslot &p = paramslot(kind, i);
                if(p.local || p.state != 2)
                    continue;
                glProgramEnvParameter4fvARB_(programtarget(kind), GLuint(i), p.val);
                p.state = 0;
            }
        envdirty = false;
    }
    s->uniformssetup = 1;
}

void bindshader(shaderrecord *s)
{
    // An invalid or deferred shader is refused and the old one stays current, so callers flush
    // curshader and not the shader they asked for.
    if(!s || s == curshader || (s->type & (SHADER_INVALID | SHADER_DEFERRED)))
        return;
    if(s->isglsl())
    {
        if(glUseProgram_)
            glUseProgram_(s->program);
    }
    else if(glBindProgramARB_)
    {
        // A GLSL program in use takes precedence over the assembly targets, so it must be released
        // before the ARB programs can take effect.
        if(curshader && curshader->isglsl() && glUseProgram_)
            glUseProgram_(0);
        glBindProgramARB_(GL_VERTEX_PROGRAM_ARB, s->vertexprogram);
        glBindProgramARB_(GL_FRAGMENT_PROGRAM_ARB, s->fragmentprogram);
    }
    curshader = s;
}

int32_t nextparamstamp()
{
    // On wrap-around each uniform block's stamp becomes -1, a value this counter does not hand
    // out, so an old block cannot match a reused number. The sequence then runs 0, 1, 2 again.
    if(uniformstampcounter == INT32_MAX)
    {
        uniformstampcounter = 0;
        forallshaders([](shaderrecord *s) {
            for(uniformblockentry &u : s->uniformblocks)
                u.stamp = -1;
        });
        return 0;
    }
    return ++uniformstampcounter;
}

// ---- declared and slot parameters ---------------------------------------------------------

// Sends an assembly declared parameter into env slot 16 + index.
static void sendreservedparam(const shaderparamdef &d, const float *v)
{
    int kind = d.kind == SHPARAM_VERTEX ? SHPARAM_VERTEX : SHPARAM_PIXEL;
    shaderparamslot &p = paramslot(kind, RESERVEDSHADERPARAMS + d.index);
    // Skips only when the value is equal and the GPU is known to hold it; an equal value in state
    // 1 or 2 is still sent.
    if(memcmp(p.val, v, sizeof(p.val)))
        memcpy(p.val, v, sizeof(p.val));
    else if(p.state == 0)
        return;
    if(glProgramEnvParameter4fvARB_)
        glProgramEnvParameter4fvARB_(programtarget(kind), GLuint(RESERVEDSHADERPARAMS + d.index), p.val);
    p.local = 1;
    p.state = 0;
}

// Values in first win over second, and a parameter set by neither gets the shader's own default.
// Links must come from linkslotparams for this same shader. For GLSL the shader must already be
// bound.
void applyshaderparams(shaderrecord *s, const dynarray<slotparam> *first, const dynarray<slotparam> *second)
{
    if(!s)
        return;
    const dynarray<slotparam> *lists[2] = {first, second};
    if(s->isglsl())
    {
        // One bit per declared parameter. If link 3 is in both lists, the first sets bit 3 (value
        // 8) and the second is passed over. MAXSHADERPARAMDEFS must not exceed 32, or the shift
        // leaves the mask.
        uint32_t done = 0;
        for(const dynarray<slotparam> *list : lists)
        {
            if(!list)
                continue;
            for(const slotparam &p : *list)
            {
                if(p.link < 0 || p.link >= s->paramdefs.count || p.link >= MAXSHADERPARAMDEFS)
                    continue;
                if(done & (1u << p.link))
                    continue;
                done |= 1u << p.link;
                shaderparamdef &d = s->paramdefs[p.link];
                if(d.location >= 0)
                    uploaduniform(d, p.val);
            }
        }
        for(int i = 0; i < s->paramdefs.count && i < MAXSHADERPARAMDEFS; i++)
            if(!(done & (1u << i)) && s->paramdefs[i].location >= 0)
                uploaduniform(s->paramdefs[i], s->paramdefs[i].val);
        return;
    }
    // Assembly parameters are tracked twice: by register for each stage, as two definitions may
    // share an index, and by definition, to know which defaults are still due.
    uint32_t donemask[2] = {0, 0};
    uint32_t donedefs = 0;
    for(const dynarray<slotparam> *list : lists)
    {
        if(!list)
            continue;
        for(const slotparam &p : *list)
        {
            if(p.link < 0 || p.link >= s->paramdefs.count || p.link >= MAXSHADERPARAMDEFS)
                continue;
            const shaderparamdef &d = s->paramdefs[p.link];
            if(p.kind == SHPARAM_UNIFORM || d.kind == SHPARAM_UNIFORM || d.index < 0 || d.index >= MAXSHADERPARAMS)
                continue;
            uint32_t &mask = donemask[d.kind == SHPARAM_VERTEX ? 0 : 1];
            if(mask & (1u << d.index))
                continue;
            mask |= 1u << d.index;
            donedefs |= 1u << p.link;
            sendreservedparam(d, p.val);
        }
    }
    for(int i = 0; i < s->paramdefs.count && i < MAXSHADERPARAMDEFS; i++)
    {
        const shaderparamdef &d = s->paramdefs[i];
        if(donedefs & (1u << i) || (d.kind != SHPARAM_VERTEX && d.kind != SHPARAM_PIXEL) || d.index < 0 || d.index >= MAXSHADERPARAMS)
            continue;
        uint32_t &mask = donemask[d.kind == SHPARAM_VERTEX ? 0 : 1];
        if(mask & (1u << d.index))
            continue;
        mask |= 1u << d.index;
        sendreservedparam(d, d.val);
    }
}

// Stores in each parameter the position of its matching definition, for applyshaderparams. With no
// shader the old links stay unless clear is set.
void linkslotparams(dynarray<slotparam> &params, shaderrecord *s, bool clear)
{
    if(!s)
    {
        if(clear)
            for(slotparam &p : params)
                p.link = -1;
        return;
    }
    for(slotparam &p : params)
    {
        p.link = -1;
        for(int i = 0; i < s->paramdefs.count; i++)
        {
            const shaderparamdef &d = s->paramdefs[i];
            // Names are compared by pointer, so both sides must come from internparamname. Unnamed
            // parameters match by kind and index.
            bool match = p.name ? d.name == p.name : (d.kind == p.kind && d.index == p.index);
            if(!match)
                continue;
            // A value equal to the default keeps link -1; the default is then sent anyway unless
            // the other list overrides it.
            if(memcmp(d.val, p.val, sizeof(d.val)))
                p.link = i;
            break;
        }
    }
}

// ---- pending parameters -------------------------------------------------------------------

static void addpendingparam(int kind, const char *name, int index, float x, float y, float z, float w)
{
    // Only register kinds have an index to check; uniform and lookup parameters pass -1 and are
    // found by name.
    if((kind == SHPARAM_VERTEX || kind == SHPARAM_PIXEL) && (index < 0 || index >= MAXSHADERPARAMS))
    {
        consoleprinttype(CON_ERROR, "shader param index must be 0..%d\n", MAXSHADERPARAMS - 1);
        return;
    }
    if(name)
        name = internparamname(name);
    // A repeat overwrites the value in place, so the list holds one entry for each name or index
    // within a kind.
    for(slotparam &p : pendingparams)
        if(p.kind == kind && (name ? p.name == name : p.index == index))
        {
            p.val[0] = x;
            p.val[1] = y;
            p.val[2] = z;
            p.val[3] = w;
            return;
        }
    slotparam p = {name, kind, index, -1, {x, y, z, w}};
    dynarrayadd(pendingparams, p);
}

// An empty name becomes null, which makes addpendingparam match by index; otherwise all unnamed
// parameters of a kind would share one entry.
static const char *optionalname(const char *name)
{
    return name && name[0] ? name : nullptr;
}

static void setvertexparam(int32_t *index, float *x, float *y, float *z, float *w)
{
    addpendingparam(SHPARAM_VERTEX, nullptr, *index, *x, *y, *z, *w);
}

static void setpixelparam(int32_t *index, float *x, float *y, float *z, float *w)
{
    addpendingparam(SHPARAM_PIXEL, nullptr, *index, *x, *y, *z, *w);
}

static void setuniformparam(const char *name, float *x, float *y, float *z, float *w)
{
    addpendingparam(SHPARAM_UNIFORM, name, -1, *x, *y, *z, *w);
}

static void setshaderparam(const char *name, float *x, float *y, float *z, float *w)
{
    addpendingparam(SHPARAM_LOOKUP, name, -1, *x, *y, *z, *w);
}

static void defvertexparam(const char *name, int32_t *index, float *x, float *y, float *z, float *w)
{
    addpendingparam(SHPARAM_VERTEX, optionalname(name), *index, *x, *y, *z, *w);
}

static void defpixelparam(const char *name, int32_t *index, float *x, float *y, float *z, float *w)
{
    addpendingparam(SHPARAM_PIXEL, optionalname(name), *index, *x, *y, *z, *w);
}

static void defuniformparam(const char *name, float *x, float *y, float *z, float *w)
{
    addpendingparam(SHPARAM_UNIFORM, name, -1, *x, *y, *z, *w);
}
