// The heightmap brush: raising, lowering and smoothing terrain of one face orientation with a 64 x 64 brush.
#include <cstring>

#include "engine/core/multiplayer.h"
#include "engine/edit/editops.h"
#include "engine/script/ident.h"
#include "engine/world/world.h"

static void hmapeditchanged();
static void brushvert(int32_t *x, int32_t *y, int32_t *depth);
static void clearbrush();
// Toggles the texture under the cursor in hmapexcluded: a texture not yet listed is appended, a
// listed one is removed.
static void hmapselect();
static void hmapcancel();
INTVARX(hmapedit, 0, 0, 0, 1, hmapeditchanged);
// The brush coordinate that lands on vertex 33 of the 64 x 64 grid; brushvert adds 33 - brushx, so
// with 32 the x values -1 to 62 fit.
INTVAR(brushx, 0, 32, 64);
INTVAR(brushy, 0, 32, 64);
INTVARP(bypassheightmapcheck, 0, 0, 1);
SCRIPTCOMMAND(brushvert, "iii");
SCRIPTCOMMAND(clearbrush, "");
SCRIPTCOMMAND(hmapselect, "");
SCRIPTCOMMAND(hmapcancel, "");

// ---- the brush and the exclusion list for the whole program; changed only by their commands

hmapbrushstate hmapbrush = {{}, 64, 64, 0, 0, false};
// Holds no duplicates, because hmapselect appends a texture after failing to find it; removing one
// entry is therefore enough to lift an exclusion.
dynarray<uint16_t> hmapexcluded;
int32_t hmaporient = 0;

// Runs on a change of hmapedit and keeps the face orientation selected at that moment.
static void hmapeditchanged()
{
    hmaporient = editsel.orient;
}

static void brushvert(int32_t *x, int32_t *y, int32_t *depth)
{
    // Widened to 64 bits so that extreme script arguments cannot overflow before the range test.
    const int64_t i = int64_t(*x) + 33 - brushx, j = int64_t(*y) + 33 - brushy;
    if(i < 0 || i > 63 || j < 0 || j > 63)
        return;
    hmapbrushstate &b = hmapbrush;
    b.values[i][j] = *depth < 0 ? 0 : (*depth > 8 ? 8 : *depth);
    b.paint = b.paint || b.values[i][j] > 0;
    const int ii = int(i), jj = int(j);
    // The box grows one vertex past the one set, held within 0..63: after clearbrush, setting i =
    // 10 gives minx 9 and maxx 11. A depth of 0 widens the box too but leaves paint alone, which
    // makes a brush that smooths instead of painting.
    b.maxx = ii + 1 > b.maxx ? (ii + 1 > 63 ? 63 : ii + 1) : (b.maxx > 63 ? 63 : b.maxx);
    b.maxy = jj + 1 > b.maxy ? (jj + 1 > 63 ? 63 : jj + 1) : (b.maxy > 63 ? 63 : b.maxy);
    b.minx = ii - 1 < b.minx ? (ii - 1 < 0 ? 0 : ii - 1) : (b.minx < 0 ? 0 : b.minx);
    b.miny = jj - 1 < b.miny ? (jj - 1 < 0 ? 0 : jj - 1) : (b.miny < 0 ? 0 : b.miny);
}

static void clearbrush()
{
    memset(hmapbrush.values, 0, sizeof(hmapbrush.values));
    // An inverted box, minimum above maximum, stands for an empty brush: the next brushvert
    // replaces all four bounds, and hmapbrushedit returns early on it.
    hmapbrush.maxx = hmapbrush.maxy = 0;
    hmapbrush.minx = hmapbrush.miny = 64;
    hmapbrush.paint = false;
}

static int excludedat(int tex)
{
    for(int i = 0; i < hmapexcluded.count; i++)
        if(hmapexcluded[i] == tex)
            return i;
    return -1;
}

