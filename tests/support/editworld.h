// A fresh world in edit mode for tests of the cell edits, and the selections and look-ups they make.
#pragma once

#include "engine/core/clock.h"
#include "engine/edit/edit.h"
#include "engine/script/console.h"
#include "engine/world/world.h"
#include "tests/support/worldgen.h"

// 1024 units, solid below z 512, in edit mode with no selection, an empty
// undo list of a 5 MiB budget at time 1000 and an empty console.
inline void starteditworld()
{
    resetworld(10);
    editmodeon = true;
    undomegs = 5;
    realmillis = 1000;
    trimundos(0);
    cancelsel();
    clearconsole();
}

// A selection of sx x sy x sz cells of the grid from (x, y, z), facing orient.
inline selection editbox(int x, int y, int z, int sx, int sy, int sz, int grid, int orient)
{
    selection s = newselection();
    const int o[3] = {x, y, z}, n[3] = {sx, sy, sz};
    for(int k = 0; k < 3; k++)
    {
        s.origin[k] = o[k];
        s.size[k] = n[k];
    }
    s.grid = grid;
    s.orient = orient;
    return s;
}

// The cell holding the point, looked up at that size.
inline cube *cellat(int x, int y, int z, int size)
{
    int32_t o[3], s = 0;
    return findcube(x, y, z, size, o, &s);
}
