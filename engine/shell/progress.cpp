// The loading screen's progress bar, as long operations report through it.
#include "engine/shell/shell.h"

void (*progressdrawer)(float fraction, const char *caption, textureentry *tex, bool redrawbackground) = nullptr;

void drawprogress(float fraction, const char *caption, textureentry *tex, bool redrawbackground)
{
    if(!progressdrawer)
        return;
    if(!(fraction >= 0.0f))
        fraction = 0.0f;
    else if(fraction > 1.0f)
        fraction = 1.0f;
    progressdrawer(fraction, caption, tex, redrawbackground);
}
