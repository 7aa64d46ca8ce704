// Text metrics and drawing; drawing needs a GL context and a loaded font.
#include "engine/ui/text.h"

static fontinfo defaultfont = {"default", 32, 64};
fontinfo *curfont = &defaultfont;

void measuretextbox(const char *text, float &width, float &height, int maxwidth)
{
    int cw = curfont->defaultw, ch = curfont->defaulth;
    int x = 0, widest = 0, lines = 1;
    for(const char *c = text; *c; c++)
    {
        if(*c == '\f')
        {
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

void painttext(const char *, int, int, int, int, int, int, int, int)
{
    // nothing to draw on before the renderer sets up GL
}

void drawskinbox(int, int, int, int)
{
}
