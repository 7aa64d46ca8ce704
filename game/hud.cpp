// The game's HUD as the engine sees it: the game's own HUD, the share of the screen above it, the crosshair choice and the console's clip.
#include <cmath>
#include <cstdio>
#include <cstring>

#include <GL/gl.h>

#include "engine/core/clock.h"
#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/text.h"
#include "engine/shader/shader.h"
#include "engine/texture/texture.h"
#include "game/gameeffects.h"
#include "game/gamemode.h"
#include "game/hud.h"
#include "game/modeview.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/rules/gametables.h"
#include "game/spectate.h"
#include "game/weapons.h"

// registered with the client settings
extern int32_t teamcrosshair, hitcrosshair, ammohud;

// Without a mode view the result is 0, so nothing is taken off the console.
int modeclipconsole(int w, int h)
{
    return currentmodeview ? currentmodeview->consolecut(w, h) : 0;
}

// The mode is checked before its flags are read. One of the three flags is enough.
bool modehasradar()
{
    return modevalid(gamemode) && (modeflags(gamemode) & (M_CTF | M_CAPTURE | M_COLLECT)) != 0;
}

// ---- icons ---------------------------------------------------------------------------------

static void iconquad(int cell, float x0, float y0, float x1, float y1)
{
    // Cells are counted row by row from the top left of the 4 x 4 atlas, each a quarter wide and
    // high. Cell 11 is column 3, row 2, so it spans u 0.75 to 1 and v 0.5 to 0.75.
    const float u0 = float(cell % 4) / 4, v0 = float(cell / 4) / 4, u1 = u0 + 0.25f, v1 = v0 + 0.25f;
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(u0, v0);
    glVertex2f(x0, y0);
    glTexCoord2f(u1, v0);
    glVertex2f(x1, y0);
    glTexCoord2f(u0, v1);
    glVertex2f(x0, y1);
    glTexCoord2f(u1, v1);
    glVertex2f(x1, y1);
    glEnd();
}

// Binds the atlas itself but sets no colour, so the current GL colour must already be the one
// wanted.
void drawitemicon(int cell, float x, float y, float size)
{
    bindtexturebyname(HUDATLAS, 3);
    iconquad(cell, x, y, x + size, y + size);
}

static bool stripdrawable(const gameplayer *d, int w)
{
    // The range test comes first because w then indexes ammo. The weapon in hand is left out, as
    // it has its own larger box.
    return w >= 0 && w <= GUN_PISTOL && w != d->activeweapon && d->ammo[w] > 0;
}

// The strips' squares are 120 units at a scale of 0.3125 of the canvas.
static void addstripicon(dynarray<hudicon> &out, int w, float x0, float y0)
{
    // A square of 120 strip units becomes 37.5 canvas units. For the up strip, x 3584 becomes
    // 1120, which is the right edge of WEAPONBOX.
    const float s = 0.3125f;
    dynarrayadd(out, hudicon{4 + w, x0 * s, y0 * s, (x0 + 120) * s, (y0 + 120) * s});
}

