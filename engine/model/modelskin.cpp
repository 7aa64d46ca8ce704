// Model skins: defaults, binding a skin before a mesh is drawn, the model shader choice and its parameters, the fixed-function units, batch state.
#include "engine/model/modelskin.h"

#include <GL/glext.h>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/lighting/lighting.h"
#include "engine/model/animmodel.h"
#include "engine/render/glare.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/shadowmap.h"
#include "engine/render/worldpasses.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"
#include "engine/texture/texture.h"

// lightmodels, envmapmodels, glowmodels and bumpmodels are registered with
// the model registry, whose hook re-claims the loaded models' shaders.
INTVARP(fullbrightmodels, 0, 0, 200);

// A copy of the GL state that the code below compares against before it changes GL, so a state
// change that bypasses it makes later skins skip calls they need. The values are positional and
// must follow the field order of modelglstate. Culling starts on, and -1 as alpha threshold or
// environment unit means none set yet.
modelglstate modelgl = {
    false, false, false, false, false, false, false, false, false, false, false, false, false, true, -1, nullptr, nullptr, nullptr,
    0,     0,     0,     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, false, -1, 1, {1, 1, 1}, {0, 0, 1},
    false};

void(APIENTRY *modelalphafunc)(GLenum func, GLclampf ref) = glAlphaFunc;

static bool shadersinuse()
{
    return renderpath != 0;
}

// Without the multitexture entry point the call does nothing, and whatever follows acts on the one
// unit there is.
static void activeunit(int unit)
{
    if(glActiveTextureARB_)
        glActiveTextureARB_(GLenum(GL_TEXTURE0_ARB + unit));
}

// Vertex attribute arrays belong to the assembly and GLSL paths; fetched
// when first needed, so that a GL without them never calls them.
static void disableattribarray(GLuint index)
{
    static PFNGLDISABLEVERTEXATTRIBARRAYARBPROC disable =
        reinterpret_cast<PFNGLDISABLEVERTEXATTRIBARRAYARBPROC>(glprocreader("glDisableVertexAttribArrayARB"));
    if(disable)
        disable(index);
}

// Rescaling corrects unit normals for a uniform scale in the modelview and costs less than
// GL_NORMALIZE, which is the fallback where the extension is missing.
static GLenum rescalemode()
{
    return glcaps.hasrescalenormal ? GL_RESCALE_NORMAL_EXT : GL_NORMALIZE;
}

static void setrescalenormal(bool on)
{
    if(modelgl.rescalenormal == on)
        return;
    if(on)
        glEnable(rescalemode());
    else
        glDisable(rescalemode());
    modelgl.rescalenormal = on;
}

static bool isstub(const textureentry *t)
{
    return t && (t->type & TEX_STUB);
}

// ---- skins ----------------------------------------------------------------------------------------

bool modelskin::bumpmapped() const
{
    return shadersinuse() && normalmap && bumpmodels;
}

// The fixed path needs more than two units, because the diffuse texture and the masks take the
// first two and the cube map a third.
bool skinenvmapped(const modelskin &s)
{
    return glcaps.hascubemap && s.envmapmax > 0 && envmapmodels && (shadersinuse() || maxtmus > 2);
}

bool skinneedsnormals(const modelskin &s)
{
    return shadersinuse() || (lightmodels && s.fullbright == 0) || skinenvmapped(s);
}

bool skinneedstangents(const modelskin &s)
{
    return shadersinuse() && bumpmodels && s.normalmap;
}

// A count of 0 means one skin for each mesh. Skins already there keep their settings and new ones
// are only appended: a part with three meshes and one skin gains two. Without meshes a count of 0
// adds nothing.
void initskins(modelpart *part, textureentry *tex, textureentry *masks, int count)
{
    if(!count)
    {
        if(!part->meshes)
            return;
        count = part->meshes->meshes.count;
    }
    while(part->skins.count < count)
    {
        modelskin s;
        s.owner = part;
        s.tex = tex;
        s.masks = masks;
        dynarrayadd(part->skins, s);
    }
}

// ---- the shader choice ---------------------------------------------------------------------------

enum
{
    NUMMODELSHADERS = 14,
    NOTEXTUREMODEL = 12,
    SHADOWMAPCASTER = 13
};

