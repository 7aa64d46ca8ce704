// The mode radar of the HUD: placement, blip points, the capture, flag and team-mate layers, and their drawing.
#include "game/radar.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/fixedtext.h"
#include "engine/core/clock.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/render/text.h"
#include "engine/texture/texture.h"
#include "game/captureview.h"
#include "game/collectview.h"
#include "game/flagview.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/rules/gametables.h"

// registered with the client settings
extern int32_t minradarscale, maxradarscale, radarteammates, basenumbers;
extern float minimapalpha;

static const float RADIANS = float(M_PI) / 180.0f;

// ---- geometry -------------------------------------------------------------------------

float radarrange()
{
    // A third of the larger minimap half-extent, so the view scales with the map: radii 1200 and
    // 900 give 400. The upper limit is applied before the lower one, so minradarscale wins if the
    // two settings conflict.
    float r = (minimapradius[0] > minimapradius[1] ? minimapradius[0] : minimapradius[1]) / 3;
    if(maxradarscale < r)
        r = float(maxradarscale);
    if(r < minradarscale)
        r = float(minradarscale);
    return r;
}

// Left edge of the disc in the 1800-high HUD space. With the 450-unit disc this leaves a margin of
// 45 at the right of the screen.
int radarleft(int fw)
{
    return fw - 495;
}

// Maps the world point (bx, by) to the HUD for a viewer at (px, py). The offset is taken as viewer
// minus object, so at yaw 0 an object ahead on +y has a negative oy and lands above the centre, as
// HUD y grows downwards. One range away is the rim: an object half a range ahead sits halfway from
// the centre to the top.
void radarpoint(float px, float py, float bx, float by, float range, float clamp, float camerayaw, int x0, float &x, float &y)
{
    float ox = (px - bx) / range, oy = (py - by) / range;
    const float len = sqrtf(ox * ox + oy * oy);
    // Far objects are pulled in along their own direction, so they still show which way to go. The
    // len > 0 test prevents a division by zero when clamp is 0 and the object is at the viewer's
    // position.
    if(len >= clamp && len > 0)
    {
        ox *= clamp / len;
        oy *= clamp / len;
    }
    // Turning the offset by the negative camera yaw keeps the viewing direction at the top of the
    // disc.
    const float s = sinf(-camerayaw * RADIANS), c = cosf(-camerayaw * RADIANS);
    const float rx = c * ox - s * oy, ry = c * oy + s * ox;
    x = x0 + RADARSIZE / 2 * (1 + rx);
    y = RADARTOP + RADARSIZE / 2 * (1 + ry);
}

// One of 16 rim points, 22.5 degrees apart, clockwise on screen from the top at k = 0. The texture
// coordinate is the world point one range away in the matching direction, the same scale and
// rotation radarpoint uses; if only one of them changed, blips would drift off the map picture.
void radarrimvertex(int k, int x0, float px, float py, float camerayaw, float range, float *xy, float *uv)
{
    const float a = k * float(M_PI) / 8;
    const float sa = sinf(a), ca = cosf(a);
    xy[0] = x0 + RADARSIZE / 2 * (1 + sa);
    xy[1] = RADARTOP + RADARSIZE / 2 * (1 - ca);
    // the camera's horizontal direction: yaw 0 looks along +y
    const float fx = -sinf(camerayaw * RADIANS), fy = cosf(camerayaw * RADIANS);
    // World to texture: minimapcentre falls on 0.5, the middle of the picture, and minimapscale
    // turns world units into texture units.
    uv[0] = (fx * ca - fy * sa) * range * minimapscale[0] + (px - minimapcentre[0]) * minimapscale[0] + 0.5f;
    uv[1] = (fx * sa + fy * ca) * range * minimapscale[1] + (py - minimapcentre[1]) * minimapscale[1] + 0.5f;
}

// ---- layers -------------------------------------------------------------------------------

