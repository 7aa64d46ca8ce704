// The settings of material surfaces and glass, and the glass colours.
#include "engine/water/water.h"

#include "engine/render/render.h"
#include "engine/script/ident.h"

// Registers the material switches and the four glass colours, and keeps those colours unpacked as
// bytes in glassrgb. The change hook of each colour goes through unpackglasscolour into its own
// row, which glasscolourof reads back. The waterfallenv hook calls requirewatershaders instead.
static void glasscolourchanged();
static void glass2colourchanged();
static void glass3colourchanged();
static void glass4colourchanged();
static void waterfallenvchanged();

INTVARX(showmat, IDF_PERSIST, 0, 1, 1, nullptr);
INTVARX(glasscolour, IDF_MAPSETTING | IDF_HEX, 0, 0x2080C0, 0xFFFFFF, glasscolourchanged);
INTVARX(glass2colour, IDF_MAPSETTING | IDF_HEX, 0, 0x2080C0, 0xFFFFFF, glass2colourchanged);
INTVARX(glass3colour, IDF_MAPSETTING | IDF_HEX, 0, 0x2080C0, 0xFFFFFF, glass3colourchanged);
INTVARX(glass4colour, IDF_MAPSETTING | IDF_HEX, 0, 0x2080C0, 0xFFFFFF, glass4colourchanged);
INTVARX(glassenv, IDF_PERSIST, 0, 1, 1, nullptr);
INTVARX(waterfallenv, IDF_PERSIST, 0, 1, 1, waterfallenvchanged);

// The bytes of the default 0x2080C0, so the table agrees with the settings before a hook has run.
uint8_t glassrgb[4][3] = {{32, 128, 192}, {32, 128, 192}, {32, 128, 192}, {32, 128, 192}};

const uint8_t *glasscolourof(int material)
{
    // The low two bits pick the row, so the index stays in range: material 6 reads row 2.
    return glassrgb[material & 3];
}

// ---- hooks --------------------------------------------------------------------------------

// 0 is taken as a request for the full-blue tint, not the default.
static void unpackglasscolour(int32_t &var, int variant)
{
    // var is a reference, so the setting itself changes and reads back as 0x2080FF.
    if(!var)
        var = 0x2080FF;
    glassrgb[variant][0] = uint8_t((var >> 16) & 0xFF);
    glassrgb[variant][1] = uint8_t((var >> 8) & 0xFF);
    glassrgb[variant][2] = uint8_t(var & 0xFF);
}

static void glasscolourchanged()
{
    unpackglasscolour(glasscolour, 0);
}

static void glass2colourchanged()
{
    unpackglasscolour(glass2colour, 1);
}

static void glass3colourchanged()
{
    unpackglasscolour(glass3colour, 2);
}

static void glass4colourchanged()
{
    unpackglasscolour(glass4colour, 3);
}

static void waterfallenvchanged()
{
    requirewatershaders(false);
}
