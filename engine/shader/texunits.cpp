// Fixed-function texture units: the combiner formula parser, the per-unit caches and the unit count at GL set-up.
#include "engine/shader/texunits.h"

#include <cctype>

#include "engine/script/ident.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/shader/shader.h"

// Formulas and settings become texture-environment calls here, filtered by one cache per unit. An
// operation first asks activeunit for the cache, which is null unless the fixed path is active and
// the unit was counted, then passes each wanted value through sendenv or, for the colour, its own
// comparison. Only values that differ reach GL, so each call relies on the caller having selected
// the same unit in GL. counttexunits sets maxtmus, and until it has run no unit can be sent
// anything.
INTVARR(maxtmus, 0);
INTVARR(nolights, 0);
INTVARR(nowater, 0);
INTVARR(nomasks, 0);

void(APIENTRY *glTexEnvi_)(GLenum, GLenum, GLint) = glTexEnvi;
void(APIENTRY *glTexEnvfv_)(GLenum, GLenum, const GLfloat *) = glTexEnvfv;
void(APIENTRY *glGetIntegerv_)(GLenum, GLint *) = glGetIntegerv;

// Wiped at start-up and by every GL reset.
static texunitcache texunits[MAXTEXUNITS];
// Static storage starts as zeros, which are not the reset values, so the first access has to run
// resettexunits.
static bool texunitsready = false;

