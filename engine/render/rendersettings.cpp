// The renderer's settings: every variable and command of the GL set-up, camera, view and HUD, and of the world passes, with their hooks; the camera queries.
#include "engine/render/rendersettings.h"

#include <cmath>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/render/caustics.h"
#include "engine/render/crosshairslots.h"
#include "engine/render/hudoverlays.h"
#include "engine/render/render.h"
#include "engine/script/ident.h"
#include "engine/shader/shadercaps.h"
#include "engine/texture/texture.h"

// Registers the renderer's script variables and commands, and holds the plain globals and hooks
// that go with them. The rest of the renderer reads the variables as ordinary globals; where a
// change needs more than a new value, its hook runs and updates derived state, such as the colour
// bytes or the zoom's start time, or passes the change on to the pass concerned. The commands at
// the end answer scripts from the live camera body, the GL extension string and the crosshair
// slots. The hooks and command handlers are declared ahead of their bodies because the
// registration lines name them.
static void zoomchanged();
static void fogcolourchanged();
static void minimapcolourchanged();
static void minimapsizechanged();
static void motionblurchanged();
static void damagescreenchanged();
static void causticschanged();

// read-only: range 1..0, set by the GL set-up
#define GLRESULTVAR(name) INTVARX(name, 0, 1, 0, 0, nullptr)

// ---- GL set-up, camera, view and HUD ------------------------------------------------

