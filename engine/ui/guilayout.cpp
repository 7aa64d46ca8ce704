// GUI layout: starting and finishing a GUI, nested lists, tabs, spacing, columns, the 2D placement and the pointer test.
#include <GL/gl.h>
#include <cmath>

#include "engine/core/clock.h"
#include "engine/core/screen.h"
#include "engine/lighting/lighting.h"
#include "engine/physics/physics.h"
#include "engine/render/plainquads.h"
#include "engine/render/render.h"
#include "engine/render/text.h"
#include "engine/script/value.h"
#include "engine/shader/shader.h"
#include "engine/texture/texture.h"
#include "engine/ui/gui_local.h"

// ---- layout state (one GUI at a time; reset by start) ----------------------------------------

dynarray<layoutlist> layoutlists;
// In the layout pass xsize and ysize grow with the contents of the open list; in the draw pass
// they hold that list's finished size, and curx and cury are the pen. GUI y grows downward, with
// the body's bottom edge at 0.
int curx = 0, cury = 0, xsize = 0, ysize = 0, curlist = -1, curdepth = -1;
int *tabvar = nullptr;
// tabcount numbers the tabs opened so far, tabx is the summed width of their headers, and
// tabheight the tallest body already closed by a later tab.
int tabcount = 0, tabx = 0, tabheight = 0, tabcolour = 0xFFFFFF;
// not reset by start
bool autotabon = true, mergedhits = false;
bool passive = false;
float guilight[3] = {1, 1, 1}, skinalpha = 0.8f, targetscale = 1;

int guilineheight()
{
    return curfont->scale;
}

bool guidrawing()
{
    return !layoutpass && texturesready;
}

static bool horizontal()
{
    // Lists alternate direction with depth: the root at depth 0 runs downward, its children run
    // across, their children downward again.
    return curdepth & 1;
}

static layoutlist *listat(int i)
{
    return i >= 0 && i < layoutlists.count ? &layoutlists.buf[i] : nullptr;
}

// ---- starting and finishing ------------------------------------------------------------------

void guiinstance::start(int starttime, float basescale, int *tv, bool allowinput)
{
    float scale = basescale;
    if(is2d)
    {
        scale *= 0.025f;
        if(allowinput)
            guiinput2d = true;
    }
    // The full scale, without the growth below, so that place2dgui fits the final size and the fit
    // doesn't change while the GUI grows.
    targetscale = scale;
    if(layoutpass)
    {
        float k = scale;
        if(guifadein)
        {
            // The GUI grows over 300 ms: 150 ms after starttime, k is half of scale. A start time
            // still ahead gives 0.
            const float grown = float(realmillis - starttime) / 300.0f;
            k = scale * (grown < 1 ? (grown > 0 ? grown : 0) : 1);
        }
        drawscale[0] = drawscale[1] = drawscale[2] = k;
    }
    skinalpha = allowinput ? 0.8f : 0.6f;
    // In the layout pass drawscale[0] is below scale until the growth ends, so a GUI can't take
    // the pointer before it has its full size.
    passive = scale > drawscale[0] || !allowinput;
    curdepth = -1;
    curlist = -1;
    tabvar = tv;
    tabcount = 0;
    tabx = 0;
    tabheight = 0;
    tabcolour = 0xFFFFFF;
    pushlist();
    if(layoutpass)
    {
        // Remembers where this GUI's records begin in the array that the frame's GUIs share. The
        // draw pass starts from nextlist and meets the records in the same order, so a source has
        // to open its lists alike in both passes.
        firstlist = nextlist = curlist;
        for(int &c : columnwidths)
            c = 0;
        return;
    }
    if(tabvar && !*tabvar)
        tabvar = nullptr;
    // pushlist has just restored the root's size. The body runs from -ysize to 0 and is centred on
    // x, so guipos is the middle of its bottom edge.
    cury = -ysize;
    curx = -(xsize / 2);
    if(!texturesready)
        return;
    glPushMatrix();
    if(is2d)
    {
        glTranslatef(guipos[0], guipos[1], guipos[2]);
        glScalef(drawscale[0], drawscale[1], drawscale[2]);
        guilight[0] = guilight[1] = guilight[2] = 1;
    }
    else
    {
        const float *cam = camerabody ? camerabody->origin : guipos;
        const float a = atan2f(guipos[1] - cam[1], guipos[0] - cam[0]);
        glTranslatef(guipos[0], guipos[1], guipos[2]);
        // Turns the panel to face the camera, then stands it upright so that GUI y points down in
        // the world. The negated x scale matches the axis on which pointertest measures hitx.
        glRotatef(a / float(M_PI) * 180.0f - 90.0f, 0, 0, 1);
        glRotatef(-90.0f, 1, 0, 0);
        glScalef(-drawscale[0], drawscale[1], drawscale[2]);
        // a panel in the world takes the light where it stands; the face
        // turned toward that light brightens
        float direction[3] = {0, 0, 0};
        lightatpoint(makevec3(guipos[0], guipos[1], guipos[2]), guilight, direction, false, nullptr, 0.5f);
        const float d = cosf(a) * direction[1] - sinf(a) * direction[0];
        if(d > 0)
            for(float &c : guilight)
                c *= 1 + d;
    }
    applyshader(defaultshader);
    const int passes = is2d ? 1 : 2;
    // The offsets cancel the patches' own place in the skin grid: the tiled middle begins at
    // column 23 and row 56, at 4 units a texel, hence 92 and 224. In the world a first, fainter
    // pass shows the parts hidden behind geometry.
    drawskinpatches(curx - 92, cury - 224, xsize, ysize, 0, 9, passes, guilight, skinalpha);
    if(!tabvar)
        drawskinstrip(curx - 476, cury - 224, xsize, passes, guilight, skinalpha);
}

