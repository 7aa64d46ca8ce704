// Blend painting: the brush list, paint modes, held painting, whole-map and selection commands, and the brush preview.
#include <cmath>
#include <cstring>

#include "base/memory.h"
#include "engine/core/clock.h"
#include "engine/core/multiplayer.h"
#include "engine/edit/blendbrush.h"
#include "engine/edit/edit.h"
#include "engine/lighting/lighting.h"
#include "engine/render/hudoverlays.h"
#include "engine/render/render.h"
#include "engine/render/specialpasses.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/value.h"
#include "engine/texture/glupload.h"
#include "engine/texture/image.h"
#include "engine/texture/imagefile.h"
#include "engine/texture/imagewrite.h"
#include "engine/ui/menus.h"
#include "engine/world/blendmap.h"
#include "engine/world/world.h"

// Lets the map editor paint the blend map with greyscale brushes loaded from image files. Script
// commands keep a list of brushes and a selected position in it, and painting, rotating and
// previewing work on the brush at that position. A press paints one step at once and records its
// time, from which the per-frame update repeats steps while the button is held. Brushes and the
// blend map are measured in cells two world units wide, so positions are halved on the way in and
// doubled for relighting and the preview. Commands that change the map relight the surfaces they
// touched.
static void blendpaintmodechanged();
static void addblendbrush(const char *name, const char *file);
static void delblendbrush(const char *name);
static void clearblendbrushes();
static void nextblendbrush(int32_t *dir);
static void setblendbrush(const char *name);
static void getblendbrushname(int32_t *n);
static void curblendbrush();
static void rotateblendbrush(int32_t *n);
static void paintblendmap(int32_t *down);
static void clearblendmap();
static void invertblendmap();
static void clearblendmapsel();
static void invertblendmapsel();
static void moveblendmap(int32_t *dx, int32_t *dy);
static void showblendmap();
INTVARF(blendpaintmode, 0, 0, 5, blendpaintmodechanged);
INTVAR(paintblendmapdelay, 1, 500, 3000);
// Milliseconds between repeated steps; the minimum of 1 also keeps the remainder in
// updateblendpaint from dividing by zero.
INTVAR(paintblendmapinterval, 1, 30, 3000);
SCRIPTCOMMAND(addblendbrush, "ss");
SCRIPTCOMMAND(delblendbrush, "s");
SCRIPTCOMMAND(clearblendbrushes, "");
SCRIPTCOMMAND(nextblendbrush, "i");
SCRIPTCOMMAND(setblendbrush, "s");
SCRIPTCOMMAND(getblendbrushname, "i");
SCRIPTCOMMAND(curblendbrush, "");
SCRIPTCOMMAND(rotateblendbrush, "i");
SCRIPTCOMMAND(paintblendmap, "D");
SCRIPTCOMMAND(clearblendmap, "");
SCRIPTCOMMAND(invertblendmap, "");
SCRIPTCOMMAND(clearblendmapsel, "");
SCRIPTCOMMAND(invertblendmapsel, "");
SCRIPTCOMMAND(moveblendmap, "ii");
SCRIPTCOMMAND(showblendmap, "");

// ---- brushes and painting state, for the whole program ---------------------------------

dynarray<blendbrushimage *> blendbrushes;
// A position in blendbrushes, -1 when the list is empty. Whatever changes the list's length has to
// bring it back in range.
int32_t blendbrushindex = -1;
// The realmillis of the press that began held painting, 0 when nothing is held.
int32_t blendpaintstart = 0;
// Time of the last repeated step, 0 until the first one after the press.
int32_t blendpaintlast = 0;

static bool brushselected()
{
    return blendbrushindex >= 0 && blendbrushindex < blendbrushes.count;
}

// Frees the texture, both buffers and the brush itself, so the caller must drop the pointer from
// the list afterwards.
static void freeblendbrush(blendbrushimage *b)
{
    if(b->tex)
        glDeleteTextures(1, &b->tex);
    memfree(b->name);
    memfree(b->data);
    memfree(b);
}