static void hmapselect()
{
    int32_t origin[3], size = 0;
    const cube *c = findcube(cursorcell[0], cursorcell[1], cursorcell[2], 0, origin, &size);
    if(cursorface < 0 || cursorface > 5)
        return;
    const uint16_t tex = c->texture[cursorface];
    const int at = excludedat(tex);
    if(at < 0)
    {
        dynarrayadd(hmapexcluded, tex);
        return;
    }
    // Closes the gap by shifting, so the remaining textures keep their order.
    for(int k = at + 1; k < hmapexcluded.count; k++)
        hmapexcluded[k - 1] = hmapexcluded[k];
    dynarrayshrink(hmapexcluded, hmapexcluded.count - 1);
}

static void hmapcancel()
{
    dynarrayshrink(hmapexcluded, 0);
}

bool hmapexcludes(int tex)
{
    return excludedat(tex) >= 0;
}

// ---- the work state of one brush step; rebuilt by every step

enum
{
    // The first two flags describe the column at [x][y], the third the corner vertex at [x][y].
    // They share one array, so tests must mask the bits they mean.
    FLAG_EXAMINED = 1,
    FLAG_REJECTED = 2,
    FLAG_RECORDED = 16
};

// Columns are indexed 0..62 and vertices 0..63 in each direction; column x lies between vertices x
// and x + 1, so neighbouring columns share corners and moving one corner affects up to four
// columns.
static struct
{
    // d is the axis the edited face looks along, dc its side and dcr that side as +1 or -1; r and
    // c are the two axes in the plane. dr is +1 to lower the terrain and -1 to raise it.
    int d, dc, dcr, dr, r, c;
    bool raising, spreading;
    // fg is one grid step outward along d, gx and gy are the grid coordinates of column 0, 0, and
    // hws is the map's width in grid cells.
    int fg, gx, gy, hws;
    // All bounds are inclusive columns. mx..ny is where settling may spread (map and selection);
    // bmx..bny, inside it, is what the brush or smoothing shapes.
    int mx, nx, my, ny, bmx, bnx, bmy, bny;
    int changedmin[3], changedmax[3];
    // Heights in eighths of a cell, counted outward along d, with a fixed offset of two cells that
    // hmapwritecolumn takes off again.
    int32_t points[64][64];
    uint8_t flags[64][64];
    cube *cells[63][63][4]; // above, surface, below, two below
    int32_t layer[63][63];
} hm;

// Fetches the cell f layers outward from pos, ready to be edited: a subdivided cell is first
// merged into one shape. Null means outside the map or, without a selection, a filled cell with an
// excluded texture. Every cell returned widens the changed box that hmapbrushedit reports at the
// end.
static cube *hmapcell(const int *pos, int f)
{
    int t[3] = {pos[0], pos[1], pos[2]};
    t[hm.d] += f * hm.dcr * editgrid;
    if(t[hm.d] > mapsize - editgrid || t[hm.d] < 0)
        return nullptr;
    int32_t origin[3], size = 0;
    cube *c = findcube(t[0], t[1], t[2], editgrid, origin, &size);
    if(c->children)
    {
        shapefromchildren(c, false);
        dropchildren(c, true, 0);
    }
    if(!selactive && !isemptycube(c) && hmapexcluded.count && hmapexcludes(c->texture[editsel.orient]))
        return nullptr;
    for(int k = 0; k < 3; k++)
    {
        if(t[k] < hm.changedmin[k])
            hm.changedmin[k] = t[k];
        if(t[k] > hm.changedmax[k])
            hm.changedmax[k] = t[k];
    }
    return c;
}

// Returns four corner heights of 0..8, one per byte, measured outward whichever side is edited. On
// the low side the stored nibble counts from the other end, so a 3 becomes 8 - 3 = 5.
static uint32_t hmapfaceheights(const cube *c)
{
    uint32_t w = c->faces[hm.d];
    if(!hm.dc)
        w = 0x88888888u - w;
    if(hm.dc)
        w >>= 4;
    return w & 0x0F0F0F0Fu;
}

static void hmapaddpoint(int x, int y, int z, int v)
{
    // The first height recorded for a shared corner stays. Columns gathered later, while settling,
    // must not overwrite a corner the brush has already moved.
    if(!(hm.flags[x][y] & FLAG_RECORDED))
        hm.points[x][y] = v + 8 * z;
    hm.flags[x][y] |= FLAG_RECORDED;
}

