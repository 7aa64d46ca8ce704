// Loading screens: the progress bar of long operations and the map's loading background.
#include "engine/shell/shell.h"

// Without a window there is nothing to draw on: progress goes to the drawer
// the video layer sets, and the background returns at once.

void (*progressdrawer)(float fraction, const char *caption, uint32_t gltexture, bool redrawbackground) = nullptr;

void drawprogress(float fraction, const char *caption, uint32_t gltexture, bool redrawbackground)
{
    if(!progressdrawer)
        return;
    if(!(fraction >= 0.0f))
        fraction = 0.0f;
    else if(fraction > 1.0f)
        fraction = 1.0f;
    progressdrawer(fraction, caption, gltexture, redrawbackground);
}

void showloadingbackground(const char *, const texture *, const char *, const char *, int, bool)
{
}
