// The texture browser, a GUI of slot thumbnails in pages, and the strip of recently used textures on the HUD.
#include <GL/gl.h>
#include <cmath>

#include "engine/core/clock.h"
#include "engine/edit/editops.h"
#include "engine/edit/texbrowser.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "engine/texture/thumbnails.h"
#include "engine/texture/vslots.h"
#include "engine/ui/gui.h"
#include "engine/ui/menus.h"

// Collects a GUI in which only the current tab's thumbnails are laid out, and draws a fading
// column of squares from the recent-texture list. The command flips `shown` and picks the page;
// the frame function, installed as the GUI collection hook, then closes the browser or hands it to
// the GUI pass, which calls back into `build`. A click in `build` records the applied vslot and
// its time, and the next opening compares that time with `opened` to choose its page. The strip
// depends on the same list and on `recentindex`, which a click also moves.
static void showtexgui(int32_t *n);
static void texguishown();
INTVARP(texguiwidth, 1, 12, 1000);
INTVARP(texguiheight, 1, 8, 1000);
INTVARP(texguitime, 0, 25, 1000);
INTVARP(texgui2d, 0, 1, 1);
SCRIPTCOMMAND(showtexgui, "i");
SCRIPTCOMMAND(texguishown, "");

// ---- the browser, for the whole program ------------------------------------------------

texgui texguiinstance;
int32_t lastthumbnailtime = 0;
// The comma expression stores the frame function in the hook during static initialisation and then
// yields true, so no explicit setup call is needed.
static const bool collecthooked = (oncollectguis = texguiframe, true);

int texguipages()
{
    const int perpage = texguiwidth * texguiheight;
    // Rounds up: with 12 x 8 places, 200 slots give (200 + 95) / 96 = 3 pages. An empty slot list
    // gives 0, which the next line lifts to 1.
    const int pages = (slotlist.count + perpage - 1) / perpage;
    return pages < 1 ? 1 : pages;
}

void texgui::build(guibuilder &g, bool layout)
{
    (void)layout;
    const int w = texguiwidth, h = texguiheight, pages = texguipages();
    g.start(opened, 0.04f, &page, true);
    for(int i = 0; i < pages; i++)
    {
        // Every page gets its tab, but only the current one goes on to lay out cells. `page`
        // counts from 1 and `i` from 0, hence the comparison with i + 1.
        g.tab(i ? nullptr : "Textures", 0xAAFFAA);
        if(i + 1 != page)
            continue;
        for(int j = 0; j < h; j++)
        {
            g.pushlist();
            for(int k = 0; k < w; k++)
            {
                // Slots run row by row through the pages: at 12 x 8, page 2 (i = 1), row j = 2,
                // column k = 3 shows slot 12 * (8 + 2) + 3 = 123.
                const int n = w * (i * h + j) + k;
                if(n >= slotlist.count)
                {
                    // Places past the last slot still get a blank cell, so the last page keeps its
                    // full grid.
                    g.slotpreview(dummyvslot, 1.0f, false);
                    continue;
                }
                slot &s = getslot(n, false);
                // a slot without layers takes no cell
                if(!s.layers.count || !s.variants)
                    continue;
                if(!s.loaded && !s.thumbnail)
                {
                    // thumbnails are built a few at a time so a page fills in over frames
                    if(realmillis - lastthumbnailtime < texguitime)
                    {
                        g.slotpreview(dummyvslot, 1.0f, false);
                        continue;
                    }
                    // This cell is built now and restarts the wait, so later cells without a
                    // thumbnail stay blank this frame. With `texguitime` at 0 the wait never holds
                    // and all of them are built at once.
                    vslotthumbnail(s);
                    lastthumbnailtime = realmillis;
                }
                const int hits = g.slotpreview(*s.variants, 1.0f, true);
                // Acts on release, and not for an unloaded slot whose thumbnail came out as the
                // fallback texture.
                if(hits & hitrelease && (s.loaded || s.thumbnail != fallbacktexture))
                {
                    lasttexapplied = s.variants->index;
                    lasttexchange = realmillis;
                    // Centres the strip on the applied texture if it is in the recent list;
                    // otherwise `recentindex` stays where it was.
                    for(int r = 0; r < recenttextures.count; r++)
                        if(recenttextures[r] == lasttexapplied)
                        {
                            recentindex = r;
                            break;
                        }
                    doedittex(lasttexapplied, allfaces != 0, editsel, true);
                }
            }
            g.poplist();
        }
    }
    g.finish();
}

