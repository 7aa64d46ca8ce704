// Fonts defined by script, the text layout walk, and text metrics, positions and drawing in the current font.
#include "engine/render/text.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/chainedtable.h"
#include "base/fixedtext.h"
#include "base/memory.h"
#include "engine/core/clock.h"
#include "engine/render/render.h"
#include "engine/render/vertarray.h"
#include "engine/render/worldpasses.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/value.h"
#include "engine/texture/texture.h"

// Keeps script-defined fonts in a table and lays out, measures and draws text with the current
// one. Script commands build a font step by step: font or fontalias chooses the one being defined
// (deffont), and the other font commands change that one, apart from curfont, which text uses. One
// walk, walktext, does all layout and reports to a visitor, so sizes, hit tests, caret positions
// and drawing agree on tabs, colour codes and wrapping. Drawing collects quads and flushes them
// before the texture page or the colour changes.
static void font(const char *name, const char *tex, int32_t *defaultw, int32_t *defaulth);
static void fontalias(const char *name, const char *existing);
static void fonttex(const char *tex);
static void fontchar(int32_t *x, int32_t *y, int32_t *w, int32_t *h, int32_t *offsetx, int32_t *offsety, int32_t *advance);
static void fontskip(int32_t *n);
static void fontoffset(const char *c);
static void fontscale(int32_t *scale);
static void tabify(const char *text, int32_t *n);
// The letters follow the parameters: s is a string, i a pointer to a 32-bit integer.
SCRIPTCOMMAND(font, "ssii");
SCRIPTCOMMAND(fontalias, "ss");
SCRIPTCOMMAND(fonttex, "s");
SCRIPTCOMMAND(fontchar, "iiiiiii");
SCRIPTCOMMAND(fontskip, "i");
SCRIPTCOMMAND(fontoffset, "s");
SCRIPTCOMMAND(fontscale, "i");
SCRIPTCOMMAND(tabify, "si");

// ---- fonts (for the program's life) ------------------------------------------------------

// Equal cells for every printable character, so text has a size before
// "data/font.cfg" has run; it draws the fallback texture.
static fontinfo builtinfont = [] {
    fontinfo f;
    f.defaultw = 32;
    f.defaulth = 64;
    f.scale = 64;
    // Covers codes 33 to 126, 94 cells. Each advances 32 units, which is 32 pixels here because
    // scale equals defaulth.
    for(int c = 33; c < 127; c++)
    {
        fontglyph g = {0, 0, 32, 64, 0, 0, 32, 0};
        dynarrayadd(f.glyphs, g);
    }
    return f;
}();

// Points at the built-in cells until selectfont succeeds, so metrics work without any script
// having run.
fontinfo *curfont = &builtinfont;

static chainedtable<fontinfo> fonttable;
// The font that the definition commands change; null until font or fontalias runs, and the
// commands below ignore calls until then.
static fontinfo *deffont = nullptr;
// Page index stamped into each glyph that fontchar adds; font, fontalias and fonttex move it.
static int deftexindex = 0;
static dynarray<fontinfo *> fontstack;

static void freefonts()
{
    // Without buckets there is no table to walk or destroy.
    if(!fonttable.buckets)
        return;
    chainedtableeach(fonttable, [](fontinfo &f) {
        memfree(f.name);
        dynarrayfree(f.textures);
        dynarrayfree(f.glyphs);
    });
    chainedtabledestroy(fonttable);
    dynarrayfree(fontstack);
    dynarrayfree(builtinfont.glyphs);
}

// The comma expression runs during static initialisation, creating the table and registering its
// release at exit.
static bool fonttableready = (chainedtableinit(fonttable, 1024), atexit(freefonts), true);

static fontinfo *findorcreatefont(const char *name)
{
    fontinfo *f = chainedtablefind(fonttable, name);
    if(f)
        return f;
    // The font owns this copy, which serves as both name and table key and is released in
    // freefonts.
    char *key = dupstring(name);
    fontinfo blank;
    blank.name = key;
    return chainedtableaccess(fonttable, (const char *)key, blank);
}