GLRESULTVAR(glversion);
GLRESULTVAR(glslversion);
INTVARP(ati_skybox_bug, 0, 0, 1);
INTVAR(ati_oq_bug, 0, 0, 1);
INTVAR(ati_minmax_bug, 0, 0, 1);
INTVAR(ati_ubo_bug, 0, 0, 1);
INTVAR(nvidia_scissor_bug, 0, 0, 1);
INTVAR(intel_immediate_bug, 0, 0, 1);
INTVAR(intel_vertexarray_bug, 0, 0, 1);
INTVAR(apple_glsldepth_bug, 0, 0, 1);
INTVAR(apple_ff_bug, 0, 0, 1);
INTVAR(sdl_backingstore_bug, -1, 0, 1);
GLRESULTVAR(avoidshaders);
GLRESULTVAR(preferglsl);
GLRESULTVAR(minimizetcusage);
GLRESULTVAR(usevp2);
GLRESULTVAR(usevp3);
GLRESULTVAR(usetexrect);
GLRESULTVAR(hasglsl);
// While on, updateoffscreen and blur confine their drawing to the target's content rectangle; at 0
// they cover the whole view.
INTVAR(rtscissor, 0, 1, 1);
// While on, screenquad draws just the tiles marked in the target's tilemask, provided the target
// has content bounds; otherwise one quad covers the view.
INTVAR(blurtile, 0, 1, 1);
// Decides whether a target that swaps its textures keeps one framebuffer and re-attaches textures
// to it, or owns a second framebuffer. Changing it makes updateoffscreen discard and remake a
// target whose blur objects no longer fit the choice.
INTVAR(rtsharefb, 0, 1, 1);
INTVAR(dbgexts, 0, 0, 1);
static void glext(const char *name);
// The argument string has to agree with the handler's parameters: "s" goes with a const char
// pointer, and the "i" used further down with a pointer to int32_t.
SCRIPTCOMMAND(glext, "s");
INTVAR(wireframe, 0, 0, 1);
static void getcamyaw();
static void getcampitch();
static void getcamroll();
static void getcampos();
SCRIPTCOMMAND(getcamyaw, "");
SCRIPTCOMMAND(getcampitch, "");
SCRIPTCOMMAND(getcamroll, "");
SCRIPTCOMMAND(getcampos, "");
INTVARP(zoominvel, 0, 250, 5000);
INTVARP(zoomoutvel, 0, 100, 5000);
INTVARP(zoomfov, 10, 35, 60);
INTVARP(fov, 10, 100, 150);
INTVAR(avatarzoomfov, 10, 25, 60);
INTVAR(avatarfov, 10, 65, 150);
FLOATVAR(avatardepth, 0, 0.5f, 1);
FLOATVARP(aspect, 0, 0, 1000);
// counted by every draw outside the world; the HUD shows it
int32_t extravertcount = 0;
// The minimap's state is kept in plain globals, not script variables. A texture of 0 means that
// there is no minimap yet, which minimapsizechanged relies on.
bool minimapping = false;
uint32_t minimaptex = 0;
float minimapcentre[3] = {0, 0, 0};
float minimapradius[3] = {0, 0, 0};
float minimapscale[3] = {0, 0, 0};
// The numbers are least, default and greatest value, so zoom starts at 0 and may go down to -1.
// Both non-zero values start the clock in zoomchanged.
INTVARF(zoom, -1, 0, 1, zoomchanged);
FLOATVARP(zoomsens, 0.001f, 1, 1000);
FLOATVARP(zoomaccel, 0, 0, 1000);
INTVARP(zoomautosens, 0, 1, 1);
FLOATVARP(sensitivity, 0.001f, 3, 1000);
FLOATVARP(sensitivityscale, 0.001f, 1, 1000);
INTVARP(invmouse, 0, 0, 1);
FLOATVARP(mouseaccel, 0, 0, 1000);
INTVAR(thirdperson, 0, 0, 2);
FLOATVAR(thirdpersondistance, 0, 20, 50);
FLOATVAR(thirdpersonup, -25, 0, 25);
FLOATVAR(thirdpersonside, -25, 0, 25);
FLOATVAR(nearplane, 0.01f, 0.54f, 2);
INTVAR(reflectclip, 0, 6, 64);
INTVAR(reflectclipavatar, -64, 0, 64);
FLOATVAR(polygonoffsetfactor, -10000, -3, 10000);
FLOATVAR(polygonoffsetunits, -10000, -3, 10000);
FLOATVAR(depthoffset, -10000, 0.01f, 10000);
INTVARM(fog, 16, 4000, 1000024);
// The default has to agree with the starting bytes of fogcolor below, which are written out by
// hand and not derived from it.
INTVARX(fogcolour, IDF_MAPSETTING | IDF_HEX, 0, 0x8099B3, 0xFFFFFF, fogcolourchanged);
INTVARP(skyboxglare, 0, 1, 1);
INTVARP(reflectmms, 0, 1, 1);
INTVARM(refractsky, 0, 0, 1);
INTVARM(minimapheight, 0, 0, 131072);
INTVARX(minimapcolour, IDF_MAPSETTING | IDF_HEX, 0, 0, 0xFFFFFF, minimapcolourchanged);
INTVARM(minimapclip, 0, 0, 1);
INTVARFP(minimapsize, 7, 8, 10, minimapsizechanged);
INTVARFP(motionblur, 0, 0, 1, motionblurchanged);
INTVARP(motionblurmillis, 1, 5, 1000);
FLOATVARX(motionblurscale, IDF_PERSIST, 0, 0.5f, 1, nullptr);
INTVARP(damagecompass, 0, 1, 1);
INTVARP(damagecompassfade, 1, 1000, 10000);
INTVARP(damagecompasssize, 1, 30, 100);
INTVARP(damagecompassalpha, 1, 25, 100);
INTVARP(damagecompassmin, 1, 25, 1000);
INTVARP(damagecompassmax, 1, 200, 1000);
INTVARFP(damagescreen, 0, 1, 1, damagescreenchanged);
INTVARP(damagescreenfactor, 1, 7, 100);
INTVARP(damagescreenalpha, 1, 45, 100);
INTVARP(damagescreenfade, 0, 125, 1000);
INTVARP(damagescreenmin, 1, 10, 1000);
INTVARP(damagescreenmax, 1, 100, 1000);
INTVAR(hidestats, 0, 0, 1);
INTVAR(hidehud, 0, 0, 1);
INTVARP(crosshairsize, 0, 15, 50);
INTVARP(cursorsize, 0, 30, 50);
INTVARP(crosshairfx, 0, 1, 1);
INTVARP(crosshaircolors, 0, 1, 1);
static void loadcrosshair(const char *name, int32_t *index);
static void getcrosshair(int32_t *index);
SCRIPTCOMMAND(loadcrosshair, "si");
SCRIPTCOMMAND(getcrosshair, "i");
INTVARP(wallclock, 0, 0, 1);
INTVARP(wallclock24, 0, 0, 1);
INTVARP(wallclocksecs, 0, 0, 1);
INTVARP(showfps, 0, 1, 1);
INTVARP(showfpsrange, 0, 0, 1);
INTVAR(showeditstats, 0, 0, 1);
INTVAR(statrate, 1, 200, 1000);
FLOATVARP(conscale, 0.001f, 0.33f, 1000);

// ---- world passes and occlusion queries -----------------------------------------------

