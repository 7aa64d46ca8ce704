// Loading screens: the background screen, its map section and the progress screen of long operations.
#include "engine/shell/shell.h"
#include "engine/shell/sound.h"

#include <SDL.h>
#include <GL/gl.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/memory.h"
#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/core/screen.h"
#include "engine/movie/moviecapture.h"
#include "engine/render/render.h"
#include "engine/render/text.h"
#include "engine/script/ident.h"
#include "engine/texture/glupload.h"
#include "engine/texture/texture.h"
#include "engine/ui/menus.h"

// ---- the remembered screen (from one full background screen to the next) -------------

static fixedtext lastcaption = "";
// Borrowed, unlike lastmapinfo, which is a private copy owned here. Both let drawprogressscreen
// paint the last full background again.
static const textureentry *lastmapshot = nullptr;
static fixedtext lastmapname = "";
static char *lastmapinfo = nullptr;

static void freelastmapinfo()
{
    memfree(lastmapinfo);
    lastmapinfo = nullptr;
}

// Registered during static initialisation, so exit() releases the last copy.
static bool mapinfofreed = (atexit(freelastmapinfo), true);

// ---- the layout of the background (renewed after a played frame) ----------------------

struct backgrounddecal
{
    float x, y, r;
    int mirrored;
};

// -1 matches no real size, so the first background drawn always makes a layout.
static int layoutmillis = -1, layoutw = -1, layouth = -1;
static float backgroundextras[4];
static int decalcount = 0;
static backgrounddecal decals[12];

static float randomfraction()
{
    // 24 random bits over their largest value: the result runs from 0 to 1, both ends included,
    // and a float holds each such integer exactly.
    return float(mtnext() & 0xFFFFFF) / 16777215.0f;
}

// The virtual screen of the loading screens: at least 1024 x 768, then
// adjusted for text.
void loadingscreensize(int windoww, int windowh, int &w, int &h)
{
    w = windoww;
    h = windowh;
    if(aspect)
        w = int(ceilf(float(h) * aspect));
    // One factor, the larger of the two needed, serves both sides and so keeps the proportions:
    // 2048 x 384 needs 1 and 2, and becomes 4096 x 768.
    float s = fmaxf(w >= 1024 ? 1.0f : 1024.0f / float(w), h >= 768 ? 1.0f : 768.0f / float(h));
    w = int(ceilf(float(w) * s));
    h = int(ceilf(float(h) * s));
    textresolution(w, h);
}

