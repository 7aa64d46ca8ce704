// Face pushing and cell deletion: moving the selected face by eighths, carving and adding layers of cells, emptying the selection.
#include "engine/edit/editops.h"
#include "engine/gameseam.h"
#include "engine/script/ident.h"
#include "engine/world/world.h"

static void editface(int32_t *dir, int32_t *mode);
static void delcube();
INTVAR(invalidcubeguard, 0, 1, 1);
SCRIPTCOMMAND(editface, "ii");
SCRIPTCOMMAND(delcube, "");

int clampeighth(int n)
{
    return n < 0 ? 0 : (n > 8 ? 8 : n);
}

uint8_t stepedge(uint8_t edge, int step, int side)
{
    // no end moves further than the cell is long
    step = step < -8 ? -8 : (step > 8 ? 8 : step);
    int lo = edge & 0xF, hi = edge >> 4;
    if(side == 0)
    {
        lo = clampeighth(lo + step);
        // a moved end carries the other along rather than passing it
        if(step > 0 && lo > hi)
            hi = lo;
    }
    else
    {
        hi = clampeighth(hi + step);
        if(step < 0 && hi < lo)
            lo = hi;
    }
    return uint8_t(lo | (hi << 4));
}

void steplinkedcorner(cube *c, int d, int x, int y, int side, int step)
{
    int v[3];
    cornerpoint(c, d, x, y, side, v);
    for(int i = 0; i < 2; i++)
        for(int j = 0; j < 2; j++)
        {
            int p[3];
            cornerpoint(c, d, i, j, side, p);
            if(p[0] == v[0] && p[1] == v[1] && p[2] == v[2])
                c->edges[4 * d + i + 2 * j] = stepedge(c->edges[4 * d + i + 2 * j], step, side);
        }
}

uint16_t commonmaterial(const cube *c)
{
    if(!c->children)
        return c->material;
    const uint16_t m = commonmaterial(&c->children[7]);
    for(int i = 0; i < 7; i++)
        if(commonmaterial(&c->children[i]) != m)
            return MAT_AIR;
    return m;
}

// Whether corner (mx, my) of cell (x, y) lies outside the corner selection.
static bool cornerleftout(const selection &s, int d, int x, int y, int mx, int my)
{
    if(x == 0 && mx == 0 && s.cx)
        return true;
    if(y == 0 && my == 0 && s.cy)
        return true;
    // the parity of the sum, which a received selection's ints could overflow
    if(x == s.size[crossr(d)] - 1 && mx == 1 && ((s.cx ^ s.cxs) & 1))
        return true;
    if(y == s.size[crossc(d)] - 1 && my == 1 && ((s.cy ^ s.cys) & 1))
        return true;
    return false;
}

// The shape test against the planes of all six faces: a pushed cell has
// lost its visibility mask, which would leave the test no plane to use.
static bool shapevalid(const cube *c)
{
    cube probe = *c;
    probe.children = nullptr;
    probe.ext = nullptr;
    probe.vismask = 0x3F;
    return cubeshapevalid(&probe);
}

// Pushes the corners of one cell's face and keeps only a valid shape.
static void pushcorners(cube *c, const selection &s, int d, int dc, int step, int mode, int x, int y)
{
    const uint32_t saved = c->faces[d];
    if(mode == 2)
        steplinkedcorner(c, d, s.corner & 1, s.corner >> 1, dc, step);
    else
        for(int mx = 0; mx < 2; mx++)
            for(int my = 0; my < 2; my++)
            {
                if(cornerleftout(s, d, x, y, mx, my))
                    continue;
                // a linked push of an earlier corner already moved it
                if(c->edges[4 * d + mx + 2 * my] != ((saved >> (8 * (mx + 2 * my))) & 0xFF))
                    continue;
                steplinkedcorner(c, d, mx, my, dc, step);
            }
    // flat along any axis holds nothing: an empty cell's face pulled out is
    // still flat across the other two, and loading the map would empty it
    if(!edgesvalid(c))
        emptycube(c);
    if(invalidcubeguard != 1 || shapevalid(c))
        return;
    // take the edge changes one at a time, each only when the shape stays valid
    uint8_t now[4], accepted[4];
    for(int k = 0; k < 4; k++)
    {
        now[k] = uint8_t(c->faces[d] >> (8 * k));
        accepted[k] = uint8_t(saved >> (8 * k));
    }
    for(int k = 0; k < 4; k++)
    {
        if(now[k] == accepted[k])
            continue;
        for(int j = 0; j < 4; j++)
            c->edges[4 * d + j] = j == k ? now[k] : accepted[j];
        if(shapevalid(c))
            accepted[k] = now[k];
    }
    for(int j = 0; j < 4; j++)
        c->edges[4 * d + j] = accepted[j];
}

