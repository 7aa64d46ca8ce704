// The edit cursor: picking the cell under the view, dragging and moving the selection, counting it and drawing it.
#include <GL/gl.h>
#include <cmath>

#include "engine/edit/edit.h"
#include "engine/edit/editops.h"
#include "engine/edit/entdraw.h"
#include "engine/edit/entedit.h"
#include "engine/physics/physics.h"
#include "engine/physics/raycast.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/shader/shader.h"
#include "engine/world/world.h"

// ---- cursor state, rewritten by every cursor pass ---------------------------------------

int32_t cursorcell[3] = {0, 0, 0};
int32_t cursorhalf[3] = {0, 0, 0};
int32_t cursorface = 0;
int32_t draganchor[3] = {0, 0, 0};
int32_t draganchorhalf[3] = {0, 0, 0};
int32_t selcubecount = 0;
int32_t selmaterial = -1;
// The offset is taken on the first pass of a move and kept between frames, so the selection does
// not jump to put its origin under the cursor.
float movegrab[3] = {0, 0, 0};
float movetarget[3] = {0, 0, 0};

void dragplanehit(const float *origin, const float *dir, int axis, float plane, float *grab, float *hit, bool first)
{
    // A ray parallel to the plane leaves grab and hit untouched, so a caller that keeps them
    // across frames goes on with its last target.
    if(dir[axis] == 0)
        return;
    const float *eye = localplayer->origin;
    const float t = (plane - eye[axis]) / dir[axis];
    float point[3];
    for(int k = 0; k < 3; k++)
        point[k] = eye[k] + dir[k] * t;
    // On the first call the grab is the point less the origin, so hit comes out as the origin
    // itself and nothing moves yet.
    if(first)
        for(int k = 0; k < 3; k++)
            grab[k] = point[k] - origin[k];
    for(int k = 0; k < 3; k++)
        hit[k] = point[k] - grab[k];
}

// Leaves of the octree overlapping the selection box (half open), with the
// material they share.
static void countselection(const cube *block, int x, int y, int z, int size, const int *lo, const int *hi, int &count, int &material)
{
    // Children outside the box are skipped with their whole subtree, so the walk only goes down
    // where the selection reaches. The size passed in is the edge of these eight cubes, not of
    // their parent.
    for(int i = 0; i < 8; i++)
    {
        int o[3];
        childorigin(i, x, y, z, size, o);
        if(!celloverlapsbox(o, size, lo, hi))
            continue;
        const cube &c = block[i];
        if(c.children)
        {
            countselection(c.children, o[0], o[1], o[2], size / 2, lo, hi, count, material);
            continue;
        }
        count++;
        // Leaves without material do not take part. The first material replaces -1, an equal one
        // keeps it and a different one gives 0, which then stays, since no material counted here
        // is 0: 4, 4, 6 ends as 0.
        if(c.material)
            material = material < 0 ? c.material : (material == c.material ? material : 0);
    }
}

// The truncation of a float that may lie far outside an int.
static int32_t clampint(float f)
{
    // The negated comparison also catches NaN, which would otherwise reach the cast below, where
    // its result is undefined.
    if(!(f > -2147483648.0f))
        return INT32_MIN;
    // The constant rounds to 2147483648 as a float, so the cast below only sees values that fit an
    // int.
    if(f >= 2147483647.0f)
        return INT32_MAX;
    return int32_t(f);
}

