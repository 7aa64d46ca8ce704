// The names of material values (world.h), as scripts and the editor write them.
#pragma once

// The value of the first table name equal to name (case-sensitive); -1 for
// any other text or null.
int materialbyname(const char *name);
// The first table name of that value; null when none has it.
const char *findmaterialname(int value);
// The names of the groups present in material (volume, clip, death,
// alpha), prefix before the first and ", " between; "" when none is named.
// A static buffer, cut at 259 characters and valid until the next call.
const char *describematerial(int material, const char *prefix);
