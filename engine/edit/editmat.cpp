// Mirroring, rotating and material edits of the selected cells.
#include <cstring>
#include <utility>

#include "engine/edit/editops.h"
#include "engine/gameseam.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/water/water.h"
#include "engine/world/world.h"

static void flip();
static void rotate(int32_t *dir);
static void editmat(const char *name, const char *filter);
SCRIPTCOMMAND(flip, "");
SCRIPTCOMMAND(rotate, "i");
SCRIPTCOMMAND(editmat, "ss");

// ---- face-word transforms ----------------------------------------------------------

uint32_t faceworddepthflip(uint32_t w)
{
    if(!w)
        return 0;
    const uint32_t swapped = ((w & 0x0F0F0F0Fu) << 4) | ((w >> 4) & 0x0F0F0F0Fu);
    return 0x88888888u - swapped;
}

uint32_t facewordpairswap(uint32_t w)
{
    return ((w & 0x00FF00FFu) << 8) | ((w >> 8) & 0x00FF00FFu);
}

uint32_t facewordhalfswap(uint32_t w)
{
    return (w << 16) | (w >> 16);
}

uint32_t facewordmidswap(uint32_t w)
{
    return (w & 0xFF0000FFu) | ((w & 0x0000FF00u) << 8) | ((w & 0x00FF0000u) >> 8);
}

// ---- flip ---------------------------------------------------------------------------

void mirrorcube(cube *c, int d)
{
    std::swap(c->texture[2 * d], c->texture[2 * d + 1]);
    c->faces[d] = faceworddepthflip(c->faces[d]);
    c->faces[crossc(d)] = facewordpairswap(c->faces[crossc(d)]);
    c->faces[crossr(d)] = facewordhalfswap(c->faces[crossr(d)]);
    if(!c->children)
        return;
    for(int i = 0; i < 8; i++)
        if(i & (1 << d))
            std::swap(c->children[i], c->children[i - (1 << d)]);
    for(int i = 0; i < 8; i++)
        mirrorcube(&c->children[i], d);
}

// The world cell at walk coordinates (x, y, z) of a selection, split down to its grid.
static cube *selcell(const selection &s, int x, int y, int z)
{
    int pos[3];
    selectionwalkpos(s, x, y, z, pos);
    int32_t origin[3], size = 0;
    return findcube(pos[0], pos[1], pos[2], s.grid, origin, &size);
}

static bool selusable(const selection &s)
{
    return s.orient >= 0 && s.orient <= 5 && s.grid > 0;
}

// The part of the box inside the world, as every receiver takes it.
static bool fitted(const selection &box, selection &s)
{
    s = box;
    return selusable(s) && fitselection(s);
}

// A cell's entity links and vertex array belong to its place: the records
// hold their cell's origin and the entities' walks look for them there, and
// an array sits in its parent's region. The cells a flip or rotate moves
// give them up first, while those walks still reach them; the edit's own
// rebuild links and builds them again where the cells end up. The box is
// that of the whole cells moved, which another player's box need not be.
static void releasemovedcells(const selection &s)
{
    selection moved = s;
    for(int k = 0; k < 3; k++)
        moved.origin[k] -= moved.origin[k] % moved.grid;
    markselchanged(moved, false);
}

__attribute__((weak)) void doflip(const selection &box, bool local)
{
    selection s;
    if(!fitted(box, s) || editcellsrefused(selectioncells(s), local))
        return;
    if(local)
    {
        sendeditop(s, EDIT_FLIP, 0, 0, 0);
        pushselundo();
    }
    releasemovedcells(s);
    const int d = s.orient >> 1, n = s.size[d];
    for(int y = 0; y < s.size[crossc(d)]; y++)
        for(int x = 0; x < s.size[crossr(d)]; x++)
        {
            for(int z = 0; z < n; z++)
                mirrorcube(selcell(s, x, y, z), d);
            for(int z = 0; z < n / 2; z++)
            {
                cube *a = selcell(s, x, y, z);
                cube *b = selcell(s, x, y, n - 1 - z);
                std::swap(*a, *b);
            }
        }
    markselchanged(s, true);
}

// ---- rotate -------------------------------------------------------------------------

void cyclefourcubes(cube *a, cube *b, cube *c, cube *d)
{
    const cube old = *a;
    *a = *b;
    *b = *c;
    *c = *d;
    *d = old;
}

void turncube(cube *c, int d)
{
    const int r = crossr(d), cc = crossc(d);
    c->faces[d] = facewordpairswap(facewordmidswap(c->faces[d]));
    c->faces[cc] = faceworddepthflip(facewordmidswap(c->faces[cc]));
    c->faces[r] = facewordhalfswap(facewordmidswap(c->faces[r]));
    std::swap(c->faces[r], c->faces[cc]);
    std::swap(c->texture[2 * r], c->texture[2 * cc + 1]);
    std::swap(c->texture[2 * cc], c->texture[2 * r + 1]);
    std::swap(c->texture[2 * cc], c->texture[2 * cc + 1]);
    if(!c->children)
        return;
    const int row = 1 << r, col = 1 << cc;
    for(int i = 0; i <= (1 << d); i += 1 << d)
        cyclefourcubes(&c->children[i + row], &c->children[i], &c->children[i + col], &c->children[i + col + row]);
    for(int i = 0; i < 8; i++)
        turncube(&c->children[i], d);
}

// The cell at (a along R, b along C) of layer z.
static cube *layercell(const selection &s, int d, int a, int b, int z)
{
    (void)d;
    return selcell(s, a, b, z);
}