static textureentry *loadfontpage(const char *tex)
{
    return findtexture(tex, 0, true, true);
}

static int16_t clampint16(int32_t v)
{
    return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

static void font(const char *name, const char *tex, int32_t *defaultw, int32_t *defaulth)
{
    fontinfo *f = findorcreatefont(name);
    // Redefining a font empties and reuses its entry, so pointers held in curfont or on the font
    // stack see the new definition.
    f->textures.count = 0;
    dynarrayadd(f->textures, loadfontpage(tex));
    f->glyphs.count = 0;
    f->firstchar = 33;
    f->defaultw = *defaultw;
    f->defaulth = *defaulth;
    // Scale equal to the default height means glyphs are drawn at their own size until fontscale
    // says otherwise.
    f->scale = *defaulth;
    deffont = f;
    deftexindex = 0;
}

static void fontalias(const char *name, const char *existing)
{
    fontinfo *src = chainedtablefind(fonttable, existing);
    if(!src)
        return;
    fontinfo *f = findorcreatefont(name);
    // Aliasing a font to itself must skip the copy, which would empty the lists before reading
    // them. Otherwise pages and glyphs are copied, and later changes to one font do not reach the
    // other.
    if(f != src)
    {
        f->textures.count = 0;
        dynarrayput(f->textures, src->textures.buf, src->textures.count);
        f->glyphs.count = 0;
        dynarrayput(f->glyphs, src->glyphs.buf, src->glyphs.count);
        f->firstchar = src->firstchar;
        f->defaultw = src->defaultw;
        f->defaulth = src->defaulth;
        f->scale = src->scale;
    }
    deffont = f;
    deftexindex = f->textures.count - 1;
}

static void fonttex(const char *tex)
{
    if(!deffont)
        return;
    textureentry *t = loadfontpage(tex);
    // A page already in the list is reused, so a script can switch back: with pages a and b,
    // naming a again returns to index 0.
    int i = dynarrayfind(deffont->textures, t);
    if(i < 0)
    {
        dynarrayadd(deffont->textures, t);
        i = deffont->textures.count - 1;
    }
    deftexindex = i;
}

static void fontchar(int32_t *x, int32_t *y, int32_t *w, int32_t *h, int32_t *offsetx, int32_t *offsety, int32_t *advance)
{
    if(!deffont)
        return;
    // values from outside: kept within the 16 bits a glyph stores
    fontglyph g;
    // A glyph's character code follows from its position in the list, so the order of fontchar and
    // fontskip calls decides which character it serves.
    g.x = clampint16(*x);
    g.y = clampint16(*y);
    g.w = clampint16(*w ? *w : deffont->defaultw);
    g.h = clampint16(*h ? *h : deffont->defaulth);
    g.offsetx = clampint16(*offsetx);
    g.offsety = clampint16(*offsety);
    // Needs the width and offset set above. An advance of 0 becomes their sum, so width 20 and
    // offset 2 give 22; it is added in 32 bits and clamped afterwards.
    g.advance = clampint16(*advance ? *advance : int32_t(g.w) + g.offsetx);
    g.tex = int16_t(deftexindex);
    dynarrayadd(deffont->glyphs, g);
}

static void fontskip(int32_t *n)
{
    if(!deffont)
        return;
    // a font has at most one glyph per character code
    int count = *n > 1 ? (*n < 256 ? *n : 256) : 1;
    // A zeroed glyph has no advance, so the layout passes over its character.
    for(int i = 0; i < count; i++)
        dynarrayaddzero(deffont->glyphs);
}

static void fontoffset(const char *c)
{
    // Read as unsigned so that bytes above 127 stay positive. The lookup subtracts this at use, so
    // glyphs added earlier shift as well.
    if(deffont)
        deffont->firstchar = (unsigned char)c[0];
}

static void fontscale(int32_t *scale)
{
    // With default height 64, a scale of 32 draws at half size; zero or less goes back to the
    // default height.
    if(deffont)
        deffont->scale = *scale > 0 ? *scale : deffont->defaulth;
}

bool selectfont(const char *name)
{
    fontinfo *f = chainedtablefind(fonttable, name);
    if(!f)
        return false;
    curfont = f;
    return true;
}

void savefont()
{
    // Pairs with restorefont, which takes the fonts back in reverse order and leaves the current
    // one alone when the stack is empty.
    dynarrayadd(fontstack, curfont);
}

bool restorefont()
{
    if(!fontstack.count)
        return false;
    curfont = dynarraypop(fontstack);
    return true;
}

int fontheight()
{
    return curfont->scale;
}

void textresolution(int &w, int &h)
{
    if(w >= 640 && h >= 480)
        return;
    // a degenerate window has no aspect to keep
    if(w <= 0 || h <= 0)
    {
        w = 640;
        h = 480;
        return;
    }
    // Enlarges to at least 640 x 480 while keeping the aspect. 400 x 600 would be 320 wide at
    // height 480, so it becomes 640 x 960; 800 x 400 becomes 960 x 480. The height is worked out
    // before w is overwritten.
    if(w * 480 / h < 640)
    {
        h = h * 640 / w;
        w = 640;
    }
    else
    {
        w = w * 480 / h;
        h = 480;
    }
}

void reloadfonttextures()
{
    // a font page alone never ends the program at a video reset: it draws
    // the fallback texture instead
    chainedtableeach(fonttable, [](fontinfo &f) {
        // The reference lets the fallback replace the page in the font's own list, so a failed
        // page is not tried again at the next reset.
        for(textureentry *&t : f.textures)
            if(t != fallbacktexture && !restoretexture(t))
            {
                consoleprinttype(CON_ERROR, "failed to reload font texture %s", t->name ? t->name : "");
                t = fallbacktexture;
            }
    });
}

// ---- the layout walk ---------------------------------------------------------------------

static int tabstop()
{
    // a font's height comes from its script, any 32-bit number
    const int64_t stop = 4 * int64_t(curfont->scale / 2);
    // Scale 64 gives a stop of 128. Halving comes first, so 65 gives 128 too, and a scale of 1
    // gives 0, which callers treat as no tab stops.
    return stop > INT32_MAX ? INT32_MAX : (stop < INT32_MIN ? INT32_MIN : int(stop));
}

static float glyphscale()
{
    // A default height of 0 would divide by zero, so such a font draws unscaled.
    return curfont->defaulth ? float(curfont->scale) / float(curfont->defaulth) : 1.0f;
}

static const fontglyph *glyphof(unsigned char c)
{
    // With first character 33, 'A' (65) is glyph 32; codes before the first or past the last glyph
    // give null.
    int i = int(c) - curfont->firstchar;
    return i >= 0 && i < curfont->glyphs.count ? &curfont->glyphs.buf[i] : nullptr;
}

// The width of a drawable character, 0 for one that is skipped.
static float glyphwidth(unsigned char c, float f)
{
    const fontglyph *g = glyphof(c);
    if(!g)
        return 0;
    // Negative advances count as 0, so a glyph cannot move the pen to the left.
    float w = f * g->advance;
    return w > 0 ? w : 0;
}

static float nexttab(float x)
{
    const float t = float(tabstop());
    // A tab moves on even from an exact stop: with stops of 128, 130 and 128 both go to 256.
    return t > 0 ? t * (floorf(x / t) + 1) : x;
}

// Walks the text as every operation lays it out, telling the visitor:
//   at(i, x, y)            the walk reaches character i, before its step
//   moved(i, x, y)         a tab, space or glyph at i moved the pen to x
//   glyph(i, c, x, y, w)   character c at i is laid out at the pen
//   newline(i, x, y)       a newline at i, before the pen moves down
//   wrap(i, x, y)          the word starting at i moves to the next line
//   colour(code)           a colour code
//   laid(i, x, y)          a character of a word at i is laid out
// A visitor returns true from at, moved, newline or wrap to stop the walk.
template<class V>
static void walktext(const char *text, int maxwidth, V &v)
{
    const float f = glyphscale(), s = float(curfont->scale);
    float x = 0, y = 0;
    for(int i = 0; text[i]; i++)
    {
        const unsigned char c = (unsigned char)text[i];
        if(v.at(i, x, y))
            return;
        switch(c)
        {
        case '\t':
            x = nexttab(x);
            if(v.moved(i, x, y))
                return;
            continue;
        case ' ':
            // A space takes the font's default width, not a glyph's, and does not wrap by itself;
            // only a following word does.
            x += f * curfont->defaultw;
            if(v.moved(i, x, y))
                return;
            continue;
        case '\n':
            if(v.newline(i, x, y))
                return;
            x = 0;
            y += s;
            continue;
        case '\f':
            // The extra step consumes the code character so it is not laid out; a marker ending
            // the text is dropped.
            if(text[i + 1])
                v.colour(text[++i]);
            continue;
        default:
            break;
        }
        float w = glyphwidth(c, f);
        if(w <= 0)
            continue;
        // Exactly -1 turns wrapping off, and each glyph is then laid out alone.
        if(maxwidth == -1)
        {
            v.glyph(i, c, x, y, w);
            x += w;
            if(v.moved(i, x, y))
                return;
            continue;
        }
        // the word: colour codes join it; it ends after 17 characters, at a
        // character without room, or where it would grow past maxwidth
        int j = i + 1;
        // First of two passes: it only adds up the width, so the wrap is decided before any of the
        // word is laid out.
        for(; text[j]; j++)
        {
            if(text[j] == '\f')
            {
                if(text[j + 1])
                    j++;
                continue;
            }
            if(j - i > 16 || text[j] == ' ' || text[j] == '\t' || text[j] == '\n')
                break;
            float cw = glyphwidth((unsigned char)text[j], f);
            if(cw <= 0 || w + cw > float(maxwidth))
                break;
            w += cw;
        }
        // With 32-wide glyphs and maxwidth 320, a four-letter word at x 256 would reach 384 and
        // wraps, while at x 192 it ends at 320 and stays. The first character never wraps, which
        // would leave an empty line on top.
        if(x + w > float(maxwidth) && i != 0)
        {
            if(v.wrap(i, x, y))
                return;
            x = 0;
            y += s;
        }
        for(int k = i; k < j; k++)
        {
            const unsigned char wc = (unsigned char)text[k];
            if(wc == '\f')
            {
                if(text[k + 1])
                    v.colour(text[++k]);
                continue;
            }
            float cw = glyphwidth(wc, f);
            // Told after a wrap has been applied, so it gives the final place of a word's first
            // character, which at saw before the wrap.
            v.laid(k, x, y);
            v.glyph(k, wc, x, y, cw);
            x += cw;
            if(v.moved(k, x, y))
                return;
        }
        // The loop's own increment then lands on j, the first character not laid out.
        i = j - 1;
    }
    // Reached only when no visitor stopped the walk.
    v.end(x, y);
}

// A visitor that wants nothing; the others override what they use.
struct textvisitor
{
    // None of these is virtual: walktext is instantiated for each visitor, and a member of the
    // same name in the derived type hides the one here.
    bool at(int, float, float) { return false; }
    bool moved(int, float, float) { return false; }
    void glyph(int, unsigned char, float, float, float) {}
    bool newline(int, float, float) { return false; }
    bool wrap(int, float, float) { return false; }
    void colour(char) {}
    void laid(int, float, float) {}
    void end(float, float) {}
};

// Checks the width only where a line ends. Lines of 96 and 160 at scale 64 give 160 by 128, and an
// empty text is 0 wide and one line high.
struct measurer : textvisitor
{
    float widest = 0, height = 0;
    void note(float x)
    {
        if(x > widest)
            widest = x;
    }
    bool newline(int, float x, float)
    {
        note(x);
        return false;
    }
    bool wrap(int, float x, float)
    {
        note(x);
        return false;
    }
    void end(float x, float y)
    {
        note(x);
        height = y + float(curfont->scale);
    }
};

float measuretext(const char *text)
{
    measurer m;
    walktext(text, -1, m);
    return m.widest;
}

void measuretextbox(const char *text, float &width, float &height, int maxwidth)
{
    measurer m;
    walktext(text, maxwidth, m);
    width = m.widest;
    height = m.height;
}

struct indexfinder : textvisitor
{
    float px, py;
    int found = -1;
    bool hit(int i, float x, float y)
    {
        // Picks the first character whose right edge reaches px on a line whose bottom is below
        // py. With 32-wide glyphs, px 40 passes the first edge at 32 and hits the second at 64,
        // index 1.
        if(y + float(curfont->scale) > py && x >= px)
        {
            found = i;
            return true;
        }
        return false;
    }
    bool moved(int i, float x, float y) { return hit(i, x, y); }
    bool newline(int i, float, float y)
    {
        // The point is right of this line's last character, so the newline itself is the answer.
        if(y + float(curfont->scale) > py)
        {
            found = i;
            return true;
        }
        return false;
    }
    bool wrap(int i, float, float y)
    {
        if(y + float(curfont->scale) > py)
        {
            // The line ends before the word at i, so its last character is the one preceding.
            found = i - 1;
            return true;
        }
        return false;
    }
};

int textindexat(const char *text, float x, float y, int maxwidth)
{
    indexfinder v;
    v.px = x;
    v.py = y;
    walktext(text, maxwidth, v);
    // A point beyond all the text yields the index just past the last character.
    return v.found >= 0 ? v.found : int(strlen(text));
}

struct caretfinder : textvisitor
{
    int index;
    bool found = false;
    float x = 0, y = 0;
    bool at(int i, float px, float py)
    {
        if(i != index)
            return false;
        x = px;
        y = py;
        found = true;
        return true;
    }
    void laid(int i, float px, float py)
    {
        // laid cannot stop the walk, so the found flag keeps the position from being overwritten
        // until the end.
        if(!found)
            at(i, px, py);
    }
    void end(float px, float py)
    {
        if(found)
            return;
        x = px;
        y = py;
    }
};

void textcaretpos(const char *text, int index, float &x, float &y, int maxwidth)
{
    x = y = 0;
    caretfinder v;
    v.index = index;
    walktext(text, maxwidth, v);
    // found inside the text, or the final pen position; an index on a
    // colour code is never reached and reports (0, 0)
    const int len = int(strlen(text));
    if(v.found || index >= len)
    {
        x = v.x;
        y = v.y;
    }
}

// ---- drawing -----------------------------------------------------------------------------

static textureentry *fontpage(int i)
{
    textureentry *t = i >= 0 && i < curfont->textures.count ? curfont->textures.buf[i] : nullptr;
    return t ? t : fallbacktexture;
}

static void bindpage(int i)
{
    // Still null when the fallback texture is not there; texture 0 is bound then.
    textureentry *t = fontpage(i);
    glBindTexture(GL_TEXTURE_2D, t ? t->id : 0);
}

static void flushtext()
{
    // Pending quads share one texture and one colour, so this has to run before either is changed.
    immediatevertcount += vertarraysdraw();
}

// Appends a glyph's quad, switching pages first when it is on another one.
static float drawglyph(int &page, unsigned char c, float x, float y, float f)
{
    const fontglyph *g = glyphof(c);
    if(!g)
        return 0;
    // Quads of the previous page go out first, or they would be drawn with the new page's texture.
    if(g->tex != page)
    {
        flushtext();
        page = g->tex;
        bindpage(page);
    }
    textureentry *t = fontpage(page);
    const float tw = t && t->w > 0 ? float(t->w) : 1.0f, th = t && t->h > 0 ? float(t->h) : 1.0f;
    const float x1 = x + f * g->offsetx, y1 = y + f * g->offsety, x2 = x1 + f * g->w, y2 = y1 + f * g->h;
    // Texels are divided by the page size: x 32 and width 32 on a 512-wide page span 0.0625 to
    // 0.125. The size falls back to 1 so that the division holds.
    const float u1 = g->x / tw, v1 = g->y / th, u2 = (g->x + g->w) / tw, v2 = (g->y + g->h) / th;
    const float quad[16] = {x1, y1, u1, v1, x2, y1, u2, v1, x2, y2, u2, v2, x1, y2, u1, v2};
    dynarrayput(vertarraydata, (const uint8_t *)quad, int(sizeof(quad)));
    return f * g->advance;
}

// Indexed by the digits '0' to '7'; the range test in colourcodergb must match the number of rows.
static const uint8_t codergb[8][3] = {{64, 255, 128}, {96, 160, 255}, {255, 192, 64}, {255, 64, 64},
                                      {128, 128, 128}, {192, 64, 192}, {255, 128, 0}, {255, 255, 255}};

void colourcodergb(char code, const uint8_t *base, uint8_t *rgb)
{
    const uint8_t *c = code >= '0' && code <= '7' ? codergb[code - '0'] : base;
    rgb[0] = c[0];
    rgb[1] = c[1];
    rgb[2] = c[2];
}

static void setcolour(char code, const uint8_t *base, int alpha)
{
    uint8_t rgb[3];
    colourcodergb(code, base, rgb);
    glColor4ub(rgb[0], rgb[1], rgb[2], uint8_t(alpha));
}

void applycolourcode(char code, colourstack &stack, const uint8_t *base, int alpha)
{
    if(code == 's')
    {
        // pos can reach 9, so codes needs ten entries; deeper saves are ignored. Nothing is
        // flushed because a saved copy leaves the colour as it is.
        if(stack.pos <= 8)
        {
            stack.pos++;
            stack.codes[stack.pos] = stack.codes[stack.pos - 1];
        }
        return;
    }
    // the colour applies from here on
    flushtext();
    // A restore at the bottom keeps the bottom code. Codes 3, s, 1, r give 3, 3, 1 and 3 again.
    if(code == 'r')
    {
        if(stack.pos > 0)
            stack.pos--;
    }
    else
        stack.codes[stack.pos] = code;
    setcolour(stack.codes[stack.pos], base, alpha);
}

bool caretshown()
{
    // Alternates every 250 ms: hidden at 100, shown at 300, hidden again at 600.
    return (realmillis / 250) & 1;
}

struct painter : textvisitor
{
    int left, top, cursor, alpha;
    bool codes;
    uint8_t base[3];
    colourstack stack;
    int page = 0;
    float f;
    float cx, cy;
    bool at(int i, float x, float y)
    {
        if(i == cursor)
        {
            cx = x;
            cy = y;
        }
        return false;
    }
    // Overwrites what at noted, so a caret on a wrapped word's first letter moves to the new line
    // with it.
    void laid(int i, float x, float y) { at(i, x, y); }
    void glyph(int, unsigned char c, float x, float y, float) { drawglyph(page, c, float(left) + x, float(top) + y, f); }
    void colour(char code)
    {
        // With codes off the marker and its character still vanish from the text, but the colour
        // stays.
        if(codes)
            applycolourcode(code, stack, base, alpha);
    }
    float ex = 0, ey = 0;
    void end(float x, float y)
    {
        ex = x;
        ey = y;
    }
};

static void begintext(int alpha, const uint8_t *rgb)
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Matches the painter's starting page of 0; if they differed, the first glyphs would use the
    // wrong texture.
    bindpage(0);
    glColor4ub(rgb[0], rgb[1], rgb[2], uint8_t(alpha));
    vertarraysreset();
    // Position then texture coordinate, two floats each, is the order drawglyph writes its corners
    // in.
    vertarraysattrib(VERTARRAY_POSITION, 2, GL_FLOAT);
    vertarraysattrib(VERTARRAY_TEXCOORD0, 2, GL_FLOAT);
    vertarraysbegin(GL_QUADS);
}