// An origin moved by a distance, kept within what an int holds.
static int32_t moveorigin(int32_t origin, int64_t distance)
{
    const int64_t moved = int64_t(origin) + distance;
    return moved > INT32_MAX ? INT32_MAX : (moved < INT32_MIN ? INT32_MIN : int32_t(moved));
}

// Weak, like the other operations, so that tests of the game's parser can
// watch what it asks of them.
__attribute__((weak)) void doeditface(int dir, int mode, selection &s, bool local)
{
    if(s.orient < 0 || s.orient > 5 || s.grid <= 0)
        return;
    // a corner push names one of the face's four corners
    if(mode == 2 && (s.corner < 0 || s.corner > 3))
        return;
    if(mode == 1 && (s.cx || s.cy || (s.cxs & 1) || (s.cys & 1)))
        mode = 0;
    const int d = s.orient >> 1, dc = s.orient & 1, r = crossr(d), c = crossc(d);
    // in 64 bits: a received direction may be any int
    const int64_t step = dc ? -int64_t(dir) : int64_t(dir);
    const int edgestep = step < -8 ? -8 : (step > 8 ? 8 : int(step));
    // an empty selection (an entity under the cursor) changes no cell
    const bool empty = s.size[0] == 0 && s.size[1] == 0 && s.size[2] == 0;
    // only the part of the box inside the world, as every receiver takes it
    if(!empty && !fitselection(s))
        return;
    if(editcellsrefused(int64_t(s.size[r] > 0 ? s.size[r] : 0) * (s.size[c] > 0 ? s.size[c] : 0), local))
        return;
    if(local)
        sendeditop(s, EDIT_FACE, dir, mode, 0);
    if(mode == 1)
    {
        const int64_t h = int64_t(s.origin[d]) + int64_t(dc) * s.grid;
        if(((dir > 0) == (dc != 0) && h <= 0) || ((dir < 0) == (dc != 0) && h >= mapsize))
            return;
        if(dir < 0)
            s.origin[d] = moveorigin(s.origin[d], s.grid * step);
    }
    if(dc)
        s.origin[d] = moveorigin(s.origin[d], int64_t(s.grid) * s.size[d] - s.grid);
    s.size[d] = empty ? 0 : 1;
    if(local)
        pushselundo();
    for(int y = 0; y < s.size[c]; y++)
        for(int x = 0; x < s.size[r]; x++)
        {
            int pos[3];
            selectionwalkpos(s, x, y, 0, pos);
            int32_t origin[3], size = 0;
            cube *cell = findcube(pos[0], pos[1], pos[2], s.grid, origin, &size);
            uint16_t m = cell->material;
            if(cell->children)
            {
                solidcube(cell);
                m = commonmaterial(cell);
            }
            dropchildren(cell, true, 0);
            cell->material = m;
            if(mode == 1)
            {
                if(dir < 0)
                {
                    solidcube(cell);
                    int behind[3];
                    selectionwalkpos(s, x, y, 1, behind);
                    int32_t bo[3], bs = 0;
                    const cube *back = findcube(behind[0], behind[1], behind[2], -s.grid, bo, &bs);
                    for(int o = 0; o < 6; o++)
                        cell->texture[o] = back->children ? 1 : back->texture[o];
                }
                else
                    emptycube(cell);
            }
            else
                pushcorners(cell, s, d, dc, edgestep, mode, x, y);
        }
    markselchanged(s, true);
    if(mode == 1 && dir > 0)
        s.origin[d] = moveorigin(s.origin[d], s.grid * step);
}

__attribute__((weak)) void dodelcube(const selection &box, bool local)
{
    selection s = box;
    if(s.orient < 0 || s.orient > 5 || s.grid <= 0 || !fitselection(s))
        return;
    if(editcellsrefused(selectioncells(s), local))
        return;
    if(local)
    {
        sendeditop(s, EDIT_DELCUBE, 0, 0, 0);
        pushselundo();
    }
    const int d = s.orient >> 1;
    for(int z = 0; z < s.size[d]; z++)
        for(int y = 0; y < s.size[crossc(d)]; y++)
            for(int x = 0; x < s.size[crossr(d)]; x++)
            {
                int pos[3];
                selectionwalkpos(s, x, y, z, pos);
                int32_t origin[3], size = 0;
                cube *cell = findcube(pos[0], pos[1], pos[2], s.grid, origin, &size);
                dropchildren(cell, true, 0);
                emptycube(cell);
            }
    markselchanged(s, true);
}

static void editface(int32_t *dir, int32_t *mode)
{
    if(editrefused(moving != 0, true))
        return;
    // the heightmap brush takes over with hmapedit
    if(hmapedit == 1)
    {
        hmapbrushguarded(*dir, *mode);
        return;
    }
    doeditface(*dir, *mode, editsel, true);
}

static void delcube()
{
    if(editrefused(false, true))
        return;
    dodelcube(editsel, true);
}
