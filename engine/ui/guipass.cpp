// The per-frame GUI pass: the queues of 2D and 3D GUIs, their sorting, the layout and draw passes, the GUI cursor and the routing of input to the GUIs.
#include "engine/ui/gui.h"

#include <GL/gl.h>
#include <SDL.h>
#include <cmath>
#include <new>

#include "engine/core/editmode.h"
#include "engine/core/input.h"
#include "engine/core/screen.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/script/ident.h"
#include "engine/script/keymap.h"
#include "engine/textedit/textedit.h"
#include "engine/texture/texture.h"
#include "engine/ui/gui_local.h"
#include "engine/ui/menus.h"

INTVARP(guiautotab, 6, 16, 40);
INTVARP(guiclicktab, 0, 0, 1);
INTVARP(guifadein, 0, 1, 1);
INTVARP(guipushdist, 1, 4, 64);
FLOATVARP(guisens, 0.001f, 1, 1000);
INTVARP(guifollow, 0, 1, 1);
INTVARP(gui2d, 0, 1, 1);

// ---- pass state (kept between frames; events act on the last pass) --------------------------

static dynarray<guiinstance> guis2d, guis3d;
// Points into one of the queues. Input events between frames use it, and it holds until rendergui
// resets it just before emptying them.
guiinstance *hitgui = nullptr;
float hitx = 0, hity = 0;
// guiclick gathers press and release here between frames; the next rendergui lets the GUIs read
// them and clears them at its end, so one pass sees each event.
int32_t hitbits = 0;
bool mouseheld = false;
float pressx = 0, pressy = 0;
float guicursor[2] = {0.5f, 0.5f};
// Set during a pass by a 2D GUI that allows input; it decides whether mouse motion and missed
// clicks still go to the GUIs.
bool guiinput2d = false;
bool layoutpass = false;
float maxgui2dheight = 1.0f;
int32_t fieldmode = fieldidle;
bool fieldinuse = false;
void (*oncollectguis)() = nullptr;
void (*extraguis)() = nullptr;

static void freeguiqueues()
{
    dynarrayfree(guis2d);
    dynarrayfree(guis3d);
    dynarrayfree(layoutlists);
}

static bool guiqueuesready = (atexit(freeguiqueues), true);

static void screensize(int &w, int &h)
{
    w = screensurface ? screensurface->w : scr_w;
    h = screensurface ? screensurface->h : scr_h;
    if(w <= 0)
        w = 1;
    if(h <= 0)
        h = 1;
}

// ---- queuing -----------------------------------------------------------------------------