INTVAR(oqfrags, 0, 8, 64);
INTVAR(oqwait, 0, 1, 1);
INTVAR(oqmm, 0, 4, 8);
INTVAR(outline, 0, 0, 1);
INTVARX(outlinecolour, IDF_PERSIST | IDF_HEX, 0, 0, 0xFFFFFF, nullptr);
INTVAR(dtoutline, 0, 1, 1);
INTVARX(blendbrushcolor, IDF_HEX, 0, 0x0000C0, 0xFFFFFF, nullptr);
INTVAR(oqdist, 0, 256, 1024);
INTVAR(zpass, 0, 1, 1);
INTVAR(glowpass, 0, 1, 1);
INTVAR(envpass, 0, 1, 1);
INTVAR(batchgeom, 0, 1, 1);
INTVARM(causticscale, 0, 50, 10000);
INTVARM(causticmillis, 0, 75, 1000);
INTVARFP(caustics, 0, 1, 1, causticschanged);
INTVAR(oqgeom, 0, 1, 1);
INTVAR(dbgffsm, 0, 0, 1);
INTVAR(dbgffdl, 0, 0, 1);
INTVAR(ffdlscissor, 0, 1, 1);

// ---- hooks --------------------------------------------------------------------------

static void splitcolour(int32_t colour, uint8_t *bytes)
{
    // Red is in the top byte of the 24 bits, blue in the lowest: 0x8099B3 gives 0x80, 0x99 and
    // 0xB3. Bits above the 24 are masked off.
    bytes[0] = uint8_t((colour >> 16) & 0xFF);
    bytes[1] = uint8_t((colour >> 8) & 0xFF);
    bytes[2] = uint8_t(colour & 0xFF);
}

// Starting bytes for the time before the hook first runs; they equal the default 0x8099B3 of
// fogcolour. Change one and the other must follow.
uint8_t fogcolor[3] = {0x80, 0x99, 0xB3};
uint8_t minimapcolor[3] = {0, 0, 0};

// Stamps the start time for 1 and -1 alike. Setting zoom to 0 leaves the old stamp, as no zoom
// change is then under way.
static void zoomchanged()
{
    if(zoom)
        zoomstart = realmillis;
}

// Keeps the byte form in step with the variable. Code that writes fogcolour without running this
// hook would leave fogcolor at the old colour.
static void fogcolourchanged()
{
    splitcolour(fogcolour, fogcolor);
}

static void minimapcolourchanged()
{
    splitcolour(minimapcolour, minimapcolor);
}

void (*minimapresized)() = nullptr;

// The pointer is tested as well as the texture because it stays null until the minimap code sets
// it.
static void minimapsizechanged()
{
    // before any minimap exists there is nothing to redo
    if(minimaptex && minimapresized)
        minimapresized();
}

// Acts on switching off alone, to let the blur's resources go; switching on needs no step here.
static void motionblurchanged()
{
    if(!motionblur)
        releasemotionblur();
}

// Turning the setting off ends a flash that is already showing, so it does not run on until it
// fades.
static void damagescreenchanged()
{
    if(!damagescreen)
        enddamageflash();
}

// Runs for both values of the setting, without looking at which one was chosen.
static void causticschanged()
{
    preparecaustics(false);
}

// ---- commands ---------------------------------------------------------------------------

static void glext(const char *name)
{
    // the driver is asked every time: the list may differ after a GL reset
    returnint(hasglextension(readglstring(GL_EXTENSIONS), name) ? 1 : 0);
}

// Before the first camera body exists the answer is 0, the same as for a real yaw of 0, so a
// script cannot tell the two apart. The pitch and roll commands behave alike.
static void getcamyaw()
{
    returnfloat(camerabody ? camerabody->yaw : 0);
}

static void getcampitch()
{
    returnfloat(camerabody ? camerabody->pitch : 0);
}

static void getcamroll()
{
    returnfloat(camerabody ? camerabody->roll : 0);
}

static void getcampos()
{
    // One null test here serves all three coordinates: without a camera body the script gets three
    // formatted zeros, still separated by spaces.
    const float *o = camerabody ? camerabody->origin : nullptr;
    fixedtext pos;
    // floattext keeps three buffers, so the three values can be formatted at once
    formattext(pos, "%s %s %s", floattext(o ? o[0] : 0), floattext(o ? o[1] : 0), floattext(o ? o[2] : 0));
    // pos is a local buffer that ends with this function, so the result must not point into it.
    returntextcopy(pos);
}

// index is read without a test, so the caller has to pass a valid pointer. The number goes on
// unchecked to the slot code.
static void loadcrosshair(const char *name, int32_t *index)
{
    loadcrosshairslot(name, *index);
}

static void getcrosshair(int32_t *index)
{
    returntextcopy(crosshairslotname(*index));
}