struct gatherwork
{
    int x, y, z;
};

// One column: finds its surface cell and records its corner heights;
// returns the layer for the neighbours, -1 when the column is not terrain.
static bool hmapgathercolumn(int x, int y, int &z)
{
    // A column is examined at most once per brush step, which also ends the walk in hmapgather. z
    // is passed by reference and leaves as the layer where the surface was found.
    if(x < 0 || x > 62 || y < 0 || y > 62 || (hm.flags[x][y] & (FLAG_EXAMINED | FLAG_REJECTED)))
        return false;
    int t[3];
    t[hm.r] = (hm.gx + x) * editgrid;
    t[hm.c] = (hm.gy + y) * editgrid;
    // z grows outward on both sides; for the low side it is counted from the far end of the map,
    // so hws - z gives back the grid coordinate.
    t[hm.d] = (hm.dc ? z : hm.hws - z) * editgrid;

    // Recorded before the first hmapcell call, since that call may already merge children.
    selection undobox = newselection();
    for(int k = 0; k < 3; k++)
    {
        undobox.origin[k] = t[k];
        undobox.size[k] = 1;
    }
    undobox.origin[hm.d] -= 2 * editgrid;
    undobox.size[hm.d] = 5;
    undobox.grid = editgrid;
    undobox.orient = editsel.orient;
    pushcubeundo(undobox);

    cube **col = hm.cells[x][y];
    cube *above = nullptr, *below = nullptr;
    cube *c1 = hmapcell(t, 0);
    // The surface is searched at most one layer from z. A filled cell with an empty or absent one
    // above is the surface; with a filled one above, that one is taken instead. An empty cell
    // moves the search one layer down.
    if(!c1 || !isemptycube(c1))
    {
        below = c1;
        c1 = hmapcell(t, 1);
        if(!c1 || isemptycube(c1))
        {
            above = c1;
            c1 = below;
            below = nullptr;
        }
        else
        {
            z++;
            t[hm.d] += hm.fg;
        }
    }
    else
    {
        above = c1;
        z--;
        t[hm.d] -= hm.fg;
        c1 = hmapcell(t, 0);
    }
    if(!c1 || isemptycube(c1))
    {
        hm.flags[x][y] |= FLAG_REJECTED;
        return false;
    }
    hm.flags[x][y] |= FLAG_EXAMINED;
    hm.layer[x][y] = z;
    if(!above)
        above = hmapcell(t, 1);
    if(!below)
        below = hmapcell(t, -1);
    cube *twobelow = hmapcell(t, -2);
    // Empty cells beneath the surface become null, so hmapwritecolumn leaves hollows under the
    // terrain unfilled.
    if(below && isemptycube(below))
        below = nullptr;
    if(twobelow && isemptycube(twobelow))
        twobelow = nullptr;
    col[0] = above;
    col[1] = c1;
    col[2] = below;
    col[3] = twobelow;
    uint32_t face = hmapfaceheights(c1);
    // A full-height surface cell with something other than an empty cell above it is a wall or the
    // map's edge, not terrain that can be shaped.
    if(face == 0x08080808u && (!above || !isemptycube(above)))
    {
        hm.flags[x][y] |= FLAG_REJECTED;
        return false;
    }
    // A cell narrowed along r has corners folded away by hmapfoldcorner, whose real height lies in
    // the cell below; otherwise the cell below counts as a full 8.
    if(c1->faces[hm.r] == FACE_SOLID)
        face += 0x08080808u;
    else
        face += below ? hmapfaceheights(below) : 0x08080808u;
    // A flat, full surface cell gives 8 + 8 + 8 = 24 per corner, stored as 24 + 8 * z. Bytes reach
    // at most 24, so the additions never carry into the next corner.
    face += 0x08080808u;
    hmapaddpoint(x, y, z, face & 0xFF);
    hmapaddpoint(x + 1, y, z, (face >> 8) & 0xFF);
    hmapaddpoint(x, y + 1, z, (face >> 16) & 0xFF);
    hmapaddpoint(x + 1, y + 1, z, face >> 24);
    return true;
}

