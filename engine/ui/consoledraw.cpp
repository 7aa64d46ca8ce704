// Laying out and drawing the console's lines and the command line.
#include "engine/ui/consoledraw.h"

#include <cmath>
#include <cstring>

#include "base/memory.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/render/text.h"
#include "engine/script/cmdline.h"
#include "engine/script/console.h"
#include "engine/ui/gui.h"

// Chooses which console lines fit a given area, places them and draws them, and draws the command
// line in the same style. Layout and painting are separate: layoutconlines fills a list of places
// and drawconlines paints it. Heights come from measuring the wrapped text, so one line may take
// several rows. drawconsole uses this for the full console, or for the normal one with an optional
// mini console below it.
static int lineheight(int line, int width)
{
    float w = 0, h = 0;
    measuretextbox(consolelines[line].text, w, h, width);
    return int(ceilf(h));
}

// Index 0 is the newest line. A positive dir stacks downwards from a margin of x with the oldest
// line on top; otherwise lines stack upwards from y with the newest at the bottom.
int layoutconlines(dynarray<conlineplace> &out, int scroll, int fade, int width, int height, int x, int filter, int y, int dir)
{
    out.count = 0;
    int n = consolelines.count;
    int first = scroll < n ? scroll : n;
    if(fade)
    {
        if(!scroll)
        {
            // only lines younger than the fade time are shown
            int oldest = -1;
            for(int i = 0; i < n; i++)
                if(realmillis - consolelines[i].millis < fade * 1000)
                    oldest = i;
            n = oldest + 1;
        }
        else
            first--;
    }
    if(n > 0)
    {
        int used = 0;
        for(int i = 0; i < n; i++)
        {
            int j = first + i;
            if(j >= n)
            {
                first--;
                j = first;
            }
            if(j < 0)
            {
                n = i;
                break;
            }
            if(!(consolelines[j].type & filter))
                continue;
            used += lineheight(j, width);
            if(used > height)
            {
                n = i;
                // The line that did not fit was one just added at the newer end, so that step is
                // undone.
                if(j == first)
                    first++;
                break;
            }
        }
    }
    if(dir > 0)
        y = x;
    for(int i = 0; i < n; i++)
    {
        int line = dir > 0 ? first + (n - 1 - i) : first + i;
        if(line < 0 || line >= consolelines.count)
            continue;
        if(!(consolelines[line].type & filter))
            continue;
        int h = lineheight(line, width);
        conlineplace place;
        place.line = line;
        place.x = x;
        place.width = width;
        if(dir > 0)
        {
            place.y = y;
            y += h;
        }
        else
        {
            y -= h;
            place.y = y;
        }
        dynarrayadd(out, place);
    }
    // For a downward stack this adds a closing margin: x 10 and two lines of 20 end at 50 and
    // return 60.
    return y + x;
}

int drawconlines(int scroll, int fade, int width, int height, int x, int filter, int y, int dir)
{
    static dynarray<conlineplace> places;
    int result = layoutconlines(places, scroll, fade, width, height, x, filter, y, dir);
    for(const conlineplace &p : places)
        painttext(consolelines[p.line].text, p.x, p.y, 255, 255, 255, 255, -1, p.width);
    return result;
}

int drawconsole(int w, int h, int abovehud)
{
    int f = curfont->defaulth;
    if(fullconsole)
    {
        int width = w - 2 * f;
        // Rounded down to whole rows: 75 percent of 1000 is 750, which with f 32 becomes 736.
        int height = f * ((h * fullconsize / 100) / f);
        if(height > h - 2 * f)
            height = h - 2 * f;
        drawskinbox(0, 0, width + 2 * f, height + 2 * f);
        drawconlines(conscroll, 0, width, height, f, fullconfilter, 0, 1);
        return height + 2 * f;
    }
    int o = f / 4 + f / 3;
    int height = f * consize;
    if(height > h - 2 * o)
        height = h - 2 * o;
    int width = w - 2 * o - modeclipconsole(w, h);
    int y = drawconlines(conscroll, confade, width, height, o, confilter, 0, 1);
    if(miniconsize && miniconwidth)
    {
        // The mini console gets the gap between the main console and abovehud; if that is
        // negative, no line is placed.
        int miniheight = abovehud - y;
        if(miniheight > f * miniconsize)
            miniheight = f * miniconsize;
        drawconlines(miniconscroll, miniconfade, (w - 2 * o) * miniconwidth / 100, miniheight, o, miniconfilter, abovehud, -1);
    }
    return y;
}

// ---- the command line ------------------------------------------------------------

int drawcommandline(int x, int y, int wrapwidth)
{
    if(!commandlineopen())
        return 0;
    const char *prompt = commandprompt ? commandprompt : ">";
    size_t promptlen = strlen(prompt);
    char *shown = (char *)memalloc(promptlen + 1 + strlen(commandtext) + 1);
    memcpy(shown, prompt, promptlen);
    shown[promptlen] = ' ';
    strcpy(shown + promptlen + 1, commandtext);
    float width = 0, height = 0;
    measuretextbox(shown, width, height, wrapwidth);
    int h = int(height);
    if(float(h) < height)
        h++;
    // A negative cursor means the end of the text. Otherwise it is shifted past the prompt and the
    // space: with ">" a cursor of 3 becomes 5.
    int cursor = commandcursor < 0 ? int(strlen(shown)) : int(promptlen) + commandcursor + 1;
    painttext(shown, x, y - h, 255, 255, 255, 255, cursor, wrapwidth);
    memfree(shown);
    return h;
}