// A square of the size with its top-left corner at (x, y).
static void addsquare(dynarray<radaritem> &items, const char *image, float x, float y, float size)
{
    // The corners go top left, top right, bottom left, bottom right, the strip order drawquad
    // expects. Only the image pointer is stored, so the name must outlive the item list.
    radaritem *it = dynarrayaddzero(items);
    it->image = image;
    it->x[0] = it->x[2] = x;
    it->x[1] = it->x[3] = x + size;
    it->y[0] = it->y[1] = y;
    it->y[2] = it->y[3] = y + size;
}

// Here x and y are the centre of the number, unlike addsquare's corner. The image stays null from
// the zeroed item, which is how drawradar tells text from pictures.
static void addtext(dynarray<radaritem> &items, const char *font, float x, float y, float scale, int number)
{
    radaritem *it = dynarrayaddzero(items);
    it->font = font;
    it->x[0] = x;
    it->y[0] = y;
    it->scale = scale;
    snprintf(it->text, sizeof(it->text), "%d", number);
}

// A small blip (22.5 units) centred on the object's point.
static void addsmallblip(dynarray<radaritem> &items, const char *image, const gameplayer *d, const float *at, int x0)
{
    float x = 0, y = 0;
    // The clamp of 0.9 plus the blip's half size of 0.05, both in disc radii, keeps the whole blip
    // within 0.95 of the rim along each axis.
    radarpoint(d->origin[0], d->origin[1], at[0], at[1], radarrange(), 0.9f, camerabody->yaw, x0, x, y);
    addsquare(items, image, x - RADARSIZE / 2 * 0.05f, y - RADARSIZE / 2 * 0.05f, RADARSIZE * 0.05f);
}

// A flag blip (45 units) whose pole stands on the object's point.
static void addflagblip(dynarray<radaritem> &items, const char *image, const gameplayer *d, const float *at, int x0)
{
    float x = 0, y = 0;
    radarpoint(d->origin[0], d->origin[1], at[0], at[1], radarrange(), 0.9f, camerabody->yaw, x0, x, y);
    // The point ends up about 4 units in from the left and 4 up from the bottom of the 45-unit
    // picture, where the foot of the pole is.
    addsquare(items, image, x - RADARSIZE / 2 * 0.01875f, y - RADARSIZE / 2 * 0.18125f, RADARSIZE * 0.1f);
}

// Fills text (at least 16 bytes) and x only when it returns true. A negative delay means there is
// no countdown to show.
bool respawncountdown(const gameplayer *d, int delay, int fw, char *text, int &x)
{
    if(d->lifestate != lifedead || delay < 0)
        return false;
    // The prefix is shown for 100 ms after a refused spawn, and only to the local player.
    // Comparing with lastdamagetime ignores a refusal that came before this death.
    const bool refused = d == player && lastrefusedspawn >= d->lastdamagetime && gamemillis <= lastrefusedspawn + 99;
    snprintf(text, 16, "%s%d", refused ? "\f3" : "", delay);
    // drawradar doubles the scale, so x is in half units: (fw - 270) / 2 is the disc's centre, and
    // 16 or 28 moves the text left by about half its width for one or two digits. With fw 3200 and
    // delay 5, x is 1449, drawn at 2898.
    x = (fw - 270) / 2 - (delay >= 10 ? 28 : 16);
    return true;
}