static void showtexgui(int32_t *n)
{
    if(!editmodeon)
    {
        consoleprinttype(CON_ERROR, "operation only allowed in edit mode");
        return;
    }
    texgui &t = texguiinstance;
    // 0 toggles, 1 shows and any other number hides. Asking for the state it already has returns
    // early, so an open browser keeps its anchor and page.
    const bool show = *n ? *n == 1 : !t.shown;
    if(show == t.shown)
        return;
    t.shown = show;
    if(!show)
        return;
    // a texture applied since the browser was last opened picks the page
    if(lasttexchange >= t.opened)
    {
        // The lookup may give null, in which case slot 0 is used.
        const vslot *vs = getvslot(lasttexapplied, false);
        int s = vs && vs->slot ? vs->slot->index : 0;
        // The upper clamp must come first: with no slots it gives -1, which the lower clamp then
        // raises to 0.
        if(s > slotlist.count - 1)
            s = slotlist.count - 1;
        if(s < 0)
            s = 0;
        // Slot 100 at 96 per page gives 100 / 96 + 1 = page 2. Without a newer texture change the
        // previous page is kept.
        t.page = s / (texguiwidth * texguiheight) + 1;
    }
    menuanchorpos(t.anchor);
    // Set only after the comparison above, which needs the time of the previous opening.
    t.opened = realmillis;
}

// 1 while the browser is open: ESCAPE closes it before it opens the menu
static void texguishown()
{
    // `shown` stays set after edit mode ends until the next frame step clears it, so edit mode is
    // tested here too.
    returnint(texguiinstance.shown && editmodeon ? 1 : 0);
}

void texguiframe()
{
    texgui &t = texguiinstance;
    if(!t.shown)
        return;
    filltexmru();
    if(!editmodeon)
    {
        t.shown = false;
        return;
    }
    // The distance test is skipped only when both `texgui2d` and `gui2d` are on; otherwise the
    // browser closes once the camera is more than `menuautoclose` from the anchor.
    if(!(texgui2d && gui2d) && camerabody)
    {
        float d2 = 0;
        for(int k = 0; k < 3; k++)
            d2 += (camerabody->origin[k] - t.anchor[k]) * (camerabody->origin[k] - t.anchor[k]);
        if(sqrtf(d2) > float(menuautoclose))
        {
            t.shown = false;
            return;
        }
    }
    addgui(t, t.anchor, texgui2d ? addgui2d : 0);
}

// ---- the recent-texture strip ----------------------------------------------------------

// Corner texture coordinates by rotation (top left, top right, bottom left,
// bottom right) and the signs and axes of the offset terms.
static const float stripcorners[6][4][2] = {
    {{0, 0}, {1, 0}, {0, 1}, {1, 1}},     {{0, 0}, {0, -1}, {1, 0}, {1, -1}}, {{0, 0}, {-1, 0}, {0, -1}, {-1, -1}},
    {{0, 0}, {0, 1}, {-1, 0}, {-1, 1}},   {{0, 0}, {-1, 0}, {0, 1}, {-1, 1}}, {{0, 0}, {1, 0}, {0, -1}, {1, -1}},
};

void striptexcoords(const vslot &vs, const textureentry &tex, float tc[4][2])
{
    // A rotation outside 0..5 is treated as unrotated, which keeps the table lookups in range.
    const int r = vs.rotation >= 0 && vs.rotation <= 5 ? vs.rotation : 0;
    const float ox = float(vs.xoffset), oy = float(vs.yoffset);
    const float terms[6][2] = {{ox, oy}, {oy, -ox}, {-ox, -oy}, {-oy, ox}, {-ox, oy}, {ox, -oy}};
    // Sizes below 1 count as 1, so the divisions below never divide by zero.
    const float tw = float(tex.w > 0 ? tex.w : 1), th = float(tex.h > 0 ? tex.h : 1);
    // Keeps the texture's proportions by repeating the shorter side. For 512 x 256, sx = 1 and sy
    // = 0.5, so the unrotated square spans 1 across and 2 down; an xoffset of 128 shifts it by
    // -128 / 512 = -0.25.
    const float sx = fminf(1.0f, tw / th), sy = fminf(1.0f, th / tw);
    for(int i = 0; i < 4; i++)
    {
        tc[i][0] = stripcorners[r][i][0] / sx - terms[r][0] / tw;
        tc[i][1] = stripcorners[r][i][1] / sy - terms[r][1] / th;
    }
}

int stripentry(int e)
{
    // Place 3, the middle one, holds the current texture. With `recentindex` 0, places 0 to 2 fall
    // before the list and stay empty.
    const int p = recentindex + e - 3;
    return p >= 0 && p < recenttextures.count ? p : -1;
}

static textureentry *firstlayertex(const slot *s, int kind)
{
    if(s)
        for(const slotlayer &l : s->layers)
            if(l.kind == kind && l.tex)
                return l.tex;
    return kind == TEX_DIFFUSE ? fallbacktexture : nullptr;
}