// Also turns -1 into 0 once there is a brush, which is how the first brush added becomes the
// selected one.
static void clampbrushindex()
{
    if(!blendbrushes.count)
        blendbrushindex = -1;
    else if(blendbrushindex < 0)
        blendbrushindex = 0;
    else if(blendbrushindex >= blendbrushes.count)
        blendbrushindex = blendbrushes.count - 1;
}

void stopblendpaint()
{
    blendpaintstart = blendpaintlast = 0;
}

static void blendpaintmodechanged()
{
    if(!blendpaintmode)
        stopblendpaint();
}

// Clearing each name to 0 makes showblendbrush build the texture again from the brush's kept
// pixels when it is next previewed.
void freeblendbrushtex()
{
    for(int i = 0; i < blendbrushes.count; i++)
        if(blendbrushes[i]->tex)
        {
            glDeleteTextures(1, &blendbrushes[i]->tex);
            blendbrushes[i]->tex = 0;
        }
}

// ---- the brush list -------------------------------------------------------------------

static void delblendbrush(const char *name)
{
    // Brushes that stay are moved down over the freed ones in place, keeping their order;
    // shrinking the list then drops the leftover tail pointers.
    int kept = 0;
    for(int i = 0; i < blendbrushes.count; i++)
    {
        if(!strcmp(blendbrushes[i]->name, name))
            freeblendbrush(blendbrushes[i]);
        else
            blendbrushes[kept++] = blendbrushes[i];
    }
    dynarrayshrink(blendbrushes, kept);
    clampbrushindex();
}

static void clearblendbrushes()
{
    for(int i = 0; i < blendbrushes.count; i++)
        freeblendbrush(blendbrushes[i]);
    dynarrayshrink(blendbrushes, 0);
    blendbrushindex = -1;
}

static void addblendbrush(const char *name, const char *file)
{
    // Removing a brush of the same name first keeps names unique. The old brush is gone even if
    // the new image then fails to load.
    delblendbrush(name);
    image img;
    bool toolarge = false;
    // only plain images have a first byte per pixel to take
    bool loaded = imagefromfile(file, img, &toolarge);
    // the loader refuses a longer side from the header, before reading pixels
    static_assert(int(MAXBLENDBRUSHSIZE) == int(MAXTEXTURESIDE), "a refused brush must be one too large for a brush");
    if(!loaded && toolarge)
    {
        consoleprinttype(CON_ERROR, "blend brush image size exceeded %dx%d pixels: %s", int(MAXBLENDBRUSHSIZE), int(MAXBLENDBRUSHSIZE), file);
        return;
    }
    if(!loaded || img.blocksize || img.bytesperpixel < 1 || img.width < 1 || img.height < 1 || !img.pixels)
    {
        freeimage(img);
        consoleprinttype(CON_ERROR, "could not load blend brush image %s", file);
        return;
    }
    if(img.width > MAXBLENDBRUSHSIZE || img.height > MAXBLENDBRUSHSIZE)
    {
        freeimage(img);
        consoleprinttype(CON_ERROR, "blend brush image size exceeded %dx%d pixels: %s", int(MAXBLENDBRUSHSIZE), int(MAXBLENDBRUSHSIZE), file);
        return;
    }
    blendbrushimage *b = (blendbrushimage *)memalloc(sizeof(blendbrushimage));
    b->name = dupstring(name);
    b->w = img.width;
    b->h = img.height;
    b->data = (uint8_t *)memalloc(size_t(b->w) * size_t(b->h));
    b->tex = 0;
    // Keeps the first byte of each pixel: at 3 bytes per pixel, x = 4 reads byte 12 of its row.
    // Source rows are found by rowpitch, which may include padding, while the brush's own rows are
    // packed at w bytes.
    for(int y = 0; y < b->h; y++)
    {
        const uint8_t *row = img.pixels + size_t(y) * size_t(img.rowpitch);
        for(int x = 0; x < b->w; x++)
            b->data[size_t(y) * size_t(b->w) + size_t(x)] = row[size_t(x) * size_t(img.bytesperpixel)];
    }
    freeimage(img);
    dynarrayadd(blendbrushes, b);
    clampbrushindex();
}