__attribute__((weak)) void dorotate(int dir, selection &s, bool local)
{
    // the part of the box inside the world, as every receiver takes it
    if(!selusable(s) || !fitselection(s))
        return;
    const int d = s.orient >> 1, r = crossr(d), c = crossc(d);
    // the squared box is what gets turned and recorded
    const int ss = s.size[r] > s.size[c] ? s.size[r] : s.size[c];
    selection squared = s;
    squared.size[s.size[r] < s.size[c] ? r : c] = ss;
    if(editcellsrefused(selectioncells(squared), local))
        return;
    if(local)
        sendeditop(s, EDIT_ROTATE, dir, 0, 0);
    // only the sign counts; an even face turns the other way (a received dir may be any int)
    const bool forward = (s.orient & 1) ? dir > 0 : dir < 0;
    s = squared;
    if(local)
        pushselundo();
    releasemovedcells(s);
    const int turns = forward ? 1 : 3;
    for(int z = 0; z < s.size[d]; z++)
        for(int t = 0; t < turns; t++)
        {
            for(int y = 0; y < s.size[c]; y++)
                for(int x = 0; x < s.size[r]; x++)
                    turncube(selcell(s, x, y, z), d);
            for(int y = 0; y < ss / 2; y++)
                for(int x = 0; x <= ss - 2 - 2 * y; x++)
                    cyclefourcubes(layercell(s, d, ss - 1 - y, x + y, z), layercell(s, d, x + y, y, z),
                                   layercell(s, d, y, ss - 1 - x - y, z), layercell(s, d, ss - 1 - x - y, ss - 1 - y, z));
        }
    markselchanged(s, true);
}

// ---- materials ----------------------------------------------------------------------

enum
{
    MATFILTER_EMPTY = 0x10000,
    MATFILTER_NOTEMPTY = 0x20000,
    MATFILTER_SOLID = 0x30000,
    MATFILTER_NOTSOLID = 0x40000
};

static const struct
{
    const char *name;
    int value;
} editmatfilters[] = {
    {"empty", MATFILTER_EMPTY},
    {"notempty", MATFILTER_NOTEMPTY},
    {"solid", MATFILTER_SOLID},
    {"notsolid", MATFILTER_NOTSOLID},
};

static bool shapepasses(const cube *c, int shape)
{
    switch(shape)
    {
    case MATFILTER_EMPTY:
        return isemptycube(c);
    case MATFILTER_NOTEMPTY:
        return !isemptycube(c);
    case MATFILTER_SOLID:
        return issolidcube(c);
    case MATFILTER_NOTSOLID:
        return !issolidcube(c);
    default:
        return true;
    }
}

void setmaterialtree(cube *c, int mat, int mask, int fmat, int fmask, int shape)
{
    if(c->children)
    {
        for(int i = 0; i < 8; i++)
            setmaterialtree(&c->children[i], mat, mask, fmat, fmask, shape);
        return;
    }
    if((c->material & fmask) != fmat || !shapepasses(c, shape))
        return;
    c->material = mat ? uint16_t((c->material & mask) | mat) : uint16_t(MAT_AIR);
}

__attribute__((weak)) void doeditmat(int matid, int filter, const selection &box, bool local)
{
    selection s;
    if(!fitted(box, s) || editcellsrefused(selectioncells(s), local))
        return;
    if(local)
        sendeditop(s, EDIT_MAT, matid, filter, 0);
    int fmat = 0, fmask = 0, shape = 0;
    if(filter >= 0)
    {
        fmat = filter & 0xFFFF;
        fmask = (fmat & 0x1F) ? 0x1F : ((fmat & 0xE0) ? 0xE0 : fmat);
        shape = filter & ~0xFFFF;
    }
    int mat = 0, mask = 0;
    if(matid >= 0)
    {
        // only the low 16 bits are a material; a received value may hold more
        mat = matid & 0xFFFF;
        if(mat & 0x1F)
            mask = 0;
        else if(mat & 0xE0)
            mask = ~MATF_CLIP;
        else
            mask = ~mat;
        if((mat & MATF_VOLUME) == MAT_GLASS)
            mat |= MAT_CLIP;
        else if((mat & MATF_VOLUME) == MAT_LAVA)
            mat |= MAT_DEATH;
    }
    if(local)
        pushselundo();
    const int d = s.orient >> 1;
    for(int z = 0; z < s.size[d]; z++)
        for(int y = 0; y < s.size[crossc(d)]; y++)
            for(int x = 0; x < s.size[crossr(d)]; x++)
                setmaterialtree(selcell(s, x, y, z), mat, mask, fmat, fmask, shape);
    markselchanged(s, true);
}

// ---- commands -----------------------------------------------------------------------

static void flip()
{
    if(editrefused(false, true))
        return;
    doflip(editsel, true);
}

static void rotate(int32_t *dir)
{
    if(editrefused(false, true))
        return;
    dorotate(*dir, editsel, true);
}

static void editmat(const char *name, const char *filtername)
{
    if(editrefused(false, true))
        return;
    int filter = -1;
    if(filtername[0])
    {
        filter = -1;
        for(const auto &f : editmatfilters)
            if(!strcmp(f.name, filtername))
                filter = f.value;
        if(filter < 0)
            filter = materialbyname(filtername);
        if(filter < 0)
        {
            consoleprinttype(CON_ERROR, "unknown material \"%s\"", filtername);
            return;
        }
    }
    int matid = -1;
    if(name[0] || filter < 0)
    {
        matid = materialbyname(name);
        if(matid < 0)
        {
            consoleprinttype(CON_ERROR, "unknown material \"%s\"", name);
            return;
        }
    }
    doeditmat(matid, filter, editsel, true);
}
