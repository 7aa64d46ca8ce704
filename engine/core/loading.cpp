// The loading screens' shared state and the calls the rooms make, handed to the shell's drawing.
#include "engine/core/loading.h"

// Holds the loading state that long work shares and passes progress and background requests on to
// whichever drawing functions are set.
bool outsideframe = false;
bool frameshown = true;
float loadingprogress = 0;

void (*progressdrawer)(float fraction, const char *caption, uint32_t gltexture, bool redrawbackground) = nullptr;
void (*drawprogresshook)(float fraction, const char *caption, uint32_t gltexture, bool redrawbackground) = nullptr;
void (*showloadingbackgroundhook)(const char *caption, const textureentry *mapshot, const char *mapname, const char *mapinfo, bool once) = nullptr;

// With neither pointer set, the call does nothing.
void drawprogress(float fraction, const char *caption, uint32_t gltexture, bool redrawbackground)
{
    // Written as a negated test so that NaN, which fails every comparison, also becomes 0.
    if(!(fraction >= 0.0f))
        fraction = 0.0f;
    else if(fraction > 1.0f)
        fraction = 1.0f;
    // A set progressdrawer takes the call in place of the hook.
    if(progressdrawer)
    {
        progressdrawer(fraction, caption, gltexture, redrawbackground);
        return;
    }
    if(drawprogresshook)
        drawprogresshook(fraction, caption, gltexture, redrawbackground);
}

void showloadingbackground(const char *caption, const textureentry *mapshot, const char *mapname, const char *mapinfo, int once, bool force)
{
    // Within a frame, force alone lets the request through.
    if((outsideframe || force) && showloadingbackgroundhook)
        showloadingbackgroundhook(caption, mapshot, mapname, mapinfo, once != 0);
}
