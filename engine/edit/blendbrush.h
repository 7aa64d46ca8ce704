// Blend brushes and painting the blend map: the brush list, the paint guard and steps, held painting and the preview.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

// Brushes are grey images, one byte per texel, combined into the blend map
// (world/blendmap.h) one brush texel per map texel, centred on the world point
// under the crosshair. The list owns its brushes; a brush's GL texture is
// made when it is first previewed and dropped by freeblendbrushtex. A
// press of `paintblendmap` paints once, holding it repeats after
// `paintblendmapdelay` every `paintblendmapinterval` ms (realmillis).
// Main thread only.

struct blendbrushimage
{
    char *name;
    int32_t w, h;
    uint8_t *data; // w * h bytes, row-major
    unsigned int tex; // GL texture, 0 until first previewed
};

enum
{
    MAXBLENDBRUSHSIZE = 4096,
    // one 64-texel image tile in world units
    BLENDMOVESTEP = 128
};

extern dynarray<blendbrushimage *> blendbrushes;
// The current brush, -1 none.
extern int32_t blendbrushindex;
// realmillis at the press, 0 while not painting; the last repeated step, 0 before it.
extern int32_t blendpaintstart, blendpaintlast;
extern int32_t blendpaintmode, paintblendmapdelay, paintblendmapinterval;

// The frame loop's call right after the clocks: held painting in edit mode.
void blendpaintframe();
// One frame of held painting.
void updateblendpaint();
// Ends painting; also when edit mode toggles.
void stopblendpaint();
// Deletes every brush's GL texture (before a GL reset); made again when drawn.
void freeblendbrushtex();
// The guard of the paint commands; false (with an error line when message)
// when painting is refused.
bool canpaintblendmap(bool needbrush, bool testview, bool message);
// The current brush's texel rectangle under the crosshair; false without a brush.
bool blendbrushrect(int &x0, int &y0, int &w, int &h);
// One paint step with the current brush, then relighting its box.
void paintblendbrush();
// paintblendbrush behind the guard; false when refused.
bool paintblendonce(bool message);
// The world rectangle (x, y, w, h) the preview projects the brush onto;
// false when no preview is drawn.
bool blendbrushpreviewrect(float *rect);