static void nextblendbrush(int32_t *dir)
{
    if(!blendbrushes.count)
    {
        blendbrushindex = -1;
        return;
    }
    // Zero counts as forward, and both ends wrap: with three brushes, 2 steps forward to 0 and 0
    // steps back to 2.
    blendbrushindex += *dir < 0 ? -1 : 1;
    if(blendbrushindex >= blendbrushes.count)
        blendbrushindex = 0;
    else if(blendbrushindex < 0)
        blendbrushindex = blendbrushes.count - 1;
}

// An unknown name leaves the selection as it was.
static void setblendbrush(const char *name)
{
    for(int i = 0; i < blendbrushes.count; i++)
        if(!strcmp(blendbrushes[i]->name, name))
        {
            blendbrushindex = i;
            return;
        }
}

static void getblendbrushname(int32_t *n)
{
    returntextcopy(*n >= 0 && *n < blendbrushes.count ? blendbrushes[*n]->name : "");
}

static void curblendbrush()
{
    returnint(blendbrushindex);
}

// ---- the paint guard and one step -----------------------------------------------------

// The multiplayer part of the guard; message prints the refusal.
static bool mprefused(bool message)
{
    // With nompedit off the connection is not asked, so no refusal is printed either.
    return nompedit && inmultiplayer(message);
}

// Tests run from edit mode and multiplayer to paint mode and brush, and the first failure ends
// them, so at most one reason is printed. Passing needbrush guarantees that blendbrushindex is
// valid to use afterwards.
bool canpaintblendmap(bool needbrush, bool testview, bool message)
{
    if(editrefused(!testview, message) || mprefused(message))
        return false;
    if(!blendpaintmode)
    {
        if(message)
            consoleprinttype(CON_ERROR, "operation only allowed in blend paint mode");
        return false;
    }
    if(needbrush && !brushselected())
    {
        if(message)
            consoleprinttype(CON_ERROR, "no blend brush selected");
        return false;
    }
    return true;
}

// Gives the brush's rectangle in blend map cells, centred on the world position; the outputs are
// left untouched when no brush is selected.
bool blendbrushrect(int &x0, int &y0, int &w, int &h)
{
    if(!brushselected())
        return false;
    const blendbrushimage *b = blendbrushes[blendbrushindex];
    w = b->w;
    h = b->h;
    const float m = float(mapsize);
    // The position is held within the map, but the rectangle may still reach past its edges. At px
    // = 100 a brush 5 cells wide starts at 50 - 2 = 48 and covers cells 48 to 52.
    const float px = worldpos[0] < 0 ? 0 : (worldpos[0] > m ? m : worldpos[0]);
    const float py = worldpos[1] < 0 ? 0 : (worldpos[1] > m ? m : worldpos[1]);
    x0 = int(floorf(px / 2 - float(w / 2)));
    y0 = int(floorf(py / 2 - float(h / 2)));
    return true;
}

// Takes world units and spans the full map height, because the blend map has no vertical axis.
static void relightbox(int x, int y, int w, int h)
{
    const int origin[3] = {x, y, 0}, size[3] = {w, h, mapsize};
    if(updateblendsurfaces(origin, size))
        flushpendingedits(true);
}

static void relightworld()
{
    relightbox(0, 0, mapsize, mapsize);
}

void paintblendbrush()
{
    int x0 = 0, y0 = 0, w = 0, h = 0;
    if(!blendbrushrect(x0, y0, w, h))
        return;
    const int m = mapsize / 2;
    // A rectangle wholly off the map is not painted. This can happen at the far edge: with mapsize
    // 1024 and px = 1024, a brush one cell wide starts at cell 512, just past the last cell, 511.
    if(x0 < m && y0 < m && x0 + w > 0 && y0 + h > 0 && w > 0 && h > 0)
        paintblendregion(blendbrushes[blendbrushindex]->data, x0, y0, w, h, blendpaintmode);
    // Converts to world units with one extra cell on each side: x0 = 48 and w = 5 cover 96 to 106,
    // and 94 to 108 is relit.
    relightbox(2 * x0 - 2, 2 * y0 - 2, 2 * w + 4, 2 * h + 4);
}

bool paintblendonce(bool message)
{
    if(!canpaintblendmap(true, false, message))
        return false;
    paintblendbrush();
    return true;
}

