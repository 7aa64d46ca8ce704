// The HUD's crosshair: its four image slots, their script commands and saved lines, and drawing the crosshair or the GUI cursor.
#pragma once

class bytestream;
struct textureentry;

// Four image slots: 0 the normal crosshair, 1 over a teammate, 2 after a
// hit, 3 free. A slot is null until an image is loaded into it, by
// `loadcrosshair` or by the first crosshair drawn from it (the game's
// default image of the slot, crosshairfile). Slots keep their textures for
// the program's life; the saved configuration reloads them through its
// "loadcrosshair" lines. The GUI cursor image ("data/guicursor.png") is
// loaded on first use. Main thread only.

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

// ---- drawing ------------------------------------------------------------------------------

// What drawcrosshair draws this frame, as plain data: a square of `size`
// with its top-left corner at (x, y), the texture, colour and blend.
struct crosshairplan
{
    textureentry *tex = nullptr;
    float x = 0, y = 0, size = 0;
    float colour[3] = {1, 1, 1};
    bool alphablend = true; // else additive
    bool cursor = false;    // the GUI cursor rather than a crosshair
};

// Chooses the crosshair (or, while a GUI takes the mouse, the GUI cursor)
// for a HUD of w x h; false when nothing is drawn (hidden HUD, main menu,
// no crosshair for the viewed player).
bool plancrosshair(int w, int h, crosshairplan &plan);
// Draws it in the HUD's orthographic projection (0, 0 top left). Leaves
// blending on with the function it chose and the texture bound.
void drawcrosshair(int w, int h);
