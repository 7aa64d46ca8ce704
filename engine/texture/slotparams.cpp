// Slot shader parameters: a slot's shader and parameters, their links to the shader's declared ones, and the samplers of a slot's layers.
#include <cstring>

#include "base/fixedtext.h"
#include "engine/shader/shader.h"
#include "engine/texture/slots.h"

// Ties slots and vslots to their shaders by linking parameters to the detail shader's declared
// ones and deriving a vslot's glow and environment-map values from them. Lookups go from the vslot
// to its slot and then to the shader's defaults, so the most specific value wins. New slots copy
// the shared slotshader and pendingparams, which stay in force until resetslotshader. Linking a
// slot with load set comes first, as it prepares the detail shader that linkvslotshader reads.
void linkslotshader(slot *s, bool load)
{
    if(!s || !s->shader)
        return;
    if(load && !s->shader->detailshader)
        fixdetailshader(s->shader, true, true);
    linkslotparams(s->params, s->shader->detailshader, load);
}

// The result points into a parameter list, so it must be used before that list changes.
const float *findvslotparam(vslot *vs, const char *name)
{
    for(const slotparam &p : vs->params)
        if(p.name && !strcmp(p.name, name))
            return p.val;
    return findslotparam(vs->slot, name, -1, -1);
}

// Three components limited to 0..1, a NaN becoming 1.
static void unitcolour(float *out, const float *v)
{
    // Only a NaN differs from itself, which is what the first test relies on. The input -0.5, 0.3,
    // 2 gives 0, 0.3, 1.
    for(int i = 0; i < 3; i++)
        out[i] = !(v[i] == v[i]) ? 1.0f : v[i] < 0 ? 0.0f : v[i] > 1 ? 1.0f : v[i];
}

void linkvslotshader(vslot *vs, bool load)
{
    if(!vs || !vs->slot || !vs->slot->shader)
        return;
    shaderrecord *detail = vs->slot->shader->detailshader;
    linkslotparams(vs->params, detail, load);
    if(!detail)
        return;
    if(vs->slot->texmask & (1 << TEX_GLOW))
    {
        // A parameter found nowhere leaves the field at the value it already has.
        if(const float *v = findvslotparam(vs, "glowcolor"))
            unitcolour(vs->glowcolor, v);
        if(const float *v = findvslotparam(vs, "pulseglowcolor"))
            unitcolour(vs->pulseglowcolor, v);
        if(const float *v = findvslotparam(vs, "pulseglowspeed"))
            vs->pulseglowspeed = v[0] / 1000.0f;
    }
    if(detail->type & SHADER_ENVMAP)
        if(const float *v = findvslotparam(vs, "envscale"))
            unitcolour(vs->envscale, v);
}

void setslotshader(slot *s)
{
    s->shader = slotshader;
    if(!s->shader)
    {
        s->shader = stdworldshader;
        return;
    }
    // The pending list is not emptied here, so the next slot takes the same parameters too.
    dynarrayput(s->params, pendingparams.buf, pendingparams.count);
}

void resetslotshader()
{
    slotshader = nullptr;
    dynarrayshrink(pendingparams, 0);
}

const float *findslotparam(slot *s, const char *name, int kind, int index)
{
    if(!s)
        return nullptr;
    // With a name, either the name or the pair of kind and index is enough for a match; without
    // one, only the pair counts.
    for(const slotparam &p : s->params)
        if(name ? (p.name && !strcmp(p.name, name)) || (p.kind == kind && p.index == index) : p.kind == kind && p.index == index)
            return p.val;
    if(s->shader && s->shader->detailshader)
        for(const shaderparamdef &d : s->shader->detailshader->paramdefs)
            if(name ? (d.name && !strcmp(d.name, name)) || (d.kind == kind && d.index == index) : d.kind == kind && d.index == index)
                return d.val;
    return nullptr;
}

void applyslotparams(shaderrecord *s, slot *texslot, vslot *vs)
{
    applyshaderparams(s, vs ? &vs->params : nullptr, texslot ? &texslot->params : nullptr);
}

// ---- what the shaders ask of slots ----------------------------------------------------------

// The units follow the order in which the world batches bind the slot's
// layers: a layer takes its unit whether or not the program samples it, and
// a layer merged into another has no texture to bind.
static void slotsamplers(const slot *texslot, int unit, void (*bind)(const char *name, int unit))
{
    int secondary = 0;
    for(const slotlayer &l : texslot->layers)
    {
        fixedtext stex = "";
        const char *name = nullptr;
        switch(l.kind)
        {
        // The diffuse map has unit 0 for itself and does not advance the counter. If unit starts
        // at 1, the layers diffuse, normal, merged specular and two unknown ones bind diffusemap
        // 0, normalmap 1, stex0 2 and stex1 3.
        case TEX_DIFFUSE:
            bind("diffusemap", 0);
            continue;
        case TEX_UNKNOWN:
            formattext(stex, "stex%d", secondary++);
            name = stex;
            break;
        case TEX_DECAL:
            name = "decal";
            break;
        case TEX_NORMAL:
            name = "normalmap";
            break;
        case TEX_GLOW:
            name = "glowmap";
            break;
        case TEX_SPEC:
        case TEX_DEPTH:
            if(l.combined >= 0)
                continue;
            name = l.kind == TEX_SPEC ? "specmap" : "depthmap";
            break;
        default:
            continue;
        }
        bind(name, unit++);
    }
}

static const bool shaderhooksset = (slotsamplershook = slotsamplers, detailshaderschangedhook = relinkslotshaders, true);