static void paintblendmap(int32_t *down)
{
    if(!*down)
    {
        stopblendpaint();
        return;
    }
    // A further press while painting is held must not paint again or restart the delay.
    if(blendpaintstart)
        return;
    paintblendonce(true);
    // set even after a refusal, so held painting is retried
    blendpaintstart = realmillis;
}

void updateblendpaint()
{
    // The press has already painted once, so repeats wait until the delay has passed.
    if(!blendpaintstart || realmillis - blendpaintstart < paintblendmapdelay)
        return;
    const int now = realmillis;
    if(!blendpaintlast)
        blendpaintlast = now;
    else
    {
        // For example, with an interval of 30, a last step at 1000 and a frame at 1070, the
        // remainder is 10 and the step is recorded at 1060, making the next due at 1090. A late
        // frame paints one step, not the ones it missed.
        if(now - blendpaintlast < paintblendmapinterval)
            return;
        // keep the steps on the interval's grid even when frames come late
        blendpaintlast = now - (now - blendpaintlast) % paintblendmapinterval;
    }
    // the refusal was printed at the press; a held button does not repeat it
    if(editrefused(true, false) || mprefused(false) || !blendpaintmode)
        return;
    if(brushselected())
        paintblendbrush();
}

void blendpaintframe()
{
    // Held painting pauses while the HUD is hidden or the main menu is open; the press time is
    // kept, so it resumes afterwards if still held.
    if(editmodeon && !hidehud && !mainmenu && blendpaintmode)
        updateblendpaint();
}

// ---- rotating the brush ---------------------------------------------------------------

static void uploadbrushtex(blendbrushimage *b);

static void rotateblendbrush(int32_t *n)
{
    if(!canpaintblendmap(true, false, true))
        return;
    blendbrushimage *b = blendbrushes[blendbrushindex];
    const int w = b->w, h = b->h, r = *n;
    // 0 and 1 make a quarter turn, 3 and negatives the opposite one, 2 a half turn, 4 mirrors x
    // and anything higher mirrors y. Only quarter turns exchange width and height.
    const bool swap = r <= 1 || r == 3;
    const int nw = swap ? h : w;
    uint8_t *out = (uint8_t *)memalloc(size_t(w) * size_t(h));
    for(int y = 0; y < h; y++)
        for(int x = 0; x < w; x++)
        {
            int tx = x, ty = y;
            if(r == 0 || r == 1)
            {
                tx = h - 1 - y;
                ty = x;
            }
            else if(r == 2)
            {
                tx = w - 1 - x;
                ty = h - 1 - y;
            }
            else if(r == 3 || r < 0)
            {
                tx = y;
                ty = w - 1 - x;
            }
            else if(r == 4)
                tx = w - 1 - x;
            else
                ty = h - 1 - y;
            // Target rows are nw wide, not w. Turning a 3x2 brush with r = 1 sends pixel (2,1) to
            // (0,2), index 4 of the new 2-wide image.
            out[size_t(ty) * size_t(nw) + size_t(tx)] = b->data[size_t(y) * size_t(w) + size_t(x)];
        }
    memfree(b->data);
    b->data = out;
    if(swap)
    {
        b->w = h;
        b->h = w;
    }
    // A brush not yet previewed has no texture to refresh; showblendbrush will create it from the
    // turned pixels.
    if(b->tex)
        uploadbrushtex(b);
}

// ---- whole-map and selection commands -------------------------------------------------

// The guard of these commands: edit mode, the view when asked, and nompedit.
static bool blendmaprefused(bool testview)
{
    return editrefused(!testview, true) || mprefused(true);
}

static void clearblendmap()
{
    if(blendmaprefused(false))
        return;
    emptyblendmap();
    relightworld();
}

static void invertblendmap()
{
    if(blendmaprefused(true))
        return;
    if(mapsize > 1)
        invertblendrect(blendroot, mapsize / 2, 0, 0, mapsize / 2, mapsize / 2);
    relightworld();
}

