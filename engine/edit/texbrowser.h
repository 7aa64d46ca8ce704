// The texture browser GUI and the HUD strip of recently used textures.
#pragma once

#include <cstdint>

#include "engine/ui/guibuilder.h"

struct textureentry;
struct vslot;

// The browser is one GUI source, shown by `showtexgui` at a spot ahead of
// the player (or in 2D) and hidden when edit mode ends or, as a 3D panel,
// when the camera leaves it behind. Its pages hold texguiwidth x
// texguiheight slot thumbnails, built at most one per `texguitime` ms;
// clicking one puts that texture on the selection. The strip draws seven
// squares of the recent-texture list around `recentindex` for
// `texstriptimer` ms after a texture step. Main thread only.

class texgui : public guicallback
{
public:
    bool shown = false;
    float anchor[3] = {0, 0, 0};
    int32_t opened = -1; // realmillis when last shown
    int32_t page = 0;    // the current tab, from 1

    void build(guibuilder &g, bool layout) override;
};

extern texgui texguiinstance;
extern int32_t texguiwidth, texguiheight, texguitime, texgui2d;
// realmillis of the last thumbnail built.
extern int32_t lastthumbnailtime;

// The number of pages for the slots there are, at least 1.
int texguipages();
// The GUI pass's collection step, while the main menu is not up.
void texguiframe();
// The list position shown in strip place e (0..6), -1 for an empty place.
int stripentry(int e);
// The four corner texture coordinates of a strip square for the vslot's
// rotation and offsets on a texture of that size.
void striptexcoords(const vslot &vs, const textureentry &tex, float tc[4][2]);
