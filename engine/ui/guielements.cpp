// GUI elements: text, buttons and titles, pictures and previews, the slider, bars and text boxes.
#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/core/clock.h"
#include "engine/core/screen.h"
#include "engine/gameseam.h"
#include "engine/model/model.h"
#include "engine/model/modeldraw.h"
#include "engine/physics/physics.h"
#include "engine/render/auxviewstate.h"
#include "engine/render/plainquads.h"
#include "engine/render/render.h"
#include "engine/render/text.h"
#include "engine/render/worldpasses.h"
#include "engine/script/value.h"
#include "engine/shader/shader.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "engine/ui/gui_local.h"

// Elements ask this to pick their axis: in a vertical list a bar or a clickable row spans xsize,
// in a horizontal one it spans ysize.
static bool horizontal()
{
    return curdepth & 1;
}

// The cache is the caller's static pointer, filled on first use. While it is null or holds the
// fallback texture the lookup is repeated on each call, so a picture that was missing earlier can
// still appear later.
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
    // A zero size counts as 1, which keeps the divisions below defined. The longer side is scaled
    // to fill the square: a 200 x 100 texture in a square of 60 gives k = 0.3, so 60 x 30, moved
    // down 15 to the middle.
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
        // The picture itself was drawn in full white or the hover tint; the GUI's light goes on
        // the overlay instead, which covers the same fitted rectangle.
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
    // The width must match the steps taken while painting: the icon takes s - 4 and the gap 10,
    // together s + 6. With s = 64 and a label 100 wide that is 60 + 10 + 100 = 170.
    const int w = icon ? (label ? s + 6 + tw : s - 4) : tw, h = s;
    if(visible() && texturesready)
    {
        // In a vertical list the whole row reacts, not just the words; in a horizontal list the
        // element's own width over the list's full height does.
        const bool hit = clickable && itemhit(horizontal() ? w : xsize, horizontal() ? ysize : h, curx, cury);
        if(hit)
            colour = 0xFF0000;
        int x = curx;
        if(centred && !horizontal())
            x += (xsize - w) / 2;
        if(icon)
        {
            // An icon name starting with a space draws no picture but still takes its room, so
            // such a label lines up with its neighbours that have icons.
            if(icon[0] != ' ')
            {
                char path[260];
                // A name without a dot gets .jpg added; one with a dot is taken as a complete file
                // name.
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

// A null texture shows the fallback texture. The pointer test covers the whole cell, including the
// 4 unit margin beside the picture.
int guiinstance::imageitem(textureentry *tex, float scale, bool overlaid)
{
    autotab();
    const int s = pictureside(scale);
    if(visible() && texturesready)
        drawicon(tex ? tex : fallbacktexture, overlaid, curx, cury, s - 4, itemhit(s, s, curx, cury));
    return layoutitem(s, s);
}

// The untextured square a held pointer casts under a picture.
static void drawpictureshadow(int x, int y, int size)
{
    // Leaves the default shader active, so a caller that wants another one has to apply it after
    // this call.
    applyshader(notextureshader);
    glColor4f(0, 0, 0, 0.75f);
    drawflatquad(float(x + 4), float(y + 4), float(size), float(size));
    applyshader(defaultshader);
}

static void drawpictureoverlay(int x, int y, int size)
{
    textureentry *o = overlaytexture();
    glBindTexture(GL_TEXTURE_2D, o ? o->id : 0);
    glColor4f(guilight[0], guilight[1], guilight[2], 1);
    drawtexquad(float(x), float(y), float(size), float(size), false);
}

// A slot's picture: its first texture (or, not loaded, its thumbnail) with
// the vslot's offsets, rotation and colour, its glow added and its bottom
// layer's texture in the lower right quarter.
static void drawslotthumb(vslot &vs, bool overlaid, int x, int y, int size, bool hovered)
{
    slot *sl = vs.slot;
    if(!sl || sl->layers.empty())
        return;
    textureentry *tex = nullptr, *glow = nullptr, *layertex = nullptr;
    vslot *layer = nullptr;
    // A loaded slot can show glow, bottom layer and colours; one that is not loaded has only its
    // thumbnail. Without a usable main texture the function returns before touching any GL state,
    // and the cell stays empty.
    if(sl->loaded)
    {
        tex = sl->layers[0].tex;
        if(!tex || tex == fallbacktexture)
            return;
        // The loop runs to the end, so if several layers have kind 4 the last one supplies the
        // glow.
        for(const slotlayer &l : sl->layers)
            if(l.kind == 4)
                glow = l.tex;
        if(vs.layer)
        {
            layer = getvslot(vs.layer, true);
            if(layer->slot && !layer->slot->layers.empty())
                layertex = layer->slot->layers[0].tex;
        }
    }
    else
    {
        tex = sl->thumbnail;
        if(!tex || tex == fallbacktexture)
            return;
    }
    const float tw = float(tex->w > 0 ? tex->w : 1), th = float(tex->h > 0 ? tex->h : 1);
    // These make the square show the texture undistorted. For 512 x 256, ax is 1 and ay is 0.5, so
    // the vertical coordinate later runs from 0 to 2: the square covers 512 x 512 texels, the
    // short side twice.
    const float ax = fminf(1, tw / th), ay = fminf(1, th / tw);
    // Has to come before the shader choice below, because the shadow ends by applying the default
    // shader.
    if(hovered && mouseheld)
        drawpictureshadow(x, y, size);
    static shaderrecord *rgbonly = nullptr;
    static bool lookedup = false;
    // Looked up once for the whole run, even when nothing is found; in that case the shader
    // already active is used.
    if(!lookedup)
    {
        rgbonly = findshader("rgbonly");
        lookedup = true;
    }
    if(rgbonly)
        applyshader(rgbonly);
    // The hover tint wins over everything. Otherwise an overlaid picture stays white, as its
    // overlay carries the GUI's light, and a plain one takes guilight directly.
    float colour[3] = {1, 1, 1};
    if(hovered)
        colour[1] = colour[2] = 0.5f;
    else if(!overlaid)
        memcpy(colour, guilight, sizeof(colour));
    // corners top-left, top-right, bottom-right, bottom-left
    float tc[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    float xo = float(vs.xoffset), yo = float(vs.yoffset);
    const int r = vs.rotation;
    // Of the rotations 0 to 5, this test picks 1 and 3, the quarter turns, which exchange the
    // axes. The two tests below add mirroring: 1 flips y, 2 flips both axes (a half turn), 3 flips
    // x, 4 flips only x and 5 only y. The swap must come first, since the flips act on the swapped
    // axes, and the offsets go through the same steps to stay in line with the corners.
    if((r & 5) == 1)
    {
        for(float *c : tc)
            std::swap(c[0], c[1]);
        std::swap(xo, yo);
    }
    if(r >= 2 && r <= 4)
    {
        for(float *c : tc)
            c[0] = -c[0];
        xo = -xo;
    }
    if(r == 1 || r == 2 || r == 5)
    {
        for(float *c : tc)
            c[1] = -c[1];
        yo = -yo;
    }
    for(float *c : tc)
    {
        // Offsets are in texels, hence the division by the texture's size: an offset of 128 on a
        // texture 512 wide shifts the picture by 0.25.
        c[0] = c[0] / ax - xo / tw;
        c[1] = c[1] / ay - yo / th;
    }
    // The coordinates in t must be in the same corner order as px and py: top-left, top-right,
    // bottom-right, bottom-left.
    auto quad = [&](float qx, float qy, float qsize, const float (*t)[2]) {
        const float px[4] = {qx, qx + qsize, qx + qsize, qx}, py[4] = {qy, qy, qy + qsize, qy + qsize};
        glBegin(GL_QUADS);
        for(int i = 0; i < 4; i++)
        {
            glTexCoord2f(t[i][0], t[i][1]);
            glVertex2f(px[i], py[i]);
        }
        glEnd();
        immediatevertcount += 4;
    };
    glBindTexture(GL_TEXTURE_2D, tex->id);
    if(sl->loaded)
        glColor4f(colour[0] * vs.colorscale[0], colour[1] * vs.colorscale[1], colour[2] * vs.colorscale[2], 1);
    else
        glColor4f(colour[0], colour[1], colour[2], 1);
    quad(float(x), float(y), float(size), tc);
    if(glow && glow != fallbacktexture)
    {
        // Additive blending lays the glow over the picture without darkening it. The normal blend
        // function has to be put back afterwards, since the layer quad and later elements rely on
        // it.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glBindTexture(GL_TEXTURE_2D, glow->id);
        // A plain picture's glow takes its own colour at full strength, not dimmed by guilight.
        if(hovered || overlaid)
            glColor4f(colour[0] * vs.glowcolor[0], colour[1] * vs.glowcolor[1], colour[2] * vs.glowcolor[2], 1);
        else
            glColor4f(vs.glowcolor[0], vs.glowcolor[1], vs.glowcolor[2], 1);
        quad(float(x), float(y), float(size), tc);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    if(layer && layertex && layertex != fallbacktexture)
    {
        glBindTexture(GL_TEXTURE_2D, layertex->id);
        glColor4f(colour[0] * layer->colorscale[0], colour[1] * layer->colorscale[1], colour[2] * layer->colorscale[2], 1);
        const float half = float(size) / 2;
        // The layer reuses the coordinates worked out for the main texture, at half the size, but
        // takes the colour scale of its own vslot.
        quad(float(x) + half, float(y) + half, half, tc);
    }
    applyshader(defaultshader);
    if(overlaid)
        drawpictureoverlay(x, y, size);
}

int guiinstance::slotpreview(vslot &vs, float scale, bool overlaid)
{
    autotab();
    const int s = pictureside(scale);
    if(visible() && texturesready)
        drawslotthumb(vs, overlaid, curx, cury, s - 4, itemhit(s, s, curx, cury));
    return layoutitem(s, s);
}

// A live 3D view into the picture square at (x, y) of side d: the viewport
// and scissor box are the square's pixels on the screen, and draw puts the
// model in front of the preview camera.
void guiinstance::drawpreview(int x, int y, int d, bool overlaid, bool hovered, void (*draw)(const void *), const void *what)
{
    if(overlaid && hovered && mouseheld)
        drawpictureshadow(x, y, d);
    const float W = float(scr_w), H = float(scr_h);
    // Turns GUI units into pixels: scaled by drawscale and moved by guipos they become fractions
    // of the screen, with y flipped because GL counts from the bottom. With H = 1024, a y scale of
    // 1/1024, guipos y 0.5, y = -256 and d = 128, bottom is 640, the top edge 768 and the height
    // 128. Rounding the near edges down and the far ones up covers partly touched pixels.
    const int left = int(floorf(W * (float(x) * drawscale[0] + guipos[0])));
    const int bottom = int(floorf(H * (1 - (float(y + d) * drawscale[1] + guipos[1]))));
    const int width = int(ceilf(W * (guipos[0] + drawscale[0] * float(x + d)))) - left;
    const int height = int(ceilf(H * (1 - (guipos[1] + float(y) * drawscale[1])))) - bottom;
    glViewport(left, bottom, width, height);
    glScissor(left, bottom, width, height);
    // The viewport alone does not limit a glClear; the scissor box does.
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    openmodelpreview(overlaid);
    draw(what);
    closemodelpreview();
    glEnable(GL_BLEND);
    // Blending, the blend function, the scissor test and the full viewport are all set back here;
    // otherwise the rest of the GUI would be drawn into the picture's square or without
    // transparency.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, scr_w, scr_h);
    if(overlaid)
    {
        if(hovered)
        {
            applyshader(notextureshader);
            // This blend multiplies what is already on the screen by the colour, so the finished
            // model keeps its red and loses half its green and blue. Only overlaid previews show
            // this hover tint.
            glBlendFunc(GL_ZERO, GL_SRC_COLOR);
            glColor4f(1, 0.5f, 0.5f, 1);
            drawflatquad(float(x), float(y), float(d), float(d));
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            applyshader(defaultshader);
        }
        drawpictureoverlay(x, y, d);
    }
}

// Carries the arguments through drawpreview's untyped pointer. It can live on the caller's stack
// because drawpreview calls the draw function before it returns.
struct playerpreviewargs
{
    int model, team, weapon;
};

static void drawplayerpreview(const void *what)
{
    const playerpreviewargs *p = static_cast<const playerpreviewargs *>(what);
    drawmodelpreview(p->model, p->team, p->weapon);
}

int guiinstance::playerpreview(int model, int team, int weapon, float scale, bool overlaid)
{
    autotab();
    const int s = pictureside(scale);
    if(visible() && texturesready)
    {
        const playerpreviewargs args = {model, team, weapon};
        drawpreview(curx, cury, s - 4, overlaid, itemhit(s, s, curx, cury), drawplayerpreview, &args);
    }
    return layoutitem(s, s);
}

struct modelpreviewargs
{
    const char *name;
    int anim;
};

// The model turning once per 10 s of game time, far enough back that its
// frame-0 box fits the view.
static void drawnamedmodelpreview(const void *what)
{
    const modelpreviewargs *p = static_cast<const modelpreviewargs *>(what);
    model *m = loadmodelorslot(p->name, -1, false);
    if(!m)
        return;
    // An all-zero radius means the box has not been worked out yet; the model keeps the result, so
    // later frames skip this step.
    if(m->bbradius[0] == 0 && m->bbradius[1] == 0 && m->bbradius[2] == 0)
        m->calcbb(0, m->bbcenter, m->bbradius);
    float e[3];
    for(int k = 0; k < 3; k++)
        e[k] = m->bbradius[k] + m->bbextend[k];
    // The horizontal radius is the box's diagonal, so the corners still fit at any yaw. For
    // extents 3, 4 and 10, r is 5, t is 11 and the distance is 22; the model then also sits 2.2
    // lower.
    const float r = sqrtf(e[0] * e[0] + e[1] * e[1]), t = 1.1f * e[2];
    const float dist = 2 * fmaxf(r, t);
    const vec3 o = makevec3(-m->bbcenter[0], dist - m->bbcenter[1], -0.1f * dist - m->bbcenter[2]);
    // At 2500 ms the yaw is 90 degrees.
    const float yaw = fmodf(float(gamemillis) / 10000.0f * 360.0f, 360.0f);
    bodylight light;
    const float len = sqrtf(5.0f);
    light.direction[0] = 0;
    // Dividing by the square root of 5 gives (0, -1, 2) unit length.
    light.direction[1] = -1 / len;
    light.direction[2] = 2 / len;
    drawmodel(&light, p->name, p->anim, o, yaw, 0, 0, nullptr, nullptr, 0, 0, 1);
}

int guiinstance::modelpreview(const char *name, int anim, float scale, bool overlaid)
{
    autotab();
    const int s = pictureside(scale);
    if(visible() && texturesready)
    {
        const modelpreviewargs args = {name, anim};
        drawpreview(curx, cury, s - 4, overlaid, itemhit(s, s, curx, cury), drawnamedmodelpreview, &args);
    }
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
            // With s = 64 and a thickness of 42 the bar starts 11 units into the line.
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
        // The faint full-length track goes down first and the filled part over it; from 0.99 on
        // the track is left out.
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

// Draws the bar with a label that marks the value's place, and turns the pointer's position back
// into a value. The caller's variable changes only in the draw pass on a shown tab. A minval above
// maxval is allowed and reverses the direction.
void guiinstance::slider(int &value, int minval, int maxval, int colour, const char *label)
{
    autotab();
    const int s = guilineheight();
    // Saved first because drawbar moves curx and cury past the slider in the draw pass.
    const int x0 = curx, y0 = cury;
    drawbar(2 * s / 3, 0, false);
    if(layoutpass || !visible())
        return;
    if(!label)
        label = inttext(value);
    const int tw = int(ceilf(measuretext(label)));
    // Avoids dividing by zero when the range holds a single value.
    const int span = maxval != minval ? maxval - minval : 1;
    bool hovered = false;
    int x = 0, y = 0;
    if(horizontal())
    {
        hovered = itemhit(s, ysize, x0, y0);
        x = x0 + (s - tw) / 2;
        // Upright, minval is at the bottom and maxval at the top, where the last term cancels
        // ysize - s.
        y = y0 + ysize - s + (ysize - s) * (minval - value) / span;
    }
    else
    {
        hovered = itemhit(xsize, s, x0, y0);
        // The product is formed before the integer division so that small steps are not lost. For
        // 25 in 0..100 with x0 = 0, s = 64, xsize = 400 and a label 40 wide, x is 32 - 20 + 360 *
        // 25 / 100 = 102.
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
    // a press, and a click whose press and release came in one frame, move
    // it like a hold: at a low frame rate the button is never seen held
    if(hovered && (mouseheld || (hitbits & (hitpress | hitrelease))))
    {
        // Counts the values, not the steps between them, so that after truncation the last value
        // gets a strip as wide as the others. In the example above the label's centre is at 122,
        // and 101 * (122 - 32) / 360 = 25.25 gives 25 again. A reversed range is negative: for
        // 100..0 it is -101.
        const int range = minval < maxval ? maxval - minval + 1 : maxval - minval - 1;
        float along = 0;
        if(horizontal())
            along = ysize - s != 0 ? float(range) * (float(y0 + ysize) - float(s) / 2 - hity) / float(ysize - s) : 0;
        else
            along = xsize - tw != 0 ? float(range) * (hitx - float(x0) - float(s) / 2) / float(xsize - tw) : 0;
        int v = minval + int(along);
        const int lo = minval < maxval ? minval : maxval, hi = minval < maxval ? maxval : minval;
        // Needed because the pointer can lie before the first strip or past the last one at the
        // ends of the bar.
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
    // Clearing hitgui during layoutitem keeps the box from reporting a hit. Both it and mergedhits
    // are put back afterwards, so the elements that follow see the pointer state as it was.
    guiinstance *washit = hitgui;
    if(!layoutpass && hitgui == this)
        hitgui = nullptr;
    layoutitem(w, h);
    hitgui = washit;
    mergedhits = wasmerged;
}

// Differs from field only in the type passed on, which makes the editor capture key names; layout,
// drawing and committing all happen in textfield.
char *guiinstance::keyfield(const char *name, int colour, int length, int height, const char *initial, int initmode)
{
    return textfield(*this, name, colour, length, height, initial, initmode, fieldcapturekey);
}

char *guiinstance::field(const char *name, int colour, int length, int height, const char *initial, int initmode)
{
    return textfield(*this, name, colour, length, height, initial, initmode, fieldediting);
}