// The order is relied on by skinshaderrow: six bump-mapped names, then the same six without bump
// mapping, so adding 6 to a row drops the bump map. The last two are picked by NOTEXTUREMODEL and
// SHADOWMAPCASTER.
static const char *const modelshadernames[NUMMODELSHADERS] = {
    "bumpenvmapmodel", "bumpenvmapnospecmodel", "bumpmasksmodel", "bumpmasksnospecmodel", "bumpmodel",      "bumpnospecmodel",
    "envmapmodel",     "envmapnospecmodel",     "masksmodel",     "masksnospecmodel",     "stdmodel",       "nospecmodel",
    "notexturemodel",  "shadowmapcaster"};

// Shader records never move, so each name is looked up once and kept.
static shaderrecord *modelshader(int which)
{
    // The looked flags are kept apart from the pointers so that a null result is remembered too
    // and not asked for again.
    static shaderrecord *found[NUMMODELSHADERS] = {};
    static bool looked[NUMMODELSHADERS] = {};
    if(!looked[which])
    {
        found[which] = claimshader(modelshadernames[which]);
        looked[which] = true;
    }
    return found[which];
}

// An environment map outranks masks, and masks outrank plain specular. A lit skin with masks, no
// normal map and no environment map gives 6 + 2 = 8, "masksmodel"; with lightmodels off and
// glowmodels on it gives 9, "masksnospecmodel".
static int skinshaderrow(const modelskin &s, bool envflag, bool masksflag)
{
    bool lit = lightmodels && s.fullbright == 0;
    bool shiny = s.specular >= 0.01f;
    int base = s.bumpmapped() ? 0 : 6;
    if(envflag)
        return base + (lit && (masksflag || shiny) ? 0 : 1);
    if(masksflag && lit)
        return base + 2;
    if(masksflag && glowmodels)
        return base + 3;
    return base + (shiny && lit ? 4 : 5);
}

// Null means that the skin brings its own shader, so no name from the table applies.
const char *skinshadername(const modelskin &s, bool envflag, bool masksflag)
{
    return s.shader ? nullptr : modelshadernames[skinshaderrow(s, envflag, masksflag)];
}

shaderrecord *chooseskinshader(const modelskin &s, bool envflag, bool masksflag)
{
    return s.shader ? s.shader : modelshader(skinshaderrow(s, envflag, masksflag));
}

// Has the skin's shader looked up before the first draw and, for a masks texture that is still a
// stub, first swaps in a texture with glow and environment strength worked into it. The skin's
// masks pointer is changed for good.
void preloadskinshader(modelskin &s)
{
    bool envflag = skinenvmapped(s);
    if(isstub(s.masks) && s.masks->name && !strncmp(s.masks->name, "<stub>", 6))
    {
        // The scale follows the glow steps of setupfixedtexunits, which multiplies by 4, 2 or 1
        // while drawing. Rounding to sixteenths lets skins with nearly equal values share one
        // texture name: glow 3 gives scale 4 and 0.75, and an environment range of 0.1 to 0.5
        // gives 0.18, rounded to 0.1875.
        float scale = s.glow > 2 ? 4 : (s.glow > 1 ? 2 : 1);
        float glow = std::floor(s.glow / scale * 16 + 0.5f) / 16;
        float env = s.envmapmax > 0 ? 0.2f * s.envmapmax + 0.8f * s.envmapmin : 0;
        env = std::floor(env * 16 + 0.5f) / 16;
        fixedtext name;
        formattext(name, "<ffmask:%.2f,%.2f>%s", glow, env, s.masks->name + 6);
        s.masks = findtexture(name, 0, true, false);
    }
    bool masksflag = s.masks != fallbacktexture && !isstub(s.masks) && (lightmodels || glowmodels || envflag);
    // The result is dropped on purpose: the call is made so that modelshader looks the name up now
    // and keeps it.
    chooseskinshader(s, envflag, masksflag);
}

// ---- shader parameters -----------------------------------------------------------------------

static int drawncode(const partanimframes *as)
{
    // Without animation frames there are no flags, so such a draw is neither full-bright nor
    // skinless.
    return as ? as->cur.anim : 0;
}

static float skinfullbright(const partanimframes *as)
{
    return drawncode(as) & animfullbright ? float(fullbrightmodels) / 100.0f : 0.0f;
}