// Used for a null formula: texture times previous at scale 1. It replaces the whole part, so
// nothing is kept from the cache.
static const texunitpart defaultrgb = {
    GL_MODULATE,
    {GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT, GL_ZERO},
    {GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR},
    1,
};
static const texunitpart defaultalpha = {
    GL_MODULATE,
    {GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT, GL_ZERO},
    {GL_SRC_ALPHA, GL_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
    1,
};

// The GL names of one part's fields, in the order they are sent.
struct texunitnames
{
    // Index i in these arrays has to name the same slot as index i in texunitpart, since sendpart
    // walks both together.
    GLenum combine, sources[4], operands[4], scale;
};
static const texunitnames rgbnames = {
    GL_COMBINE_RGB,
    {GL_SOURCE0_RGB, GL_SOURCE1_RGB, GL_SOURCE2_RGB, GL_SOURCE3_RGB_NV},
    {GL_OPERAND0_RGB, GL_OPERAND1_RGB, GL_OPERAND2_RGB, GL_OPERAND3_RGB_NV},
    GL_RGB_SCALE,
};
static const texunitnames alphanames = {
    GL_COMBINE_ALPHA,
    {GL_SOURCE0_ALPHA, GL_SOURCE1_ALPHA, GL_SOURCE2_ALPHA, GL_SOURCE3_ALPHA_NV},
    {GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA, GL_OPERAND2_ALPHA, GL_OPERAND3_ALPHA_NV},
    GL_ALPHA_SCALE,
};

void resettexunits()
{
    for(texunitcache &u : texunits)
    {
        // No mode, combine function, operand or scale sent here is 0, so the first real value for
        // such a field always differs and goes out.
        u.mode = 0;
        for(float &c : u.color)
            c = -1;
        for(texunitpart *p : {&u.rgb, &u.alpha})
        {
            p->combine = 0;
            p->sources[0] = p->sources[1] = p->sources[2] = 0;
            // GL_ZERO is itself 0, so a 0 here would make sendenv take a first GL_ZERO for this
            // slot as already sent.
            p->sources[3] = -1;
            for(int32_t &o : p->operands)
                o = 0;
            p->scale = 0;
        }
    }
    texunitsready = true;
}

// The unit's cache, or null when nothing may be sent for it.
static texunitcache *activeunit(int unit)
{
    if(renderpath != 0 || unit < 0 || unit >= maxtmus || unit >= MAXTEXUNITS)
        return nullptr;
    if(!texunitsready)
        resettexunits();
    return &texunits[unit];
}

const texunitcache *texunitstate(int unit)
{
    // Unlike activeunit this ignores the render path and maxtmus, so a cache can be inspected even
    // where nothing may be sent.
    if(unit < 0 || unit >= MAXTEXUNITS)
        return nullptr;
    if(!texunitsready)
        resettexunits();
    return &texunits[unit];
}

static void sendenv(GLenum name, int32_t value, int32_t &cached)
{
    if(value == cached)
        return;
    glTexEnvi_(GL_TEXTURE_ENV, name, value);
    cached = value;
}

// ---- formulas ------------------------------------------------------------------------------

// Reads a formula over part; blanks and unknown characters are skipped.
static void parseformula(const char *formula, texunitpart &part, int32_t &mode)
{
    // args counts the operands read, and last is the slot that a following 'a' or '~' modifies, or
    // -1 for none. In "P * T x 2", P fills slot 0, T fills slot 1, and the function and scale
    // become GL_MODULATE and 2.
    int args = 0, last = -1;
    for(const char *c = formula; *c; c++)
    {
        int32_t source = -1, operand = GL_SRC_COLOR;
        switch(*c)
        {
        case 'T':
        case 't':
            source = GL_TEXTURE;
            break;
        case 'P':
        case 'p':
            source = GL_PREVIOUS;
            break;
        case 'C':
        case 'c':
            source = GL_PRIMARY_COLOR;
            break;
        case 'K':
        case 'k':
            source = GL_CONSTANT;
            break;
        case '$':
            if(isdigit((unsigned char)c[1]))
            {
                // The digit is consumed with the '$'; left in place, the 3 of "$3" would next be
                // read as the GL_MODULATE_ADD_ATI function.
                source = GL_TEXTURE0 + (c[1] - '0');
                c++;
            }
            break;
        case '0':
            source = GL_ZERO;
            break;
        case '1':
            source = GL_ZERO;
            operand = GL_ONE_MINUS_SRC_COLOR;
            break;
        case 'a':
        case 'A':
            // This keeps an inversion set earlier, so "T~a" ends as one minus alpha. In "Ta~" the
            // '~' comes last and overwrites the alpha choice with the inverted colour.
            if(last >= 0)
                part.operands[last] = part.operands[last] == GL_ONE_MINUS_SRC_COLOR ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
            break;
        case '~':
            if(last >= 0)
                part.operands[last] = GL_ONE_MINUS_SRC_COLOR;
            break;
        case '=':
            part.combine = GL_REPLACE;
            break;
        case '*':
            part.combine = GL_MODULATE;
            break;
        case '+':
            part.combine = GL_ADD;
            break;
        case '-':
            part.combine = GL_SUBTRACT;
            break;
        case ',':
        case '@':
            part.combine = GL_INTERPOLATE;
            break;
        case '.':
            part.combine = GL_DOT3_RGB;
            break;
        case '3':
            part.combine = GL_MODULATE_ADD_ATI;
            break;
        case '4':
            // The mode belongs to the whole unit, so a '4' in either formula makes combinetexunit
            // send the fourth source and operand of both parts.
            mode = GL_COMBINE4_NV;
            part.combine = GL_ADD;
            break;
        case 'x':
        case 'X':
        {
            const char *digit = c + 1;
            while(*digit && !isdigit((unsigned char)*digit))
                digit++;
            // An 'x' with no digit after it ends the formula; what was read before it still
            // counts.
            if(!*digit)
                return;
            // GL takes only these scales; another would leave the cache wrong
            int scale = *digit - '0';
            if(scale == 1 || scale == 2 || scale == 4)
                part.scale = scale;
            // Moving onto the digit lets the loop step past it; otherwise the 4 of "x 4" would
            // also switch the mode to GL_COMBINE4_NV.
            c = digit;
            break;
        }
        default:
            break;
        }
        if(source < 0)
            continue;
        // Operands past the fourth are dropped, and last becomes -1 so that their modifiers do not
        // alter slot 3.
        if(args < 4)
        {
            part.sources[args] = source;
            part.operands[args] = operand;
            last = args;
        }
        else
            last = -1;
        args++;
    }
}

static void sendpart(const texunitpart &want, texunitpart &cached, const texunitnames &names, bool combine4)
{
    sendenv(names.combine, want.combine, cached.combine);
    for(int i = 0; i < 4; i++)
    {
        // The fourth source and operand names exist only for GL_COMBINE4_NV, so they are not sent
        // in plain GL_COMBINE mode.
        if(i == 3 && !combine4)
            break;
        sendenv(names.sources[i], want.sources[i], cached.sources[i]);
        sendenv(names.operands[i], want.operands[i], cached.operands[i]);
    }
    sendenv(names.scale, want.scale, cached.scale);
    cached = want;
}

void combinetexunit(int unit, const char *rgbformula, const char *alphaformula)
{
    texunitcache *u = activeunit(unit);
    if(!u)
        return;
    int32_t mode = GL_COMBINE;
    // Parsing works on copies: fields the formula omits keep their cached values, while the cache
    // still holds the old ones for sendpart to compare with.
    texunitpart rgb = u->rgb, alpha = u->alpha;
    if(rgbformula)
        parseformula(rgbformula, rgb, mode);
    else
        rgb = defaultrgb;
    if(alphaformula)
        parseformula(alphaformula, alpha, mode);
    else
        alpha = defaultalpha;
    sendenv(GL_TEXTURE_ENV_MODE, mode, u->mode);
    sendpart(rgb, u->rgb, rgbnames, mode == GL_COMBINE4_NV);
    sendpart(alpha, u->alpha, alphanames, mode == GL_COMBINE4_NV);
}

// ---- plain units, scales and colour -------------------------------------------------------------

void plaintexunit(int unit)
{
    texunitcache *u = activeunit(unit);
    if(!u)
        return;
    // The cached function, sources and operands stay, as they still describe the unit's GL state.
    // Resetting the scales matters to later formulas: after "P * T x 2", a formula without an 'x'
    // would otherwise still double its result.
    sendenv(GL_TEXTURE_ENV_MODE, GL_MODULATE, u->mode);
    sendenv(GL_RGB_SCALE, 1, u->rgb.scale);
    sendenv(GL_ALPHA_SCALE, 1, u->alpha.scale);
}

void texunitscales(int unit, int rgbscale, int alphascale)
{
    texunitcache *u = activeunit(unit);
    if(!u)
        return;
    if(rgbscale)
        sendenv(GL_RGB_SCALE, rgbscale, u->rgb.scale);
    if(alphascale)
        sendenv(GL_ALPHA_SCALE, alphascale, u->alpha.scale);
}

void texunitcolor(int unit, float r, float g, float b, float a)
{
    texunitcache *u = activeunit(unit);
    if(!u)
        return;
    // NaN compares unequal, so it always counts as a change
    if(!(u->color[0] == r && u->color[1] == g && u->color[2] == b && u->color[3] == a))
    {
        // The cache is filled first because the call below reads its four floats from there.
        u->color[0] = r;
        u->color[1] = g;
        u->color[2] = b;
        u->color[3] = a;
        glTexEnvfv_(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, u->color);
    }
}

// ---- the unit count ---------------------------------------------------------------------------

void (*texunitscountedhook)() = nullptr;

void counttexunits()
{
    resettexunits();
    maxtmus = 0;
    if(glcaps.hastexenvcombine)
    {
        if(glcaps.hasmultitexture && glActiveTextureARB_)
        {
            GLint units = 0;
            glGetIntegerv_(GL_MAX_TEXTURE_UNITS, &units);
            // A result of 0 becomes 1 and 16 becomes 8, the size of the cache array. maxtmus must
            // be set before the loop, since plaintexunit ignores units at or above it.
            maxtmus = units < 1 ? 1 : (units > MAXTEXUNITS ? MAXTEXUNITS : units);
            for(int i = 0; i < maxtmus; i++)
            {
                // GL applies environment calls to the selected unit, so it has to match the number
                // given to plaintexunit.
                glActiveTextureARB_(GL_TEXTURE0 + i);
                if(!renderpath)
                    plaintexunit(i);
            }
            glActiveTextureARB_(GL_TEXTURE0);
        }
        else
        {
            maxtmus = 1;
            if(!renderpath)
                plaintexunit(0);
        }
    }
    // This also covers a maxtmus of 0, left when texture combining is absent.
    if(!renderpath && maxtmus <= 1)
        nomasks = nowater = nolights = 1;
    if(texunitscountedhook)
        texunitscountedhook();
}