// Lays three strips around the weapon box: one on its right, one on its left and one above it. A
// weapon that is not drawable takes no room, so the icons close up.
static void planweaponstrips(const gameplayer *d, dynarray<hudicon> &out)
{
    float y = 5292;
    for(int k = 0; k < 3; k++)
        if(stripdrawable(d, ammohudup[k]))
        {
            addstripicon(out, ammohudup[k], 3584, y);
            y += 120;
        }
    // This strip grows upwards from the bottom, y 5652 or 1766.25 on the canvas. The entries are
    // taken last to first, so they still read in list order from top to bottom. Its right edge,
    // 3200, is 1000 on the canvas, where the weapon box begins.
    y = 5652;
    for(int k = 2; k >= 0; k--)
        if(stripdrawable(d, ammohuddown[k]))
        {
            addstripicon(out, ammohuddown[k], 3080, y - 120);
            y -= 120;
        }
    // n counts the icons this strip will hold, which must be known before the first is placed. p
    // is the place of the weapon in hand, and stays -1 if the cycle lacks it, so that the walk
    // below starts at entry 0.
    int n = 0, p = -1;
    for(int k = 0; k < 7; k++)
    {
        if(stripdrawable(d, ammohudcycle[k]))
            n++;
        if(ammohudcycle[k] == d->activeweapon)
            p = k;
    }
    // Centres the strip on 3392, canvas 1060, the middle of the weapon box. With n = 3 the right
    // edge is 3572 and the icons start at 3452, 3332 and 3212, leaving 180 units on either side of
    // the centre.
    float x = 3392 + 60 * n;
    for(int k = 0; k < 7; k++)
    {
        // The weapon after the one in hand comes first and so stands rightmost. With p = 2 the
        // order is 3, 4, 5, 6, 0, 1, 2, the last being the weapon in hand, which stripdrawable
        // drops.
        const int w = ammohudcycle[(p + 1 + k) % 7];
        if(!stripdrawable(d, w))
            continue;
        addstripicon(out, w, x - 120, 5160);
        x -= 120;
    }
}

// Where the icon of the weapon in hand goes.
static const float WEAPONBOX[4] = {1000, 1650, 1120, 1770};

// Only appends to out, so a caller that reuses the array must empty it first.
void planstatusicons(const gameplayer *d, dynarray<hudicon> &out)
{
    dynarrayadd(out, hudicon{3, 20, 1650, 140, 1770});
    if(d->lifestate == lifedead)
        return;
    if(d->armour)
    {
        // The kind is clamped to 0..2 because it is used directly as the atlas cell, and cell 3 is
        // already the health icon.
        const int kind = d->armourkind < 0 ? 0 : (d->armourkind > 2 ? 2 : d->armourkind);
        dynarrayadd(out, hudicon{kind, 510, 1650, 630, 1770});
    }
    if(d->activeweapon >= 0 && d->activeweapon <= GUN_PISTOL)
        dynarrayadd(out, hudicon{4 + d->activeweapon, WEAPONBOX[0], WEAPONBOX[1], WEAPONBOX[2], WEAPONBOX[3]});
    if(d->quadtimeleft)
        dynarrayadd(out, hudicon{11, 1490, 1650, 1610, 1770});
    if(ammohud)
        planweaponstrips(d, out);
}

// The figures are white: over a light floor they vanish unless a dark rim
// runs round every glyph. The rim is the same text in black, moved a few
// units each way under the white one.
static void painthudnumber(int value, int x, int y)
{
    char text[16];
    snprintf(text, sizeof(text), "%d", value);
    static const int rim[8][2] = {{-3, 0}, {3, 0}, {0, -3}, {0, 3}, {-2, -2}, {2, -2}, {-2, 2}, {2, 2}};
    // The rim is painted first so that the white figures end up on top of it.
    for(const auto &o : rim)
        painttext(text, x + o[0], y + o[1], 0, 0, 0, 255, -1, -1);
    painttextf("%d", x, y, value);
}

// Gives no texture coordinates, so texturing has to be off and an untextured shader applied, as
// drawweaponmark does.
static void flatquad(float x0, float y0, float x1, float y1)
{
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x0, y1);
    glVertex2f(x1, y1);
    glEnd();
}

// The weapon in hand stands on a dark plate in a gold frame, so that it is
// told at a glance from the smaller icons of the weapons carried. Both lie
// inside its square: the up strip begins at its right edge.
static void drawweaponmark()
{
    const float x0 = WEAPONBOX[0], y0 = WEAPONBOX[1], x1 = WEAPONBOX[2], y1 = WEAPONBOX[3], t = 6;
    glDisable(GL_TEXTURE_2D);
    applyshader(notextureshader);
    glColor4f(0, 0, 0, 0.55f);
    flatquad(x0, y0, x1, y1);
    glColor4f(1, 0.8f, 0.25f, 1);
    // The top and bottom bars take the full width, and the side bars run only between them, from y
    // 1656 to 1764.
    flatquad(x0, y0, x1, y0 + t);
    flatquad(x0, y1 - t, x1, y1);
    flatquad(x0, y0 + t, x0 + t, y1 - t);
    flatquad(x1 - t, y0 + t, x1, y1 - t);
    // Texturing and the default shader are put back, but the colour stays gold. The caller sets
    // white before it draws the icons.
    glEnable(GL_TEXTURE_2D);
    applyshader(defaultshader);
}

