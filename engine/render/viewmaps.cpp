// What the frame composition keeps across geometry rebuilds: occlusion-query owners, skipped render targets and the view maps (the least while none is drawn).
#include "engine/render/render.h"

void resetqueryowners()
{
    // no occlusion query is issued yet, so none has an owner
}

void skiprendertargetsonce()
{
    // no render-target pass runs yet
}

void regenerateviewmaps()
{
    // neither environment maps nor the minimap are made yet
}