// Slides editsel in the plane of the cursor's face. It returns before the picking, so cursorcell,
// cursorface and the selection counts keep the values of the last full pass.
static bool pickmoving(const float *dir)
{
    const int a = cursorface >> 1;
    const float offset = float(editsel.origin[a]) + ((cursorface & 1) ? float(editsel.grid) * float(editsel.size[a]) : 0.0f);
    const float origin[3] = {float(editsel.origin[0]), float(editsel.origin[1]), float(editsel.origin[2])};
    // A pass that finds no active selection starts the move and takes the grab offset. It sets
    // selactive below, so later passes keep that offset.
    const bool first = !selactive;
    dragplanehit(origin, dir, a, offset, movegrab, movetarget, first);
    if(first)
    {
        // Rounds the grab down to the grid, so the box steps when the hit crosses a grid line.
        // With grid 8, origin 64 and hit 77 the grab 13 becomes 8 and the target 69, which rounds
        // to 64. A hit at 80 then gives 72, where a grab of 13 would have waited until 85.
        for(int k = 0; k < 3; k++)
        {
            movetarget[k] += movegrab[k];
            movegrab[k] = float(clampint(movegrab[k]) & -editsel.grid);
            movetarget[k] -= movegrab[k];
        }
        selactive = true;
    }
    const int r = crossr(a), c = crossc(a);
    // Masking with -grid rounds down to a multiple of the grid, below zero too, but only for a
    // power of two. The origin along the face's own axis is not changed.
    editsel.origin[r] = clampint(movetarget[r]) & -editsel.grid;
    editsel.origin[c] = clampint(movetarget[c]) & -editsel.grid;
    return true;
}