void setskinshaderparams(const modelskin &s, const partanimframes *as, bool)
{
    float alpha = modelgl.transparency;
    if(s.fullbright != 0)
    {
        // The colour is halved here and the scale of 2 in lightscale makes up for it, which leaves
        // room for fullbright values up to 2 before the colour passes 1. The two zeros take light
        // direction and ambient out.
        glColor4f(s.fullbright / 2, s.fullbright / 2, s.fullbright / 2, alpha);
        putenvparam("lightscale", SHPARAM_VERTEX, 2, 0, 0, 2, 0);
        putenvparam("lightscale", SHPARAM_PIXEL, 2, 0, 0, 2, 0);
    }
    else
    {
        float fb = skinfullbright(as);
        // bright + 2 * dim is 0.8 with the defaults and stays so until bright itself passes 0.8,
        // when dim becomes 0. With fb at 1.5, bright is 0.5 and dim 0.15; with fb at 2, bright is
        // 1 and the directional share is gone.
        float bright = 0.2f, dim = 0.3f;
        if(fb - 1 > 0.2f)
        {
            bright = fb - 1;
            dim = 0.8f - bright > 0 ? (0.8f - bright) / 2 : 0;
        }
        float amb = dim * std::max(s.ambient, fb);
        const float *c = modelgl.lightcolor;
        glColor4f(std::max(c[0], fb), std::max(c[1], fb), std::max(c[2], fb), alpha);
        putenvparam("lightscale", SHPARAM_VERTEX, 2, dim - amb, dim, bright + amb, 0);
        putenvparam("lightscale", SHPARAM_PIXEL, 2, dim - amb, dim, bright + amb, 0);
    }
    float glow = s.glow;
    if(s.glowpulse > 0)
    {
        // glowpulse counts cycles per millisecond. The distance of f from 0.5 runs from 0 to 0.5,
        // so the glow swings between glow and glow + glowdelta: with glow 1 and glowdelta 0.5 it
        // is 1.5 at the start of a cycle and 1 halfway.
        float p = float(gamemillis) * s.glowpulse;
        float f = p - std::floor(p);
        glow += 2 * s.glowdelta * std::fabs(f - 0.5f);
    }
    // Multiplying by the switches zeroes the specular or glow share when that switch is off, even
    // if a skin's own shader still reads the masks.
    putenvparam("maskscale", SHPARAM_PIXEL, 4, s.specular * 0.5f * float(lightmodels), glow * 0.5f * float(glowmodels), s.specglare * 16,
                s.glowglare * 4);
    float t = float(gamemillis);
    putenvparam("texscroll", SHPARAM_VERTEX, 5, t / 1000, t * s.scrollu / 1000, t * s.scrollv / 1000, 0);
    // The pair is a negative range and the maximum, so a factor of 0 gives envmapmax and a factor
    // of 1 gives envmapmin. Bump-mapped skins receive it in the pixel stage, others in the vertex
    // stage.
    if(modelgl.envmapunitindex >= 0 && s.envmapmax > 0)
        putenvparam("envmapscale", s.bumpmapped() ? SHPARAM_PIXEL : SHPARAM_VERTEX, 3, s.envmapmin - s.envmapmax, s.envmapmax, 0, 0);
}

// ---- the fixed-function units -------------------------------------------------------------------

// A colour's largest component brought towards 1, by at most 1.5.
static void boostlight(float *c)
{
    // All components get the same factor, which keeps the hue: (0.5, 0.25, 0) becomes (0.75,
    // 0.375, 0), since 1 / 0.5 is cut to 1.5. Near-black colours are left alone to keep the
    // division sound.
    float most = std::max(c[0], std::max(c[1], c[2]));
    if(most > 0.001f && most < 1)
    {
        float f = std::min(1 / most, 1.5f);
        for(int k = 0; k < 3; k++)
            c[k] *= f;
    }
}

