// GUI elements: text, buttons and titles, pictures and previews, the slider, bars, text boxes and the plain quads they draw with.
#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/render/render.h"
#include "engine/render/worldpasses.h"
#include "engine/script/value.h"
#include "engine/shader/shader.h"
#include "engine/texture/texture.h"
#include "engine/ui/gui_local.h"
#include "engine/ui/text.h"

static bool horizontal()
{
    return curdepth & 1;
}

// ---- plain quads -------------------------------------------------------------------------------

void drawtexquad(float x, float y, float w, float h, bool turned)
{
    // corners top-left, top-right, bottom-right, bottom-left
    static const float straight[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    static const float quarter[8] = {1, 0, 1, 1, 0, 1, 0, 0};
    const float *t = turned ? quarter : straight;
    const float px[4] = {x, x + w, x + w, x}, py[4] = {y, y, y + h, y + h};
    glBegin(GL_QUADS);
    for(int i = 0; i < 4; i++)
    {
        glTexCoord2f(t[2 * i], t[2 * i + 1]);
        glVertex2f(px[i], py[i]);
    }
    glEnd();
    immediatevertcount += 4;
}

void drawflatquad(float x, float y, float w, float h)
{
    glBegin(GL_QUADS);
    glVertex2f(x, y);
    glVertex2f(x + w, y);
    glVertex2f(x + w, y + h);
    glVertex2f(x, y + h);
    glEnd();
    immediatevertcount += 4;
}

static textureentry *guitexture(textureentry *&cache, const char *name)
{
    if(!cache || cache == fallbacktexture)
        cache = findtexture(name, 3, true, true);
    return cache;
}

static textureentry *slidertexture()
{
    static textureentry *t = nullptr;
    return guitexture(t, "data/guislider.png");
}

static textureentry *overlaytexture()
{
    static textureentry *t = nullptr;
    return guitexture(t, "data/guioverlay.png");
}

// A texture fitted into a square, keeping its aspect; hovered pictures
// turn reddish and cast a shadow while the button is held.
static void drawicon(textureentry *tex, bool overlaid, int x, int y, int size, bool hovered)
{
    if(!tex)
        return;
    const float iw = float(tex->w > 0 ? tex->w : 1), ih = float(tex->h > 0 ? tex->h : 1);
    const float k = float(size) / (iw > ih ? iw : ih), w = k * iw, h = k * ih;
    const float ox = float(int((float(size) - w) / 2)), oy = float(int((float(size) - h) / 2));
    glBindTexture(GL_TEXTURE_2D, tex->id);
    if(hovered)
    {
        if(mouseheld)
        {
            glColor4f(0, 0, 0, 0.75f);
            drawtexquad(float(x) + ox + 4, float(y) + oy + 4, w, h, false);
        }
        glColor4f(1, 0.5f, 0.5f, 1);
    }
    else if(overlaid)
        glColor4f(1, 1, 1, 1);
    else
        glColor4f(guilight[0], guilight[1], guilight[2], 1);
    drawtexquad(float(x) + ox, float(y) + oy, w, h, false);
    if(overlaid)
    {
        textureentry *o = overlaytexture();
        glBindTexture(GL_TEXTURE_2D, o ? o->id : 0);
        glColor4f(guilight[0], guilight[1], guilight[2], 1);
        drawtexquad(float(x) + ox, float(y) + oy, w, h, false);
    }
}

// ---- text elements ---------------------------------------------------------------------------------

int guiinstance::textelement(const char *label, int colour, const char *icon, bool clickable, bool centred)
{
    autotab();
    const int s = guilineheight();
    const int tw = label ? int(ceilf(measuretext(label))) : 0;
    const int w = icon ? (label ? s + 6 + tw : s - 4) : tw, h = s;
    if(visible() && texturesready)
    {
        const bool hit = clickable && itemhit(horizontal() ? w : xsize, horizontal() ? ysize : h, curx, cury);
        if(hit)
            colour = 0xFF0000;
        int x = curx;
        if(centred && !horizontal())
            x += (xsize - w) / 2;
        if(icon)
        {
            if(icon[0] != ' ')
            {
                char path[260];
                snprintf(path, sizeof(path), "packages/icons/%s%s", icon, strchr(icon, '.') ? "" : ".jpg");
                drawicon(findtexture(path, 3, true, true), false, x, cury, s - 4, hit);
            }
            x += s - 4;
        }
        if(label)
        {
            if(icon)
                x += 10;
            if(centred || (hit && mouseheld))
                painttext(label, x + 4, cury + 4, 0, 0, 0, -192, -1, -1);
            painttext(label, x, cury, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF, hit ? -255 : 255, -1, -1);
            applyshader(defaultshader);
        }
    }
    return layoutitem(w, h);
}

int guiinstance::text(const char *label, int colour, const char *icon)
{
    return textelement(label, colour, icon, false, false);
}

int guiinstance::button(const char *label, int colour, const char *icon)
{
    return textelement(label, colour, icon, true, false);
}

int guiinstance::title(const char *label, int colour, const char *icon)
{
    return textelement(label, colour, icon, false, true);
}

// ---- pictures -------------------------------------------------------------------------------------

static int pictureside(float scale)
{
    return int((scale != 0 ? 2 * scale : 2) * float(guilineheight()));
}

int guiinstance::imageitem(textureentry *tex, float scale, bool overlaid)
{
    autotab();
    const int s = pictureside(scale);
    if(visible() && texturesready)
        drawicon(tex ? tex : fallbacktexture, overlaid, curx, cury, s - 4, itemhit(s, s, curx, cury));
    return layoutitem(s, s);
}

int guiinstance::slotpreview(vslot &, float scale, bool)
{
    // slot thumbnails are drawn once texture slots offer them; the square
    // keeps its room
    autotab();
    const int s = pictureside(scale);
    return layoutitem(s, s);
}

int guiinstance::playerpreview(int, int, int, float scale, bool)
{
    // player models are not drawn yet; the square keeps its room
    autotab();
    const int s = pictureside(scale);
    return layoutitem(s, s);
}

int guiinstance::modelpreview(const char *, int, float scale, bool)
{
    // models are not drawn yet; the square keeps its room
    autotab();
    const int s = pictureside(scale);
    return layoutitem(s, s);
}

// ---- the slider and bars -----------------------------------------------------------------------------

void guiinstance::drawbar(int thickness, float fraction, bool progressbar)
{
    const int s = guilineheight();
    if(visible() && texturesready)
    {
        textureentry *t = slidertexture();
        glBindTexture(GL_TEXTURE_2D, t ? t->id : 0);
        float x = 0, y = 0, w = 0, h = 0;
        if(horizontal())
        {
            x = float(curx + s / 2 - thickness / 2);
            y = float(cury);
            w = float(thickness);
            h = float(ysize);
        }
        else
        {
            x = float(curx);
            y = float(cury + s / 2 - thickness / 2);
            w = float(xsize);
            h = float(thickness);
        }
        if(progressbar && fraction < 0.99f)
        {
            glColor4f(guilight[0], guilight[1], guilight[2], 0.375f);
            drawtexquad(x, y, w, h, !horizontal());
        }
        glColor4f(guilight[0], guilight[1], guilight[2], 1);
        if(!progressbar)
            drawtexquad(x, y, w, h, !horizontal());
        else if(horizontal())
            drawtexquad(x, y + h * (1 - fraction), w, h * fraction, false);
        else
            drawtexquad(x, y, w * fraction, h, true);
    }
    // one line along the list, no hit test
    if(layoutpass)
    {
        if(horizontal())
            xsize += s;
        else
            ysize += s;
    }
    else if(horizontal())
        curx += s;
    else
        cury += s;
}

void guiinstance::slider(int &value, int minval, int maxval, int colour, const char *label)
{
    autotab();
    const int s = guilineheight();
    const int x0 = curx, y0 = cury;
    drawbar(2 * s / 3, 0, false);
    if(layoutpass || !visible())
        return;
    if(!label)
        label = inttext(value);
    const int tw = int(ceilf(measuretext(label)));
    const int span = maxval != minval ? maxval - minval : 1;
    bool hovered = false;
    int x = 0, y = 0;
    if(horizontal())
    {
        hovered = itemhit(s, ysize, x0, y0);
        x = x0 + (s - tw) / 2;
        y = y0 + ysize - s + (ysize - s) * (minval - value) / span;
    }
    else
    {
        hovered = itemhit(xsize, s, x0, y0);
        x = x0 + s / 2 - tw / 2 + (xsize - tw) * (value - minval) / span;
        y = y0;
    }
    if(texturesready)
    {
        if(!hovered)
            painttext(label, x, y, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF, 255, -1, -1);
        else
        {
            if(mouseheld)
                painttext(label, x + 4, y + 4, 0, 0, 0, -192, -1, -1);
            painttext(label, x, y, 255, 0, 0, -255, -1, -1);
        }
        applyshader(defaultshader);
    }
    if(hovered && mouseheld)
    {
        const int range = minval < maxval ? maxval - minval + 1 : maxval - minval - 1;
        float along = 0;
        if(horizontal())
            along = ysize - s != 0 ? float(range) * (float(y0 + ysize) - float(s) / 2 - hity) / float(ysize - s) : 0;
        else
            along = xsize - tw != 0 ? float(range) * (hitx - float(x0) - float(s) / 2) / float(xsize - tw) : 0;
        int v = minval + int(along);
        const int lo = minval < maxval ? minval : maxval, hi = minval < maxval ? maxval : minval;
        v = v < lo ? lo : (v > hi ? hi : v);
        if(v != value)
            value = v;
    }
}

void guiinstance::separator()
{
    autotab();
    drawbar(guilineheight() / 3, 0, false);
}

void guiinstance::progress(float fraction)
{
    autotab();
    drawbar(4 * guilineheight() / 5, fraction, true);
}

// ---- text boxes and fields ----------------------------------------------------------------------------

void guiinstance::textbox(const char *text, int width, int height, int colour)
{
    const int s = guilineheight();
    const int w = (s / 2) * width;
    float tw = 0, th = 0;
    measuretextbox(text, tw, th, w);
    int h = int(ceilf(th));
    if(h < height * s)
        h = height * s;
    if(visible() && texturesready)
    {
        painttext(text, curx, cury, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF, 255, -1, w);
        applyshader(defaultshader);
    }
    // laid out without a hit test
    const bool wasmerged = mergedhits;
    guiinstance *washit = hitgui;
    if(!layoutpass && hitgui == this)
        hitgui = nullptr;
    layoutitem(w, h);
    hitgui = washit;
    mergedhits = wasmerged;
}

char *guiinstance::keyfield(const char *name, int colour, int length, int height, const char *initial, int initmode)
{
    return textfield(*this, name, colour, length, height, initial, initmode, fieldcapturekey);
}

char *guiinstance::field(const char *name, int colour, int length, int height, const char *initial, int initmode)
{
    return textfield(*this, name, colour, length, height, initial, initmode, fieldediting);
}
