// The HUD crosshair's four image slots, their script commands (registered with the renderer's settings) and saved lines.
#pragma once

class bytestream;
struct textureentry;

// Four image slots: 0 the normal crosshair, 1 over a teammate, 2 after a
// hit, 3 free. A slot is null until an image is loaded into it, by
// `loadcrosshair` or by the first crosshair drawn from it (the game's
// default image of the slot, crosshairfile). Slots keep their textures for
// the program's life; the saved configuration reloads them through its
// "loadcrosshair" lines. Main thread only.

enum
{
    MAXCROSSHAIRS = 4
};

extern textureentry *crosshairs[MAXCROSSHAIRS];

// ---- slots and their commands ---------------------------------------------------------

// The body of `loadcrosshair name slot`: nothing for a slot outside 0..3;
// otherwise the image goes into the slot, or the slot's default image when
// it cannot be read (a missing or unreadable file never reaches the slot).
void loadcrosshairslot(const char *name, int slot);
// The body of `getcrosshair slot`: "" outside 0..3, else the slot image's
// file name, or the slot's default image name while the slot is empty.
const char *crosshairslotname(int slot);
// The slot's texture, loading the default image into an empty slot.
textureentry *crosshairtexture(int slot);
// Writes "loadcrosshair %s %d\n" (quoted image name, slot) for every slot
// holding a loaded image other than the fallback texture, then "\n".
void dumpcrosshairs(bytestream *f);
// A HUD image as the slots load it (the GUI cursor's too).
textureentry *loadhudimage(const char *name);