// Sets lighting, then the texture units, then colours. The units may multiply their output by 2 or
// 4, so k carries the inverse into the material or vertex colour. bindskin must call this before
// it binds textures, because glowunit decides which unit gets which texture.
void setupfixedtexunits(const modelskin &s, const partanimframes *as, bool masksflag)
{
    if(s.fullbright != 0)
    {
        if(modelgl.lighting)
        {
            glDisable(GL_LIGHTING);
            modelgl.lighting = false;
        }
    }
    else if(lightmodels && !modelgl.lighting)
    {
        glEnable(GL_LIGHTING);
        modelgl.lighting = true;
        setrescalenormal(true);
    }

    // the diffuse texture and the masks swap units with the glow set-up
    if(masksflag != modelgl.glowunit)
        modelgl.lastmasks = modelgl.lastdiffuse = nullptr;

    float fb = skinfullbright(as);
    float c[3];
    for(int k = 0; k < 3; k++)
        c[k] = std::max(modelgl.lightcolor[k], fb);

    float k = 1;
    if(masksflag)
    {
        bool env = modelgl.envmapunitindex >= 0 && s.envmapmax > 0;
        // envmapunit still tells how the previous skin was drawn, as bindskin updates it later.
        // The combiners are thus sent again just when the glow unit comes on or the environment
        // map comes or goes.
        bool resend = !modelgl.glowunit || env != modelgl.envmapunit;
        // overbright is set only while the glow unit is off, so resend is true here and unit 0
        // gets its new combiner right after the doubling is removed.
        if(modelgl.overbright)
        {
            plaintexunit(0);
            modelgl.overbright = false;
        }
        if(resend)
            combinetexunit(0, "1 , C @ T", env ? "= Ta" : "= Ca");
        // A stage's output is clamped to 1, so strong glow needs a scale on unit 1. Glow 1.5 gives
        // scale 2 and k 0.5: the base colour comes out unchanged while the glow gains range.
        int scale = s.glow > 2 ? 4 : (s.glow > 1 || fb > 1 ? 2 : 1);
        activeunit(1);
        if(!modelgl.glowunit)
            glEnable(GL_TEXTURE_2D);
        if(resend)
            combinetexunit(1, "P * T", env ? "= Pa" : "Pa * Ta");
        texunitscales(1, scale, 0);
        activeunit(0);
        modelgl.glowunit = true;
        k = 1.0f / float(scale);
    }
    else
    {
        if(modelgl.glowunit)
            disablesecondtexunit();
        // Vertex colours above 1 would be clamped, so they are halved and unit 0 doubles the
        // product: 1.5 is sent as 0.75.
        if(fb > 1)
        {
            if(!modelgl.overbright)
            {
                combinetexunit(0, "C * T x 2", nullptr);
                modelgl.overbright = true;
            }
            k = 0.5f;
        }
        else if(modelgl.overbright)
        {
            plaintexunit(0);
            modelgl.overbright = false;
        }
    }

    float alpha = modelgl.transparency;
    if(s.fullbright != 0)
        glColor4f(s.fullbright * k, s.fullbright * k, s.fullbright * k, alpha);
    else if(lightmodels)
    {
        // With lighting on, the light's own colours carry c, so the material holds just the unit
        // factor and the transparency.
        GLfloat material[4] = {k, k, k, alpha};
        glMaterialfv(GL_FRONT, GL_AMBIENT, material);
        glMaterialfv(GL_FRONT, GL_DIFFUSE, material);
    }
    else
        glColor4f(c[0] * k, c[1] * k, c[2] * k, alpha);

    if(lightmodels && s.fullbright == 0)
    {
        // Ambient and diffuse share out a total of 1: an ambient of 0.4 gives 0.3 and 0.7. At
        // full-bright 1.5 the product is 1.125, cut to 1 with no diffuse, so the model shows no
        // shading by direction.
        float a = std::max(s.ambient, fb) * 0.75f, d = 0;
        if(a < 1)
            d = 1 - a;
        else
            a = 1;
        GLfloat ambient[4] = {c[0] * a, c[1] * a, c[2] * a, 1}, diffuse[4] = {c[0] * d, c[1] * d, c[2] * d, 1};
        boostlight(ambient);
        boostlight(diffuse);
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    }
}

// ---- binding a skin -------------------------------------------------------------------------------

static void bindtextureon(int unit, GLenum target, GLuint id)
{
    // Expects unit 0 to be active and leaves it active; the rest of the code counts on that.
    if(unit)
        activeunit(unit);
    glBindTexture(target, id);
    if(unit)
        activeunit(0);
}