static float cameradistance(const float *p)
{
    if(!camerabody)
        return 0;
    const float dx = p[0] - camerabody->origin[0], dy = p[1] - camerabody->origin[1], dz = p[2] - camerabody->origin[2];
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

void addgui(guicallback &source, float *anchor, int flags)
{
    const bool is2d = (flags & addguiforce2d) || ((flags & addgui2d) && gui2d) || mainmenu;
    if(!is2d && (flags & addguifollow) && guifollow && localplayer)
        anchor[2] = localplayer->origin[2] - localplayer->eyelevel + 1;
    dynarray<guiinstance> &queue = is2d ? guis2d : guis3d;
    guiinstance *g = new(dynarrayaddzero(queue)) guiinstance;
    g->source = &source;
    // The pointer is kept as well as the position: wheel events after the pass move the GUI by
    // changing the caller's array, which has to live that long.
    g->anchor = anchor;
    for(int k = 0; k < 3; k++)
        g->guipos[k] = anchor[k];
    g->is2d = is2d;
    // The huge distance sorts the GUI last, so it is drawn first, beneath the nearer ones, and
    // tested late for the pointer.
    g->sortdist = is2d && (flags & addguiback) ? 1e16f : cameradistance(g->guipos);
}

// Swaps two records as raw bytes, as the queue moves them.
static void swapguis(guiinstance *a, guiinstance *b)
{
    alignas(guiinstance) unsigned char tmp[sizeof(guiinstance)];
    memcpy(tmp, (void *)a, sizeof(guiinstance));
    memcpy((void *)a, (void *)b, sizeof(guiinstance));
    memcpy((void *)b, tmp, sizeof(guiinstance));
}

// Quicksort by ascending sortdist, median of three, insertion sort below 11.
static void sortguis(guiinstance *g, int n)
{
    while(n >= 11)
    {
        // Orders the first, middle and last records, so the pivot is their median and both scans
        // below stop inside the range.
        const int mid = n / 2;
        if(g[mid].sortdist < g[0].sortdist)
            swapguis(&g[mid], &g[0]);
        if(g[n - 1].sortdist < g[0].sortdist)
            swapguis(&g[n - 1], &g[0]);
        if(g[n - 1].sortdist < g[mid].sortdist)
            swapguis(&g[n - 1], &g[mid]);
        const float pivot = g[mid].sortdist;
        int i = 0, j = n - 1;
        while(i <= j)
        {
            while(g[i].sortdist < pivot)
                i++;
            while(g[j].sortdist > pivot)
                j--;
            if(i <= j)
            {
                if(i != j)
                    swapguis(&g[i], &g[j]);
                i++;
                j--;
            }
        }
        // recurse into the smaller part, loop over the larger
        if(j + 1 < n - i)
        {
            // With 20 records split into 7 and 12, the call sorts the 7 and the loop goes on with
            // the 12. Recursing into the smaller part keeps the call depth logarithmic.
            sortguis(g, j + 1);
            g += i;
            n -= i;
        }
        else
        {
            sortguis(g + i, n - i);
            n = j + 1;
        }
    }
    for(int i = 1; i < n; i++)
        for(int j = i; j > 0 && g[j].sortdist < g[j - 1].sortdist; j--)
            swapguis(&g[j], &g[j - 1]);
}

static void clearqueue(dynarray<guiinstance> &queue)
{
    for(int i = queue.count - 1; i >= 0; i--)
        queue.buf[i].~guiinstance();
    queue.count = 0;
}

// ---- the pass ------------------------------------------------------------------------------

static void collectguis()
{
    drawscoreboardgui();
    addtopmenu();
    if(!mainmenu && oncollectguis)
        oncollectguis();
    if(extraguis)
        extraguis();
}

// One frame runs in a fixed order: the queues are refilled and sorted, each source's build runs
// once with layoutpass set to measure and to find the hit GUI, then once more to draw. The hit has
// to be settled before drawing starts, because items ask for it as they are drawn.
void rendergui()
{
    hitgui = nullptr;
    if(mouseheld)
        hitbits |= hithold;
    clearqueue(guis2d);
    clearqueue(guis3d);
    layoutlists.count = 0;
    collectguis();
    // Sorting comes before the layout pass, since later swaps would move the record that hitgui
    // points to.
    sortguis(guis2d.buf, guis2d.count);
    sortguis(guis3d.buf, guis3d.count);

    fieldinuse = false;
    guiinput2d = false;
    // editors that no field of this pass uses are retired at its end
    startediteduse();
    const bool wasediting = fieldmode != fieldidle;

    layoutpass = true;
    // 2D GUIs go first and so take the pointer ahead of those in the world.
    for(guiinstance &g : guis2d)
        g.source->build(g, true);
    for(guiinstance &g : guis3d)
        g.source->build(g, true);
    layoutpass = false;

    const bool anygui = guis2d.count || guis3d.count;
    const bool gl = texturesready;
    if(anygui && gl)
    {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    if(guis3d.count)
    {
        if(gl)
        {
            // GL_ALWAYS rejects nothing, yet the test has to be enabled: drawskinpatches switches
            // the function to tell hidden from visible parts and then sets GL_ALWAYS again. Depth
            // writes are off so that panels don't hide each other.
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_ALWAYS);
            glDepthMask(GL_FALSE);
        }
        // Backwards through the ascending order: farthest first, as blending needs.
        for(int i = guis3d.count - 1; i >= 0; i--)
            guis3d.buf[i].source->build(guis3d.buf[i], false);
        if(gl)
        {
            glDepthFunc(GL_LESS);
            glDepthMask(GL_TRUE);
            glDisable(GL_DEPTH_TEST);
        }
    }
    if(guis2d.count)
    {
        if(gl)
        {
            glMatrixMode(GL_PROJECTION);
            glPushMatrix();
            glLoadIdentity();
            // Gives a space from 0 to 1 with its origin at the top left, the same one that
            // guicursor and place2dgui use.
            glOrtho(0, 1, 1, 0, -1, 1);
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            glLoadIdentity();
        }
        for(int i = guis2d.count - 1; i >= 0; i--)
            guis2d.buf[i].source->build(guis2d.buf[i], false);
        if(gl)
        {
            glMatrixMode(GL_PROJECTION);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
            glPopMatrix();
        }
    }
    if(anygui && gl)
        glDisable(GL_BLEND);

    retireeditors();
    // If fieldinuse is still false, no field claimed the mode during this pass, so it ends.
    if(!fieldinuse)
        fieldmode = fieldidle;
    const bool editing = fieldmode != fieldidle;
    if(editing != wasediting)
    {
        // Switched only on a change. Key repeat stays on after a field closes while edit mode is
        // on.
        SDL_EnableUNICODE(editing ? 1 : 0);
        setkeyrepeat(editing || editmodeon);
    }
    hitbits = 0;
}

// ---- the pointer ------------------------------------------------------------------------------

void guicursorpos(float &x, float &y)
{
    if(guis2d.count)
    {
        x = guicursor[0];
        y = guicursor[1];
    }
    else
        x = y = 0.5f;
}

void resetguicursor()
{
    guicursor[0] = guicursor[1] = 0.5f;
}

static float clamp01(float v)
{
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

bool moveguicursor(int dx, int dy)
{
    if(!guis2d.count || !guiinput2d)
        return false;
    int w = 0, h = 0;
    screensize(w, h);
    // The factor h / w makes equal hand movement cover equal distance on both axes. On 1000 by 500
    // at guisens 1, 100 counts add 0.1 of the width or 0.2 of the height, 100 pixels either way.
    guicursor[0] = clamp01(guicursor[0] + float(dx) * guisens * float(h) / (float(w) * 500.0f));
    guicursor[1] = clamp01(guicursor[1] + float(dy) * guisens / 500.0f);
    return true;
}

void setguiscale(float fraction)
{
    maxgui2dheight = fraction;
}

bool guiclick(bool down, bool left)
{
    if(left)
    {
        // A held button is followed even when the pointer has left the GUIs, so its release isn't
        // lost.
        if(mouseheld || hitgui)
        {
            if(down)
            {
                hitbits |= hitpress;
                pressx = hitx;
                pressy = hity;
            }
            else
                hitbits |= hitrelease;
            mouseheld = down;
        }
    }
    else if(!down && hitgui)
        popmenus(1);
    // 2D GUIs with input take a click wherever it lands, a GUI in the world only when it is hit.
    return (guis2d.count && guiinput2d) || (hitgui && !hitgui->is2d);
}

static void moveanchor(float *anchor, float sign)
{
    for(int k = 0; k < 3; k++)
        anchor[k] += sign * camdir[k];
}

static float anchordistance(const float *anchor)
{
    return cameradistance(anchor);
}

// Wheel over a 2D GUI: the GUIs' anchors rotate so that the sort order of
// the next frames changes; up sends the hit GUI to the back, down brings
// the rearmost to the front.
static void copyanchor(float *to, const float *from)
{
    for(int c = 0; c < 3; c++)
        to[c] = from[c];
}

// Values move between the callers' arrays and take effect when the GUIs are queued again. For
// anchors A, B, C and h 0, up gives C, A, B: the hit GUI gets the farthest place and the others
// move one nearer. Down gives B, C, A.
static void rotate2danchors(int h, bool up)
{
    const int n = guis2d.count;
    if(h < 0 || h >= n)
        return;
    guiinstance *g = guis2d.buf;
    float saved[3];
    if(up)
    {
        copyanchor(saved, g[n - 1].anchor);
        for(int k = n - 1; k > h; k--)
            copyanchor(g[k].anchor, g[k - 1].anchor);
        copyanchor(g[h].anchor, saved);
        // Should the rotation leave the GUI no farther than the last one, as with equal anchors, a
        // step of one unit along the view breaks the tie.
        if(n > 1 && anchordistance(g[h].anchor) <= anchordistance(g[n - 1].anchor))
            moveanchor(g[h].anchor, 1);
    }
    else
    {
        copyanchor(saved, g[0].anchor);
        for(int k = 0; k < n - 1; k++)
            copyanchor(g[k].anchor, g[k + 1].anchor);
        copyanchor(g[n - 1].anchor, saved);
        if(n > 1 && anchordistance(g[n - 1].anchor) >= anchordistance(g[0].anchor))
            moveanchor(g[n - 1].anchor, -1);
    }
}

bool guikeypress(int32_t code, bool down, int32_t character)
{
    if(fieldmode == fieldcapturekey)
    {
        // the key field's editor takes the names; Escape ends the capture
        if(!down)
            return true;
        if(code == SDLK_ESCAPE)
            fieldmode = fieldcommitting;
        else if(editor *e = focusededitor())
        {
            if(const char *name = keynamebycode(code))
            {
                // A space parts the key names; an empty editor gets none.
                if(e->lines.count > 1 || (e->lines.count && e->lines[0].len > 0))
                    inserttext(*e, " ");
                inserttext(*e, name);
            }
        }
        return true;
    }
    if(code == -1 || code == -3)
        return guiclick(down, code == -1);
    if(fieldmode != fieldidle && focusededitor())
    {
        editor *e = focusededitor();
        bool toeditor = false;
        switch(code)
        {
        case SDLK_TAB:
        case SDLK_RETURN:
            // Tab and Return go in as text unless the editor is limited to one line; there the
            // press commits the field.
            if(character && e->maxlines != 1)
                toeditor = true;
            else if(down)
                fieldmode = fieldcommitting;
            break;
        case SDLK_ESCAPE:
            if(down)
                fieldmode = fieldaborting;
            break;
        case SDLK_KP_ENTER:
            if(down)
                fieldmode = fieldcommitting;
            break;
        case SDLK_BACKSPACE:
        case SDLK_DELETE:
        case SDLK_UP:
        case SDLK_DOWN:
        case SDLK_RIGHT:
        case SDLK_LEFT:
        case SDLK_HOME:
        case SDLK_END:
        case SDLK_PAGEUP:
        case SDLK_PAGEDOWN:
        case SDLK_RSHIFT:
        case SDLK_LSHIFT:
        case -4:
        case -5:
            toeditor = true;
            break;
        default:
            if(!character || code < 32)
                return false;
            toeditor = true;
            break;
        }
        // A release does nothing in the editor but is still reported as handled.
        if(toeditor && down)
            editorkey(*e, code, character);
        return true;
    }
    if(!hitgui || (code != -4 && code != -5))
        return false;
    if(!down)
        return true;
    // In the world the wheel pushes the GUI away by guipushdist or pulls it closer; in 2D it
    // changes the stacking.
    if(!hitgui->is2d)
        moveanchor(hitgui->anchor, code == -4 ? float(guipushdist) : -float(guipushdist));
    else
        rotate2danchors(int(hitgui - guis2d.buf), code == -4);
    return true;
}
