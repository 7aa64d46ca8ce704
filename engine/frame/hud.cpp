// The HUD pass: the edit cursor, the 2D layout over the 3D view, the frame-rate and clock lines, the editing statistics and script HUD texts, the console and the crosshair.
#include "engine/frame/hud.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/fixedtext.h"
#include "base/memory.h"
#include "engine/core/clock.h"
#include "engine/edit/edit.h"
#include "engine/frame/crosshair.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/particles/particles.h"
#include "engine/render/batches.h"
#include "engine/render/glare.h"
#include "engine/render/occlusion.h"
#include "engine/render/render.h"
#include "engine/render/shadowmap.h"
#include "engine/render/text.h"
#include "engine/render/vertexarray.h"
#include "engine/render/worldpasses.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/shader/shader.h"
#include "engine/ui/consoledraw.h"
#include "engine/ui/gui.h"
#include "engine/ui/menus.h"
#include "engine/water/water.h"
#include "engine/world/world.h"

// ---- refresh-gated numbers, kept for the program ---------------------------------------------

static statgate fpsgate, editgate;
// Seconds since the epoch at realmillis 0; 0 until the clock is first shown.
static int64_t clockbase = 0;

void resetdrawcounters()
{
    drawcallcount = batchdrawcount = immediatevertcount = extravertcount = 0;
}

// With shown and saved both 60 and a current value of 58, shown becomes 58. It then differs from
// saved, so a 57 on the next frame is ignored until a tick copies 58 into saved. A number that did
// not change at the tick stays free to follow its first change later. n must not exceed the 8
// slots of the gate.
void gatestats(statgate &gate, const int32_t *current, int n, int now)
{
    if(now - gate.tick >= statrate)
    {
        for(int i = 0; i < n; i++)
            gate.saved[i] = gate.shown[i];
        // Rounding down keeps the ticks on multiples of statrate: at 200 ms, a call at 1250 stores
        // 1200, so the next refresh is due at 1400 and not at 1450.
        gate.tick = now - now % statrate;
    }
    for(int i = 0; i < n; i++)
        if(gate.shown[i] == gate.saved[i])
            gate.shown[i] = current[i];
}

bool formatwallclock(int64_t seconds, char *buffer)
{
    buffer[0] = '\0';
    const time_t t = time_t(seconds);
    struct tm parts;
    if(!localtime_r(&t, &parts))
        return false;
    const char *format = wallclock24 ? (wallclocksecs ? "%H:%M:%S" : "%H:%M") : (wallclocksecs ? "%I:%M:%S%p" : "%I:%M%p");
    if(!strftime(buffer, FIXEDTEXT_SIZE, format, &parts))
    {
        // strftime returns 0 when the text does not fit and leaves the contents unspecified, hence
        // the second emptying.
        buffer[0] = '\0';
        return false;
    }
    char *text = buffer;
    if(!wallclock24 && text[0] == '0')
        memmove(text, text + 1, strlen(text));
    for(char *c = text; *c; c++)
        if(*c >= 'A' && *c <= 'Z')
            *c = char(*c - 'A' + 'a');
    return text[0] != '\0';
}

static int percentof(int part, int total)
{
    // The product is taken in 64 bits, as a part above 21474836 times 100 would overflow 32. A
    // total of 0 divides by 1 instead.
    return int(int64_t(part) * 100 / (total > 1 ? total : 1));
}

void formateditstats(char *first, char *second)
{
    // The positions here are the indexes into v below, and the eight entries fill every slot of
    // the gate.
    const int32_t current[8] = {percentof(worldtricount, alltrianglecount),
                                percentof(worldvertcount, allvertexcount),
                                immediatevertcount / 1024,
                                extravertcount / 1024,
                                drawcallcount,
                                batchdrawcount,
                                queriesused(),
                                waterreflectionsused};
    gatestats(editgate, current, 8, realmillis);
    const int32_t *v = editgate.shown;
    formattext(first, "wtr:%dk(%d%%) wvt:%dk(%d%%) evt:%dk eva:%dk", alltrianglecount / 1024, v[0], allvertexcount / 1024, v[1], v[2],
               v[3]);
    formattext(second, "ond:%d va:%d gl:%d(%d) oq:%d lm:%d rp:%d pvs:%d", allocatedblocks * 8, worldvertexarrays.count, v[4], v[5],
               v[6], lightmappages.count, v[7], viewcellcount());
}

int hudtextheight(float height, int fh)
{
    const int units = int(ceilf(height));
    // A height of 41.2 with fh 20 becomes 42, then (42 + 19) / 20 gives 3 lines, 60 units. An fh
    // of 0 skips the division and yields 0.
    const int lines = fh > 0 ? (units + fh - 1) / fh : 1;
    return (lines > 1 ? lines : 1) * fh;
}

// Runs a HUD alias and returns its text, or null when it gives none.
static char *hudscripttext(const char *name)
{
    // only an alias that exists runs, so a missing one logs no error every frame
    if(!hasident(name))
        return nullptr;
    char *text = runscriptstring(name);
    if(text && !text[0])
    {
        memfree(text);
        return nullptr;
    }
    // The caller owns the text and releases it with memfree; an empty one was already freed above.
    return text;
}

// ---- the text block at the bottom ----------------------------------------------------------