static void setblending(bool on)
{
    if(modelgl.blending == on)
        return;
    if(on)
    {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    else
        glDisable(GL_BLEND);
    modelgl.blending = on;
}

static void setalphatesting(bool on)
{
    if(modelgl.alphatest == on)
        return;
    if(on)
        glEnable(GL_ALPHA_TEST);
    else
        glDisable(GL_ALPHA_TEST);
    modelgl.alphatest = on;
}

// Brings GL from whatever the previous skin left to what this skin needs. The shader or fixed
// units are set before textures are bound, since that step may swap units and forget the last
// textures. The caller sets the batch's envmapunitindex, light colour and transparency beforehand.
void bindskin(modelskin &s, mesh *m, const partanimframes *as)
{
    if(s.cullface != modelgl.cullface)
    {
        if(s.cullface)
            glEnable(GL_CULL_FACE);
        else
            glDisable(GL_CULL_FACE);
        modelgl.cullface = s.cullface;
    }

    int anim = drawncode(as);
    if(anim & animnoskin)
    {
        // A skinless draw still has to undo what earlier skins turned on, or their blending,
        // lighting or extra units would affect it.
        setalphatesting(false);
        setblending(false);
        if(modelgl.glowunit)
            disablesecondtexunit();
        if(modelgl.envmapunit)
            disableenvmapunit(false);
        if(modelgl.lighting)
        {
            glDisable(GL_LIGHTING);
            modelgl.lighting = false;
        }
        setrescalenormal(false);
        m->setshader(modelshader(shadowmapping ? SHADOWMAPCASTER : NOTEXTUREMODEL));
        return;
    }

    bool shaders = shadersinuse();
    textureentry *diffuse = shaders && s.normalmap && bumpmodels && s.unlittex ? s.unlittex : s.tex;
    // From here on fallbacktexture stands for "no masks", whether the skin has none, has a stub,
    // or has masks that no enabled effect would read.
    textureentry *masks = isstub(s.masks) || !s.masks ? fallbacktexture : s.masks;
    textureentry *normalmap = shaders && bumpmodels ? s.normalmap : nullptr;

    bool masksflag = false;
    if((shaders && lightmodels) || glowmodels || (envmapmodels && modelgl.envmapunitindex >= 0 && s.envmapmax > 0))
        masksflag = masks != fallbacktexture;
    else
        masks = fallbacktexture;

    if(!shaders)
        setupfixedtexunits(s, as, masksflag);
    else
    {
        setskinshaderparams(s, as, masksflag);
        m->setshader(chooseskinshader(s, modelgl.envmapunitindex >= 0 && s.envmapmax > 0, masks != fallbacktexture));
    }

    if(diffuse && diffuse != modelgl.lastdiffuse)
    {
        // With the glow unit on, the masks sit on unit 0 and the diffuse texture on unit 1;
        // otherwise it is the other way round. The masks are bound further down by the same rule.
        bindtextureon(modelgl.glowunit ? 1 : 0, GL_TEXTURE_2D, diffuse->id);
        modelgl.lastdiffuse = diffuse;
    }
    if(normalmap && normalmap != modelgl.lastnormalmap)
    {
        bindtextureon(3, GL_TEXTURE_2D, normalmap->id);
        modelgl.lastnormalmap = normalmap;
    }

    if(diffuse && (diffuse->type & TEX_ALPHA))
    {
        if(s.alphablend)
        {
            // reflections and refractions of transparent models are drawn unblended
            if(!modelgl.blending && !reflecting && !refracting)
                setblending(true);
        }
        else
            setblending(false);
        if(s.alphatest > 0)
        {
            setalphatesting(true);
            if(modelgl.lastalphatest != s.alphatest)
            {
                modelalphafunc(GL_GREATER, s.alphatest);
                modelgl.lastalphatest = s.alphatest;
            }
        }
        else
            setalphatesting(false);
    }
    else
    {
        setalphatesting(false);
        // At a transparency below 1 blending is left as it stands, so that an opaque texture does
        // not end the fading of the whole model.
        if(modelgl.transparency >= 1)
            setblending(false);
    }

    if(masks != fallbacktexture && masks != modelgl.lastmasks)
    {
        bindtextureon(modelgl.glowunit ? 0 : 1, GL_TEXTURE_2D, masks->id);
        modelgl.lastmasks = masks;
    }

    // On the fixed path the environment map is drawn only together with masks, because the
    // combiners that mix it in are set in the masks branch of setupfixedtexunits.
    if((shaders || masks != fallbacktexture) && modelgl.envmapunitindex >= 0 && s.envmapmax > 0)
    {
        GLuint e = s.envmap ? s.envmap->id : modelgl.modelenvmap;
        activeunit(modelgl.envmapunitindex);
        if(!modelgl.envmapunit)
        {
            glEnable(GL_TEXTURE_CUBE_MAP_ARB);
            // Texture generation stays on between skins of a batch, so it is set just until the
            // first cube map has been bound. The reflection vector is made from the normal, hence
            // the rescaling below.
            if(!modelgl.envmapbound && !shaders)
            {
                glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_ARB);
                glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_ARB);
                glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_ARB);
                glEnable(GL_TEXTURE_GEN_S);
                glEnable(GL_TEXTURE_GEN_T);
                glEnable(GL_TEXTURE_GEN_R);
            }
            modelgl.envmapunit = true;
            setrescalenormal(true);
        }
        if(e != modelgl.lastenvmap)
        {
            glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, e);
            modelgl.lastenvmap = e;
            modelgl.envmapbound = true;
        }
        activeunit(0);
    }
    else if(modelgl.envmapunit)
        disableenvmapunit(false);
}

