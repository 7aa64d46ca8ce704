// A course map for movement tests and benchmarks: flat floor, a 4-unit and a 5-unit step, a wall, slopes, a water pool and a pillar.
#pragma once

#include "engine/physics/raycast.h"
#include "engine/world/world.h"
#include "tests/support/worldgen.h"

// Where the course's features lie: the floor is at z = coursefloor; each
// feature spans its own lane of y so that runs along x meet only it.
const int coursefloor = 512;
const int coursestep4x = 256, coursestep4y = 64;   // x 256..288, y 64..128, 4 high
const int coursestep5x = 256, coursestep5y = 192;  // x 256..288, y 192..256, 5 high
const int coursewallx = 416;                       // x 416..448, y 512..1024, 32 high
const int courseslopex = 600, courseslopey = 64;   // four 16-cells rising 4 each along +x, y 64..128
const int coursesteepx = 600, coursesteepy = 192;  // 8-cells rising 8 along +x, y 192..256
const int coursepoolx = 640, coursepooly = 320;    // water x 640..704, y 320..384, z 480..512
const int coursepillarx = 800, coursepillary = 800; // x 800..864, y 800..864, 128 high

// Solid cells of edge size over [x0, x1) x [y0, y1) at height z, their top
// edges at lo eighths on the -x side and hi on the +x side.
inline void courseblock(int x0, int x1, int y0, int y1, int z, int size, int lo, int hi)
{
    for(int x = x0; x < x1; x += size)
        for(int y = y0; y < y1; y += size)
        {
            int32_t origin[3], got = 0;
            cube *c = findcube(x, y, z, size, origin, &got);
            solidcube(c);
            // z edge 8 + cx + 2cy: cx 0 lies at -x
            c->edges[8] = c->edges[10] = uint8_t(lo << 4);
            c->edges[9] = c->edges[11] = uint8_t(hi << 4);
        }
}

// Makes the course in a world of 1024, marks its exposed faces as the
// geometry build would and drops stale clip planes.
inline void makecoursemap()
{
    resetworld(10);
    courseblock(coursestep4x, coursestep4x + 32, coursestep4y, coursestep4y + 64, coursefloor, 8, 4, 4);
    courseblock(coursestep5x, coursestep5x + 32, coursestep5y, coursestep5y + 64, coursefloor, 8, 5, 5);
    courseblock(coursewallx, coursewallx + 32, 512, 1024, coursefloor, 32, 8, 8);
    for(int i = 0; i < 4; i++)
        courseblock(courseslopex + 16 * i, courseslopex + 16 * (i + 1), courseslopey, courseslopey + 64, coursefloor, 16, 2 * i, 2 * i + 2);
    courseblock(coursesteepx, coursesteepx + 32, coursesteepy, coursesteepy + 64, coursefloor, 8, 0, 8);
    for(int z = coursefloor; z < coursefloor + 128; z += 32)
        courseblock(coursepillarx, coursepillarx + 64, coursepillary, coursepillary + 64, z, 32, 8, 8);
    for(int x = coursepoolx; x < coursepoolx + 64; x += 32)
        for(int y = coursepooly; y < coursepooly + 64; y += 32)
        {
            int32_t origin[3], got = 0;
            cube *c = findcube(x, y, coursefloor - 32, 32, origin, &got);
            emptycube(c);
            c->material = MAT_WATER;
        }
    classifyleaves(worldleaves());
    resetclipcache();
}