// Finds the nearest of world, entity and selection box along the ray, rounds the hit to a grid
// cell, and lets editsel follow or stretch to it. The counting comes last because it reads the
// finished editsel.
bool pickeditcursor(const float *dir)
{
    hmapcursorok = false;
    if(moving)
        return pickmoving(dir);
    if(entmoving)
    {
        moveselents(dir);
        return true;
    }
    const float *eye = localplayer->origin;
    const vec3 eyev = makevec3(eye[0], eye[1], eye[2]);
    const vec3 dirv = makevec3(dir[0], dir[1], dir[2]);
    int mode = rayskipstart;
    // Entities are left out while a box is dragged, so they cannot stop the ray on its way to the
    // cells.
    if(!dragging && entediting)
        mode |= rayentities | rayentityboxes;
    if(passthroughcube == 1)
        mode |= raynosizestop;
    int entface = -1, entity = -1;
    float dist = raycastpick(eyev, dirv, 1e16f, mode, editgrid, entface, entity);
    // the box wins when it is nearer
    bool boxhit = false;
    int boxface = cursorface;
    if((selactive || dragging) && !passthroughsel && !hmapedit)
    {
        const vec3 corner = makevec3(float(editsel.origin[0]), float(editsel.origin[1]), float(editsel.origin[2]));
        const vec3 extent = makevec3(float(editsel.size[0]) * float(editsel.grid), float(editsel.size[1]) * float(editsel.grid),
                                     float(editsel.size[2]) * float(editsel.grid));
        float boxdist = 0;
        int face = 0;
        if(raybox(corner, extent, eyev, dirv, boxdist, face) && boxdist < dist)
        {
            boxhit = true;
            boxface = face;
            // An entity behind the box must not be hovered, or the pass would end below before it
            // reaches the cells.
            entity = -1;
            dist = boxdist;
        }
    }
    if(setenthover(entity, entface))
    {
        // With no active selection the box is made empty, so markselchanged has nothing to mark
        // while an entity is hovered. The next pass that reaches a cell sets the size to 1 again.
        if(!selactive)
        {
            selcubecount = 0;
            selmaterial = -1;
            editsel.size[0] = editsel.size[1] = editsel.size[2] = 0;
        }
        return true;
    }
    // just inside what was hit; a ray leaving the world picks the cell at
    // the border on its way
    float p[3];
    // The extra 0.05 decides which side of a surface is picked: at a face on x = 64, looking up
    // the axis gives 64.05 and the cell above, looking down it gives 63.95 and the cell below.
    for(int k = 0; k < 3; k++)
        p[k] = eye[k] + dir[k] * (dist + 0.05f);
    const float world = float(mapsize);
    auto outside = [&]() { return p[0] < 0 || p[1] < 0 || p[2] < 0 || p[0] >= world || p[1] >= world || p[2] >= world; };
    if(outside())
    {
        // Shortens the ray to the nearest border plane it heads for, then steps back inside. In a
        // world of 1024, an eye at x = 1000 looking straight along +x gets t = 24 and picks
        // 1023.95.
        for(int k = 0; k < 3; k++)
            if(dir[k] != 0)
            {
                const float t = ((dir[k] > 0 ? world : 0.0f) - eye[k]) / dir[k];
                if(t < dist)
                    dist = t;
            }
        for(int k = 0; k < 3; k++)
            p[k] = eye[k] + dir[k] * (dist - 0.05f);
        // If that point is outside as well, the eye's position clamped into the world is used, so
        // the look-up below gets coordinates that exist.
        if(outside())
        {
            for(int k = 0; k < 3; k++)
                p[k] = std::fmin(std::fmax(eye[k], 0.0f), world - 1);
            dist = 0;
        }
    }
    int ip[3];
    for(int k = 0; k < 3; k++)
        ip[k] = clampint(p[k]);
    int32_t leaforigin[3], leafsize = 0;
    const cube *leaf = findcube(ip[0], ip[1], ip[2], 0, leaforigin, &leafsize);
    int cells = 1;
    int cell[3];
    // The grid may take the leaf's size only while nothing is selected or dragged, because the
    // corner and drag values are counted in cells of the current grid.
    if(!gridlookup || dragging || moving || selactive || hmapedit == 1)
    {
        // This is 0 when the leaf is smaller than the grid, which the test after the counting
        // relies on.
        cells = leafsize / editgrid;
        for(int k = 0; k < 3; k++)
        {
            // In a larger leaf the cell is found by grid steps from the leaf's origin: origin 64,
            // grid 8 and point 85 give 80. A smaller leaf is rounded out to the grid cell around
            // it: origin 72 with grid 32 gives 64.
            if(editgrid < leafsize)
                cell[k] = leaforigin[k] + editgrid * ((ip[k] - leaforigin[k]) / editgrid);
            else
                cell[k] = leaforigin[k] & -editgrid;
        }
    }
    else
    {
        editgrid = leafsize;
        for(int k = 0; k < 3; k++)
            cell[k] = leaforigin[k];
    }
    int face = boxface;
    // The face is taken from the grid cell, not from the leaf the ray hit, since their sizes can
    // differ. If the ray misses the cell, the face of the last pass stays.
    if(!boxhit)
    {
        const vec3 corner = makevec3(float(cell[0]), float(cell[1]), float(cell[2]));
        const float g = float(editgrid);
        float celldist = 0;
        int cellface = 0;
        if(raybox(corner, makevec3(g, g, g), eyev, dirv, celldist, cellface))
            face = cellface;
    }
    for(int k = 0; k < 3; k++)
    {
        cursorcell[k] = cell[k];
        // Counts half cells from the world's origin: with grid 8, 85.3 gives 21, the upper half of
        // the cell at 80, whose halves are 20 and 21.
        cursorhalf[k] = clampint(2 * p[k] / float(editgrid));
    }
    // the heightmap brush shapes one face orientation: the cursor takes it
    // whenever the view looks against that face, unless the cell's texture
    // there is one the brush leaves alone
    if(hmapedit == 1 && (dir[hmaporient >> 1] < 0) == ((hmaporient & 1) != 0))
    {
        if(selactive || !hmapexcluded.count || !hmapexcludes(leaf->texture[hmaporient]))
        {
            face = hmaporient;
            hmapcursorok = true;
        }
    }
    if(!dragging)
    {
        if(!selactive)
        {
            editsel.orient = face;
            editsel.size[0] = editsel.size[1] = editsel.size[2] = 1;
            editsel.cx = editsel.cy = 0;
            editsel.cxs = editsel.cys = 2;
            for(int k = 0; k < 3; k++)
                editsel.origin[k] = cursorcell[k];
            editsel.grid = editgrid;
        }
    }
    else
    {
        for(int k = 0; k < 3; k++)
        {
            // Anchor and cursor cell both belong to the box, whichever way the drag goes: anchor
            // 64, cursor 40 and grid 8 give origin 40 and size 24 / 8 + 1 = 4.
            editsel.origin[k] = draganchor[k] < cursorcell[k] ? draganchor[k] : cursorcell[k];
            editsel.size[k] = std::abs(draganchor[k] - cursorcell[k]) / editsel.grid + 1;
        }
        const int d = editsel.orient >> 1, r = crossr(d), c = crossc(d);
        int a0 = draganchorhalf[r] < cursorhalf[r] ? draganchorhalf[r] : cursorhalf[r];
        int a1 = draganchorhalf[r] < cursorhalf[r] ? cursorhalf[r] : draganchorhalf[r];
        int b0 = draganchorhalf[c] < cursorhalf[c] ? draganchorhalf[c] : cursorhalf[c];
        int b1 = draganchorhalf[c] < cursorhalf[c] ? cursorhalf[c] : draganchorhalf[c];
        // Without corner selection both ends grow to whole cells: halves 21 to 24 become start 20
        // and length 6, three cells. With it they stay as they are, start 21 and length 4, and cx
        // keeps the odd half as 1.
        if(!selectcorners)
        {
            a0 &= ~1;
            b0 &= ~1;
            editsel.cxs = (a1 & ~1) - a0 + 2;
            editsel.cys = (b1 & ~1) - b0 + 2;
        }
        else
        {
            editsel.cxs = a1 - a0 + 1;
            editsel.cys = b1 - b0 + 1;
        }
        selactive = true;
        editsel.cx = a0 & 1;
        editsel.cy = b0 & 1;
    }
    {
        const int d = (selactive ? editsel.orient : face) >> 1, r = crossr(d), c = crossc(d);
        // Each bracket is 0 or 1, the half of the cell the hit lies in, so the corner is 0 to 3.
        // It needs the cell and half values of this same pass.
        editsel.corner = (cursorhalf[r] - 2 * cursorcell[r] / editgrid) + 2 * (cursorhalf[c] - 2 * cursorcell[c] / editgrid);
    }
    cursorface = face;
    // what the selection holds
    selcubecount = 0;
    selmaterial = -1;
    int lo[3], hi[3];
    for(int k = 0; k < 3; k++)
    {
        lo[k] = editsel.origin[k];
        // Size times grid can exceed an int, so the far edge is computed in 64 bits and cut at the
        // world's border.
        const int64_t top = int64_t(editsel.origin[k]) + int64_t(editsel.size[k]) * editsel.grid;
        hi[k] = top > mapsize ? mapsize : int32_t(top);
    }
    int count = 0, material = -1;
    countselection(octreeroot, 0, 0, 0, mapsize / 2, lo, hi, count, material);
    selcubecount = count;
    selmaterial = material;
    // With a single leaf of 64 and grid 16 the count becomes -4. A leaf of exactly the grid's size
    // keeps the count 1.
    if(cells > 0 && count == 1)
    {
        selmaterial = leaf->material;
        if(cells != 1)
            selcubecount = -cells;
    }
    return false;
}