// ---- batches and state -------------------------------------------------------------------------

void startmodelbatch()
{
    // Resets the records without touching GL, which must already be in the state endmodelbatch
    // leaves: culling on and the rest off. Clearing the last-used pointers forces the first bind
    // of each kind.
    modelgl.depthoffset = modelgl.rescalenormal = modelgl.bonearrays = modelgl.tangentarray = modelgl.normalarray = false;
    modelgl.lighting = modelgl.overbright = modelgl.glowunit = modelgl.envmapunit = modelgl.blending = false;
    modelgl.alphatest = modelgl.secondtexcoords = modelgl.texcoords = false;
    modelgl.cullface = true;
    modelgl.lastalphatest = -1;
    modelgl.lastdiffuse = modelgl.lastmasks = modelgl.lastnormalmap = nullptr;
    modelgl.modelenvmap = modelgl.lastenvmap = 0;
    modelgl.lastindexbuffer = 0;
    modelgl.lastvertexsource = modelgl.lastnormalsource = modelgl.lasttexcoordsource = nullptr;
    modelgl.lastsecondtexcoordsource = modelgl.lasttangentsource = nullptr;
    modelgl.lastbonesource = modelgl.lastblendsource = modelgl.lastblendarraysource = nullptr;
    modelgl.envmapbound = false;
    modelgl.envmapunitindex = -1;
    modelgl.transparency = 1;
    // light0setup outlives the batch, so these constants are sent once. GL's default global
    // ambient is not black and would otherwise add to the light set for each skin.
    if(!shadersinuse() && lightmodels && !modelgl.light0setup)
    {
        glEnable(GL_LIGHT0);
        static const GLfloat zero[4] = {0, 0, 0, 0};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
        glLightfv(GL_LIGHT0, GL_SPECULAR, zero);
        glMaterialfv(GL_FRONT, GL_SPECULAR, zero);
        glMaterialfv(GL_FRONT, GL_EMISSION, zero);
        modelgl.light0setup = true;
    }
}

// Returns GL to the state startmodelbatch assumes; a feature added to bindskin that stays on
// between skins has to be turned off here as well.
void endmodelbatch()
{
    if(modelgl.lastvertexsource || modelgl.lastindexbuffer)
        disablemodelarrays();
    if(modelgl.alphatest)
    {
        glDisable(GL_ALPHA_TEST);
        modelgl.alphatest = false;
    }
    if(modelgl.blending)
    {
        glDisable(GL_BLEND);
        modelgl.blending = false;
    }
    if(modelgl.glowunit)
        disablesecondtexunit();
    if(modelgl.overbright)
    {
        plaintexunit(0);
        modelgl.overbright = false;
    }
    if(modelgl.lighting)
    {
        glDisable(GL_LIGHTING);
        modelgl.lighting = false;
    }
    // Tests envmapbound, not envmapunit: the last skin may have switched the cube map off while
    // texture generation and the combiner were left on.
    if(modelgl.envmapbound)
        disableenvmapunit(true);
    setrescalenormal(false);
    if(!modelgl.cullface)
    {
        glEnable(GL_CULL_FACE);
        modelgl.cullface = true;
    }
    if(modelgl.depthoffset)
    {
        disablepolyoffset(GL_POLYGON_OFFSET_FILL);
        modelgl.depthoffset = false;
    }
}

void disablesecondtexcoords()
{
    if(glClientActiveTextureARB_)
        glClientActiveTextureARB_(GL_TEXTURE1_ARB);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if(glClientActiveTextureARB_)
        glClientActiveTextureARB_(GL_TEXTURE0_ARB);
    modelgl.secondtexcoords = false;
}