// The frame rate, clock, statistics and HUD texts in console units; returns
// the new bottom of the area free for the console.
static int drawstatsblock(int cw, int ch, int a)
{
    const int fh = fontheight();
    // Height already taken in the bottom right corner: the frame rate and the clock each add a
    // line, and the gamehud text is lifted by the sum.
    int r = 0;
    if(showfps)
    {
        int current[3] = {0, 0, 0};
        fpsfromhistory(current[0], current[1], current[2]);
        gatestats(fpsgate, current, 3, realmillis);
        const int32_t *v = fpsgate.shown;
        if(showfpsrange)
            painttextf("fps %d+%d-%d", cw - 7 * fh, ch - 3 * fh / 2, v[0], v[1], v[2]);
        else
            painttextf("fps %d", cw - 5 * fh, ch - 3 * fh / 2, v[0]);
        r = fh;
    }
    if(wallclock)
    {
        if(!clockbase)
        {
            // Read from the system once, then advanced by realmillis: a time of 1000100 with
            // realmillis at 100500 gives a base of 1000000. A later change of the system clock
            // does not show.
            clockbase = int64_t(time(nullptr)) - realmillis / 1000;
            if(!clockbase)
                clockbase = 1;
        }
        fixedtext clock;
        if(formatwallclock(clockbase + realmillis / 1000, clock))
        {
            painttext(clock, cw - 5 * fh, ch - 3 * fh / 2 - r, 255, 255, 255, 255, -1, -1);
            r += fh;
        }
    }
    if(editmodeon || showeditstats)
    {
        fixedtext first, second;
        formateditstats(first, second);
        painttext(first, fh / 2, a - 2 * fh, 255, 255, 255, 255, -1, -1);
        painttext(second, fh / 2, a - fh, 255, 255, 255, 255, -1, -1);
        if(editmodeon)
        {
            const int cells = selcubecount;
            const char *material = showmat && selmaterial > 0 ? describematerial(selmaterial, ": ") : "";
            fixedtext line;
            // A negative count is printed as a fraction: -8 reads "cube 1/8".
            formattext(line, "cube %s%d%s", cells < 0 ? "1/" : "", std::abs(cells), material);
            painttext(line, fh / 2, a - 3 * fh, 255, 255, 255, 255, -1, -1);
            a -= 3 * fh;
            char *text = hudscripttext("edithud");
            if(text)
            {
                float tw = 0, th = 0;
                measuretextbox(text, tw, th, -1);
                // The text is painted downwards from its top, so a moves up by the whole block
                // first and then marks both that top and the limit for the console.
                a -= hudtextheight(th, fh);
                painttext(text, fh / 2, a, 255, 255, 255, 255, -1, -1);
                memfree(text);
            }
        }
        else
            a -= 2 * fh;
    }
    if(!editmodeon)
    {
        char *text = hudscripttext("gamehud");
        if(text)
        {
            float tw = 0, th = 0;
            measuretextbox(text, tw, th, -1);
            const int width = int(ceilf(tw)), t = hudtextheight(th, fh);
            // The offset from the right edge is at least 5 * fh, the column of the frame rate:
            // with fh 20, a text 50 wide needs 90 and gets 100.
            const int left = width + 2 * fh > 5 * fh ? width + 2 * fh : 5 * fh;
            painttext(text, cw - left, ch - fh / 2 - t - r, 255, 255, 255, 255, -1, -1);
            memfree(text);
        }
    }
    return a;
}

// ---- the pass ----------------------------------------------------------------------------------

void drawhud(int w, int h)
{
    if(aspect)
        w = int(ceilf(float(h) * aspect));
    const bool showhud = !hidehud && !mainmenu;
    if(editmodeon && showhud)
    {
        // still in the 3D view: the cursor is tested against the world's depth
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        showblendbrush();
        draweditcursor();
        // Depth writes must come back on, because glClear obeys the mask and the next frame's
        // depth clear would otherwise do nothing.
        glDepthMask(GL_TRUE);
        glDisable(GL_DEPTH_TEST);
    }
    textresolution(w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1, 1, 1);

    glEnable(GL_BLEND);
    if(!mainmenu)
    {
        drawdamagescreen(w, h);
        drawdamagecompass(w, h);
    }
    glEnable(GL_TEXTURE_2D);
    applyshader(defaultshader);
    if(debugglare)
        showglaredebug();
    else if(debugsm)
        showshadowmapdebug();
    applyshader(defaultshader);
    if(debugdepthfx && !mainmenu)
    {
        drawdepthfxdebug();
        glEnable(GL_TEXTURE_2D);
        applyshader(defaultshader);
    }

    const int fh = fontheight();
    // The layout is computed in console units: 1024 x 768 pixels at a conscale of 0.5 make 2048 x
    // 1536 units, which the glScalef calls below map back.
    const int cw = int(float(w) / conscale), ch = int(float(h) / conscale);
    int a = ch - fh;
    if(showhud)
    {
        if(!hidestats)
        {
            glPushMatrix();
            glScalef(conscale, conscale, 1);
            a = drawstatsblock(cw, ch, a);
            glPopMatrix();
        }
        // The game's HUD gives way to the statistics rows, which use the same bottom area.
        if(hidestats || (!editmodeon && !showeditstats))
        {
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            drawgamehud(w, h);
            // The fraction turns the top of the game's HUD, drawn in unscaled units, into console
            // units; the higher of the two limits wins.
            const int top = int(float(ch) * hudtopfraction(w, h));
            if(top < a)
                a = top;
        }
        drawtexstrip(w, h);
    }
    // The GUI gets the height left after cutting the bottom margin from the top as well: with ch
    // 1000 and a 900, (1800 - 1000) / 1000 = 0.8.
    setguiscale(ch > 0 ? float(2 * a - ch) / float(ch) : 1.0f);

    glPushMatrix();
    glScalef(conscale, conscale, 1);
    // k is the room the command line takes, so the console below ends above it.
    const int k = drawcommandline(fh / 2, a - fh / 2, cw - fh);
    if(!hidehud || fullconsole)
        drawconsole(cw, ch, a - k - fh / 2);
    glPopMatrix();

    drawcrosshair(w, h);

    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}