// ---- drawing ------------------------------------------------------------------------------

void drawboxface(int orient, const float *corner, const float *size)
{
    const int d = orient >> 1, r = crossr(d), c = crossc(d);
    float p[3] = {corner[0], corner[1], corner[2]};
    if(orient & 1)
        p[d] += size[d];
    glBegin(GL_LINE_LOOP);
    glVertex3fv(p);
    p[r] += size[r];
    glVertex3fv(p);
    p[c] += size[c];
    glVertex3fv(p);
    p[r] -= size[r];
    glVertex3fv(p);
    glEnd();
}

void drawboxframe(const float *corner, const float *size, float grid)
{
    const float extent[3] = {size[0] * grid, size[1] * grid, size[2] * grid};
    for(int orient = 0; orient < 6; orient++)
        drawboxface(orient, corner, extent);
}

void drawfacegrid(int orient, const float *corner, const float *size, float grid)
{
    const int d = orient >> 1, r = crossr(d), c = crossc(d);
    float p[3] = {corner[0], corner[1], corner[2]};
    if(orient & 1)
        p[d] += size[d] * grid;
    glBegin(GL_LINES);
    // Starts at 1 because the line at 0 is the box's own edge, which drawboxframe draws.
    for(int i = 1; i <= int(size[r]); i++)
    {
        float a[3] = {p[0], p[1], p[2]};
        a[r] += float(i) * grid;
        glVertex3fv(a);
        a[c] += size[c] * grid;
        glVertex3fv(a);
    }
    for(int j = 1; j <= int(size[c]); j++)
    {
        float a[3] = {p[0], p[1], p[2]};
        a[c] += float(j) * grid;
        glVertex3fv(a);
        a[r] += size[r] * grid;
        glVertex3fv(a);
    }
    glEnd();
}

