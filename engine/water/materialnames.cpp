// The names of material values, the text naming a cell's materials, and the settings of material surfaces and glass.
#include "engine/water/water.h"

#include <cstring>

#include "base/fixedtext.h"
#include "engine/render/render.h"
#include "engine/script/ident.h"

// Translates between material values and names, and keeps the glass colours ready for drawing.
// Lookups by name or value walk one table, and a cell's description looks up each of its material
// groups in turn. When a glass colour setting changes, its hook unpacks the packed number into
// glassrgb, which drawing code reads by variant.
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

// These bytes equal the settings' default 0x2080C0, so colours are right even before a hook has
// run.
uint8_t glassrgb[4][3] = {{32, 128, 192}, {32, 128, 192}, {32, 128, 192}, {32, 128, 192}};

// Searched in order: where names share a value, a search by value finds the
// first.
static const struct
{
    const char *name;
    int value;
} materialnames[] = {
    {"air", 0},     {"water", 4},   {"water1", 4},  {"water2", 5},  {"water3", 6},  {"water4", 7},    {"glass", 12},
    {"glass1", 12}, {"glass2", 13}, {"glass3", 14}, {"glass4", 15}, {"lava", 8},    {"lava1", 8},     {"lava2", 9},
    {"lava3", 10},  {"lava4", 11},  {"clip", 0x40}, {"noclip", 0x20}, {"gameclip", 0x60}, {"death", 0x100}, {"alpha", 0x400},
};

// The groups in the order surfaces are built and names are listed.
static const int materialgroupmasks[4] = {0x1F, 0xE0, 0x100, 0x400};

// Returns -1 for null or an unknown name, since 0 is a valid value, air. The match is exact and
// case sensitive.
int materialbyname(const char *name)
{
    if(!name)
        return -1;
    for(const auto &m : materialnames)
        if(!strcmp(m.name, name))
            return m.value;
    return -1;
}

const char *findmaterialname(int value)
{
    for(const auto &m : materialnames)
        if(m.value == value)
            return m.name;
    return nullptr;
}

const char *describematerial(int material, const char *prefix)
{
    // The result points to this one buffer, so the next call overwrites it; copy the text to keep
    // it.
    static fixedtext desc;
    desc[0] = '\0';
    for(int mask : materialgroupmasks)
    {
        // Each group is looked up separately: 0x44 gives "water, clip", while 0x60 is a single
        // value and gives "gameclip". A group value without a name is left out.
        int g = material & mask;
        if(!g)
            continue;
        const char *name = findmaterialname(g);
        if(!name)
            continue;
        // The prefix goes before the first name only, so a material with nothing to name gives an
        // empty text without it.
        appendtext(desc, desc[0] ? ", " : (prefix ? prefix : ""));
        appendtext(desc, name);
    }
    return desc;
}

const uint8_t *glasscolourof(int material)
{
    // The low two bits are the variant, so the index stays in 0..3: glass2, value 13, reads entry
    // 1.
    return glassrgb[material & 3];
}

// ---- hooks --------------------------------------------------------------------------------

// 0 is taken as a request for the full-blue tint, not the default.
static void unpackglasscolour(int32_t &var, int variant)
{
    // The setting itself is rewritten through the reference, so it reads back as 0x2080FF
    // afterwards.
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
