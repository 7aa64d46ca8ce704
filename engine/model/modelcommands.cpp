// The model-wide commands of a model's configuration script (mdlscale, mdlspec, mdlbb ...), acting on the model being loaded.
#include "engine/model/formatcommands.h"
#include "engine/model/model.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/value.h"
#include "engine/shader/shader.h"
#include "engine/texture/texture.h"

// Registers the script commands that configure the model held in loadingmodel. Each handler asks
// loading() for that model and does nothing when there is none, so a command run outside a model's
// script only prints an error. Collision, placement and box settings are written straight into the
// model's fields; skin settings go through its set functions. Float arguments and percentages pass
// through finiteargument, modelpercent or modelalphatest first.
static void mdlcullface(int *on);
static void mdlcollide(int *on);
static void mdlellipsecollide(int *on);
static void mdlspec(int *percent);
static void mdlambient(int *percent);
static void mdlalphatest(float *cutoff);
static void mdlalphablend(int *on);
static void mdlalphadepth(int *on);
static void mdldepthoffset(int *on);
static void mdlglow(int *percent, int *delta, float *pulse);
static void mdlglare(float *specglare, float *glowglare);
static void mdlenvmap(float *envmapmax, float *envmapmin, const char *name);
static void mdlfullbright(float *fullbright);
static void mdlshader(const char *name);
static void mdlspin(float *yaw, float *pitch);
static void mdlscale(int *percent);
static void mdltrans(float *x, float *y, float *z);
static void mdlyaw(float *angle);
static void mdlpitch(float *angle);
static void mdlshadow(int *on);
static void mdlbb(float *radius, float *height, float *eyeheight);
static void mdlextendbb(float *x, float *y, float *z);
static void mdlname();
// The letters follow the handler's parameters in order: i for int *, f for float *, s for text.
// Both must change together; the "iif" of mdlglow is two ints and a float. The handlers are
// declared above because the macro names them before their bodies.
SCRIPTCOMMAND(mdlcullface, "i");
SCRIPTCOMMAND(mdlcollide, "i");
SCRIPTCOMMAND(mdlellipsecollide, "i");
SCRIPTCOMMAND(mdlspec, "i");
SCRIPTCOMMAND(mdlambient, "i");
SCRIPTCOMMAND(mdlalphatest, "f");
SCRIPTCOMMAND(mdlalphablend, "i");
SCRIPTCOMMAND(mdlalphadepth, "i");
SCRIPTCOMMAND(mdldepthoffset, "i");
SCRIPTCOMMAND(mdlglow, "iif");
SCRIPTCOMMAND(mdlglare, "ff");
SCRIPTCOMMAND(mdlenvmap, "ffs");
SCRIPTCOMMAND(mdlfullbright, "f");
SCRIPTCOMMAND(mdlshader, "s");
SCRIPTCOMMAND(mdlspin, "ff");
SCRIPTCOMMAND(mdlscale, "i");
SCRIPTCOMMAND(mdltrans, "fff");
SCRIPTCOMMAND(mdlyaw, "f");
SCRIPTCOMMAND(mdlpitch, "f");
SCRIPTCOMMAND(mdlshadow, "i");
SCRIPTCOMMAND(mdlbb, "fff");
SCRIPTCOMMAND(mdlextendbb, "fff");
SCRIPTCOMMAND(mdlname, "");

// The model whose script runs, or null after the error line.
static model *loading()
{
    // Prints the error in one place, so handlers need no message of their own when they get null.
    if(!loadingmodel)
        consoleprinttype(CON_ERROR, "not loading a model");
    return loadingmodel;
}

// ---- collision and placement ---------------------------------------------------------------------

static void mdlcollide(int *on)
{
    // A nonzero argument of either sign switches the flag on; the other on/off commands here read
    // theirs the same way.
    if(model *m = loading())
        m->collide = *on != 0;
}

static void mdlellipsecollide(int *on)
{
    if(model *m = loading())
        m->ellipsecollide = *on != 0;
}

static void mdlshadow(int *on)
{
    if(model *m = loading())
        m->shadow = *on != 0;
}

static void mdlalphadepth(int *on)
{
    if(model *m = loading())
        m->alphadepth = *on != 0;
}