static void stripsquare(float x, float y, float size, const float tc[4][2])
{
    // A triangle strip needs the corners as top left, top right, bottom left, bottom right, the
    // order in which `tc` is filled.
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(tc[0][0], tc[0][1]);
    glVertex2f(x, y);
    glTexCoord2f(tc[1][0], tc[1][1]);
    glVertex2f(x + size, y);
    glTexCoord2f(tc[2][0], tc[2][1]);
    glVertex2f(x, y + size);
    glTexCoord2f(tc[3][0], tc[3][1]);
    glVertex2f(x + size, y + size);
    glEnd();
    extravertcount += 4;
}

static bool hasprogram(const shaderrecord *s)
{
    return s && (s->program || s->vertexprogram);
}

void drawtexstrip(int w, int h)
{
    // Counted down before the edit mode test, so the time also runs out while the strip is not
    // drawn.
    texstriptimer -= framemillis;
    if(texstriptimer < 1 || !editmodeon || h <= 0)
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPushMatrix();
    // Everything below is in units of 1/1800 of the screen height, so the strip scales with the
    // window.
    glScalef(float(h) / 1800.0f, float(h) / 1800.0f, 1);
    static shaderrecord *rgbonly = nullptr;
    // Looked up until found, then kept for later frames.
    if(renderpath && !rgbonly)
        rgbonly = findshader("rgbonly");
    shaderrecord *textured = renderpath && hasprogram(rgbonly) ? rgbonly : defaultshader;
    // Leaves a 50 unit margin right of the 220 wide square: 1920 x 1080 is 3200 units wide, so x =
    // 2930.
    const float x = float((w * 1800) / h - 220 - 50);
    // Fades over the last second: 500 ms left gives 0.5, and values above 1 are clamped to opaque
    // by GL.
    const float alpha = float(texstriptimer) / 1000.0f;
    for(int e = 0; e < 7; e++)
    {
        const int p = stripentry(e);
        if(p < 0)
            continue;
        // Squares are 230 apart, leaving gaps of 10; the seventh ends at 50 + 1380 + 220 = 1650,
        // inside the 1800.
        const float y = float(50 + 230 * e);
        vslot *vs = getvslot(recenttextures[p], true);
        const slot *s = vs->slot;
        textureentry *tex = s && s->layers.count ? firstlayertex(s, TEX_DIFFUSE) : fallbacktexture;
        textureentry *glow = s && s->texmask & (1 << TEX_GLOW) ? firstlayertex(s, TEX_GLOW) : nullptr;
        vslot *layer = vs->layer ? getvslot(vs->layer, true) : nullptr;
        textureentry *layertex = nullptr;
        if(layer)
            layertex = layer->slot && layer->slot->layers.count ? firstlayertex(layer->slot, TEX_DIFFUSE) : fallbacktexture;
        float tc[4][2];
        striptexcoords(*vs, *tex, tc);
        // pass 0: a black frame, untextured: a shader would sample whatever
        // is bound (the font's, after the HUD's text)
        glDisable(GL_TEXTURE_2D);
        applyshader(notextureshader);
        glColor4f(0, 0, 0, alpha);
        stripsquare(x, y, 220, tc);
        glEnable(GL_TEXTURE_2D);
        applyshader(textured);
        // pass 1: the texture with its colour, its layer on the lower right quarter
        glColor4f(vs->colorscale[0], vs->colorscale[1], vs->colorscale[2], alpha);
        glBindTexture(GL_TEXTURE_2D, tex->id);
        stripsquare(x + 5, y + 5, 210, tc);
        if(layer && layertex)
        {
            glColor4f(layer->colorscale[0], layer->colorscale[1], layer->colorscale[2], alpha);
            glBindTexture(GL_TEXTURE_2D, layertex->id);
            // Starts at 105 and ends at 215, the same right and lower edge as the 210 square drawn
            // from 5.
            stripsquare(x + 105, y + 105, 110, tc);
        }
        // pass 2: the glow added on top
        if(glow)
        {
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            glColor4f(vs->glowcolor[0], vs->glowcolor[1], vs->glowcolor[2], alpha);
            glBindTexture(GL_TEXTURE_2D, glow->id);
            stripsquare(x + 5, y + 5, 210, tc);
            // Back to normal blending, or the next square's black frame would add nothing and
            // vanish.
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
    }
    // Resets the colour and shader for whatever the HUD draws next.
    glColor4f(1, 1, 1, 1);
    if(renderpath && hasprogram(defaultshader))
    {
        bindshader(defaultshader);
        flushshaderparams(defaultshader, nullptr);
    }
    glPopMatrix();
}
