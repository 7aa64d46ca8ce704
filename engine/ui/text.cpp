// Fonts defined by script, and text metrics and drawing in the current font.
#include "engine/ui/text.h"

#include <GL/gl.h>
#include <cstring>

#include "base/fixedtext.h"
#include "engine/script/ident.h"
#include "engine/shell/shell.h"
#include "engine/texture/texture.h"

// Keeps the fonts that scripts define and uses the one curfont points at to measure and draw text.
// A script runs font first, which picks the record that fontchar, fontskip, fontoffset and
// fontscale then change; defining a font does not select it, selectfont does. Until then
// defaultfont is current, with no texture and no glyphs. It is not in the fonts list, so
// lookupfont finds a font named "default" only if a script defines one. Measuring and drawing both
// walk the text byte by byte, skip colour codes and break lines as they go.
static fontinfo defaultfont = {"default", 32, 64, nullptr, {}, 33, 64};
fontinfo *curfont = &defaultfont;

// Every font defined so far, for the program's life.
static dynarray<fontinfo *> fonts;
// The font `fontchar` and the others define.
static fontinfo *deffont = nullptr;

static fontinfo *lookupfont(const char *name)
{
    for(fontinfo *f : fonts)
        if(!strcmp(f->name, name))
            return f;
    return nullptr;
}

static void font(const char *name, const char *tex, int32_t *defaultw, int32_t *defaulth)
{
    // A second definition under the same name reuses the record, so a curfont that points at it
    // stays valid. The glyphs are emptied and have to be added again.
    fontinfo *f = lookupfont(name);
    if(!f)
    {
        f = new fontinfo;
        f->name = dupstring(name);
        dynarrayadd(fonts, f);
    }
    f->tex = findtexture(tex, 0, true, true);
    f->glyphs.count = 0;
    f->firstchar = 33;
    f->defaultw = *defaultw;
    f->defaulth = *defaulth;
    f->scale = *defaulth;
    deffont = f;
}
SCRIPTCOMMAND(font, "ssii");

static void fontchar(int32_t *x, int32_t *y, int32_t *w, int32_t *h, int32_t *offsetx, int32_t *offsety, int32_t *advance)
{
    if(!deffont)
        return;
    fontglyph g;
    g.x = int16_t(*x);
    g.y = int16_t(*y);
    // A zero size takes the font's default cell, and a zero advance becomes the width plus the x
    // offset: w 20 with offsetx 2 moves the pen by 22.
    g.w = int16_t(*w ? *w : deffont->defaultw);
    g.h = int16_t(*h ? *h : deffont->defaulth);
    g.offsetx = int16_t(*offsetx);
    g.offsety = int16_t(*offsety);
    g.advance = int16_t(*advance ? *advance : g.w + g.offsetx);
    dynarrayadd(deffont->glyphs, g);
}
SCRIPTCOMMAND(fontchar, "iiiiiii");

static void fontskip(int32_t *n)
{
    if(!deffont)
        return;
    // Adds at least one zeroed glyph to hold a character's place in the table. painttext draws
    // nothing for it and moves on by defaultw.
    for(int i = 0; i < (*n > 1 ? *n : 1); i++)
        dynarrayaddzero(deffont->glyphs);
}
SCRIPTCOMMAND(fontskip, "i");

static void fontoffset(const char *c)
{
    // The cast keeps bytes above 127 positive, matching how painttext computes its glyph index.
    if(deffont)
        deffont->firstchar = (unsigned char)c[0];
}
SCRIPTCOMMAND(fontoffset, "s");

static void fontscale(int32_t *scale)
{
    if(deffont)
        deffont->scale = *scale > 0 ? *scale : deffont->defaulth;
}
SCRIPTCOMMAND(fontscale, "i");

bool selectfont(const char *name)
{
    fontinfo *f = lookupfont(name);
    if(!f)
        return false;
    curfont = f;
    return true;
}

int fontheight()
{
    return curfont->scale > 0 ? curfont->scale : curfont->defaulth;
}

void textresolution(int &w, int &h)
{
    if(w >= 640 && h >= 480)
        return;
    // The side that would fall short is pinned to its minimum and the other follows: 300 x 400
    // becomes 640 x 853, 800 x 400 becomes 960 x 480. The dependent side is computed first, since
    // it needs the old value of the other. A zero side gives 640 x 480.
    if(h > 0 && w * 480 / h < 640)
    {
        h = w > 0 ? h * 640 / w : 480;
        w = 640;
    }
    else
    {
        w = h > 0 ? w * 480 / h : 640;
        h = 480;
    }
}

