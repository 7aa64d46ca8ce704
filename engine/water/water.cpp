// The water, waterfall and lava settings, their colour records, the per-variant look-ups and the choice of water shaders.
#include "engine/water/water.h"

#include "engine/core/glcaps.h"
#include "engine/render/render.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"

// Keeps the liquid settings and turns them into what the drawing code reads. A changed colour runs
// a hook that unpacks it into a byte record for its variant, while fog and specular values are
// read live through pointer tables; the look-ups index both by the material's low two bits.
// Changes to the view settings drop the reflection textures and, once water shaders are in use,
// claim the shaders again. The hooks are declared ahead of the settings because the setting
// definitions name them.
static void waterviewchanged();
static void reflectsizechanged();
static void watercolourchanged();
static void water2colourchanged();
static void water3colourchanged();
static void water4colourchanged();
static void waterfallcolourchanged();
static void water2fallcolourchanged();
static void water3fallcolourchanged();
static void water4fallcolourchanged();
static void lavacolourchanged();
static void lava2colourchanged();
static void lava3colourchanged();
static void lava4colourchanged();

// The GL set-up may turn the first few off for the hardware.
INTVARX(waterreflect, IDF_PERSIST, 0, 1, 1, waterviewchanged);
INTVARX(waterrefract, IDF_PERSIST, 0, 1, 1, waterviewchanged);
INTVARX(waterenvmap, IDF_PERSIST, 0, 1, 1, waterviewchanged);
INTVARX(waterfallrefract, IDF_PERSIST, 0, 0, 1, waterviewchanged);
// A null hook means that nothing is rebuilt on a change; the new value counts from the next time
// it is read.
INTVARX(watersubdiv, IDF_PERSIST, 0, 2, 3, nullptr);
INTVARX(waterlod, IDF_PERSIST, 0, 1, 3, nullptr);
INTVARX(reflectdist, IDF_PERSIST, 0, 2000, 10000, nullptr);

// The default 0x144650 is (20, 70, 80). It also stands in the starting bytes of watercolours and
// in the change hooks, so the three places have to be altered together.
INTVARX(watercolour, IDF_MAPSETTING | IDF_HEX, 0, 0x144650, 0xFFFFFF, watercolourchanged);
INTVARX(waterfog, IDF_MAPSETTING, 0, 150, 10000, nullptr);
INTVARX(waterspec, IDF_MAPSETTING, 0, 150, 1000, nullptr);
INTVARX(waterfallcolour, IDF_MAPSETTING | IDF_HEX, 0, 0, 0xFFFFFF, waterfallcolourchanged);
INTVARX(water2colour, IDF_MAPSETTING | IDF_HEX, 0, 0x144650, 0xFFFFFF, water2colourchanged);
INTVARX(water2fog, IDF_MAPSETTING, 0, 150, 10000, nullptr);
INTVARX(water2spec, IDF_MAPSETTING, 0, 150, 1000, nullptr);
INTVARX(water2fallcolour, IDF_MAPSETTING | IDF_HEX, 0, 0, 0xFFFFFF, water2fallcolourchanged);
INTVARX(water3colour, IDF_MAPSETTING | IDF_HEX, 0, 0x144650, 0xFFFFFF, water3colourchanged);
INTVARX(water3fog, IDF_MAPSETTING, 0, 150, 10000, nullptr);
INTVARX(water3spec, IDF_MAPSETTING, 0, 150, 1000, nullptr);
INTVARX(water3fallcolour, IDF_MAPSETTING | IDF_HEX, 0, 0, 0xFFFFFF, water3fallcolourchanged);
INTVARX(water4colour, IDF_MAPSETTING | IDF_HEX, 0, 0x144650, 0xFFFFFF, water4colourchanged);
INTVARX(water4fog, IDF_MAPSETTING, 0, 150, 10000, nullptr);
INTVARX(water4spec, IDF_MAPSETTING, 0, 150, 1000, nullptr);
INTVARX(water4fallcolour, IDF_MAPSETTING | IDF_HEX, 0, 0, 0xFFFFFF, water4fallcolourchanged);