void (*painttexttrace)(const char *text, int left, int top) = nullptr;

static void painttextwith(const char *text, int left, int top, const uint8_t *rgb, int alpha, bool codes, int cursor, int maxwidth)
{
    // The hook hears of every text, even while there are no textures to draw with.
    if(painttexttrace)
        painttexttrace(text, left, top);
    // nothing to draw on before the GL context exists
    if(!texturesready)
        return;
    begintext(alpha, rgb);
    painter p;
    p.left = left;
    p.top = top;
    p.cursor = cursor;
    p.alpha = alpha;
    p.codes = codes;
    p.base[0] = rgb[0];
    p.base[1] = rgb[1];
    p.base[2] = rgb[2];
    // 'c' is no digit, so the bottom of the stack resolves to the caller's base colour.
    p.stack.codes[0] = 'c';
    p.stack.pos = 0;
    p.f = glyphscale();
    // Where the caret stands if the walk never meets its index: half a line left of the text, -32
    // at scale 64.
    p.cx = float(-(curfont->scale / 2));
    p.cy = 0;
    walktext(text, maxwidth, p);
    if(cursor >= 0 && cursor >= int(strlen(text)))
    {
        p.cx = p.ex;
        p.cy = p.ey;
    }
    // The text must go out before the caret switches back to the base colour, which codes may have
    // changed.
    flushtext();
    if(cursor >= 0 && caretshown())
    {
        glColor4ub(rgb[0], rgb[1], rgb[2], uint8_t(alpha));
        // A caret at or beyond the right limit is shown at the start of the next line.
        if(maxwidth != -1 && p.cx >= float(maxwidth))
        {
            p.cx = 0;
            p.cy += float(curfont->scale);
        }
        drawglyph(p.page, '_', float(left) + p.cx, float(top) + p.cy, p.f);
        flushtext();
    }
    vertarraysdisable();
}

