// What the frame composition keeps across geometry rebuilds: skipped render targets and the view maps.
#include "engine/render/render.h"

void skiprendertargetsonce()
{
    // no render-target pass runs yet
}

void regenerateviewmaps()
{
    // neither environment maps nor the minimap are made yet
}