// 0xFF4000 is (255, 64, 0), which the starting bytes of lavacolours and the lava hooks repeat.
INTVARX(lavacolour, IDF_MAPSETTING | IDF_HEX, 0, 0xFF4000, 0xFFFFFF, lavacolourchanged);
INTVARX(lavafog, IDF_MAPSETTING, 0, 50, 10000, nullptr);
INTVARX(lava2colour, IDF_MAPSETTING | IDF_HEX, 0, 0xFF4000, 0xFFFFFF, lava2colourchanged);
INTVARX(lava2fog, IDF_MAPSETTING, 0, 50, 10000, nullptr);
INTVARX(lava3colour, IDF_MAPSETTING | IDF_HEX, 0, 0xFF4000, 0xFFFFFF, lava3colourchanged);
INTVARX(lava3fog, IDF_MAPSETTING, 0, 50, 10000, nullptr);
INTVARX(lava4colour, IDF_MAPSETTING | IDF_HEX, 0, 0xFF4000, 0xFFFFFF, lava4colourchanged);
INTVARX(lava4fog, IDF_MAPSETTING, 0, 50, 10000, nullptr);

INTVARX(oqwater, 0, 0, 2, 2, nullptr);
// Fading changes which shader names are chosen, so it shares the hook of the reflection and
// refraction switches.
INTVARX(waterfade, IDF_PERSIST, 0, 1, 1, waterviewchanged);
INTVARX(reflectsize, IDF_PERSIST, 6, 8, 10, reflectsizechanged);
INTVARX(maxreflect, IDF_PERSIST, 1, 1, 8, nullptr);
INTVARX(maskreflect, 0, 0, 2, 16, nullptr);
INTVARX(reflectscissor, 0, 0, 1, 1, nullptr);
INTVARX(reflectvfc, 0, 0, 1, 1, nullptr);
INTVARX(refractclear, IDF_MAPSETTING, 0, 0, 1, nullptr);

bool watershadersused = false;
// no reflection is drawn before the water views exist
int32_t waterreflectionsused = 0;
shaderrecord *(*materialshaderclaim)(const char *name) = claimshader;

// ---- colour records -------------------------------------------------------------------

static uint8_t watercolours[4][3] = {{20, 70, 80}, {20, 70, 80}, {20, 70, 80}, {20, 70, 80}};
// Zero bytes match the waterfall settings' default of 0, so the records agree with the settings
// before any hook has run.
static uint8_t waterfallcolours[4][3] = {};
static uint8_t lavacolours[4][3] = {{255, 64, 0}, {255, 64, 0}, {255, 64, 0}, {255, 64, 0}};

// The order is the variant order, 0 to 3. Since the tables hold addresses, a changed fog or
// specular value needs no hook to be seen.
static int32_t *const waterfogs[4] = {&waterfog, &water2fog, &water3fog, &water4fog};
static int32_t *const waterspecs[4] = {&waterspec, &water2spec, &water3spec, &water4spec};
static int32_t *const lavafogs[4] = {&lavafog, &lava2fog, &lava3fog, &lava4fog};

// Writes three bytes, red first: 0x144650 gives 20, 70, 80. Bits above the low 24 are dropped.
static void unpackcolour(int32_t value, uint8_t *bytes)
{
    bytes[0] = uint8_t((value >> 16) & 0xFF);
    bytes[1] = uint8_t((value >> 8) & 0xFF);
    bytes[2] = uint8_t(value & 0xFF);
}

// A liquid colour of 0 would make the surface invisible: it means "back to
// the default".
static void unpackliquidcolour(int32_t &var, int32_t defval, uint8_t *bytes)
{
    // The default is written back into the setting itself, so the setting and its byte record keep
    // agreeing.
    if(!var)
        var = defval;
    unpackcolour(var, bytes);
}

