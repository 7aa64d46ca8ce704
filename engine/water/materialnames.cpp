// The names of material values, as map configurations and editing commands write them.
#include <cstring>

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