void capturelayer(const captureview &view, const gameplayer *d, int fw, dynarray<radaritem> &items)
{
    const int x0 = radarleft(fw);
    const bool blink = gamemillis % 1000 > 499;
    // Blip size as a fraction of the disc; it is also the half size in disc radii. Hence the clamp
    // of 0.95 - s below: larger numbers stop nearer the centre and their edge still ends at 0.95.
    const float s = basenumbers ? 0.1f : 0.05f;
    const float range = radarrange();
    static const char *const images[3] = {"packages/hud/blip_blue.png", "packages/hud/blip_grey.png", "packages/hud/blip_red.png"};
    static const char *const fonts[3] = {"digit_blue", "digit_grey", "digit_red"};
    auto add = [&](int i, int cls) {
        const capturebase &b = view.bases[i];
        float x = 0, y = 0;
        radarpoint(d->origin[0], d->origin[1], b.position[0], b.position[1], range, 0.95f - s, camerabody->yaw, x0, x, y);
        const float size = RADARSIZE * s;
        if(basenumbers)
            addtext(items, fonts[cls], x, y, size, i + 1);
        else
            addsquare(items, images[cls], x - size / 2, y - size / 2, size);
    };
    // One pass per colour, own then unowned then enemy, so enemy bases are drawn over the others
    // where blips overlap and equal images follow each other.
    for(int cls = 0; cls < 3; cls++)
        for(int i = 0; i < view.bases.count; i++)
        {
            const capturebase &b = view.bases[i];
            // During the blink half second a contested base is left out here. The loop below
            // redraws it in red unless the attackers are the local player's team, in which case it
            // simply vanishes for that half.
            if(!validbase(b) || (blink && b.enemy[0]))
                continue;
            const int own = !b.owner[0] ? 1 : !strcmp(b.owner, player->team) ? 0 : 2;
            if(own == cls)
                add(i, cls);
        }
    if(!blink)
        return;
    // a base under attack flashes red every other half second
    for(int i = 0; i < view.bases.count; i++)
    {
        const capturebase &b = view.bases[i];
        if(validbase(b) && b.enemy[0] && strcmp(b.enemy, player->team))
            add(i, 2);
    }
}

// cell, x and timerx are outputs that hold values only on true, and timerx only in hold modes;
// timer is emptied first, so it can be read in every case. If d carries several flags, the first
// in the list counts.
bool flagcarriericon(const ctfview &view, const gameplayer *d, int &cell, int &x, char *timer, int &timerx)
{
    timer[0] = '\0';
    if(d->lifestate != lifealive)
        return false;
    const ctfflag *carried = nullptr;
    for(const ctfflag &f : view.flags)
        if(f.carrier == d)
        {
            carried = &f;
            break;
        }
    if(!carried)
        return false;
    const bool hold = (modeflags(gamemode) & M_HOLD) != 0;
    const bool quad = d->quadtimeleft > 0;
    // The flag is compared with the local player's team, not d's, so the icon keeps the local
    // player's view while somebody else is being watched.
    cell = hold ? 14 : carried->flagteam == teamindex(player->team) ? 13 : 12;
    x = quad ? 1650 : 1490;
    if(hold)
    {
        // Whole seconds left of 20, with the elapsed time rounded down: 3500 ms of holding shows
        // 17. It stays at 0 once the time has run out.
        const int left = 20 - (gamemillis - carried->owntime) / 1000;
        snprintf(timer, 16, "%d", left > 0 ? left : 0);
        timerx = quad ? 905 : 825;
    }
    return true;
}

// Outside hold modes each team flag gives a blip for its base and, separately, one for the flag
// itself. The base blip is added first, so it remains when the flag's own blip is skipped by
// blinking.
void flaglayer(const ctfview &view, const gameplayer *d, int fw, dynarray<radaritem> &items)
{
    const int x0 = radarleft(fw);
    const int32_t bits = modeflags(gamemode);
    const bool hold = (bits & M_HOLD) != 0;
    const int localteam = teamindex(player->team);
    if(hold)
        for(const holdspawn &h : view.holdspawns)
            addsmallblip(items, "packages/hud/blip_neutral.png", d, h.position, x0);
    for(const ctfflag &f : view.flags)
    {
        if(!hold)
        {
            if(f.flagteam != 1 && f.flagteam != 2)
                continue;
            addsmallblip(items, f.flagteam == localteam ? "packages/hud/blip_blue.png" : "packages/hud/blip_red.png", d, f.spawnlocation, x0);
        }
        else if(f.spawnindex < 0)
            continue;
        const float *at = f.spawnlocation;
        if(f.carrier)
        {
            // A carried flag is shown for the first half of each second. In hold modes it stays
            // visible and alternates between neutral and the carrier's colour instead, chosen
            // below.
            if(!hold && gamemillis % 1000 > 499)
                continue;
            at = f.carrier->origin;
        }
        else if(f.dropped)
        {
            // A negative first coordinate marks a drop without a usable position. Otherwise the
            // blip flickers at 150 ms on, 150 ms off, faster than a carried flag, so the two can
            // be told apart.
            if(f.droplocation[0] < 0 || gamemillis % 300 > 149)
                continue;
            at = f.droplocation;
        }
        const char *image = nullptr;
        if(!hold)
            image = f.flagteam == localteam ? "packages/hud/blip_blue_flag.png" : "packages/hud/blip_red_flag.png";
        else if(f.carrier && gamemillis % 1000 > 499)
            image = teamindex(f.carrier->team) == localteam ? "packages/hud/blip_blue_flag.png" : "packages/hud/blip_red_flag.png";
        else
            image = "packages/hud/blip_neutral_flag.png";
        addflagblip(items, image, d, at, x0);
    }
}