// The unnumbered setting is variant 0, so water2colour fills record 1 and water4colour record 3.
static void watercolourchanged() { unpackliquidcolour(watercolour, 0x144650, watercolours[0]); }
static void water2colourchanged() { unpackliquidcolour(water2colour, 0x144650, watercolours[1]); }
static void water3colourchanged() { unpackliquidcolour(water3colour, 0x144650, watercolours[2]); }
static void water4colourchanged() { unpackliquidcolour(water4colour, 0x144650, watercolours[3]); }
// A waterfall colour of 0 stays 0: it means "no colour of its own".
static void waterfallcolourchanged() { unpackcolour(waterfallcolour, waterfallcolours[0]); }
static void water2fallcolourchanged() { unpackcolour(water2fallcolour, waterfallcolours[1]); }
static void water3fallcolourchanged() { unpackcolour(water3fallcolour, waterfallcolours[2]); }
static void water4fallcolourchanged() { unpackcolour(water4fallcolour, waterfallcolours[3]); }
static void lavacolourchanged() { unpackliquidcolour(lavacolour, 0xFF4000, lavacolours[0]); }
static void lava2colourchanged() { unpackliquidcolour(lava2colour, 0xFF4000, lavacolours[1]); }
static void lava3colourchanged() { unpackliquidcolour(lava3colour, 0xFF4000, lavacolours[2]); }
static void lava4colourchanged() { unpackliquidcolour(lava4colour, 0xFF4000, lavacolours[3]); }

// Material 6 is water (4) with variant 2, so it yields the water3colour record. The pointer refers
// to the static record, whose bytes change in place when the setting does.
const uint8_t *watercolourof(int material)
{
    return watercolours[material & 3];
}

// A zero record is returned as it is, without the water colour put in its place; the caller has to
// test for it.
const uint8_t *waterfallcolourof(int material)
{
    return waterfallcolours[material & 3];
}

// The result can be 0, so a caller that divides by it must check first, as depthopacity does.
int waterfogof(int material)
{
    return *waterfogs[material & 3];
}

// A percentage: setlightparams divides it by 100, so the default 150 scales the light colour by
// 1.5.
int waterspecof(int material)
{
    return *waterspecs[material & 3];
}

const uint8_t *lavacolourof(int material)
{
    return lavacolours[material & 3];
}

int lavafogof(int material)
{
    return *lavafogs[material & 3];
}

// ---- shader choice ----------------------------------------------------------------------

void claimwatershaders()
{
    // The conditions below mirror the choice in drawwatersurfaces, which looks its shaders up by
    // these names. Change both together, or the drawing may ask for a name that was not claimed.
    bool cubemaps = glcaps.hascubemap;
    bool fade = waterfade && glcaps.hasfbo;
    materialshaderclaim("waterglare");
    if(waterenvmap && !waterreflect && cubemaps)
        materialshaderclaim(!waterrefract ? "waterenv" : (fade ? "waterenvfade" : "waterenvrefract"));
    else if(waterrefract)
        materialshaderclaim(fade ? "waterfade" : "waterrefract");
    else
        materialshaderclaim(waterreflect ? "waterreflect" : "water");
    materialshaderclaim(!waterrefract ? "underwater" : (fade ? "underwaterfade" : "underwaterrefract"));
    if(waterfallenv && cubemaps)
        materialshaderclaim("waterfallenv");
    // Claimed in addition to the plain environment shader: with both settings on and cube maps
    // present, waterfallenv and waterfallenvrefract are both requested.
    if(waterfallrefract)
        materialshaderclaim(waterfallenv && cubemaps ? "waterfallenvrefract" : "waterfallrefract");
}

void requirewatershaders(bool first)
{
    // Set before the test below, so the call that marks the shaders as used also claims them.
    if(first)
        watershadersused = true;
    if(watershadersused)
        claimwatershaders();
}

// ---- hooks and reflections --------------------------------------------------------------

static void waterviewchanged()
{
    // Textures made under the old settings are dropped whether or not water shaders are in use;
    // the claim waits until a map has needed them.
    releasereflections();
    if(watershadersused)
        claimwatershaders();
}

// The shader choice does not read reflectsize, so releasing the textures is enough.
static void reflectsizechanged()
{
    releasereflections();
}