void guiinstance::finish()
{
    const int s = guilineheight();
    if(layoutpass)
    {
        // The order matters: columns can widen the body, tab headers and tab bodies can enlarge it
        // further, and placement and pointer test need the final size.
        fixcolumns();
        if(xsize < tabx)
            xsize = tabx;
        if(ysize < tabheight)
            ysize = tabheight;
        if(ysize < 192)
            ysize = 192;
        if(tabvar)
        {
            // A selection outside the tabs is pulled in: with three tabs, 5 becomes 3 and 0
            // becomes 1.
            const int most = tabcount > 1 ? tabcount : 1;
            *tabvar = *tabvar < 1 ? 1 : (*tabvar > most ? most : *tabvar);
        }
        if(is2d)
            place2dgui();
        // The first GUI hit keeps the pointer; rendergui lays out 2D GUIs before 3D ones, each
        // queue by ascending sort distance.
        if(!hitgui && !passive)
            pointertest();
    }
    else if(texturesready)
    {
        if(tabvar && tabx < xsize)
            drawskinpatches(curx + tabx - 476, -ysize - 224, xsize - tabx, s, 9, 1, is2d ? 1 : 2, guilight, skinalpha);
        glPopMatrix();
    }
    poplist();
}

void guiinstance::place2dgui()
{
    int sw = 0, sh = 0;
    sw = screensurface ? screensurface->w : scr_w;
    sh = screensurface ? screensurface->h : scr_h;
    // The skin's frame adds 48 units on the left and 68 on the right, 88 above and 52 below, which
    // makes 116 and 140.
    const float w = float(xsize + 116);
    const float h = float(ysize + 140 + (tabvar ? guilineheight() : 0));
    const float a = aspect != 0 ? 1.0f / aspect : (sw > 0 && sh > 0 ? float(sh) / float(sw) : 0.75f);
    const float s = targetscale;
    // Only shrinks: a scaled width of 2 gives f = 0.5. The height is then checked with that f
    // already applied.
    float f = w * a * s > 1 ? 1.0f / (w * a * s) : 1.0f;
    if(f * s * h > maxgui2dheight)
        f *= maxgui2dheight / (f * s * h);
    const float kx = drawscale[0], ky = drawscale[1];
    // The frame's right border is 20 units wider than its left, so a shift of 10 centres the
    // whole. Vertically, guipos is the bottom of the body, 52 units above the frame's lower edge.
    guipos[0] = 0.5f - 10 * a * kx * f;
    guipos[1] = 0.5f + f * ky * (h / 2 - 52);
    guipos[2] = 0;
    drawscale[0] = f * a * kx;
    drawscale[1] = f * ky;
    drawscale[2] = 1;
}

