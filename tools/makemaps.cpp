// Builds the shipped maps (courtyard, fortress, and the single-player crypt and catacomb) cell by cell and writes them through the game's own map and waypoint writers; tools/makemaps.sh lights them afterwards.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/random.h"
#include "engine/gameseam.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "engine/world/worldlife.h"
#include "game/bots/waypoints.h"
#include "game/entitytypes.h"

namespace
{

// ---- the layout -----------------------------------------------------------------------------
//
// Every map is 1024 units (scale 10) with the ground at z 512, the top of the
// solid lower half a new map starts with. The generator keeps its own
// height field of the walkable ground (one column per 16 units) as it places
// solids, and derives the waypoints from it, so no ray is needed.

const int GROUND = 512;
const int COLUMN = 16;
const int COLUMNS = 1024 / COLUMN;

// Texture slots of data/default_map_settings.cfg.
enum
{
    TEX_SKY = 0,
    TEX_TILES,
    TEX_BRICKS,
    TEX_PLANKS,
    TEX_METAL,
    TEX_STONE,
    TEX_ROCK,
    TEX_GRASS,
    TEX_SAND,
    TEX_HAZARD,
    TEX_LIGHTPANEL
};

struct heightfield
{
    // top of the ground under each column; -1 where nobody walks (walls, outside)
    int top[COLUMNS][COLUMNS];
    // lowest ceiling above the column (1024 when open)
    int ceiling[COLUMNS][COLUMNS];
};

heightfield field;

void resetfield()
{
    for(int i = 0; i < COLUMNS; i++)
        for(int j = 0; j < COLUMNS; j++)
        {
            field.top[i][j] = -1;
            field.ceiling[i][j] = 1024;
        }
}

cube *cellof(int x, int y, int z, int size)
{
    int32_t origin[3], got = 0;
    return findcube(x, y, z, size, origin, &got);
}

void texturecell(cube *c, int tex)
{
    for(int o = 0; o < 6; o++)
        c->texture[o] = uint16_t(tex);
}

// Solid cells of the grid size over the box [x0, x1) x [y0, y1) x [z0, z1).
void solidbox(int x0, int y0, int z0, int x1, int y1, int z1, int grid, int tex)
{
    for(int x = x0; x < x1; x += grid)
        for(int y = y0; y < y1; y += grid)
            for(int z = z0; z < z1; z += grid)
            {
                cube *c = cellof(x, y, z, grid);
                solidcube(c);
                texturecell(c, tex);
            }
}

void emptybox(int x0, int y0, int z0, int x1, int y1, int z1, int grid)
{
    for(int x = x0; x < x1; x += grid)
        for(int y = y0; y < y1; y += grid)
            for(int z = z0; z < z1; z += grid)
                emptycube(cellof(x, y, z, grid));
}

// The walkable ground over an area: its top z (the cells below it stay as
// they are) and the texture its top faces show.
void ground(int x0, int y0, int x1, int y1, int top, int tex)
{
    for(int x = x0; x < x1; x += COLUMN)
        for(int y = y0; y < y1; y += COLUMN)
        {
            texturecell(cellof(x, y, top - COLUMN, COLUMN), tex);
            field.top[x / COLUMN][y / COLUMN] = top;
        }
}

// A block standing on the ground: nobody walks where it stands unless it is
// low enough to be a floor (walkable), then its top becomes the ground.
void block(int x0, int y0, int x1, int y1, int bottom, int top, int tex, bool walkable)
{
    solidbox(x0, y0, bottom, x1, y1, top, COLUMN, tex);
    for(int x = x0; x < x1; x += COLUMN)
        for(int y = y0; y < y1; y += COLUMN)
            field.top[x / COLUMN][y / COLUMN] = walkable ? top : -1;
}

// A ceiling slab over an area (the columns below keep their ground).
void ceiling(int x0, int y0, int x1, int y1, int bottom, int top, int tex)
{
    solidbox(x0, y0, bottom, x1, y1, top, COLUMN, tex);
    for(int x = x0; x < x1; x += COLUMN)
        for(int y = y0; y < y1; y += COLUMN)
            if(bottom < field.ceiling[x / COLUMN][y / COLUMN])
                field.ceiling[x / COLUMN][y / COLUMN] = bottom;
}

// A ramp of 16-unit cells along axis (0 x, 1 y) from height lo at the low
// end to hi at the high end (above bottom), rising at most 4 units per cell;
// descending when down is set.
void ramp(int x0, int y0, int x1, int y1, int bottom, int lo, int hi, int axis, bool down, int tex)
{
    const int length = axis == 0 ? x1 - x0 : y1 - y0;
    const int cells = length / COLUMN;
    for(int k = 0; k < cells; k++)
    {
        const int step = down ? cells - 1 - k : k;
        // heights at the cell's two ends, in units above bottom
        int h0 = lo + (hi - lo) * step / cells, h1 = lo + (hi - lo) * (step + 1) / cells;
        if(down)
        {
            int t = h0;
            h0 = h1;
            h1 = t;
        }
        for(int w = (axis == 0 ? y0 : x0); w < (axis == 0 ? y1 : x1); w += COLUMN)
        {
            const int cx = axis == 0 ? x0 + k * COLUMN : w, cy = axis == 0 ? w : y0 + k * COLUMN;
            const int full = std::min(h0, h1) / COLUMN * COLUMN;
            if(full > 0)
                solidbox(cx, cy, bottom, cx + COLUMN, cy + COLUMN, bottom + full, COLUMN, tex);
            // the top cell: its z edges at the ends' heights, in eighths of 16 (2 units)
            const int lo8 = (h0 - full) / 2, hi8 = (h1 - full) / 2;
            if(lo8 > 0 || hi8 > 0)
            {
                cube *c = cellof(cx, cy, bottom + full, COLUMN);
                solidcube(c);
                texturecell(c, tex);
                // z edges: 8 + cx + 2cy; an edge byte holds the low end in
                // its low nibble and the top in its high one
                for(int e = 0; e < 4; e++)
                {
                    const int ex = e & 1, ey = e >> 1;
                    const int near = axis == 0 ? ex : ey;
                    c->edges[8 + e] = uint8_t((near ? hi8 : lo8) << 4);
                }
            }
            field.top[cx / COLUMN][cy / COLUMN] = bottom + (h0 + h1) / 2;
        }
    }
}

// ---- entities --------------------------------------------------------------------------------

bool placed = true;

void entity(int type, float x, float y, float z, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0, int a5 = 0)
{
    const float o[3] = {x, y, z};
    int at = -1;
    liveentity *e = createentity(true, o, type, a1, a2, a3, a4, a5, at);
    if(!e)
    {
        placed = false;
        return;
    }
    e->attr1 = int16_t(a1);
    e->attr2 = int16_t(a2);
    e->attr3 = int16_t(a3);
    e->attr4 = int16_t(a4);
    e->attr5 = int16_t(a5);
    modifyentlink(LINK_ADD, at, e);
}

// An entity standing on the ground of its column.
void onground(int type, float x, float y, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0)
{
    const int top = field.top[int(x) / COLUMN][int(y) / COLUMN];
    entity(type, x, y, float(top > 0 ? top : GROUND), a1, a2, a3, a4);
}

// The yaw that faces from (x, y) toward (tx, ty): yaw 0 looks along +y, 90 along -x.
int facing(float x, float y, float tx, float ty)
{
    const float yaw = atan2f(-(tx - x), ty - y) * 57.2957795f;
    return (int(lroundf(yaw)) + 360) % 360;
}

void light(float x, float y, float z, int radius, int r, int g, int b)
{
    entity(ENT_LIGHT, x, y, z, radius, r, g, b);
}

// ---- waypoints -------------------------------------------------------------------------------

// Players are about 18 units tall; a column is walkable with that much room.
bool walkable(int i, int j)
{
    if(i < 0 || j < 0 || i >= COLUMNS || j >= COLUMNS)
        return false;
    const int top = field.top[i][j];
    return top > 0 && field.ceiling[i][j] - top >= 24;
}

// Whether one walks from column a to column b along a straight line without
// a step above 4 units or a wall.
bool passable(int ai, int aj, int bi, int bj)
{
    const int steps = std::max(std::abs(bi - ai), std::abs(bj - aj)) * 2;
    int lasttop = field.top[ai][aj];
    for(int s = 1; s <= steps; s++)
    {
        const float f = float(s) / float(steps);
        const int i = int(std::floor(float(ai) + 0.5f + float(bi - ai) * f)), j = int(std::floor(float(aj) + 0.5f + float(bj - aj) * f));
        if(!walkable(i, j) || std::abs(field.top[i][j] - lasttop) > 4)
            return false;
        lasttop = field.top[i][j];
    }
    return true;
}

// A point every 32 units on the walkable ground, linked both ways to each of
// its eight neighbours it can walk to.
int writewaypoints(const char *name)
{
    resetwaypoints(true);
    const float origin[3] = {0, 0, 0};
    addwaypoint(origin);
    std::vector<int> index(COLUMNS * COLUMNS, -1);
    for(int i = 0; i < COLUMNS; i += 2)
        for(int j = 0; j < COLUMNS; j += 2)
            if(walkable(i, j))
            {
                const float p[3] = {float(i * COLUMN + COLUMN / 2), float(j * COLUMN + COLUMN / 2), float(field.top[i][j])};
                index[i * COLUMNS + j] = addwaypoint(p);
            }
    for(int i = 0; i < COLUMNS; i += 2)
        for(int j = 0; j < COLUMNS; j += 2)
        {
            const int from = index[i * COLUMNS + j];
            if(from < 0)
                continue;
            for(int di = -2; di <= 2; di += 2)
                for(int dj = -2; dj <= 2; dj += 2)
                {
                    const int ni = i + di, nj = j + dj;
                    if((!di && !dj) || ni < 0 || nj < 0 || ni >= COLUMNS || nj >= COLUMNS)
                        continue;
                    const int to = index[ni * COLUMNS + nj];
                    if(to > 0 && passable(i, j, ni, nj))
                        linkwaypoint(from, to);
                }
        }
    writewaypointfile(true, name);
    return waypoints.count - 1;
}

// ---- the maps --------------------------------------------------------------------------------

void startmap(const char *name)
{
    makeemptymap(10, true, name, true);
    resetfield();
}

bool finishmap(const char *name)
{
    if(!placed)
    {
        fprintf(stderr, "%s: an entity could not be placed\n", name);
        return false;
    }
    if(!savemapfile(name, true))
    {
        fprintf(stderr, "%s: the map could not be written\n", name);
        return false;
    }
    const int points = writewaypoints(name);
    printf("%s: %d entities, %d waypoints\n", name, gameentities().count, points);
    return points > 0;
}

// A wall ring of bricks around [x0, x1) x [y0, y1), thick units wide, height above the ground.
void wallring(int x0, int y0, int x1, int y1, int thick, int height, int tex)
{
    block(x0 - thick, y0 - thick, x1 + thick, y0, GROUND, GROUND + height, tex, false);
    block(x0 - thick, y1, x1 + thick, y1 + thick, GROUND, GROUND + height, tex, false);
    block(x0 - thick, y0, x0, y1, GROUND, GROUND + height, tex, false);
    block(x1, y0, x1 + thick, y1, GROUND, GROUND + height, tex, false);
}

// Free for all and team games: a walled yard of grass with stone paths,
// four metal pillars, crates for cover and a raised stone platform in the
// middle, reached by two ramps, with the quad damage on it.
bool courtyard()
{
    const char *name = "courtyard";
    startmap(name);
    const int lo = 128, hi = 896;
    ground(lo, lo, hi, hi, GROUND, TEX_GRASS);
    ground(lo, 480, hi, 544, GROUND, TEX_STONE);
    ground(480, lo, 544, hi, GROUND, TEX_STONE);
    wallring(lo, lo, hi, hi, 32, 128, TEX_BRICKS);
    // the pillars
    for(int px : {288, 704})
        for(int py : {288, 704})
            block(px, py, px + 32, py + 32, GROUND, GROUND + 112, TEX_METAL, false);
    // crates
    const int crates[][2] = {{192, 400}, {800, 592}, {400, 800}, {592, 192}, {224, 640}, {768, 352}};
    for(const auto &c : crates)
        block(c[0], c[1], c[0] + 32, c[1] + 32, GROUND, GROUND + 32, TEX_PLANKS, false);
    // the platform, 32 high, with a ramp on its west and east sides
    block(416, 416, 608, 608, GROUND, GROUND + 32, TEX_STONE, true);
    ground(448, 448, 576, 576, GROUND + 32, TEX_TILES);
    ramp(288, 448, 416, 576, GROUND, 0, 32, 0, false, TEX_STONE);
    ramp(608, 448, 736, 576, GROUND, 0, 32, 0, true, TEX_STONE);
    // a lit panel on each wall
    block(496, hi, 528, hi + 16, GROUND + 64, GROUND + 96, TEX_LIGHTPANEL, false);
    block(496, lo - 16, 528, lo, GROUND + 64, GROUND + 96, TEX_LIGHTPANEL, false);

    const float starts[][2] = {{192, 192}, {832, 192}, {832, 832}, {192, 832}, {512, 176}, {848, 512}, {512, 848}, {176, 512}};
    for(const auto &s : starts)
        onground(ENT_PLAYERSTART, s[0], s[1], facing(s[0], s[1], 512, 512));
    const int items[][3] = {{ENT_SHELLS, 240, 240}, {ENT_BULLETS, 784, 240}, {ENT_ROCKETS, 784, 784}, {ENT_RIFLEROUNDS, 240, 784},
                            {ENT_GRENADES, 352, 512}, {ENT_CARTRIDGES, 672, 512}, {ENT_HEALTH, 512, 352}, {ENT_HEALTH, 512, 672},
                            {ENT_HEALTH, 160, 160}, {ENT_HEALTH, 864, 864}, {ENT_GREENARMOUR, 864, 160}, {ENT_YELLOWARMOUR, 160, 864},
                            {ENT_SHELLS, 640, 800}, {ENT_BULLETS, 384, 224}, {ENT_ROCKETS, 224, 560}, {ENT_QUADDAMAGE, 512, 512}};
    for(const auto &it : items)
        onground(it[0], float(it[1]), float(it[2]));
    // lights: warm over the yard, a white one over the platform
    for(int lx : {256, 512, 768})
        for(int ly : {256, 512, 768})
            light(float(lx), float(ly), GROUND + 96, 360, 255, 230, 190);
    light(512, 512, GROUND + 72, 200, 255, 255, 255);
    return finishmap(name);
}

// The flag and capture modes: a long field between two stone forts. Each
// fort has its team's flag and base inside, behind a gate; a third base
// stands on a hill of sand in the middle, with cover on both halves.
bool fortress()
{
    const char *name = "fortress";
    startmap(name);
    const int x0 = 64, x1 = 960, y0 = 256, y1 = 768;
    ground(x0, y0, x1, y1, GROUND, TEX_SAND);
    wallring(x0, y0, x1, y1, 32, 144, TEX_ROCK);
    // the forts: a floor of tiles, walls of stone with a gate facing the field
    for(int side = 0; side < 2; side++)
    {
        const int fx0 = side ? 768 : 64, fx1 = side ? 960 : 256;
        ground(fx0, 384, fx1, 640, GROUND, TEX_TILES);
        const int front = side ? 768 : 240;
        // the front wall with a 64-wide gate in the middle
        block(front, 384, front + 16, 480, GROUND, GROUND + 96, TEX_STONE, false);
        block(front, 544, front + 16, 640, GROUND, GROUND + 96, TEX_STONE, false);
        ceiling(front, 480, front + 16, 544, GROUND + 48, GROUND + 96, TEX_STONE);
        // the side walls
        block(fx0, 368, fx1, 384, GROUND, GROUND + 96, TEX_STONE, false);
        block(fx0, 640, fx1, 656, GROUND, GROUND + 96, TEX_STONE, false);
        // a roof of metal over the back half
        const int rx0 = side ? 864 : 64, rx1 = side ? 960 : 160;
        ceiling(rx0, 384, rx1, 640, GROUND + 80, GROUND + 96, TEX_METAL);
        // a hazard strip at the flag
        const int flagx = side ? 896 : 128;
        ground(flagx - 16, 496, flagx + 16, 528, GROUND, TEX_HAZARD);
    }
    // the hill in the middle, 16 high, ramps on both sides
    block(464, 448, 560, 576, GROUND, GROUND + 16, TEX_SAND, true);
    ramp(400, 448, 464, 576, GROUND, 0, 16, 0, false, TEX_SAND);
    ramp(560, 448, 624, 576, GROUND, 0, 16, 0, true, TEX_SAND);
    // cover
    const int cover[][2] = {{352, 320}, {352, 672}, {640, 320}, {640, 672}, {448, 352}, {560, 640}};
    for(const auto &c : cover)
        block(c[0], c[1], c[0] + 32, c[1] + 48, GROUND, GROUND + 40, TEX_PLANKS, false);

    for(int side = 0; side < 2; side++)
    {
        const int team = side + 1;
        const float flagx = side ? 896 : 128, basex = side ? 816 : 208, yaw = side ? 90 : 270;
        onground(ENT_FLAG, flagx, 512, int(yaw), team);
        onground(ENT_BASE, basex, 448, team);
        // team starts inside the fort and free starts near it
        for(int k = 0; k < 4; k++)
            onground(ENT_PLAYERSTART, side ? 832 : 192, float(416 + 64 * k), int(yaw), team);
        onground(ENT_PLAYERSTART, side ? 704 : 320, 304, int(yaw));
        onground(ENT_PLAYERSTART, side ? 704 : 320, 720, int(yaw));
        onground(ENT_PLAYERSTART, side ? 896 : 128, 608, int(yaw));
        onground(ENT_SHELLS, side ? 800 : 224, 600);
        onground(ENT_BULLETS, side ? 800 : 224, 424);
        onground(ENT_ROCKETS, side ? 672 : 352, 512);
        onground(ENT_HEALTH, side ? 896 : 128, 416);
        onground(ENT_HEALTH, side ? 736 : 288, 304);
        onground(ENT_GREENARMOUR, side ? 736 : 288, 720);
        onground(ENT_RIFLEROUNDS, side ? 592 : 432, 304);
        onground(ENT_GRENADES, side ? 592 : 432, 720);
        light(side ? 864 : 160, 512, GROUND + 64, 220, 255, 240, 220);
        light(side ? 704 : 320, 512, GROUND + 96, 300, side ? 120 : 255, 140, side ? 255 : 120);
    }
    onground(ENT_BASE, 512, 512, 3);
    onground(ENT_YELLOWARMOUR, 512, 480);
    onground(ENT_CARTRIDGES, 512, 544);
    light(512, 512, GROUND + 96, 360, 255, 255, 230);
    light(512, 320, GROUND + 96, 260, 230, 230, 255);
    light(512, 704, GROUND + 96, 260, 230, 230, 255);
    return finishmap(name);
}

// ---- the single-player levels -----------------------------------------------------------------
//
// Each level is solid stone with its rooms and corridors carved out of it,
// all with their floor at the ground and a ceiling 96 above. The route from
// the start turns at every room, so nothing along it is in sight of the start;
// the monsters sleep in the rooms, the items lie on the way, and the level's
// end (a map model with trigger 29, the carrot of the level's .cfg) stands
// in the last room.

const int LEVELTOP = GROUND + 96;

struct area
{
    int x0, y0, x1, y1, floortex, walltex;
};

void levelshell()
{
    block(32, 32, 992, 992, GROUND, LEVELTOP + 16, TEX_STONE, false);
}

// Carves one room or corridor: its walls take the area's own texture, its
// ceiling is metal.
void carve(const area &a)
{
    emptybox(a.x0, a.y0, GROUND, a.x1, a.y1, LEVELTOP, COLUMN);
    for(int x = a.x0 - COLUMN; x < a.x1 + COLUMN; x += COLUMN)
        for(int y = a.y0 - COLUMN; y < a.y1 + COLUMN; y += COLUMN)
            if(x < a.x0 || x >= a.x1 || y < a.y0 || y >= a.y1)
                for(int z = GROUND; z < LEVELTOP; z += COLUMN)
                {
                    cube *c = cellof(x, y, z, COLUMN);
                    if(!isemptycube(c))
                        texturecell(c, a.walltex);
                }
    ground(a.x0, a.y0, a.x1, a.y1, GROUND, a.floortex);
    for(int x = a.x0; x < a.x1; x += COLUMN)
        for(int y = a.y0; y < a.y1; y += COLUMN)
        {
            texturecell(cellof(x, y, LEVELTOP, COLUMN), TEX_METAL);
            field.ceiling[x / COLUMN][y / COLUMN] = LEVELTOP;
        }
}

void pillar(int x, int y)
{
    block(x, y, x + 32, y + 32, GROUND, LEVELTOP, TEX_STONE, false);
}

void lightpanel(int x, int y)
{
    texturecell(cellof(x, y, LEVELTOP, COLUMN), TEX_LIGHTPANEL);
}

// A sleeping monster of the kind, turned toward where the player comes in.
void monster(int kind, float x, float y, float towardx, float towardy)
{
    onground(ENT_MONSTER, x, y, facing(x, y, towardx, towardy), kind);
}

// The first level: from a closed start room north into an ossuary, east
// into the crypt's pillared hall, south into the cellars, along a long
// passage up the east side to the guard room and west into the last room
// with the carrot. A second level, the catacomb, follows in the rotation.
bool crypt()
{
    const char *name = "crypt";
    startmap(name);
    levelshell();
    const area areas[] = {
        {64, 64, 224, 224, TEX_TILES, TEX_BRICKS},   // the start room
        {112, 224, 176, 384, TEX_STONE, TEX_STONE},  // north out of it
        {64, 384, 320, 576, TEX_ROCK, TEX_STONE},    // the ossuary
        {320, 480, 448, 544, TEX_STONE, TEX_STONE},  // east
        {448, 352, 704, 672, TEX_ROCK, TEX_STONE},   // the crypt's hall
        {544, 192, 608, 352, TEX_STONE, TEX_STONE},  // south
        {448, 64, 736, 192, TEX_SAND, TEX_BRICKS},   // the cellars
        {736, 96, 896, 160, TEX_STONE, TEX_STONE},   // east, then
        {832, 160, 896, 704, TEX_STONE, TEX_STONE},  // the long passage north
        {768, 704, 960, 960, TEX_TILES, TEX_BRICKS}, // the guard room
        {640, 832, 768, 896, TEX_STONE, TEX_STONE},  // west
        {320, 768, 640, 960, TEX_PLANKS, TEX_BRICKS} // the last room
    };
    for(const area &a : areas)
        carve(a);
    for(int px : {512, 608})
        for(int py : {416, 576})
            pillar(px, py);
    pillar(432, 848);
    lightpanel(560, 496);
    lightpanel(576, 512);

    // the player starts facing the start room's north wall, its way out beside it
    onground(ENT_PLAYERSTART, 96, 128, 0);
    onground(ENT_SHELLS, 192, 96);
    onground(ENT_GREENARMOUR, 192, 192);
    // the ossuary: its two monsters stand in its east end, out of the line
    // of the corridor from the start room
    monster(2, 288, 416, 144, 400);
    monster(7, 288, 544, 144, 400);
    onground(ENT_HEALTH, 96, 544);
    onground(ENT_BULLETS, 96, 416);
    onground(ENT_RESPAWNPOINT, 384, 512, 270);
    // the hall
    monster(3, 672, 640, 448, 512);
    monster(7, 672, 384, 448, 512);
    monster(5, 576, 640, 448, 512);
    monster(1, 480, 384, 448, 512);
    onground(ENT_ROCKETS, 576, 512);
    onground(ENT_HEALTH, 480, 640);
    onground(ENT_RIFLEROUNDS, 672, 512);
    // the cellars
    monster(1, 496, 96, 576, 192);
    monster(8, 704, 160, 576, 192);
    onground(ENT_HEALTH, 592, 96);
    onground(ENT_GRENADES, 704, 96);
    onground(ENT_YELLOWARMOUR, 480, 160);
    // the passage
    monster(5, 864, 480, 864, 160);
    onground(ENT_HEALTH, 864, 288);
    onground(ENT_CARTRIDGES, 864, 640);
    // the guard room
    onground(ENT_RESPAWNPOINT, 864, 736, 0);
    monster(6, 864, 912, 864, 704);
    monster(0, 928, 768, 864, 704);
    onground(ENT_HEALTH, 800, 928);
    onground(ENT_SHELLS, 928, 928);
    // the last room
    monster(0, 544, 928, 640, 864);
    monster(7, 384, 800, 640, 864);
    onground(ENT_HEALTH, 608, 800);
    onground(ENT_HEALTHBOOST, 608, 928);
    // the level's end: map model slot 0 with trigger kind 29
    onground(ENT_MAPMODEL, 352, 864, 90, 0, 29);

    const int lights[][4] = {{144, 144, 200, 0},  {144, 304, 110, 1}, {192, 480, 240, 0}, {384, 512, 110, 1}, {576, 512, 320, 0},
                             {576, 272, 110, 1},  {592, 128, 260, 0}, {816, 128, 110, 1}, {864, 432, 240, 1}, {864, 832, 240, 0},
                             {704, 864, 110, 1}, {480, 864, 260, 0}};
    for(const auto &l : lights)
        if(l[3])
            light(float(l[0]), float(l[1]), LEVELTOP - 16, l[2], 255, 255, 255);
        else
            light(float(l[0]), float(l[1]), LEVELTOP - 16, l[2], 255, 220, 180);
    return finishmap(name);
}

// The second level, reached when the crypt ends: from the start room south
// into a gallery, east into the tomb hall, south into the long vault and up
// a passage on the east side to the last room.
bool catacomb()
{
    const char *name = "catacomb";
    startmap(name);
    levelshell();
    const area areas[] = {
        {64, 800, 224, 960, TEX_TILES, TEX_BRICKS},  // the start room
        {128, 640, 192, 800, TEX_STONE, TEX_STONE},  // south out of it
        {64, 448, 384, 640, TEX_SAND, TEX_STONE},    // the gallery
        {384, 512, 512, 576, TEX_STONE, TEX_STONE},  // east
        {512, 384, 768, 704, TEX_ROCK, TEX_BRICKS},  // the tomb hall
        {528, 224, 592, 384, TEX_STONE, TEX_STONE},  // south
        {448, 64, 960, 224, TEX_ROCK, TEX_STONE},    // the long vault
        {864, 224, 928, 640, TEX_STONE, TEX_STONE},  // the passage north
        {800, 640, 960, 960, TEX_PLANKS, TEX_BRICKS} // the last room
    };
    for(const area &a : areas)
        carve(a);
    for(int px : {160, 256})
        pillar(px, 528);
    for(int px : {576, 672})
        for(int py : {448, 608})
            pillar(px, py);
    for(int px : {576, 704, 832})
        pillar(px, 128);
    lightpanel(624, 528);
    lightpanel(640, 544);

    // the player starts facing the start room's west wall, its way out to the side
    onground(ENT_PLAYERSTART, 176, 880, 90);
    onground(ENT_BULLETS, 96, 928);
    onground(ENT_HEALTH, 96, 832);
    // the gallery: its monsters stand in its east end, out of the line of
    // the corridor from the start room
    monster(2, 336, 480, 160, 640);
    monster(7, 336, 608, 160, 640);
    onground(ENT_SHELLS, 96, 480);
    onground(ENT_GREENARMOUR, 96, 608);
    onground(ENT_RESPAWNPOINT, 448, 544, 270);
    // the tomb hall
    monster(6, 736, 672, 512, 544);
    monster(3, 736, 416, 512, 544);
    monster(5, 640, 672, 512, 544);
    monster(1, 544, 416, 512, 544);
    onground(ENT_ROCKETS, 640, 544);
    onground(ENT_HEALTH, 544, 672);
    onground(ENT_RIFLEROUNDS, 736, 544);
    // the vault
    monster(8, 480, 96, 560, 224);
    monster(0, 768, 96, 560, 224);
    monster(2, 928, 96, 560, 224);
    onground(ENT_HEALTH, 512, 192);
    onground(ENT_GRENADES, 800, 192);
    onground(ENT_YELLOWARMOUR, 928, 192);
    onground(ENT_RESPAWNPOINT, 896, 256, 0);
    // the passage
    monster(5, 896, 512, 896, 224);
    onground(ENT_HEALTH, 896, 352);
    onground(ENT_CARTRIDGES, 896, 608);
    // the last room and its guard
    monster(4, 848, 768, 896, 640);
    monster(6, 928, 704, 896, 640);
    onground(ENT_HEALTH, 832, 672);
    onground(ENT_HEALTHBOOST, 832, 928);
    onground(ENT_MAPMODEL, 928, 928, 180, 0, 29);

    const int lights[][4] = {{144, 880, 200, 0}, {160, 720, 110, 1}, {224, 544, 280, 0}, {448, 544, 110, 1}, {640, 544, 320, 0},
                             {560, 304, 110, 1}, {576, 176, 260, 0}, {832, 176, 260, 0}, {896, 432, 240, 1}, {880, 800, 260, 0}};
    for(const auto &l : lights)
        if(l[3])
            light(float(l[0]), float(l[1]), LEVELTOP - 16, l[2], 255, 255, 255);
        else
            light(float(l[0]), float(l[1]), LEVELTOP - 16, l[2], 220, 230, 255);
    return finishmap(name);
}

} // namespace

int main(int argc, char **argv)
{
    // the maps go under <root>/packages/base; the default map settings are
    // read from <root>/data, so run from the repository
    const char *root = argc > 1 ? argv[1] : ".";
    if(!sethomedirectory(root))
    {
        fprintf(stderr, "cannot use %s as the home directory\n", root);
        return 1;
    }
    // a point with all its links taken gives one of them up at random: the
    // same seed every run keeps the waypoint files the same bytes
    mtseed(1);
    bool ok = courtyard();
    ok = fortress() && ok;
    ok = crypt() && ok;
    ok = catacomb() && ok;
    return ok ? 0 : 1;
}
