// The names of material values and the text naming a cell's materials.
#include "engine/world/materialnames.h"

#include <cstring>

#include "base/fixedtext.h"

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
    static fixedtext desc;
    desc[0] = '\0';
    for(int mask : materialgroupmasks)
    {
        int g = material & mask;
        if(!g)
            continue;
        const char *name = findmaterialname(g);
        if(!name)
            continue;
        appendtext(desc, desc[0] ? ", " : (prefix ? prefix : ""));
        appendtext(desc, name);
    }
    return desc;
}