void guiinstance::pointertest()
{
    if(is2d)
    {
        if(drawscale[0] == 0 || drawscale[1] == 0)
            return;
        hitx = (guicursor[0] - guipos[0]) / drawscale[0];
        hity = (guicursor[1] - guipos[1]) / drawscale[1];
    }
    else
    {
        if(!camerabody || drawscale[0] == 0 || drawscale[1] == 0)
            return;
        const float *cam = camerabody->origin;
        float n[3] = {guipos[0] - cam[0], guipos[1] - cam[1], 0};
        const float len = sqrtf(n[0] * n[0] + n[1] * n[1]);
        // the camera on the GUI's vertical axis: no facing, no hit
        if(len <= 0)
            return;
        n[0] /= len;
        n[1] /= len;
        const float offset = -(n[0] * guipos[0] + n[1] * guipos[1]);
        const float along = n[0] * camdir[0] + n[1] * camdir[1];
        if(along == 0)
            return;
        // Meets the view ray with the upright plane through guipos. A camera at 0, a GUI at 10 on
        // x and a view along x give offset -10, along 1 and t 10. A negative t lies behind the
        // camera.
        const float t = -(n[0] * cam[0] + n[1] * cam[1] + offset) / along;
        if(t < 0)
            return;
        float q[3];
        for(int k = 0; k < 3; k++)
            q[k] = cam[k] + t * camdir[k] - guipos[k];
        // Measures along the panel's width. World z points up and GUI y down, hence the minus: a
        // hit 10 above guipos at scale 0.5 gives hity -20.
        hitx = (q[1] * n[0] - q[0] * n[1]) / drawscale[0];
        hity = -q[2] / drawscale[1];
    }
    if((hitbits & hithold) && (fabsf(hitx - pressx) > 2 || fabsf(hity - pressy) > 2))
        hitbits |= hitdrag;
    const int half = xsize / 2, s = guilineheight();
    // Besides the body, the strip above it counts when the GUI has tabs, but only as far right as
    // the headers reach.
    if(-half <= hitx && hitx <= half && hity <= 0 &&
       (hity >= -ysize || (tabvar && hity >= -ysize - s - 120 && hitx <= tabx - half)))
        hitgui = this;
}

// ---- lists ---------------------------------------------------------------------------------

void guiinstance::pushlist()
{
    if(layoutpass)
    {
        // xsize and ysize are about to serve the new list, so the open one's size so far is parked
        // in its record for poplist to pick up.
        if(layoutlist *open = listat(curlist))
        {
            open->width = xsize;
            open->height = ysize;
        }
        layoutlist l = {curlist, 0, 0, 0, 0, -1};
        dynarrayadd(layoutlists, l);
        curlist = layoutlists.count - 1;
        xsize = ysize = 0;
    }
    else
    {
        curlist = nextlist++;
        // a source that made other calls in the layout pass: a blank record
        while(curlist >= layoutlists.count)
        {
            layoutlist blank = {-1, 0, 0, 0, 0, -1};
            dynarrayadd(layoutlists, blank);
        }
        layoutlist &l = layoutlists.buf[curlist];
        l.springused = 0;
        const bool willbehorizontal = (curdepth + 1) & 1;
        // A list with springs is stretched along its direction: that extent stays as the parent's,
        // and only the cross size comes from the record. In a parent 600 wide, a row whose
        // contents need 200 gets 600 and leaves its springs 400 to share.
        if(l.springweight > 0)
        {
            if(willbehorizontal)
                ysize = l.height;
            else
                xsize = l.width;
        }
        else
        {
            xsize = l.width;
            ysize = l.height;
        }
    }
    curdepth++;
}

void guiinstance::poplist()
{
    layoutlist *l = listat(curlist);
    if(!l)
        return;
    const bool wash = horizontal();
    if(layoutpass)
    {
        l->width = xsize;
        l->height = ysize;
        if(l->columnindex >= 0)
        {
            int &c = columnwidths[l->columnindex];
            const int v = wash ? ysize : xsize;
            if(v > c)
                c = v;
        }
    }
    curdepth--;
    curlist = l->parent;
    layoutlist *p = listat(curlist);
    if(!p)
        return;
    const int w = xsize, h = ysize;
    // Takes the pen back to where the list began; layoutitem then moves it past the list as one
    // item of the parent.
    if(wash)
        curx -= xsize;
    else
        cury -= ysize;
    xsize = p->width;
    ysize = p->height;
    if(!layoutpass && p->springweight > 0)
    {
        // the stretched extent pushlist gave the parent along its direction
        if(layoutlist *gp = listat(p->parent))
        {
            if(horizontal())
                xsize = gp->width;
            else
                ysize = gp->height;
        }
    }
    layoutitem(w, h);
}

// ---- laying out and hitting ----------------------------------------------------------------------

bool guiinstance::ishit() const
{
    return hitgui == this;
}

bool guiinstance::visible() const
{
    return !layoutpass && (!tabvar || tabcount == *tabvar);
}