static void blendmapsel(bool invert)
{
    if(blendmaprefused(true))
        return;
    const selection &s = editsel;
    const int m = mapsize / 2;
    // Rounds outwards so that partly covered cells count. Origin 5 with four grid units of 1 spans
    // 5 to 9 and gives cells 2 up to but not including 5, world units 4 to 10.
    const int ux1 = s.origin[0] >> 1, uy1 = s.origin[1] >> 1;
    const int ux2 = (s.origin[0] + s.grid * s.size[0] + 1) >> 1, uy2 = (s.origin[1] + s.grid * s.size[1] + 1) >> 1;
    const int x1 = ux1 < 0 ? 0 : (ux1 > m ? m : ux1), y1 = uy1 < 0 ? 0 : (uy1 > m ? m : uy1);
    const int x2 = ux2 < 0 ? 0 : (ux2 > m ? m : ux2), y2 = uy2 < 0 ? 0 : (uy2 > m ? m : uy2);
    if(x1 < x2 && y1 < y2)
    {
        if(invert)
            invertblendrect(blendroot, m, x1, y1, x2, y2);
        else
            fillblendrect(blendroot, m, 255, x1, y1, x2, y2);
    }
    // Uses the rounded extent before clamping, so the box matches whole cells: 4 to 10 in the
    // example above.
    relightbox(s.origin[0] & ~1, s.origin[1] & ~1, 2 * (ux2 - ux1), 2 * (uy2 - uy1));
}

static void clearblendmapsel()
{
    blendmapsel(false);
}

static void invertblendmapsel()
{
    blendmapsel(true);
}

static void moveblendmap(int32_t *dx, int32_t *dy)
{
    if(blendmaprefused(false))
        return;
    if(*dx % BLENDMOVESTEP || *dy % BLENDMOVESTEP)
    {
        consoleprinttype(CON_ERROR, "blendmap movement must be in multiples of %d", int(BLENDMOVESTEP));
        return;
    }
    // A move by the full map size or more would leave nothing on the map, so it is emptied
    // instead. With mapsize 1024, -512 shifts by -256 cells and 1024 empties.
    if(*dx > -mapsize && *dx < mapsize && *dy > -mapsize && *dy < mapsize)
        shiftblendmap(*dx / 2, *dy / 2);
    else
        emptyblendmap();
    relightworld();
}

// Changes no blend values; it just relights the whole map from them.
static void showblendmap()
{
    if(blendmaprefused(false))
        return;
    relightworld();
}

// ---- the preview ----------------------------------------------------------------------

// Luminance and alpha both 255 - value, so unpainted parts of the brush
// vanish; transparent beyond its border.
static void uploadbrushtex(blendbrushimage *b)
{
    const size_t n = size_t(b->w) * size_t(b->h);
    uint8_t *la = (uint8_t *)memalloc(2 * n);
    for(size_t i = 0; i < n; i++)
        la[2 * i] = la[2 * i + 1] = uint8_t(255 - b->data[i]);
    if(!b->tex)
        glGenTextures(1, &b->tex);
    gltexture(b->tex, b->w, b->h, la, 3, 1, GL_LUMINANCE_ALPHA, GL_TEXTURE_2D);
    memfree(la);
    // Texture parameters apply to the bound texture. Setting the wrap after the upload makes it
    // the one in force, so the brush's edge texels are not smeared outwards.
    glBindTexture(GL_TEXTURE_2D, b->tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    const GLfloat border[4] = {0, 0, 0, 0};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
}

// Fills rect with x, y, width and height in world units: x0 = 48 and w = 5 become 96 and 10. The
// result is false when that rectangle misses the map, though rect is then already written.
bool blendbrushpreviewrect(float *rect)
{
    int x0 = 0, y0 = 0, w = 0, h = 0;
    if(!blendpaintmode || !blendbrushrect(x0, y0, w, h))
        return false;
    rect[0] = float(2 * x0);
    rect[1] = float(2 * y0);
    rect[2] = float(2 * w);
    rect[3] = float(2 * h);
    const float m = float(mapsize);
    return rect[0] < m && rect[1] < m && rect[0] + rect[2] > 0 && rect[1] + rect[3] > 0 && w > 0 && h > 0;
}

void showblendbrush()
{
    float rect[4];
    if(!blendbrushpreviewrect(rect))
        return;
    blendbrushimage *b = blendbrushes[blendbrushindex];
    if(!b->tex)
        uploadbrushtex(b);
    drawblendbrushpreview(b->tex, rect[0], rect[1], rect[2], rect[3]);
}