// Gathers a column and, while spreading, the terrain connected to it, in the
// order a depth-first walk meets it, with a work list rather than recursion.
static void hmapgather(int x, int y, int z)
{
    dynarray<gatherwork> work;
    dynarrayadd(work, gatherwork{x, y, z});
    while(work.count)
    {
        gatherwork w = dynarraypop(work);
        // The call has updated w.z to the layer found, so the neighbours are searched from there
        // and the walk can follow a slope.
        if(!hmapgathercolumn(w.x, w.y, w.z) || !hm.spreading)
            continue;
        // pushed in reverse, so they are taken in the walk's order
        if(w.y < hm.bny)
            dynarrayadd(work, gatherwork{w.x, w.y + 1, w.z});
        if(w.y > hm.bmy)
            dynarrayadd(work, gatherwork{w.x, w.y - 1, w.z});
        if(w.x < hm.bnx)
            dynarrayadd(work, gatherwork{w.x + 1, w.y, w.z});
        if(w.x > hm.bmx)
            dynarrayadd(work, gatherwork{w.x - 1, w.y, w.z});
    }
    dynarrayfree(work);
}

// Runs to bnx + 1 because there is one more vertex than columns. A brush value of 8 moves a corner
// by one whole cell.
static void hmapapplybrush()
{
    for(int x = hm.bmx; x <= hm.bnx + 1; x++)
        for(int y = hm.bmy; y <= hm.bny + 1; y++)
            hm.points[x][y] -= hm.dr * hmapbrush.values[x][y];
}

// Replaces each inner vertex by the average of the recorded heights in the 3 x 3 around it: eight
// at 24 and a centre of 42 give 234 / 9 = 26. It works in place, so later averages use already
// smoothed heights. The outer vertices stay, and a range under three columns wide is unchanged.
static void hmapsmooth()
{
    for(int x = hm.bmx; x <= hm.bnx - 2; x++)
        for(int y = hm.bmy; y <= hm.bny - 2; y++)
        {
            int sum = 0, count = 0;
            for(int i = x; i <= x + 2; i++)
                for(int j = y; j <= y + 2; j++)
                    if(hm.flags[i][j] & FLAG_RECORDED)
                    {
                        sum += hm.points[i][j];
                        count++;
                    }
            if(count)
                hm.points[x + 1][y + 1] = sum / count;
        }
}

// Rounds down to a multiple of 8 for negative heights too: -3 gives -8, where truncation would
// give 0.
static int floor8(int v)
{
    return v >= 0 ? v & ~7 : -((-v + 7) & ~7);
}

// Pulls a column's four corners close enough together for its cells to represent, writing through
// the pointers, and tells whether any moved. Lowering keeps the lowest corner and brings the
// others down; raising keeps the highest and brings the others up. With index i + 2 * j, q ^ 3 is
// the corner diagonal to q, and q ^ 1 and q ^ 2 are the adjacent ones.
bool hmapsettlecorners(int32_t *o[4], bool raising)
{
    bool changed = false;
    if(!raising)
    {
        int best = mapsize * 8, q = 0;
        for(int i = 0; i < 4; i++)
            if(*o[i] < best)
            {
                best = *o[i];
                q = i;
            }
        // The top of the layer holding the lowest corner. Corners 3, 20, 5, 9 give par 8 and
        // become 3, 8, 5, 8.
        const int par = floor8(best) + 8;
        // The diagonal corner may rise one layer further if both adjacent corners can sit exactly
        // on par: 3, 20, 20, 20 become 3, 8, 8, 16.
        if(*o[q ^ 3] > par && *o[q ^ 1] >= par && *o[q ^ 2] >= par)
        {
            if(*o[q ^ 3] > par + 8 || *o[q ^ 1] != par || *o[q ^ 2] != par)
            {
                *o[q ^ 3] = *o[q ^ 3] < par + 8 ? *o[q ^ 3] : par + 8;
                *o[q ^ 1] = *o[q ^ 2] = par;
                changed = true;
            }
        }
        else
            for(int j = 0; j < 4; j++)
                if(*o[j] > par)
                {
                    *o[j] = par;
                    changed = true;
                }
    }
    else
    {
        int best = 0, q = 0;
        for(int i = 0; i < 4; i++)
            if(*o[i] > best)
            {
                // One less than the height, so that a corner exactly on a layer boundary belongs
                // to the layer below: 24 gives par 16, while 25 gives 24.
                best = *o[i] - 1;
                q = i;
            }
        const int par = floor8(best);
        if(*o[q ^ 3] < par && *o[q ^ 1] <= par && *o[q ^ 2] <= par)
        {
            if(*o[q ^ 3] < par - 8 || *o[q ^ 1] != par || *o[q ^ 2] != par)
            {
                *o[q ^ 3] = *o[q ^ 3] > par - 8 ? *o[q ^ 3] : par - 8;
                *o[q ^ 1] = *o[q ^ 2] = par;
                changed = true;
            }
        }
        else
            for(int j = 0; j < 4; j++)
                if(*o[j] < par)
                {
                    *o[j] = par;
                    changed = true;
                }
    }
    return changed;
}