void reloadfonttextures()
{
    for(fontinfo *f : fonts)
        if(f->tex && !restoretexture(f->tex))
            fatalerror("failed to reload font texture");
}

void measuretextbox(const char *text, float &width, float &height, int maxwidth)
{
    int cw = curfont->defaultw, ch = curfont->defaulth;
    int x = 0, widest = 0, lines = 1;
    for(const char *c = text; *c; c++)
    {
        if(*c == '\f')
        {
            // A code character at the very end has no partner; stepping over it would skip the
            // terminator.
            if(!c[1])
                break;
            c++;
            continue;
        }
        if(*c == '\n')
        {
            lines++;
            x = 0;
            continue;
        }
        // A character that starts a line is never wrapped, however narrow the box. With 32 x 64
        // cells and maxwidth 80, "abc" breaks before the c and measures 64 x 128.
        if(maxwidth > 0 && x + cw > maxwidth && x > 0)
        {
            lines++;
            x = 0;
        }
        x += cw;
        if(x > widest)
            widest = x;
    }
    width = float(widest);
    height = float(lines * ch);
}

float measuretext(const char *text)
{
    float w = 0, h = 0;
    measuretextbox(text, w, h, -1);
    return w;
}

// The colours of the colour codes '0'..'7'.
static const uint8_t codecolours[8][3] = {{64, 255, 128}, {96, 160, 255}, {255, 192, 64}, {255, 64, 64},
                                          {128, 128, 128}, {192, 64, 192}, {255, 128, 0}, {255, 255, 255}};

void painttext(const char *text, int left, int top, int r, int g, int b, int a, int, int maxwidth)
{
    // nothing to draw on before the GL context exists
    if(!texturesready)
        return;
    // A negative alpha draws at its absolute value in one colour: the codes are still skipped but
    // no longer change it.
    bool usecodes = a >= 0;
    if(a < 0)
        a = -a;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, curfont->tex ? curfont->tex->id : 0);
    glColor4ub(uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a));
    // Glyph sizes are in font units; a line height of 32 on a defaulth of 64 draws them at half
    // size.
    float f = float(fontheight()) / float(curfont->defaulth > 0 ? curfont->defaulth : 1);
    float texw = curfont->tex && curfont->tex->w ? float(curfont->tex->w) : 1.0f;
    float texh = curfont->tex && curfont->tex->h ? float(curfont->tex->h) : 1.0f;
    float x = 0, y = 0;
    glBegin(GL_QUADS);
    for(const char *c = text; *c; c++)
    {
        unsigned char ch = (unsigned char)*c;
        if(ch == '\f')
        {
            if(!c[1])
                break;
            c++;
            // Colour may change between glBegin and glEnd; it holds for the vertices that follow.
            if(usecodes && *c >= '0' && *c <= '7')
                glColor4ub(codecolours[*c - '0'][0], codecolours[*c - '0'][1], codecolours[*c - '0'][2], uint8_t(a));
            continue;
        }
        if(ch == '\n')
        {
            x = 0;
            y += float(fontheight());
            continue;
        }
        float advance = f * float(curfont->defaultw);
        // With firstchar 33, 'A' (65) is glyph 32. A character outside the table has no image but
        // still advances by defaultw.
        int index = int(ch) - curfont->firstchar;
        const fontglyph *glyph = index >= 0 && index < curfont->glyphs.count ? &curfont->glyphs[index] : nullptr;
        if(glyph && glyph->advance > 0)
            advance = f * float(glyph->advance);
        if(maxwidth > 0 && x > 0 && x + advance > float(maxwidth))
        {
            x = 0;
            y += float(fontheight());
        }
        if(glyph && glyph->w > 0 && ch != ' ')
        {
            float x1 = float(left) + x + f * glyph->offsetx, y1 = float(top) + y + f * glyph->offsety;
            float x2 = x1 + f * glyph->w, y2 = y1 + f * glyph->h;
            float u1 = glyph->x / texw, v1 = glyph->y / texh, u2 = (glyph->x + glyph->w) / texw, v2 = (glyph->y + glyph->h) / texh;
            glTexCoord2f(u1, v1);
            glVertex2f(x1, y1);
            glTexCoord2f(u2, v1);
            glVertex2f(x2, y1);
            glTexCoord2f(u2, v2);
            glVertex2f(x2, y2);
            glTexCoord2f(u1, v2);
            glVertex2f(x1, y2);
        }
        x += advance;
    }
    glEnd();
}

void drawskinbox(int, int, int, int)
{
}
