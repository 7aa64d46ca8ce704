// The names of material values, as map configurations and editing commands write them.
#include <cstring>

#include "base/fixedtext.h"
#include "engine/script/ident.h"
#include "engine/water/water.h"

static const struct
{
    const char *name;
    int value;
} materialnames[] = {
    {"air", 0},     {"water", 4},  {"water1", 4},   {"water2", 5},   {"water3", 6},  {"water4", 7},  {"glass", 12},
    {"glass1", 12}, {"glass2", 13}, {"glass3", 14}, {"glass4", 15},  {"lava", 8},    {"lava1", 8},   {"lava2", 9},
    {"lava3", 10},  {"lava4", 11}, {"clip", 0x40},  {"noclip", 0x20}, {"gameclip", 0x60}, {"death", 0x100}, {"alpha", 0x400},
};

int materialbyname(const char *name)
{
    if(!name)
        return -1;
    for(const auto &m : materialnames)
        if(!strcmp(m.name, name))
            return m.value;
    return -1;
}

INTVARP(showmat, 0, 1, 1);

const char *describematerial(int material, const char *prefix)
{
    static fixedtext text;
    copytext(text, prefix);
    // one name per group: volume, clip class, then the flags
    static const char *const volumes[4] = {nullptr, "water", "lava", "glass"};
    static const char *const clips[4] = {nullptr, "noclip", "clip", "gameclip"};
    const char *names[4] = {volumes[(material >> 2) & 3], clips[(material >> 5) & 3], material & 0x100 ? "death" : nullptr,
                            material & 0x400 ? "alpha" : nullptr};
    bool first = true;
    for(const char *name : names)
    {
        if(!name)
            continue;
        if(!first)
            appendtext(text, ", ");
        appendtext(text, name);
        first = false;
    }
    return text;
}
