// The mode radar of the HUD: its placement, the turned and clamped blip points, and the layers of the capture and flag views.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

struct gameplayer;
class captureview;
class ctfview;
class collectview;

// The radar sits at the top right of the game HUD's canvas, which is 1800
// units tall with y downward and fw = screen width x 1800 / screen height
// wide: a disc of the minimap turned with the camera (diameter 450, top-left
// corner (fw - 495, 45)), the frame over it, and small images for the
// mode's objects and the team mates. Each layer is first laid out as plain
// radar items (image or font, corners, text) and then drawn, so the layout
// can be checked without a window. The items' texts and image names are
// literals or the item's own buffer. Main thread only.

enum
{
    RADARTOP = 45,
    RADARSIZE = 450
};

// One textured quad or one text of a layer, in drawing order.
struct radaritem
{
    const char *image; // a "packages/hud/" image, or null for a text
    const char *font;  // the text's font, or null for the default one
    float x[4], y[4];  // corners: top-left, top-right, bottom-left, bottom-right
    char text[16];
    float scale; // of the text
};

// ---- geometry
// The radar's range in world units from the minimap's radii and the radar scale settings.
float radarrange();
// The left edge of the disc on a canvas fw units wide.
int radarleft(int fw);
// The point of an object at (bx, by) seen from (px, py) on a radar of range R
// whose left edge is x0, its offset clamped to the length clamp of the radius.
void radarpoint(float px, float py, float bx, float by, float range, float clamp, float camerayaw, int x0, float &x, float &y);
// The k-th of the 16 rim vertices of the disc and its minimap texture coordinate.
void radarrimvertex(int k, int x0, float px, float py, float camerayaw, float range, float *xy, float *uv);

// ---- layers
// The respawn countdown text ("%s%d" with "\f3" while a refused respawn is
// fresh) and its x in the doubled space; false when none is shown.
bool respawncountdown(const gameplayer *d, int delay, int fw, char *text, int &x);
// The flag carrier's HUD icon of d (atlas cell, x at y 1650, 120 large) and,
// in hold, the seconds left of its 20 as text at (timerx, 822) of the doubled
// space (timer empty otherwise); false when d carries no flag or is not alive.
bool flagcarriericon(const ctfview &view, const gameplayer *d, int &cell, int &x, char *timer, int &timerx);
// The capture view's bases, in drawing order.
void capturelayer(const captureview &view, const gameplayer *d, int fw, dynarray<radaritem> &items);
// The flag view's hold spawns and flags, in drawing order.
void flaglayer(const ctfview &view, const gameplayer *d, int fw, dynarray<radaritem> &items);
// The skull collector's bases and the enemy skull carriers, in drawing order.
void collectlayer(const collectview &view, const gameplayer *d, int fw, dynarray<radaritem> &items);
// The team mates of d, living first (nothing unless radarteammates is on in a team mode).
void teammatelayer(const gameplayer *d, int fw, dynarray<radaritem> &items);

// ---- drawing (GL at the edge)
// The disc, the frame, the items, the team mates and the countdown of the
// view's spawndelay; leaves blending on and the colour white.
void drawradar(const gameplayer *d, int w, int h, const dynarray<radaritem> &items, int delay, bool countdown);