static void drawstatusicons(const gameplayer *d)
{
    const bool dead = d->lifestate == lifedead;
    glPushMatrix();
    // The figures are drawn at double size, so their coordinates are half the canvas ones: x 90
    // lands at 180, which is 40 units right of the health icon's edge at 140.
    glScalef(2, 2, 1);
    painthudnumber(dead ? 0 : d->health, 90, 822);
    if(!dead)
    {
        if(d->armour)
            painthudnumber(d->armour, 335, 822);
        // the up strip of weapon icons stands between the weapon icon and
        // these digits: they keep the gap the other digits keep from their icon
        const int w = d->activeweapon;
        // x 600 lands at 1200, clear of the up strip, which ends at 1157.5. A weapon without an
        // ammunition slot shows 0 instead of reading outside the array.
        painthudnumber(w >= 0 && w < PLAYERAMMOSLOTS ? d->ammo[w] : 0, 600, 822);
    }
    glPopMatrix();
    static dynarray<hudicon> icons;
    icons.count = 0;
    planstatusicons(d, icons);
    // The plate goes down before the icons so that the weapon's icon lies over it. It also changes
    // the colour, which is why white is set afterwards.
    if(!dead && d->activeweapon >= 0 && d->activeweapon <= GUN_PISTOL)
        drawweaponmark();
    bindtexturebyname(HUDATLAS, 3);
    glColor4f(1, 1, 1, 1);
    for(const hudicon &i : icons)
        iconquad(i.cell, i.x0, i.y0, i.x1, i.y1);
}

// ---- the spectator banner and the HUD -----------------------------------------------------

static void measure(const char *text, int &w, int &h)
{
    float fw = 0, fh = 0;
    measuretextbox(text, fw, fh, -1);
    w = int(ceilf(fw));
    h = int(ceilf(fh));
}

// The followed player worth showing, or null when nobody else is followed, the slot is out of
// range or empty, or that player is a spectator too.
static gameplayer *bannerplayer()
{
    if(followcn < 0 || followcn == player->clientnum || followcn >= clientslots.count)
        return nullptr;
    gameplayer *f = clientslots[followcn];
    return f && f->lifestate != lifespectator ? f : nullptr;
}

gameplayer *hudbody()
{
    if(player->lifestate != lifespectator || thirdperson)
        return player;
    gameplayer *f = bannerplayer();
    return f ? f : player;
}

static void drawspectatorbanner(int w, int h)
{
    int pw = 0, ph = 0, sw = 0, sh = 0, fw = 0, fh = 0;
    measure("  ", pw, ph);
    measure("SPECTATOR", sw, sh);
    sh = sh > ph ? sh : ph;
    const gameplayer *f = bannerplayer();
    // With nobody followed a blank stands in for the name, so the title still keeps its place one
    // line above the bottom.
    const char *text = f ? playerlabel(f) : " ";
    measure(text, fw, fh);
    fh = fh > ph ? fh : ph;
    // The canvas width for this window: 1920 x 1080 gives 3200. Both lines are right-aligned to
    // it, less a margin of two spaces.
    const int cw = h > 0 ? w * 1800 / h : 0;
    painttext("SPECTATOR", cw - sw - pw, 1650 - sh - fh, 255, 255, 255, 255, -1, -1);
    if(!f)
        return;
    const bool dead = f->lifestate == lifedead;
    int r = 255, g = 255, b = 255;
    // Privilege picks the hue, orange from 3 and green for 1 and 2, and death dims it to about
    // half. Without privilege the name is white, or grey when dead.
    if(f->privilege >= 3)
    {
        r = dead ? 127 : 255;
        g = dead ? 64 : 128;
        b = 0;
    }
    else if(f->privilege >= 1)
    {
        r = dead ? 32 : 64;
        g = dead ? 127 : 255;
        b = dead ? 64 : 128;
    }
    else if(dead)
        r = g = b = 96;
    painttext(text, cw - fw - pw, 1650 - fh, r, g, b, 255, -1, -1);
}