void collectlayer(const collectview &view, const gameplayer *d, int fw, dynarray<radaritem> &items)
{
    const int x0 = radarleft(fw);
    const int localteam = teamindex(player->team);
    for(const skullbase &b : view.bases)
        if(b.team == 1 || b.team == 2)
            addsmallblip(items, b.team == localteam ? "packages/hud/blip_blue.png" : "packages/hud/blip_red.png", d, b.position, x0);
    // The skull blips show opponents of d, so the colours are the reverse of d's own: red when d
    // is on the local player's team.
    const char *image = teamindex(d->team) == localteam ? "packages/hud/blip_red_skull.png" : "packages/hud/blip_blue_skull.png";
    for(const gameplayer *p : players)
    {
        if(p == d || p->lifestate != lifealive || p->skullscarried <= 0 || teamindex(p->team) == teamindex(d->team))
            continue;
        float x = 0, y = 0;
        radarpoint(d->origin[0], d->origin[1], p->origin[0], p->origin[1], radarrange(), 0.9f, camerabody->yaw, x0, x, y);
        addsquare(items, image, x - RADARSIZE / 2 * 0.07f, y - RADARSIZE / 2 * 0.07f, 31.5f);
    }
}

void teammatelayer(const gameplayer *d, int fw, dynarray<radaritem> &items)
{
    if(!radarteammates || !(modeflags(gamemode) & M_TEAM))
        return;
    const int x0 = radarleft(fw);
    const bool ours = !strcmp(d->team, player->team);
    // The living are added first and the dead second, so a dead mate's blip lies over a living
    // one's at the same spot.
    for(int pass = 0; pass < 2; pass++)
    {
        const char *image = pass == 0 ? (ours ? "packages/hud/blip_blue_alive.png" : "packages/hud/blip_red_alive.png")
                                      : (ours ? "packages/hud/blip_blue_dead.png" : "packages/hud/blip_red_dead.png");
        for(const gameplayer *p : players)
        {
            if(p == d || p->lifestate != (pass == 0 ? lifealive : lifedead) || strcmp(p->team, d->team))
                continue;
            float px = 0, py = 0;
            radarpoint(d->origin[0], d->origin[1], p->origin[0], p->origin[1], radarrange(), 0.9f, camerabody->yaw, x0, px, py);
            // a and b are perpendicular half diagonals of a 27-unit square, and the other two
            // corners are their negatives. For a mate facing the camera's way t is 90 degrees,
            // giving a = (13.5, -13.5) and b = (-13.5, -13.5): the picture's top edge points up
            // the radar. It turns with the mate's yaw relative to the camera.
            const float t = (p->yaw + 90 - camerabody->yaw) * RADIANS;
            const float c3 = cosf(t), s3 = sinf(t);
            const float ax = 13.5f * (s3 - c3), ay = 13.5f * -(c3 + s3);
            const float bx = 13.5f * -(c3 + s3), by = 13.5f * (c3 - s3);
            radaritem *it = dynarrayaddzero(items);
            it->image = image;
            it->x[0] = px + ax, it->y[0] = py + ay;
            it->x[1] = px + bx, it->y[1] = py + by;
            it->x[2] = px - bx, it->y[2] = py - by;
            it->x[3] = px - ax, it->y[3] = py - ay;
        }
    }
}