// source is just an identity to compare. GL ties the pointer to the array buffer bound at the time
// of the call, so the vertex buffer must be bound first.
void bindsecondtexcoords(const void *source, int vertsize, const void *texcoords)
{
    if(glClientActiveTextureARB_)
        glClientActiveTextureARB_(GL_TEXTURE1_ARB);
    if(!modelgl.secondtexcoords)
    {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        modelgl.secondtexcoords = true;
    }
    if(modelgl.lastsecondtexcoordsource != source)
    {
        glTexCoordPointer(2, GL_FLOAT, vertsize, texcoords);
        modelgl.lastsecondtexcoordsource = source;
    }
    if(glClientActiveTextureARB_)
        glClientActiveTextureARB_(GL_TEXTURE0_ARB);
}

void disabletexcoords()
{
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if(modelgl.secondtexcoords)
        disablesecondtexcoords();
    modelgl.texcoords = false;
}

bool modelbuffersusable()
{
    return glcaps.hasvbo && glGenBuffersARB_ && glBindBufferARB_ && glBufferDataARB_;
}

// A vertex starts with three position floats, then two texture coordinates at byte 12 and the
// normal at byte 20. Each array remembers its own source, because a skinless draw of the same
// vertices sets up positions alone and a later skin must still set the others.
void bindmodelvertexarrays(const void *source, GLuint ebuf, GLuint vbuf, const uint8_t *data, int vertsize, bool normals, bool noskin)
{
    const bool buffers = modelbuffersusable();
    // an array pointer n bytes into the vertices: a buffer offset or client memory
    auto at = [&](size_t n) -> const void * { return buffers ? reinterpret_cast<const void *>(uintptr_t(n)) : data + n; };
    if(buffers)
    {
        if(modelgl.lastindexbuffer != ebuf)
        {
            glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, ebuf);
            modelgl.lastindexbuffer = ebuf;
        }
        if(modelgl.lastvertexsource != source)
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, vbuf);
    }
    if(modelgl.lastvertexsource != source)
    {
        // A null last source doubles as the record that the vertex array is off, which is why
        // disablemodelarrays clears it.
        if(!modelgl.lastvertexsource)
            glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, vertsize, at(0));
        modelgl.lastvertexsource = source;
    }
    if(noskin)
    {
        if(modelgl.texcoords)
            disabletexcoords();
        if(modelgl.normalarray)
        {
            glDisableClientState(GL_NORMAL_ARRAY);
            modelgl.normalarray = false;
        }
        return;
    }
    if(normals)
    {
        if(!modelgl.normalarray)
        {
            glEnableClientState(GL_NORMAL_ARRAY);
            modelgl.normalarray = true;
        }
        if(modelgl.lastnormalsource != source)
        {
            glNormalPointer(GL_FLOAT, vertsize, at(20));
            modelgl.lastnormalsource = source;
        }
    }
    else if(modelgl.normalarray)
    {
        glDisableClientState(GL_NORMAL_ARRAY);
        modelgl.normalarray = false;
    }
    if(!modelgl.texcoords)
    {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        modelgl.texcoords = true;
    }
    if(modelgl.lasttexcoordsource != source)
    {
        glTexCoordPointer(2, GL_FLOAT, vertsize, at(12));
        modelgl.lasttexcoordsource = source;
    }
}

