// The HUD's crosshair images and their lines in the saved configuration.
#pragma once

class bytestream;

enum
{
    MAXCROSSHAIRS = 4
};

// The image name loaded into each crosshair slot, or null while the slot
// holds no image of its own (only such images are saved).
extern const char *crosshairnames[MAXCROSSHAIRS];

// Writes "loadcrosshair %s %d\n" (quoted image name, slot) for every slot
// holding an image of its own, then "\n".
void dumpcrosshairs(bytestream *f);
