// Loading screens: the progress bar of long operations and the map's loading background.
#include "engine/shell/shell.h"

// Without a window there is nothing to draw on; both return at once, as they
// do while a frame is being drawn.

void drawprogress(float, const char *, uint32_t, bool)
{
}

void showloadingbackground(const char *, const texture *, const char *, const char *, int, bool)
{
}