static void mdldepthoffset(int *on)
{
    if(model *m = loading())
        m->depthoffset = *on != 0;
}

static void mdlpitch(float *angle)
{
    if(model *m = loading())
        m->offsetpitch = finiteargument(angle);
}

static void mdlyaw(float *angle)
{
    if(model *m = loading())
        m->offsetyaw = finiteargument(angle);
}

static void mdlspin(float *yaw, float *pitch)
{
    if(model *m = loading())
    {
        m->spinyaw = finiteargument(yaw);
        m->spinpitch = finiteargument(pitch);
    }
}

static void mdlscale(int *percent)
{
    // The second argument of modelpercent differs by setting: 0.3 here and for ambient, 1.0 for
    // spec, 3.0 for glow.
    if(model *m = loading())
        m->scale = modelpercent(*percent, 0.3f);
}

static void mdltrans(float *x, float *y, float *z)
{
    if(model *m = loading())
    {
        m->translate[0] = finiteargument(x);
        m->translate[1] = finiteargument(y);
        m->translate[2] = finiteargument(z);
    }
}

static void mdlbb(float *radius, float *height, float *eyeheight)
{
    if(model *m = loading())
    {
        // Zero radius or height makes fitbodytomodel take that size from the model's box instead.
        // eyeheight is a fraction of the height: 0.9 of a collideheight of 20 puts the eye at 18.
        m->collidexyradius = finiteargument(radius);
        m->collideheight = finiteargument(height);
        m->eyeheight = finiteargument(eyeheight);
    }
}

static void mdlextendbb(float *x, float *y, float *z)
{
    if(model *m = loading())
    {
        // Added to the half extents, so 2 on x makes the box 4 wider.
        m->bbextend[0] = finiteargument(x);
        m->bbextend[1] = finiteargument(y);
        m->bbextend[2] = finiteargument(z);
    }
}

// Without a model no result is set, only the error printed.
static void mdlname()
{
    if(model *m = loading())
        returntextcopy(m->name());
}

// ---- every skin of every part --------------------------------------------------------------------

static void mdlshader(const char *name)
{
    if(model *m = loading())
        m->setshader(findshader(name));
}

static void mdlenvmap(float *envmapmax, float *envmapmin, const char *name)
{
    model *m = loading();
    if(!m)
        return;
    // An empty name asks for no map of its own and passes null.
    textureentry *map = name[0] ? cubemapbyname(name, true, true, false) : nullptr;
    // The script gives the maximum first, setenvmap takes the minimum first; keep the swap.
    m->setenvmap(finiteargument(envmapmin), finiteargument(envmapmax), map);
}

static void mdlfullbright(float *fullbright)
{
    if(model *m = loading())
        m->setfullbright(finiteargument(fullbright));
}

static void mdlglare(float *specglare, float *glowglare)
{
    if(model *m = loading())
        m->setglare(finiteargument(specglare), finiteargument(glowglare));
}

static void mdlglow(int *percent, int *delta, float *pulse)
{
    model *m = loading();
    if(!m)
        return;
    // setglow takes the change from the base level, not the second level: with glow at 1.0, a
    // delta of 300 becomes 3.0 - 1.0 = 2.0. A pulse of 2 per second becomes 0.002 per millisecond,
    // and zero or less gives 0.
    float glow = modelpercent(*percent, 3.0f), p = finiteargument(pulse);
    // the script counts pulses per second, the skin per millisecond
    m->setglow(glow, *delta / 100.0f - glow, p > 0 ? p / 1000.0f : 0.0f);
}

static void mdlalphatest(float *cutoff)
{
    if(model *m = loading())
        m->setalphatest(modelalphatest(*cutoff));
}

static void mdlalphablend(int *on)
{
    if(model *m = loading())
        m->setalphablend(*on != 0);
}

static void mdlambient(int *percent)
{
    if(model *m = loading())
        m->setambient(modelpercent(*percent, 0.3f));
}

static void mdlspec(int *percent)
{
    if(model *m = loading())
        m->setspec(modelpercent(*percent, 1.0f));
}

static void mdlcullface(int *on)
{
    if(model *m = loading())
        m->setcullface(*on != 0);
}