void disablemodelarrays()
{
    if(glcaps.hasvbo && glBindBufferARB_)
    {
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    if(modelgl.texcoords)
        disabletexcoords();
    if(modelgl.normalarray)
    {
        glDisableClientState(GL_NORMAL_ARRAY);
        modelgl.normalarray = false;
    }
    if(modelgl.tangentarray)
    {
        disableattribarray(1);
        modelgl.tangentarray = false;
    }
    if(modelgl.bonearrays)
    {
        disableattribarray(6);
        disableattribarray(7);
        modelgl.bonearrays = false;
    }
    // The buffers are unbound now, so every remembered source has to go, or the next mesh with the
    // same source would skip its binds.
    modelgl.lastvertexsource = modelgl.lastnormalsource = modelgl.lasttexcoordsource = nullptr;
    modelgl.lastsecondtexcoordsource = modelgl.lasttangentsource = nullptr;
    modelgl.lastbonesource = modelgl.lastblendsource = modelgl.lastblendarraysource = nullptr;
    modelgl.lastindexbuffer = 0;
}

void disablesecondtexunit()
{
    plaintexunit(0);
    activeunit(1);
    plaintexunit(1);
    glDisable(GL_TEXTURE_2D);
    activeunit(0);
    // The diffuse texture and the masks trade units when the glow unit goes off, so both must be
    // bound again.
    modelgl.lastdiffuse = modelgl.lastmasks = nullptr;
    modelgl.glowunit = false;
}

// Without full, texture generation, the combiner and the bound cube map are kept, so the next
// reflecting skin can switch back on cheaply. Unit 2 is taken when the batch has no unit set.
void disableenvmapunit(bool full)
{
    int unit = modelgl.envmapunitindex >= 0 ? modelgl.envmapunitindex : 2;
    activeunit(unit);
    if(modelgl.envmapunit)
        glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    if(full && !shadersinuse())
    {
        plaintexunit(unit);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glDisable(GL_TEXTURE_GEN_R);
    }
    activeunit(0);
    modelgl.envmapunit = false;
}

// ---- mesh shaders ------------------------------------------------------------------------------

static void bindandflush(shaderrecord *chosen)
{
    if(chosen != curshader)
        bindshader(chosen);
    // Parameters are flushed even when the shader stays the same, since the skin may have changed
    // them.
    flushshaderparams(curshader, nullptr);
}

void meshsetshader(shaderrecord *s)
{
    if(!s || !s->detailshader || !shadersinuse())
        return;
    shaderrecord *chosen = s->detailshader;
    if(glareview)
    {
        dynarray<shaderrecord *> &row = chosen->variants[2];
        if(row.count && !row[0]->invalid())
            chosen = row[0];
    }
    bindandflush(chosen);
}

void setshadervariant(shaderrecord *s, int index, int row)
{
    if(!s || !s->detailshader || !shadersinuse())
        return;
    shaderrecord *chosen = s->detailshader;
    if(row >= 0 && row < MAXVARIANTROWS)
    {
        dynarray<shaderrecord *> &entries = s->detailshader->variants[row];
        // Steps down from the wanted entry to the nearest valid one: index 3 with two entries
        // tries 1, then 0. A negative index, an empty row or no valid entry leaves the plain
        // detail shader.
        for(int i = std::min(index, entries.count - 1); i >= 0; i--)
            if(!entries[i]->invalid())
            {
                chosen = entries[i];
                break;
            }
    }
    bindandflush(chosen);
}

void skeletalsetshader(shaderrecord *s, int weights, int bufferweights, bool gpuskin, bool matrices)
{
    if(!gpuskin)
    {
        if(glareview)
            meshsetshader(s);
        else
            applyshader(s);
        return;
    }
    // Variants are ordered by weights per vertex: 4 weights in the mesh with 2 in the buffer give
    // entry 1. Rows 0 and 1 serve normal views, 2 and 3 glare. Row 2 is indexed by n because its
    // entry 0 is the unskinned glare shader that meshsetshader uses.
    int n = std::min(weights, bufferweights);
    if(!glareview)
        setshadervariant(s, n - 1, matrices ? 0 : 1);
    else
        setshadervariant(s, matrices ? n : n - 1, matrices ? 2 : 3);
}

// A true result means texture matrices were pushed, and popskinscroll must follow with glowunit
// unchanged. GL is left in texture matrix mode, with unit 1 active if the glow unit is on. On
// shader paths the texscroll parameter does this work.
bool pushskinscroll(const modelskin &skin)
{
    if(renderpath != 0 || (skin.scrollu == 0 && skin.scrollv == 0))
        return false;
    float du = float(gamemillis) * skin.scrollu / 1000, dv = float(gamemillis) * skin.scrollv / 1000;
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glTranslatef(du, dv, 0);
    if(modelgl.glowunit && glActiveTextureARB_)
    {
        glActiveTextureARB_(GL_TEXTURE1_ARB);
        glPushMatrix();
        glTranslatef(du, dv, 0);
    }
    return true;
}

void popskinscroll()
{
    // Undoes the pushes in reverse: unit 1, which pushskinscroll left active, goes first, then
    // unit 0.
    if(modelgl.glowunit && glActiveTextureARB_)
    {
        glPopMatrix();
        glActiveTextureARB_(GL_TEXTURE0_ARB);
    }
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}