static void colour(int r, int g, int b)
{
    glColor3ub(GLubyte(r), GLubyte(g), GLubyte(b));
}

void draweditcursor()
{
    // The picking must come first, since all the drawing below reads the state it updates.
    const bool nocursor = pickeditcursor(camdir);
    glEnable(GL_BLEND);
    // Colours are added to the picture, so the dark greys used here lighten it faintly instead of
    // covering it.
    glBlendFunc(GL_ONE, GL_ONE);
    if(renderpath)
        applyshader(notextureshader);
    enablepolyoffset(GL_POLYGON_OFFSET_LINE);
    if(!nocursor && hoverent < 0)
    {
        if(hmapedit == 1)
            colour(0, hmapcursorok ? 255 : 40, 0);
        else
            colour(120, 120, 120);
        const float corner[3] = {float(cursorcell[0]), float(cursorcell[1]), float(cursorcell[2])};
        const float g = float(editgrid);
        const float extent[3] = {g, g, g};
        drawboxface(cursorface, corner, extent);
    }
    if(selactive)
    {
        const float origin[3] = {float(editsel.origin[0]), float(editsel.origin[1]), float(editsel.origin[2])};
        const float size[3] = {float(editsel.size[0]), float(editsel.size[1]), float(editsel.size[2])};
        const float grid = float(editsel.grid);
        colour(50, 50, 50);
        drawfacegrid(editsel.orient, origin, size, grid);
        colour(200, 0, 0);
        // The mark at the origin is a quarter of the grid wide but at most 2 units: 1 for grid 4,
        // 2 from grid 8 up. It is in world units already, so it is drawn with grid 1.
        const float e = std::fmin(0.25f * float(editgrid), 2.0f);
        const float markcorner[3] = {origin[0] - e / 2, origin[1] - e / 2, origin[2] - e / 2};
        const float marksize[3] = {e, e, e};
        drawboxframe(markcorner, marksize, 1);
        colour(200, 200, 200);
        const int d = editsel.orient >> 1, r = crossr(d), c = crossc(d);
        // The corner selection is kept in half cells: with grid 8, cx 1 and cxs 4 start 4 units in
        // and span 16.
        const float half = float(editgrid) / 2;
        float cornerbox[3] = {origin[0], origin[1], origin[2]};
        float cornerextent[3];
        cornerbox[r] += float(editsel.cx) * half;
        cornerbox[c] += float(editsel.cy) * half;
        cornerextent[r] = float(editsel.cxs) * half;
        cornerextent[c] = float(editsel.cys) * half;
        cornerextent[d] = float(editgrid) * size[d];
        drawboxface(editsel.orient, cornerbox, cornerextent);
        if(hmapedit == 1)
            colour(0, 120, 0);
        else
            colour(0, 0, 120);
        drawboxframe(origin, size, grid);
    }
    disablepolyoffset(GL_POLYGON_OFFSET_LINE);
    drawentboxes(localplayer, camdir, entmoving != 0);
    // Set again so that the pass ends with this shader whatever drawentboxes used.
    if(renderpath)
        applyshader(notextureshader);
    glDisable(GL_BLEND);
}