void painttext(const char *text, int left, int top, int r, int g, int b, int alpha, int cursor, int maxwidth)
{
    const uint8_t rgb[3] = {uint8_t(r), uint8_t(g), uint8_t(b)};
    // The sign of alpha is a switch: -128 draws at 128 with colour codes ignored. Magnitudes above
    // 255 are capped.
    bool codes = alpha >= 0;
    if(alpha < 0)
        alpha = -alpha;
    painttextwith(text, left, top, rgb, alpha > 255 ? 255 : alpha, codes, cursor, maxwidth);
}

void painttextf(const char *format, int left, int top, ...)
{
    fixedtext buf;
    va_list args;
    va_start(args, top);
    // Longer output is cut to the buffer and stays terminated.
    vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    const uint8_t white[3] = {255, 255, 255};
    painttextwith(buf, left, top, white, 255, true, -1, -1);
}

// ---- tabify ------------------------------------------------------------------------------

// At most this many tabs, whatever stop was asked for.
enum
{
    MAXTABIFY = 1024
};

static void tabify(const char *text, int32_t *n)
{
    const int t = tabstop();
    // One less than the wanted column, so text already there gets no tab. With stops of 128 and n
    // = 3 the target is 383: width 100 steps to 128, 256 and 384, three tabs. The product is
    // formed in 64 bits.
    const int64_t target = int64_t(t) * (*n > 0 ? *n : 0) - 1;
    float w = measuretext(text);
    int tabs = 0;
    // A stop of 0 or less would never advance the width, so no tabs are added then.
    if(t > 0)
        while(double(w) <= double(target) && tabs < MAXTABIFY)
        {
            w = float(t) * (floorf(w / float(t)) + 1);
            tabs++;
        }
    const size_t len = strlen(text);
    char *result = (char *)memalloc(len + size_t(tabs) + 1);
    memcpy(result, text, len);
    memset(result + len, '\t', size_t(tabs));
    result[len + size_t(tabs)] = '\0';
    returntext(result);
}
