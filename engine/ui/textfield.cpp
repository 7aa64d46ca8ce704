// Text fields: a framed editor in a GUI that the user clicks, types into and commits.
#include <GL/gl.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/fixedtext.h"
#include "base/memory.h"
#include "engine/render/render.h"
#include "engine/render/text.h"
#include "engine/render/worldpasses.h"
#include "engine/shader/shader.h"
#include "engine/ui/gui_local.h"
#include "engine/textedit/textedit.h"

// Runs one text field of a GUI: finds or creates its editor by name, sizes it, handles clicks and
// dragging, draws it and hands back the text once it is committed. The layout pass stores the box
// size and limits in the editor, and the later pass places, tests and draws the box from those
// stored values. Which field is being edited is shared state, held by the focused editor together
// with fieldmode. The parity of curdepth tells the list direction, odd being horizontal, and
// decides whether a field moves curx or cury.
static bool horizontallist()
{
    return (curdepth & 1) != 0;
}

static int firstlineheight(editor &e)
{
    // Wraps at boxwidth, so the caller must set that first. A line without text is measured as "",
    // which still has the height of one line.
    float w = 0, h = 0;
    measuretextbox(e.lines[0].text ? e.lines[0].text : "", w, h, e.boxwidth);
    return int(ceilf(h));
}

static void drawframe(int x, int y, int w, int h, bool red, int colour)
{
    // Lines are drawn untextured and unblended with their own shader; the state set back at the
    // end is what the text drawn after this relies on.
    applyshader(lineshader);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    if(red)
        glColor3f(1, 0, 0);
    else
        glColor3ub(uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour));
    glBegin(GL_LINE_LOOP);
    glVertex2f(float(x), float(y));
    glVertex2f(float(x + w), float(y));
    glVertex2f(float(x + w), float(y + h));
    glVertex2f(float(x), float(y + h));
    glEnd();
    immediatevertcount += 4;
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    applyshader(defaultshader);
}

// The first line that a scroll slider can reach so that the last lines
// still fill the box.
static int lastscrollline(editor &e)
{
    const int n = e.lines.count;
    if(!n || e.boxheight <= 0)
        return n;
    const int wrap = e.wraplines ? e.boxwidth : -1;
    int left = e.boxheight;
    for(int i = n - 1; i >= 0; i--)
    {
        float w = 0, h = 0;
        measuretextbox(e.lines[i].text ? e.lines[i].text : "", w, h, wrap);
        const int lh = int(ceilf(h));
        if(lh > left)
            return i + 1;
        left -= lh;
        if(!left || !i)
            return i;
    }
    return 0;
}

// The committed text lives in the editor, which an editoronce field
// retires at the end of this pass; the copy lasts until the next commit.
static char *committedcopy(editor &e)
{
    static char *copy = nullptr;
    memfree(copy);
    // Only the current line is the committed value, even in a field of several lines.
    const editline &l = currentline(e);
    copy = dupstring(l.text ? l.text : "");
    return copy;
}

char *textfield(guiinstance &g, const char *name, int colour, int length, int height, const char *initial, int initmode, int type)
{
    // The signs of length and height choose the kind of field. A negative length wraps the text
    // and lifts the character limit, and a height of 0 or less gives a single line. With H 64, a
    // length of -20 makes a box 640 wide.
    const int H = guilineheight();
    editor *e = findeditor(name);
    if(e)
        e->inuse = true;
    else
        e = obtaineditor(name, initmode, false, initial);
    const bool focused = e == focusededitor();
    if(layoutpass)
    {
        // An editoronce field takes over a changed initial text, but not while it is being edited,
        // which would wipe out what the user types.
        if(initial && e->mode == editoronce && (!focused || fieldmode == fieldidle))
            if(strcmp(e->lines[0].text ? e->lines[0].text : "", initial))
                editorclear(*e, initial);
        e->wraplines = length < 0;
        e->maxchars = length >= 0 ? length : -1;
        e->boxwidth = abs(length) * (H / 2);
        if(height <= 0)
        {
            e->maxlines = 1;
            e->boxheight = e->wraplines ? firstlineheight(*e) : H;
        }
        else
        {
            e->maxlines = -1;
            e->boxheight = height * H;
        }
    }
    // The extra H / 2 is a margin, a quarter of H on each side; drawing and the pointer position
    // below both shift by H / 4 to match.
    const int w = e->boxwidth + H / 2, h = e->boxheight;
    const bool nested = !horizontallist() && e->maxlines != 1;
    if(nested)
        g.pushlist();
    char *result = nullptr;
    if(layoutpass)
        g.layoutitem(w, h);
    else if(tabvar && tabcount != *tabvar)
    {
        if(horizontallist())
            curx += w;
        else
            cury += h;
    }
    else
    {
        const int x = curx, y = cury;
        e->drawn = true;
        const bool hit = g.itemhit(horizontallist() ? w : xsize, horizontallist() ? ysize : h, x, y);
        bool showcursor = hit;
        if(hit && (hitbits & hitpress))
        {
            if(type == fieldcapturekey)
                editorclear(*e, "");
            focuseditor(e);
            e->markx = -1;
            e->marky = e->cursory;
            fieldmode = type;
        }
        // Asked after the press is handled, so the click that takes the focus already counts as
        // editing in this pass.
        const bool editing = fieldmode != fieldidle && e == focusededitor();
        bool red = false;
        if(!editing)
        {
            showcursor = false;
            fieldinuse = true;
        }
        else
        {
            red = true;
            if(hit && type == fieldediting && (hitbits & hithold))
                editorhit(*e, int(floorf(hitx - float(x + H / 4))), int(floorf(hity - float(y))), (hitbits & hitdrag) != 0);
            if(fieldmode == fieldediting || fieldmode == fieldcapturekey)
            {
                if(hit)
                    fieldinuse = true;
                else
                {
                    // the pointer left the box: the field commits
                    result = committedcopy(*e);
                    fieldmode = fieldidle;
                    // Clearing inuse lets an editoronce editor be retired, which is why the result
                    // had to be copied before.
                    e->inuse = e->mode != editoronce;
                    showcursor = false;
                }
            }
            else
            {
                // Any other mode that gets here ends the edit without a result, so the caller sees
                // null and keeps its value.
                if(fieldmode == fieldcommitting)
                    result = committedcopy(*e);
                fieldmode = fieldidle;
                e->inuse = e->mode != editoronce;
            }
        }
        if(guidrawing())
        {
            editordraw(*e, x + H / 4, y, colour, showcursor);
            drawframe(x, y, w, h, red, colour);
        }
        if(horizontallist())
            curx += w;
        else
            cury += h;
    }
    if(e->maxlines != 1)
    {
        const int s = lastscrollline(*e);
        if(s > 0)
        {
            // The slider works on a copy so that a real move can be told apart; only then does the
            // cursor go to the new top line.
            int line = e->scrollline;
            g.slider(line, s, 0, colour, nullptr);
            if(line != e->scrollline)
                e->scrollline = e->cursory = line;
        }
    }
    if(nested)
        g.poplist();
    return result;
}