bool guiinstance::itemhit(int w, int h, int x, int y) const
{
    if(!ishit())
        return false;
    const bool inx = x <= hitx && hitx < x + w, iny = y <= hity && hity < y + h;
    if(mergedhits)
        return horizontal() ? inx : iny;
    return inx && iny;
}

int guiinstance::layoutitem(int w, int h)
{
    if(layoutpass)
    {
        // Sizes add up along the list and the largest wins across it: 30 by 10 and 20 by 15 in a
        // row make 50 by 15.
        if(horizontal())
        {
            xsize += w;
            if(ysize < h)
                ysize = h;
        }
        else
        {
            if(xsize < w)
                xsize = w;
            ysize += h;
        }
        return 0;
    }
    if(horizontal())
        h = ysize;
    else
        w = xsize;
    const bool hit = itemhit(w, h, curx, cury);
    if(horizontal())
        curx += w;
    else
        cury += h;
    return hit && (!tabvar || tabcount == *tabvar) ? hitbits | hitover : 0;
}

// ---- tabs ------------------------------------------------------------------------------------

void guiinstance::autotab()
{
    if(!tabvar)
        return;
    if(layoutpass && !tabcount)
    {
        tabvar = nullptr;
        return;
    }
    // In the draw pass cury starts at -ysize, so with ysize 1000 and the pen at -300 the tab has
    // used 700.
    const int used = layoutpass ? ysize : ysize + cury;
    if(autotabon && curdepth == 0 && used > guilineheight() * guiautotab)
        tab(nullptr, tabcolour);
}

bool guiinstance::allowautotab(bool on)
{
    autotabon = on;
    return on;
}

bool guiinstance::shouldtab()
{
    if(!tabvar || !autotabon)
        return false;
    const layoutlist *l = listat(curlist);
    if(layoutpass)
    {
        int r = guilineheight() * guiautotab - ysize;
        if(r < 0)
            return true;
        for(const layoutlist *p = l ? listat(l->parent) : nullptr; p; p = listat(p->parent))
        {
            r -= p->height;
            if(r < 0)
                return true;
        }
        return false;
    }
    const int r = guilineheight() * guiautotab - cury;
    if(r < ysize)
        return true;
    for(const layoutlist *p = l ? listat(l->parent) : nullptr; p; p = listat(p->parent))
        if(r < p->height)
            return true;
    return false;
}

void guiinstance::tab(const char *name, int colour)
{
    // Tabs open only in the root list. Colour 0 keeps the previous colour, and a null name shows
    // the tab's number.
    if(curdepth != 0)
        return;
    if(colour)
        tabcolour = colour;
    tabcount++;
    if(!name)
        name = inttext(tabcount);
    const int s = guilineheight();
    int w = int(ceilf(measuretext(name))) - 24;
    if(w < 0)
        w = 0;
    if(layoutpass)
    {
        if(tabheight < ysize)
            tabheight = ysize;
        ysize = 0;
    }
    else
    {
        const int x = curx + tabx, y = -ysize - s - 120;
        cury = -ysize;
        if(tabvar && ishit() && x <= hitx && hitx < x + w + 112 && y <= hity && hity < -ysize)
            if(!guiclicktab || (hitbits & hitpress))
                *tabvar = tabcount;
        const bool selected = !tabvar || *tabvar == tabcount;
        if(texturesready)
        {
            const int passes = is2d ? 1 : 2;
            if(selected)
                drawskinpatches(x - 92, y - 28, w, s - 24, 10, 9, passes, guilight, skinalpha);
            else
                drawskinpatches(x - 548, y - 28, w, s - 24, 19, 9, passes, guilight, skinalpha);
            const int tx = x + (w ? 44 : 50), ty = y + 44;
            if(selected)
                painttext(name, tx + 4, ty + 4, 0, 0, 0, -192, -1, -1);
            painttext(name, tx, ty, (tabcolour >> 16) & 0xFF, (tabcolour >> 8) & 0xFF, tabcolour & 0xFF, 255, -1, -1);
            applyshader(defaultshader);
        }
    }
    tabx += w + 112;
}

// ---- spacing and columns ------------------------------------------------------------------------

void guiinstance::strut(float size)
{
    // A strut sets a least cross size: whole lines of height in a row, half lines of width in a
    // downward list. With a line height of 64, strut(10) makes a downward list at least 320 wide.
    if(!layoutpass)
        return;
    const int s = guilineheight();
    if(horizontal())
    {
        const int v = int(size * float(s));
        if(ysize < v)
            ysize = v;
    }
    else
    {
        const int v = int(size * float(s / 2));
        if(xsize < v)
            xsize = v;
    }
}