void drawgamehud(int w, int h)
{
    // The height is a divisor below and in the banner, so an empty window is left alone.
    if(h <= 0)
        return;
    glPushMatrix();
    glScalef(float(h) / 1800, float(h) / 1800, 1);
    gameplayer *d = player;
    if(player->lifestate == lifespectator)
    {
        drawspectatorbanner(w, h);
        // This may still be the spectating player itself. It then gets no status icons, but the
        // mode view still draws.
        d = hudbody();
    }
    if(d->lifestate != lifeediting)
    {
        if(d->lifestate != lifespectator)
            drawstatusicons(d);
        if(currentmodeview)
            currentmodeview->drawhud(d, w, h);
    }
    glPopMatrix();
}

float hudtopfraction(int, int)
{
    const gameplayer *d = viewedplayer();
    if(d && (d->lifestate == lifeediting || d->lifestate == lifespectator))
        return 1;
    // The status icons begin at 1650 of 1800 units, which leaves about 0.917 of the height above
    // them. Editing and spectating bodies have no such row and get the whole screen.
    return 1650.0f / 1800.0f;
}

// Writes colour only when it has a reason to change it, so the caller must fill in all three parts
// beforehand. The result is -1 when no crosshair slot applies.
int crosshairchoice(float *colour)
{
    const gameplayer *d = viewedplayer();
    if(!d || d->lifestate == lifedead || d->lifestate == lifespectator)
        return -1;
    if(d->lifestate != lifealive)
        return 0;
    int slot = 0;
    bool teammate = false;
    // A recent hit wins over the teammate test and spares the ray. A hitcrosshair of 0 turns it
    // off, since no elapsed time is below 0.
    if(lasthittime && gamemillis - lasthittime < hitcrosshair)
        slot = 2;
    else if(teamcrosshair && (modeflags(gamemode) & M_TEAM))
    {
        float t = 0;
        const vec3 from = makevec3(d->origin[0], d->origin[1], d->origin[2]);
        const vec3 to = makevec3(worldpos[0], worldpos[1], worldpos[2]);
        const dynent *o = rayclosestbody(from, to, d, t);
        if(o && o->bodytype == bodyplayer && o->lifestate == lifealive &&
           !strcmp(static_cast<const gameplayer *>(o)->team, d->team))
        {
            slot = 1;
            teammate = true;
            colour[0] = 0;
            colour[1] = 0;
            colour[2] = 1;
        }
    }
    // The health tint must not overwrite the teammate's blue, though it does apply to the hit
    // crosshair. Health up to 25 gives red, 26 to 50 orange.
    if(!teammate && !editmodeon && !(modeflags(gamemode) & M_INSTA))
    {
        if(d->health <= 25)
        {
            colour[0] = 1;
            colour[1] = 0;
            colour[2] = 0;
        }
        else if(d->health <= 50)
        {
            colour[0] = 1;
            colour[1] = 0.5f;
            colour[2] = 0;
        }
    }
    // Done last so that it dims whichever colour was chosen: orange 1, 0.5, 0 becomes 0.5, 0.25, 0
    // until the weapon is ready.
    if(d->weapondelay)
        for(int k = 0; k < 3; k++)
            colour[k] /= 2;
    return slot;
}

const char *crosshairfile(int slot)
{
    switch(slot)
    {
    case 1:
        return "data/teammate.png";
    case 2:
        return "data/hit.png";
    default:
        return "data/crosshair.png";
    }
}