// ---- drawing ----------------------------------------------------------------------------------

static void drawquad(const radaritem &it)
{
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, 0);
    glVertex2f(it.x[0], it.y[0]);
    glTexCoord2f(1, 0);
    glVertex2f(it.x[1], it.y[1]);
    glTexCoord2f(0, 1);
    glVertex2f(it.x[2], it.y[2]);
    glTexCoord2f(1, 1);
    glVertex2f(it.x[3], it.y[3]);
    glEnd();
}

static void drawitemtext(const radaritem &it)
{
    if(it.font)
    {
        savefont();
        selectfont(it.font);
    }
    const float space = measuretext(" ");
    const float k = space > 0 ? it.scale / space : 1;
    const float width = measuretext(it.text) * k, height = fontheight() * k;
    glPushMatrix();
    glTranslatef(it.x[0] - width / 2, it.y[0] - height / 2, 0);
    glScalef(k, k, 1);
    painttextf("%s", 0, 0, it.text);
    glPopMatrix();
    if(it.font)
        restorefont();
}

// Draws back to front: map disc, frame, items in list order, countdown. Both matrices are restored
// at the end, but blending and texturing stay enabled and the matrix mode is left at modelview.
void drawradar(const gameplayer *d, int w, int h, const dynarray<radaritem> &items, int delay, bool countdown)
{
    if(h <= 0)
        return;
    // The HUD is 1800 units high at any resolution and its width follows the aspect ratio: 1920 by
    // 1080 gives 3200. The h check above guards this division.
    const int fw = w * 1800 / h;
    const int x0 = radarleft(fw);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, fw, 1800, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, minimapalpha);
    // A fully opaque map is drawn without blending, so alpha in the minimap texture has no effect.
    // Blending must come back on before the frame and blips, which rely on it.
    if(minimapalpha >= 1)
        glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, minimaptex);
    const float range = radarrange();
    // The fan has no centre vertex; the 16 rim points form a convex polygon, so the first one can
    // serve as the hub.
    glBegin(GL_TRIANGLE_FAN);
    for(int k = 0; k < 16; k++)
    {
        float xy[2], uv[2];
        radarrimvertex(k, x0, d->origin[0], d->origin[1], camerabody->yaw, range, xy, uv);
        glTexCoord2f(uv[0], uv[1]);
        glVertex2f(xy[0], xy[1]);
    }
    glEnd();
    if(minimapalpha >= 1)
        glEnable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
    radaritem frame = {};
    // The frame reaches 18 units beyond the disc on each side and is drawn after the map, covering
    // the polygon's edge.
    frame.x[0] = frame.x[2] = float(x0 - 18);
    frame.x[1] = frame.x[3] = float(x0 + 468);
    frame.y[0] = frame.y[1] = 27;
    frame.y[2] = frame.y[3] = 513;
    bindtexturebyname("packages/hud/radar.png", 3);
    drawquad(frame);
    const char *bound = nullptr;
    for(const radaritem &it : items)
    {
        if(!it.image)
        {
            drawitemtext(it);
            continue;
        }
        // Names are compared by address, which is enough to skip repeated binds; the same name at
        // another address would only cost an extra bind.
        if(bound != it.image)
        {
            // the team mates' blips turn, so they are not clamped
            const bool turned = strstr(it.image, "_alive") || strstr(it.image, "_dead");
            bindtexturebyname(it.image, turned ? 0 : 3);
            bound = it.image;
        }
        drawquad(it);
    }
    char text[16];
    int x = 0;
    if(countdown && respawncountdown(d, delay, fw, text, x))
    {
        glPushMatrix();
        // The doubled scale applies to the position too, so the text starts at 2 * x and 206 in
        // HUD units.
        glScalef(2, 2, 1);
        painttextf("%s", x, 103, text);
        glPopMatrix();
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