void guiinstance::space(float size)
{
    const int s = guilineheight();
    if(horizontal())
    {
        const int v = int(size * float(s / 2));
        if(layoutpass)
            xsize += v;
        else
            curx += v;
    }
    else
    {
        const int v = int(size * float(s));
        if(layoutpass)
            ysize += v;
        else
            cury += v;
    }
}

void guiinstance::spring(int weight)
{
    layoutlist *l = listat(curlist);
    if(!l)
        return;
    if(layoutpass)
    {
        if(l->parent >= 0)
            l->springweight += weight;
        return;
    }
    const int u = l->springused, t = l->springweight;
    const int n = u + weight < t ? u + weight : t;
    if(n <= u || t <= 0)
        return;
    const int room = horizontal() ? xsize - l->width : ysize - l->height;
    // Differences of running totals lose nothing to rounding: a room of 100 over three springs of
    // weight 1 gives 33, 33 and 34.
    const int gap = n * room / t - u * room / t;
    if(horizontal())
        curx += gap;
    else
        cury += gap;
    l->springused = n;
}

void guiinstance::column(int index)
{
    if(layoutpass && index >= 0 && index <= 15)
        if(layoutlist *l = listat(curlist))
            l->columnindex = index;
}

// Gives each list with a column index its column's size, growing the
// enclosing lists by what it gained.
void guiinstance::fixcolumns()
{
    // poplist hasn't closed the root yet, so the root's size joins its column here.
    if(layoutlist *top = listat(curlist))
        if(top->columnindex >= 0)
        {
            int &c = columnwidths[top->columnindex];
            const int v = horizontal() ? ysize : xsize;
            if(v > c)
                c = v;
        }
    int p = 0, prevparent = -1;
    for(int i = firstlist; i >= 0 && i < layoutlists.count; i++)
    {
        layoutlist &l = layoutlists.buf[i];
        if(l.parent > prevparent)
            p++;
        else if(l.parent < prevparent)
            p--;
        prevparent = l.parent;
        if(l.columnindex < 0)
            continue;
        const int v = columnwidths[l.columnindex];
        const bool widths = !(p & 1);
        int &own = widths ? l.width : l.height;
        int g = v - own;
        if(g <= 0)
            continue;
        own = v;
        int last = v;
        bool add = true, reachedtop = true;
        // The gain g climbs in alternating steps. The direct parent adds it, as sizes add up along
        // that axis; the next only has to be as large as its largest child and passes on its own
        // growth. A list growing by 20 takes its row from 100 to 120; a surrounding list of 110
        // then becomes 120 and hands on 10.
        for(layoutlist *q = listat(l.parent); q; q = listat(q->parent))
        {
            int &size = widths ? q->width : q->height;
            if(add)
                size += g;
            else
            {
                if(size >= last)
                {
                    reachedtop = false;
                    break;
                }
                g = last - size;
                size = last;
            }
            last = size;
            add = !add;
        }
        // The open root's size lives in xsize and ysize. Running downward, it takes the larger
        // width but adds the gained height.
        if(widths)
        {
            if(xsize < last)
                xsize = last;
        }
        else if(reachedtop)
            ysize += g;
    }
}

// ---- background and merged hits ----------------------------------------------------------------------

void guiinstance::background(int colour, int levelsupw, int levelsuph)
{
    if(!guidrawing())
        return;
    auto extent = [&](int levels, bool width) {
        if(levels <= 0)
            return width ? xsize : ysize;
        int i = curlist, depth = curdepth;
        for(int n = 0; n < levels; n++)
        {
            const layoutlist *l = listat(i);
            if(!l || l->parent < 0)
                break;
            i = l->parent;
            depth--;
        }
        const layoutlist *l = listat(i);
        if(!l)
            return width ? xsize : ysize;
        const layoutlist *up = listat(l->parent);
        // The record holds the natural size, but a list with springs is drawn at its parent's
        // extent along its own direction.
        if(l->springweight > 0 && up && (width ? (depth & 1) : !(depth & 1)))
            return width ? up->width : up->height;
        return width ? l->width : l->height;
    };
    const int w = extent(levelsupw, true), h = extent(levelsuph, false);
    applyshader(notextureshader);
    glDisable(GL_TEXTURE_2D);
    glColor4ub(uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), 128);
    drawflatquad(float(curx), float(cury), float(w), float(h));
    glEnable(GL_TEXTURE_2D);
    applyshader(defaultshader);
}

bool guiinstance::mergehits(bool on)
{
    mergedhits = on;
    return on;
}