// Replaces both matrices instead of pushing them, so a caller that needs the old ones must save
// them first. Without a surface it assumes a 1024 x 768 window.
static void virtualscreen(int &w, int &h)
{
    loadingscreensize(screensurface ? screensurface->w : 1024, screensurface ? screensurface->h : 768, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom and top are given as h and 0, so y grows downwards from the top-left corner, as the
    // layout code expects.
    glOrtho(0, w, h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
}

static void quad(float x1, float y1, float x2, float y2, float u1, float v1, float u2, float v2)
{
    glBegin(GL_QUADS);
    glTexCoord2f(u1, v1);
    glVertex2f(x1, y1);
    glTexCoord2f(u2, v1);
    glVertex2f(x2, y1);
    glTexCoord2f(u2, v2);
    glVertex2f(x2, y2);
    glTexCoord2f(u1, v2);
    glVertex2f(x1, y2);
    glEnd();
}

// Text drawn at a scale from its top-left corner.
static void scaledtext(const char *text, float x, float y, float scale, int wrap)
{
    glPushMatrix();
    glTranslatef(x, y, 0);
    glScalef(scale, scale, 1);
    painttext(text, 0, 0, 255, 255, 255, 255, -1, wrap);
    glPopMatrix();
}

static bool largelogo()
{
    // A maxtexsize of 0 sets no limit of its own; otherwise the smaller of it and the hardware's
    // size counts. The large logo needs room for 1024 texels as well as a window it pays off in.
    int limit = maxtexsize ? (maxtexsize < hwtexsize ? maxtexsize : hwtexsize) : hwtexsize;
    return limit > 1023 && screensurface && (screensurface->w > 1280 || screensurface->h > 800);
}

static void drawmapsection(int w, int h, const textureentry *mapshot, const char *mapname, const char *mapinfo)
{
    float m = float(w < h ? w : h), f = float(fontheight());
    // The shot takes 0.35 of the shorter side. The scale q is chosen so that shot, a gap of one
    // line height and text 12 line heights wide fill 0.75 of that side together: z + 13 * f * q =
    // 0.75 * m.
    float z = m * 0.35f, q = (m * 0.75f - z) / (13 * f);
    float logobottom = (float(h) / 2 - m / 2) / 2 + m / 2;
    // On 1024 x 768, z is 268.8 and the logo ends at 384, so the shot starts at x 377.6 and y
    // 366.08, slightly overlapping the logo's area.
    float x = (float(w) - z) / 2, y = logobottom - z / 15;
    if(mapinfo)
    {
        float tw = 0, th = 0;
        measuretextbox(mapinfo, tw, th, int(12 * f));
        // Moves the shot left by half the width of text and gap, which keeps the pair centred.
        x -= (ceilf(tw) * q + f * q) / 2;
    }
    if(mapshot && mapshot != fallbacktexture)
    {
        glColor3f(1, 1, 1);
        glBindTexture(GL_TEXTURE_2D, mapshot->id);
        quad(x, y, x + z, y + z, 0, 0, 1, 1);
    }
    else
    {
        float qw = 0, qh = 0;
        measuretextbox("?", qw, qh, -1);
        // The question mark's larger side fills half the shot; the lower bound of 1 prevents a
        // division by zero when nothing is measured.
        float s = (z / 2) / fmaxf(fmaxf(qw, qh), 1.0f);
        scaledtext("?", x + z / 2 - qw * s / 2, y + z / 2 - qh * s / 2, s, -1);
        // The frame picture drawn next needs this blend function, whatever painting the text has
        // left set.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glColor3f(1, 1, 1);
    bindtexturebyname("data/mapshot_frame.png", 3);
    quad(x, y, x + z, y + z, 0, 0, 1, 1);
    if(mapname && mapname[0])
    {
        float n = z / (8 * f), nw = measuretext(mapname);
        // a name wider than the band from 0.1 to 0.9 of the shot is scaled down to fit
        if(n * nw > 0.8f * z)
            n = 0.8f * z / nw;
        // Right-aligned: the name ends at 0.9 of the shot's width, and its line ends at 0.9 of the
        // height.
        float offset = 0.9f * z - n * nw;
        if(offset >= 0.1f * z)
            scaledtext(mapname, x + offset, y + 0.9f * z - f * n, n, -1);
    }
    if(mapinfo)
        scaledtext(mapinfo, x + z + f * q, y, q, int(12 * f));
}

// With once set, a single pass is drawn and neither swapped nor remembered, so the caller can draw
// on top and swap itself. Otherwise three passes are swapped, so that each buffer of a double or
// triple buffered display holds the picture, and the arguments are kept for a later repaint.
void drawloadingbackground(const char *caption, const textureentry *mapshot, const char *mapname, const char *mapinfo, bool once)
{
    haltallchannels();
    // nothing to draw on before the GL context exists
    if(!texturesready)
        return;
    int w = 0, h = 0;
    virtualscreen(w, h);
    // Within one loading operation the pattern must stay put between redraws. A new one is made
    // only when a game frame has been shown since and game time has moved on, or when the size has
    // changed.
    if((frameshown && !mainmenu && gamemillis != layoutmillis) || w != layoutw || h != layouth)
    {
        layoutw = w;
        layouth = h;
        for(float &e : backgroundextras)
            e = randomfraction();
        // 4 plus 0 to 8 gives at most 12, the size of decals; the two must change together.
        decalcount = 4 + int(mtnext() % 9);
        float base = float(w < h ? w : h) * 0.0625f;
        for(int i = 0; i < decalcount; i++)
        {
            decals[i].x = randomfraction() * float(w);
            decals[i].y = randomfraction() * float(h);
            decals[i].r = base * 0.5f + base * 0.5f * randomfraction();
            decals[i].mirrored = int(mtnext() & 1);
        }
    }
    layoutmillis = gamemillis;

    float m = float(w < h ? w : h);
    for(int pass = 0; pass < (once ? 1 : 3); pass++)
    {
        glColor3f(1, 1, 1);
        bindtexturebyname("data/background.png", 0);
        // The extras go to the far corner only, so they stretch the pattern rather than shift it:
        // a width of 1024 spans 2.68 to 3.68 repeats.
        quad(0, 0, float(w), float(h), 0, 0, float(w) * 0.67f / 256 + backgroundextras[0], float(h) * 0.67f / 256 + backgroundextras[1]);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        bindtexturebyname("data/background_detail.png", 0);
        quad(0, 0, float(w), float(h), 0, 0, float(w) * 0.8f / 512 + backgroundextras[2], float(h) * 0.8f / 512 + backgroundextras[3]);
        bindtexturebyname("data/background_decal.png", 3);
        for(int i = 0; i < decalcount; i++)
        {
            const backgrounddecal &d = decals[i];
            // Pulls the centre inwards by the radius, so that no decal is cut off at an edge.
            float cx = fmaxf(fminf(d.x, float(w) - d.r), d.r), cy = fmaxf(fminf(d.y, float(h) - d.r), d.r);
            quad(cx - d.r, cy - d.r, cx + d.r, cy + d.r, d.mirrored ? 1 : 0, 0, d.mirrored ? 0 : 1, 1);
        }
        bindtexturebyname(largelogo() ? "data/logo_1024.png" : "data/logo.png", 3);
        float lx = (float(w) - m) / 2, ly = (float(h) / 2 - m / 2) / 2;
        quad(lx, ly, lx + m, ly + m / 2, 0, 0, 1, 1);
        if(caption)
        {
            float f = float(fontheight()), k = m * 0.04f / f;
            float cw = ceilf(measuretext(caption));
            scaledtext(caption, (float(w) - k * cw) / 2, float(h) - m * 0.1125f - k * f * 1.25f, k, -1);
        }
        if(mapshot || mapname)
            drawmapsection(w, h, mapshot, mapname, mapinfo);
        glDisable(GL_BLEND);
        if(!once)
        {
            movieframe();
            SDL_GL_SwapBuffers();
        }
    }
    glDisable(GL_TEXTURE_2D);
    if(!once)
    {
        // The picture on display is no longer a game frame, so progress bars now go to the bottom
        // centre and may repaint this background.
        frameshown = false;
        copytext(lastcaption, caption ? caption : "");
        lastmapshot = mapshot;
        copytext(lastmapname, mapname ? mapname : "");
        // If the remembered pointer itself is passed in, it is kept; freeing it first would leave
        // nothing to copy from.
        if(mapinfo != lastmapinfo)
        {
            freelastmapinfo();
            if(mapinfo)
                lastmapinfo = dupstring(mapinfo);
        }
    }
}

void drawbackground(const char *caption, bool once)
{
    drawloadingbackground(caption, nullptr, nullptr, nullptr, once);
}

static const bool backgroundshown = (showloadingbackgroundhook = drawloadingbackground, true);

static void drawprogressscreen(float fraction, const char *text, uint32_t picture, bool redraw)
{
    // Only draws between frames and never into an offscreen view, since it ends with a buffer
    // swap.
    if(!outsideframe || offscreenview)
        return;
    pingclienthost();
    // Passes once, so the background stays in the back buffer and appears together with the bar at
    // the swap below. The remembered strings are also left untouched while they serve as
    // arguments.
    if((redraw || sdl_backingstore_bug > 0) && !frameshown)
        drawloadingbackground(lastcaption, lastmapshot, lastmapname, lastmapinfo, true);

    // virtualscreen loads its own matrices, so the current ones are saved here and popped at the
    // end; both pushes need their pops.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    int w = 0, h = 0;
    virtualscreen(w, h);
    float b = float(w < h ? w : h) * 0.075f, fw = 10 * b;
    // Over a game frame the bar sits in the top-right corner, over a background at the bottom
    // centre: on 1024 x 768 it is 576 wide and starts at x 224, y 681.6.
    float x = frameshown ? float(w) - fw - b / 4 : (float(w) - fw) / 2;
    float y = frameshown ? b / 4 : float(h) - 1.5f * b;
    glColor3f(1, 1, 1);
    bindtexturebyname("data/loading_frame.png", 3);
    quad(x, y, x + fw, y + b, 0, 0, 511.0f / 512.0f, 0.8125f);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    float bartop = y + b * 16 / 52, barheight = b * 20 / 52;
    float barleft = x + fw * 17 / 511, cap = fw * 7 / 511;
    float middlewidth = fw * 477 / 511 - 2 * cap;
    if(fraction > 0)
    {
        // Fractions are expected to be at most 1. The middle part is at least one cap wide, so a
        // tiny fraction still shows a whole bar with both ends.
        float mw = fmaxf(fraction * middlewidth, cap);
        bindtexturebyname("data/loading_bar.png", 3);
        quad(barleft, bartop, barleft + cap, bartop + barheight, 0, 0, 0.21875f, 0.625f);
        quad(barleft + cap, bartop, barleft + cap + mw, bartop + barheight, 0.21875f, 0, 0.71875f, 0.625f);
        quad(barleft + cap + mw, bartop, barleft + 2 * cap + mw, bartop + barheight, 0.71875f, 0, 0.9375f, 0.625f);
    }
    if(text)
    {
        float f = float(fontheight()), scale = barheight * 0.8f / f, tw = measuretext(text);
        // Text wider than the bar's middle is shrunk to fit it; shorter text keeps 0.8 of the
        // bar's height.
        if(tw * scale > middlewidth)
            scale = middlewidth / tw;
        scaledtext(text, barleft + cap, bartop + barheight / 2 - f * scale / 2, scale, -1);
    }
    glDisable(GL_BLEND);
    if(picture)
    {
        // In landscape, where m equals h, this is the spot drawmapsection gives a shot without
        // info text.
        float m = float(w < h ? w : h), z = m * 0.35f, px = (float(w) - z) / 2, py = m / 2 - z / 15;
        glColor3f(1, 1, 1);
        glBindTexture(GL_TEXTURE_2D, picture);
        quad(px, py, px + z, py + z, 0, 0, 1, 1);
        glEnable(GL_BLEND);
        bindtexturebyname("data/mapshot_frame.png", 3);
        quad(px, py, px + z, py + z, 0, 0, 1, 1);
        glDisable(GL_BLEND);
    }
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    movieframe();
    SDL_GL_SwapBuffers();
}

// drawprogress's drawing, once the textures the screen needs can be bound.
static void showprogress(float fraction, const char *caption, uint32_t gltexture, bool redrawbackground)
{
    // The hook is set during static initialisation, long before main has a GL context, so early
    // reports must end here.
    if(!texturesready)
        return;
    drawprogressscreen(fraction, caption, gltexture, redrawbackground);
}

static const bool progressshown = (drawprogresshook = showprogress, true);