// Mirrors a corner along r, so on a solid cell it lands on the opposite corner. Done for both z
// ends, this collapses a whole edge and turns the box into a wedge.
static void hmapfoldcorner(cube *c, int d, int i, int j, int z)
{
    int pos[3];
    cornerpoint(c, d, i, j, z, pos);
    pos[crossr(d)] = 8 - pos[crossr(d)];
    setcornerpoint(c, d, i, j, z, pos);
}

// Writes a column's heights back into its cells.
static void hmapwritecolumn(int x, int y)
{
    int32_t *o[4] = {&hm.points[x][y], &hm.points[x + 1][y], &hm.points[x][y + 1], &hm.points[x + 1][y + 1]};
    cube **col = hm.cells[x][y];
    const int layer = hm.layer[x][y];
    bool notempty = false;
    for(int k = 0; k < 4; k++)
    {
        cube *c = col[k];
        if(!c)
            continue;
        int e[2][2];
        for(int i = 0; i < 2; i++)
            for(int j = 0; j < 2; j++)
            {
                // Undoes the offset from gathering. For a flat column at 24 + 8 * layer, the cells
                // from above downwards get 0, 8, 16 and 24, cut to 8. Raised by 4, the cell above
                // gets 4 and becomes the new surface.
                const int v = *o[i + 2 * j] - 8 * (layer + 3 - k);
                e[i][j] = v < 8 ? v : 8;
                // Stays set for the rest of the column: cells go from the top down, so everything
                // under the first filled one is filled as well.
                if(e[i][j] > 0)
                    notempty = true;
            }
        if(!notempty)
        {
            emptycube(c);
            continue;
        }
        // Gives newly filled cells the surface's texture on the edited face.
        if(col[1])
            c->texture[editsel.orient] = col[1]->texture[editsel.orient];
        solidcube(c);
        const int order[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
        for(const auto &ij : order)
        {
            const int i = ij[0], j = ij[1];
            int f = e[i][j];
            // The terrain passes below this cell at such a corner, so the corner is folded away
            // rather than left as a flat sliver; the cell below carries its height.
            if(f < 0 || (f == 0 && e[1 - i][j] == 0 && e[i][1 - j] == 0))
            {
                f = 0;
                hmapfoldcorner(c, hm.d, i, j, 0);
                hmapfoldcorner(c, hm.d, i, j, 1);
            }
            uint8_t &edge = c->edges[4 * hm.d + i + 2 * j];
            if(hm.dc)
                edge = uint8_t((edge & 0x0F) | (f << 4));
            else
                edge = uint8_t((edge & 0xF0) | (8 - f));
        }
    }
}

struct settlework
{
    int x, y, z;
    bool gather;
    int stage; // 0 not settled yet, 1..8 the next neighbour to try
};

// Settles a column and, where it changed, its neighbours in turn, in the
// order a depth-first walk would, with a work list rather than recursion.
static void hmapsettle(int x, int y, int z, bool gatherfirst)
{
    dynarray<settlework> work;
    dynarrayadd(work, settlework{x, y, z, gatherfirst, 0});
    // a bound on the walk: settling converges long before it
    int steps = 0;
    const int maxsteps = 64 * 64 * 64;
    while(work.count && steps++ < maxsteps)
    {
        settlework &w = work[work.count - 1];
        if(w.stage == 0)
        {
            // A neighbour outside the first gathering is examined here, before the flag test that
            // would otherwise drop it. An already examined column is left as it is.
            if(w.gather)
            {
                int gz = w.z;
                hmapgathercolumn(w.x, w.y, gz);
            }
            if(w.x < 0 || w.x > 62 || w.y < 0 || w.y > 62 || (hm.flags[w.x][w.y] & (FLAG_EXAMINED | FLAG_REJECTED)) != FLAG_EXAMINED)
            {
                dynarraypop(work);
                continue;
            }
            int32_t *o[4] = {&hm.points[w.x][w.y], &hm.points[w.x + 1][w.y], &hm.points[w.x][w.y + 1], &hm.points[w.x + 1][w.y + 1]};
            const bool changed = hmapsettlecorners(o, hm.raising);
            // Written even when no corner moved, because the brush or smoothing may have changed
            // the heights before this.
            hmapwritecolumn(w.x, w.y);
            // Neighbours are visited only if this column moved a shared corner; that is how a
            // steep edit spreads outward until the slopes fit.
            if(!changed)
            {
                dynarraypop(work);
                continue;
            }
            w.stage = 1;
        }
        if(w.stage > 8)
        {
            dynarraypop(work);
            continue;
        }
        // The stage is advanced and the position copied before dynarrayadd below, because w refers
        // into the list that call grows.
        const int stage = w.stage++;
        const int cx = w.x, cy = w.y, layer = hm.layer[cx][cy];
        settlework next = {0, 0, layer, true, 0};
        bool go = false;
        switch(stage)
        {
        case 1: go = cx > hm.mx; next.x = cx - 1; next.y = cy; break;
        case 2: go = cx < hm.nx; next.x = cx + 1; next.y = cy; break;
        case 3: go = cy > hm.my; next.x = cx; next.y = cy - 1; break;
        case 4: go = cy < hm.ny; next.x = cx; next.y = cy + 1; break;
        default:
        {
            const int diag[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
            const int a = diag[stage - 5][0], b = diag[stage - 5][1];
            if(!(a < 0 ? cx > hm.mx : cx < hm.nx) || !(b < 0 ? cy > hm.my : cy < hm.ny))
                break;
            // A diagonal neighbour is searched from the layer of an examined column beside it, the
            // one along x first, as the terrain may have changed layer on the way. With neither
            // examined it is skipped.
            if(hm.flags[cx + a][cy] & FLAG_EXAMINED)
            {
                go = true;
                next.z = hm.layer[cx + a][cy];
            }
            else if(hm.flags[cx][cy + b] & FLAG_EXAMINED)
            {
                go = true;
                next.z = hm.layer[cx][cy + b];
            }
            next.x = cx + a;
            next.y = cy + b;
            break;
        }
        }
        if(go)
            dynarrayadd(work, next);
    }
    dynarrayfree(work);
}

// Starts from every shaped column. The z of 0 is not used, since these columns are not gathered
// again, and ones that were never examined drop out.
static void hmapsettleall()
{
    for(int x = hm.bmx; x <= hm.bnx; x++)
        for(int y = hm.bmy; y <= hm.bny; y++)
            hmapsettle(x, y, 0, false);
}

static int clampint(int v, int lo, int hi)
{
    v = v < hi ? v : hi;
    return v > lo ? v : lo;
}

void hmapbrushedit(int dir, int mode)
{
    if(editsel.orient < 0 || editsel.orient > 5)
        return;
    memset(&hm, 0, sizeof(hm));
    hm.d = editsel.orient >> 1;
    hm.dc = editsel.orient & 1;
    hm.r = crossr(hm.d);
    hm.c = crossc(hm.d);
    hm.dcr = hm.dc ? 1 : -1;
    hm.dr = dir > 0 ? 1 : -1;
    hm.raising = dir < 0;
    bool painting = hmapbrush.paint;
    // Picks which edge of the cursor's cell carries the brush centre, vertex 33. With the corner
    // bit set the cell is column 32 and 33 is its upper edge; without it the cell is column 33 and
    // 33 is its lower edge.
    const int cx = (editsel.corner & 1) ? 0 : -1, cy = (editsel.corner & 2) ? 0 : -1;
    hm.gx = (cursorcell[hm.r] >> gridpower) + cx - 32;
    hm.gy = (cursorcell[hm.c] >> gridpower) + cy - 32;
    const int gz = cursorcell[hm.d] >> gridpower;
    hm.hws = mapsize >> gridpower;
    hm.fg = hm.dcr * editgrid;
    hm.mx = hm.gx < 0 ? -hm.gx : 0;
    hm.my = hm.gy < 0 ? -hm.gy : 0;
    // The last column inside both the work area and the map: with hws 64 and gx 20, the smaller of
    // 63 and 44, less one, is 43, which is map column 63.
    hm.nx = (63 < hm.hws - hm.gx ? 63 : hm.hws - hm.gx) - 1;
    hm.ny = (63 < hm.hws - hm.gy ? 63 : hm.hws - hm.gy) - 1;
    bool smoothsel = false;
    if(selactive)
    {
        const int sx = (editsel.origin[hm.r] >> gridpower) - hm.gx, sy = (editsel.origin[hm.c] >> gridpower) - hm.gy;
        hm.mx = hm.mx > sx ? hm.mx : sx;
        hm.my = hm.my > sy ? hm.my : sy;
        const int ex = sx + editsel.size[hm.r] - 1, ey = sy + editsel.size[hm.c] - 1;
        hm.nx = hm.nx < ex ? hm.nx : ex;
        hm.ny = hm.ny < ey ? hm.ny : ey;
        smoothsel = mode < 0;
    }
    // Smoothing a selection covers all of it within reach and ignores the brush's shape and paint.
    if(smoothsel)
    {
        painting = false;
        hm.bmx = hm.mx;
        hm.bmy = hm.my;
        hm.bnx = hm.nx;
        hm.bny = hm.ny;
    }
    else
    {
        hm.bmx = hm.mx > hmapbrush.minx ? hm.mx : hmapbrush.minx;
        hm.bmy = hm.my > hmapbrush.miny ? hm.my : hmapbrush.miny;
        // maxx is a vertex, so the last column under the brush is maxx - 1.
        hm.bnx = hm.nx < hmapbrush.maxx - 1 ? hm.nx : hmapbrush.maxx - 1;
        hm.bny = hm.ny < hmapbrush.maxy - 1 ? hm.ny : hmapbrush.maxy - 1;
    }
    forgetundosel();
    // an empty range (a cleared brush, a selection beside the cursor) shapes nothing
    if(hm.bmx > hm.bnx || hm.bmy > hm.bny)
        return;
    // Starts the changed box at the cursor's cell; hmapcell widens it from there.
    for(int k = 0; k < 3; k++)
        hm.changedmin[k] = hm.changedmax[k] = cursorcell[k];
    hm.spreading = true;
    // The order matters: heights must be gathered before they are shaped, and settling then writes
    // them into the cells. The walk starts at the cursor's column, moved into the range if the
    // brush lies beside it.
    hmapgather(clampint(32 - cx, hm.bmx, hm.bnx), clampint(32 - cy, hm.bmy, hm.bny), hm.dc ? gz : hm.hws - gz);
    hm.spreading = false;
    if(painting)
        hmapapplybrush();
    else
        hmapsmooth();
    hmapsettleall();
    cubeblock box;
    bool any = false;
    for(int k = 0; k < 3; k++)
    {
        box.origin[k] = hm.changedmin[k];
        // Both ends are cell origins, hence the + 1: from 32 to 64 on a grid of 16 is three cells.
        box.size[k] = ((hm.changedmax[k] - hm.changedmin[k]) >> gridpower) + 1;
        any = any || box.size[k];
    }
    box.grid = editgrid;
    box.orient = editsel.orient;
    if(any)
        markeditchanged(box, true);
}

// The entry that applies the multiplayer and cursor checks; hmapbrushedit makes neither itself.
void hmapbrushguarded(int dir, int mode)
{
    if(nompedit && inmultiplayer(true))
        return;
    if(!hmapcursorok)
        return;
    hmapbrushedit(dir, mode);
}
